// What the console shows when a stage refused to go on.
#pragma once

#include <cstdio>

struct RunState;

// The lines of s.why as the program prints them before it stops: " Error: " and the line
// for a refusal, the diagnostic lines of a numeric guard (the trial's breakpoints and
// levels for the range guard; the sample, the frequency, the filter's state and its
// coefficients for a response of 1e8 or more), nothing when the console's reader is gone.
void print_refusal(FILE* con, const RunState& s);
