// Spectrum runs (positive and negative peak responses) and the fit error.
#pragma once

#include <cstdio>

struct FilterBank;
struct Record;
struct RunState;
struct SpectrumRun;
struct SpectrumStop;
struct Targets;
struct Trial;

// Number of zero-input samples that follow the signal so that the responses ring out.
long tail_count(double dt);

// Clears the run's peaks and filter state and the peak tables P and N (all 125
// entries): every spectrum run starts from rest.
void clear_spectrum_run(SpectrumRun& r, double* P, double* N);

// The straightforward spectrum run of y[0..n-1] and the ring-out of dt through the bank,
// one sample at a time for all frequencies, into the peak tables P and N and r's filter
// state. Returns false when a response reaches 1e8 in magnitude: `stop` then tells
// where, and r holds the state at that point (x[j] the new response).
bool spectrum_run_plain(const FilterBank& b, const double* y, long n, double dt, SpectrumRun& r, double* P,
                        double* N, SpectrumStop& stop);

// The program's runs of amp, with the state's own filter state: the reference run fills
// ref_pos/ref_neg (the input's spectrum); the signal run fills srs_pos/srs_neg and its
// fit error `err`. A response of 1e8 or more makes them return false, with where it
// tripped in s.why (refusal_spectrum, the state's own spectrum run).
bool run_reference_spectrum(RunState& s);
bool run_signal_spectrum(RunState& s, double& err);

// The spectrum run of amp that the program uses: the fast form (the straightforward one
// in a build with DUNVALE_PLAIN); false on a response of 1e8 or more, with where in s.why.
bool run_spectrum(RunState& s, double* P, double* N);

// Vector units the fast spectrum run can work on; every path gives the same bits.
// path_default is the processor's 128-bit vectors: SSE2 on x86-64, NEON on arm64, and
// elsewhere whatever the compiler makes of the same code. An x86-64 build also has the
// AVX2 and AVX-512 paths, runs on any x86-64 and picks the widest the processor has.
enum VectorPath { path_default = 0, path_avx2 = 1, path_avx512 = 2 };
bool vector_path_supported(int path);
int best_vector_path();
// Name of a path for reports ("SSE2", "NEON", "portable", "AVX2", "AVX-512").
const char* vector_path_name(int path);

// The fast spectrum run of frequencies first..last: the frequencies in blocks that each
// run through all samples, with every sum and product formed in the same order as the
// straightforward run, so the peaks are the same bits. Returns false, and sets nothing
// else, when a response reached 1e8 in magnitude (it then shows in the final peaks: a
// peak only ever takes a response above, or below, the one it holds, and a response that
// is not a number never replaces it); the straightforward run finds where. The filter
// state is left as the straightforward run leaves it, but for the sign and payload of a
// NaN and the sign of a zero: with a finite input, a product b3·ybb whose b3 is zero is
// left out, since adding it could change nothing but the sign of a zero sum.
bool spectrum_run_fast(const FilterBank& b, const double* y, long n, double dt, SpectrumRun& r, double* P,
                       double* N, int first, int last, int path);

// The program's spectrum run of amp on the fast form (on a given path), and the
// straightforward one; both return false on a response of 1e8 or more, with where it
// tripped in s.why.
bool run_spectrum_fast(RunState& s, double* P, double* N);
bool run_spectrum_fast_on(RunState& s, double* P, double* N, int path);
bool run_spectrum_plain(RunState& s, double* P, double* N);

// Marks scored[j] (j = 1..nf, the table holding max_freqs entries) for the frequencies
// that the fit error reads, by its own tests: from 10 Hz up to an eighth of the sample
// rate, the first frequency above that ending them. Returns how many there are.
int scored_frequencies(const Record& r, const FilterBank& b, bool* scored);

// Fit error of a run's peaks srs_pos/srs_neg against the ramp and the reference spectrum.
double spectrum_error(const Record& r, const FilterBank& b, const Targets& tg, const SpectrumRun& run);
// The same for the state's own run.
double spectrum_error(const RunState& s);

// A trial's spectrum run (of its residual, into its own peaks and filter state) and its
// fit error (t.err, as an absolute value). The fit error reads only the frequencies from
// 10 Hz up to an eighth of the sample rate; the others matter only for the overflow
// guard. A trial runs just the frequencies that are read when it is proven that no
// response of the others can reach 1e8 (the largest |residual| times response_bound);
// else every frequency, so that the guard trips exactly where the full run trips. The
// peaks of the frequencies that are read are the full run's, bit for bit; those of the
// others are then left at 0. Returns false when a response reached 1e8 (the
// straightforward run of the residual then tells where).
bool run_trial_spectrum(const Record& r, const FilterBank& b, const Targets& tg, Trial& t);
// The same on a given vector path.
bool run_trial_spectrum_on(const Record& r, const FilterBank& b, const Targets& tg, Trial& t, int path);

// Finds the frequencies that the fit error reads and bounds the responses of the others
// (score_first, score_last, skip_gain). The filter bank and the sample rate must be
// final; until this has run, trials run every frequency.
void prepare_trial_spectrum(const Record& r, FilterBank& b);

// True when the trial's residual lets it leave out the frequencies that are not read:
// every sample finite and the largest |residual| times skip_gain below 1e8.
bool trial_may_skip(const Record& r, const FilterBank& b, const Trial& t);

// A factor F such that no response of filter j, computed in double precision as the
// spectrum run computes it, exceeds F times the largest magnitude of its input; infinity
// when no such bound can be given. Twice the sum of the absolute values of the filter's
// impulse response, with a margin for rounding.
double response_bound(const FilterBank& b, int j);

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
FilterView filter_view(const FilterBank& b);

// Number of zero-input samples in a ring-out of `seconds` after a record of sample
// interval dt: the program's 37.5 ms count (tail_count) scaled by seconds / 0.0375, so
// that 0.0375 gives tail_count(dt) for every dt. Negative for a quotient that is not
// finite or beyond the range of long; the caller refuses such ring-outs.
long ring_out_samples(double seconds, double dt);
