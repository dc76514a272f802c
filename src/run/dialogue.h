// The console dialogue: banner, file names, search parameters, the final key press.
#pragma once

#include <cstdint>
#include <cstdio>

struct Refusal;
struct RunState;
struct SearchProgress;
struct Targets;

void print_banner(RunState& s);

// Asks for the input name and the three result names. Opens the input; checks that
// the result names and the scratch file "temp_file.out" can be written and that none
// leads to the input, another result, the scratch file, the file the answers are read
// from or the console's file. Refuses otherwise (false, the line in s.why). Creates
// nothing.
bool open_files(RunState& s);

// Asks for the search parameters and advances the random stream. An answer that is not
// a number (or the end of the answers) at any numeric prompt is refused (false, the line
// in s.why); at a terminal, the prompt is asked again instead.
bool ask_parameters(RunState& s);

// What the dialogue does with three answers once it has them, for every way the answers
// come: the arbitrary integer k discards k + 1 values of the random stream (none when
// negative); the maximum number of points is raised to 22 and lowered to 1000 (with a
// line); the slope goal in dB per octave becomes the log-log slope, printed, or is
// refused when that is not a finite number.
void take_seed(SearchProgress& search, int32_t seed_skip);
void take_max_pts(Targets& tg, FILE* con);
bool take_slope(Targets& tg, double slope_db, FILE* con, Refusal& why);

// Prints the closing prompt and waits for one key from the controlling terminal;
// returns at once when the process has no terminal.
void wait_for_key(RunState& s);
