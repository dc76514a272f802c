// The figures dunvale-check reports on a correction: the times of a result file against
// the input's, velocities, spectra in dB against the ramp and the input, the balance of
// the positive and negative spectrum at the lowest scored frequencies, and the bends that
// tell a saturation curve from a signal.
#pragma once

#include <cstdio>

struct RunState;
struct FilterBank;

// ---- times of the result files ----

// The time t as a result file prints it ("%14.7e") and a reader reads it back: the fast
// form, in arithmetic, which falls back on the reference one for ties, nearly-ties
// and values far from 1.
double printed_time(double t);

// The same with snprintf and strtod (the reference form the fast one is tested
// against).
double printed_time_reference(double t);

// The first index i below n at which times[i] is not printed_time(input_times[i]), or -1.
long first_time_mismatch(const double* input_times, const double* times, long n);

// ---- velocity ----

struct VelocityFigures {
    double end;           // at the last sample
    double largest;       // of the largest magnitude, with its sign
    double largest_time;  // where it is reached
};

// The velocity of the acceleration a at times t by the trapezoidal rule, from 0 at the
// first sample: v[i] = v[i-1] + ((a[i-1] + a[i]) * (t[i] - t[i-1])) * 0.5.
VelocityFigures velocity_figures(const double* t, const double* a, long n);

// Writes one line per sample, "%.9g %.9g %.9g %.9g\n": time, the velocity of a_in, of
// a_out, and their difference, each velocity multiplied by scale.
void write_velocity_series(FILE* out, const double* t, const double* a_in, const double* a_out, long n,
                           double scale);

// Number of samples in the last 10 % of a record of n samples (rounded up, at least 1).
long tail_samples(long n);

// Mean of the last tail_samples(n) values of a.
double tail_mean(const double* a, long n);

// ---- spectra in dB ----

// Positive and absolute negative peaks compared in dB, frequency by frequency.
struct DbFigures {
    int count;         // peaks compared (positive and negative counted apart)
    int zero_peaks;    // peaks of 0, which have no dB value: left out and counted here
    double mean;       // mean of the deviations, dB (+ above, - below)
    double mean_size;  // mean of their magnitudes, dB
    double largest;    // the deviation of the largest magnitude, dB, with its sign
    double largest_f;  // its frequency, Hz
    int largest_sign;  // +1 when it is a positive peak, -1 a negative one
};

// Lowest and highest scored frequency index; false when none is scored.
bool scored_range(const RunState& s, int& first, int& last);

// Deviations 20 log10(|peak| / target) of the peaks P, N from the ramp over the scored
// frequencies up to f_ramp. count is 0 when none lies there or the ramp is not positive.
DbFigures ramp_deviation(const RunState& s, const double* P, const double* N);

// Changes 20 log10(|peak| / |reference peak|) of P, N from ref_pos/ref_neg over the
// scored frequencies above f_ramp. Two zero peaks count as no change; a zero on one side
// only is left out and counted in zero_peaks.
DbFigures change_from_reference(const RunState& s, const double* P, const double* N);

// Maximax peaks compared in dB: 20 log10(to / from) of max(|pos|, |neg|) over the bank's
// frequencies from lo to hi (both included), where both are above 0.
struct MaximaxChange {
    int count;         // frequencies compared
    double mean;       // mean of the magnitudes, dB
    double largest;    // the change of the largest magnitude, dB, with its sign
    double largest_f;  // its frequency, Hz
};
MaximaxChange maximax_change(const FilterBank& bank, const double* from_pos, const double* from_neg,
                             const double* to_pos, const double* to_neg, double lo, double hi);

// ---- positive against negative at the lowest scored frequencies ----

struct SignBalance {
    int count;      // frequencies looked at: the lowest scored octave
    double ratio;   // that ratio (1 when both peaks are 0, infinite when one of them is)
    double f;       // where
    double pos;     // the positive peak there
    double neg;     // the absolute negative peak there
};

// Over the lowest scored octave (the lowest scored frequency up to twice it), the
// frequency at which the positive and the absolute negative peak of P, N differ most, as
// the ratio of the larger to the smaller.
SignBalance lowest_octave_balance(const RunState& s, const double* P, const double* N);

// ---- saturation curve or signal ----

// Number of samples 1 .. n-2 at which v is not on the straight line through its two
// neighbours (at times t), beyond what printing v with eight significant digits explains.
// A saturation curve bends only at its breakpoints; a measured signal almost everywhere.
long count_bends(const double* t, const double* v, long n);
