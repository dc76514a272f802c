// The random search: passes of trials, and the end of each pass.
#pragma once

#include <cstdio>

struct FilterBank;
struct Record;
struct SearchProgress;
struct RunState;
struct Targets;
struct Trial;

// Stages that can refuse return false with the reason in s.why (a line, a guard that
// tripped with where, or a console nobody reads); they never print an error or end the
// process.

// Refuses a search on a record that ends before time zero (its breakpoint draw would
// never end); a run without pass or trial goes on.
bool check_search_span(RunState& s);

// Refuses a search (trials and passes above 0) in which
// no trial could be scored: no frequency from 10 Hz to sr/8 (times not in seconds), or a
// ramp target that is not a finite number above 0 or whose sum is not finite. Needs
// the frequency table.
bool check_search_targets(RunState& s);

// Runs every pass; each ends with best_curve made from the tables of its last accepted
// trial, and finish_pass. The record must have passed check_search_span. False when a
// trial's guard tripped, the first fit error is not a number, or nothing reads the
// console any more; the threads that score trials have ended by then.
bool run_passes(RunState& s);

// Runs the trials of the current pass: scored on the threads of the run (s.threads) when
// there are several, taken in trial order all the same.
bool run_trials(RunState& s);

// One trial on the state's first trial record: draw, score and take.
bool run_one_trial(RunState& s);

// The draws of one trial, in their order: the breakpoint table, then the fraction for
// the last level.
void draw_trial(RunState& s, Trial& t);

// Scores a drawn trial on `engine` (run/engine.h): levels, the breakpoint guard, curve and residual, the range guard
// on its root mean square, its spectrum and fit error; t.outcome tells how it ended. Reads
// the shared records only and prints nothing: any thread may score any trial.
void score_trial(const Record& r, const FilterBank& b, const Targets& tg, Trial& t, int engine);

// Takes a scored trial, in trial order: the progress line, the "warning 2" lines of its
// draw, and the acceptance (best_err; its tables for best_curve) with the improvement
// line; false, with s.why saying which guard tripped, when the trial failed one.
bool take_trial(RunState& s, Trial& t);

// Ends the threads that score trials, if any run.
void stop_workers(RunState& s);

// Takes the run's start time and prints the date line.
void start_clock(SearchProgress& search, FILE* con);

// Prints the seconds since the run's start time.
void print_elapsed(const RunState& s);

// Removes the pass's best curve from the signal for good, then takes the straight
// line fitted before onset out of amp and adds it to best_curve.
void finish_pass(RunState& s);
