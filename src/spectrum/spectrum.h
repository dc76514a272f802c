// Spectrum runs (positive and negative peak responses) and the fit error.
#pragma once

struct RunState;

// Number of zero-input samples that follow the signal so that the responses ring out.
long tail_count(double dt);

// Runs amp through the filter bank into ref_pos/ref_neg (the input's spectrum).
void run_reference_spectrum(RunState& s);

// Runs amp through the filter bank into srs_pos/srs_neg and returns the fit error.
double run_signal_spectrum(RunState& s);

// Clears srs_pos/srs_neg, the filter state and the peak tables P and N (all 125
// entries): every spectrum run starts from rest.
void clear_spectrum_run(RunState& s, double* P, double* N);

// The spectrum run that the program uses: the fast form (the straightforward one in a
// build with DUNVALE_PLAIN).
void run_spectrum(RunState& s, double* P, double* N);

// Vector units the fast spectrum run can work on; every path gives the same bits.
// path_default is the processor's 128-bit vectors: SSE2 on x86-64, NEON on arm64, and
// elsewhere whatever the compiler makes of the same code. An x86-64 build also has the
// AVX2 and AVX-512 paths, runs on any x86-64 and picks the widest the processor has.
enum VectorPath { path_default = 0, path_avx2 = 1, path_avx512 = 2 };
bool vector_path_supported(int path);
int best_vector_path();
// Name of a path for reports ("SSE2", "NEON", "portable", "AVX2", "AVX-512").
const char* vector_path_name(int path);

// The fast spectrum run: the frequencies in blocks that each run through all samples,
// with every sum and product formed in the same order as the straightforward run, so
// the peaks are the same bits. A response of 1e8 or more shows in the final peaks; the
// run is then repeated the straightforward way, which reports the first failing sample
// and frequency and stops. The filter state is left as the straightforward run leaves
// it, but for the sign and payload of a NaN and the sign of a zero (which only the
// overflow lines of the straightforward run would print): with a finite input, a product
// b3·ybb whose b3 is zero is left out, since adding it could change nothing but the sign
// of a zero sum.
void run_spectrum_fast(RunState& s, double* P, double* N);
// The same on a given vector path (one that vector_path_supported accepts).
void run_spectrum_fast_on(RunState& s, double* P, double* N, int path);

// The straightforward spectrum run, one sample at a time for all frequencies, into
// the peak tables P and N. Stops the run with the overflow diagnostics when a response
// reaches 1e8 in magnitude.
void run_spectrum_plain(RunState& s, double* P, double* N);

// Fit error of srs_pos/srs_neg against the ramp and the reference spectrum.
double spectrum_error(const RunState& s);

// A trial's spectrum run and its fit error. The fit error reads only the frequencies from
// 10 Hz up to an eighth of the sample rate; the others matter only for the overflow
// guard. A trial runs just the frequencies that are read when it is proven that no
// response of the others can reach 1e8 (the largest |amp| times response_bound); else
// every frequency, so that the guard trips exactly where the full run trips. The peaks
// of the frequencies that are read are the full run's, bit for bit; those of the others
// are then left at 0.
double run_trial_spectrum(RunState& s);
// The same on a given vector path (the fit error is left to the caller).
void run_trial_spectrum_on(RunState& s, int path);

// Finds the frequencies that the fit error reads and bounds the responses of the others
// (score_first, score_last, skip_gain). The filter bank and the sample rate must be
// final; until this has run, trials run every frequency.
void prepare_trial_spectrum(RunState& s);

// True when the current amp lets a trial leave out the frequencies that are not read:
// every sample finite and the largest |amp| times skip_gain below 1e8.
bool trial_may_skip(const RunState& s);

// A factor F such that no response of filter j, computed in double precision as the
// spectrum run computes it, exceeds F times the largest magnitude of its input; infinity
// when no such bound can be given. Twice the sum of the absolute values of the filter's
// impulse response, with a margin for rounding.
double response_bound(const RunState& s, int j);

// A bank of recursive filters x = a1·xb + a2·xbb + b1·y + b2·yb + b3·ybb (the five
// products added from left to right), entries 1..nf of each table.
struct FilterView {
    const double* a1;
    const double* a2;
    const double* b1;
    const double* b2;
    const double* b3;
    int nf;
};
// Runs n samples of y and then `tail` zeros through every filter of the bank, each
// from rest (at least one step, as the program's run), and keeps the largest response
// in P[j] (starting from 0) and the smallest in N[j] (starting from 0), j = 1..nf.
// No overflow guard.
void run_filters_plain(const FilterView& fv, const double* y, long n, long tail, double* P, double* N);
// The same, bit for bit, on the fast bank.
void run_filters_fast(const FilterView& fv, const double* y, long n, long tail, double* P, double* N);

// The program's filter bank as a view.
FilterView filter_view(const RunState& s);

// Number of zero-input samples in a ring-out of `seconds` after a record of sample
// interval dt: the program's 37.5 ms count (tail_count) scaled by seconds / 0.0375, so
// that 0.0375 gives tail_count(dt) for every dt. Negative for a quotient that is not
// finite or beyond the range of long; the caller refuses such ring-outs.
long ring_out_samples(double seconds, double dt);
