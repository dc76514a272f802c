// The bank of single-degree-of-freedom filters of the shock response spectrum.
#pragma once

struct RunState;

// Fills the frequency table and the filter coefficients for the sample interval,
// then takes the run's start time and prints the date line.
void build_filter_bank(RunState& s);

// The frequency table and coefficients alone, without the clock and the date line.
void fill_filter_bank(RunState& s);

// The program's 78 natural frequencies, 2.5 Hz to 17888.54 Hz, into f[1..78]; returns 78.
int program_frequencies(double* f);

// The frequency table f[1..78] and nf alone: the same for every sample interval.
void fill_frequencies(RunState& s);
