// The bank of single-degree-of-freedom filters of the shock response spectrum.
#pragma once

struct FilterBank;

// The program's 78 natural frequencies, 2.5 Hz to 17888.54 Hz, into f[1..78]; returns 78.
int program_frequencies(double* f);

// The frequency table f[1..78] and nf alone: the same for every sample interval.
void fill_frequencies(FilterBank& b);

// Builds the bank for the sample interval dt: the frequency table, the damping and the
// filter coefficients.
void build_filter_bank(double dt, FilterBank& b);
