// Breakpoint tables of the trials.
#pragma once

struct Record;
struct SearchProgress;
struct Targets;
struct Trial;

// Draws one trial's breakpoint table from the random stream: nn and bp[0..nn-1] sorted
// into t, onset into p. A table drawn again (out of order after the sort) counts in
// t.redraws, for the "warning 2" lines the search prints in trial order.
void draw_breakpoints(SearchProgress& p, const Record& r, const Targets& tg, Trial& t);
