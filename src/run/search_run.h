// The search on a record that is already in the run state, with its answers given as
// numbers: what the program does after its dialogue, without files (for callers that
// hold the record in memory).
#pragma once

#include <cstdint>

struct RunState;

// The seven answers of the parameter dialogue.
struct SearchAnswers {
    int32_t ntrials, npasses, seed_skip, max_pts;
    double slope_db, f_ramp, amp_ramp;
};

// Takes the answers as the dialogue takes them: the random stream advanced, max_pts
// bounded (with its line), the log-log slope printed; refuses (false, s.why) what the
// dialogue refuses: a slope, ending frequency or amplitude that is not a finite number.
bool take_answers(RunState& s, const SearchAnswers& a);

// The search on the record in s.rec (set and checked): the targets' check, the filter
// bank and the date line, the span's check, the reference spectrum, the passes, then the
// spectrum of the corrected signal and its fit error `err`, with the console lines the
// program prints for them. Afterwards s.search.best_curve, s.rec.amp and s.spectrum hold what
// the saturation, corrected-signal and spectrum files hold. False with the reason in
// s.why when a stage refuses or a guard trips (the threads that score trials have ended).
bool run_search(RunState& s, double& err);
