// Spectrum runs (positive and negative peak responses) and the fit error.
//
// Kernels compute peaks and say where a guard tripped; they print nothing. Stages run
// the program's signal through its bank on an engine and report a tripped guard in a
// Refusal. The lean-trial policy is in trial_spectrum.h.
#pragma once

struct FilterBank;
struct Record;
struct Refusal;
struct SpectrumRun;
struct SpectrumStop;
struct Targets;

// Number of zero-input samples that follow the signal so that the responses ring out.
long tail_count(double dt);

// Number of zero-input samples in a ring-out of `seconds` after a record of sample
// interval dt: the program's 37.5 ms count (tail_count) scaled by seconds / 0.0375, so
// that 0.0375 gives tail_count(dt) for every dt. Negative for a quotient that is not
// finite or beyond the range of long; the caller refuses such ring-outs.
long ring_out_samples(double seconds, double dt);

// Clears the run's peaks and filter state and the peak tables P and N (all 125
// entries): every spectrum run starts from rest.
void clear_spectrum_run(SpectrumRun& r, double* P, double* N);

// ---- kernels ----

// The reference kernel: y[0..n-1] and the ring-out of dt through the bank, one sample at
// a time for all frequencies, into the peak tables P and N and r's filter state. Returns
// false when a response reaches 1e8 in magnitude: `stop` then tells where, and r holds
// the state at that point (x[j] the new response).
bool spectrum_kernel_reference(const FilterBank& b, const double* y, long n, double dt, SpectrumRun& r, double* P,
                               double* N, SpectrumStop& stop);

// The fast kernel on a vector engine (engine.h) for frequencies first..last: the
// frequencies in blocks that each run through all samples, with every sum and product
// formed in the same order as the reference kernel, so the peaks are the same bits.
// Returns false, and sets nothing else, when a response reached 1e8 in magnitude (it
// then shows in the final peaks: a peak only ever takes a response above, or below, the
// one it holds, and a response that is not a number never replaces it); the reference
// kernel finds where. The filter state is left as the reference kernel leaves it, but for
// the sign and payload of a NaN and the sign of a zero: with a finite input, a product
// b3·ybb whose b3 is zero is left out, since adding it could change nothing but the sign
// of a zero sum. The second form is told whether y[0..n-1] are all finite.
bool spectrum_kernel_fast(const FilterBank& b, const double* y, long n, double dt, SpectrumRun& r, double* P,
                          double* N, int first, int last, int engine);
bool spectrum_kernel_fast(const FilterBank& b, const double* y, long n, double dt, SpectrumRun& r, double* P,
                          double* N, int first, int last, int engine, bool finite);

// True when every sample of y[0..n-1] is a finite number.
bool all_finite(const double* y, long n);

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

// The program's filter bank as a view.
FilterView filter_view(const FilterBank& b);

// Runs n samples of y and then `tail` zeros through every filter of the bank, each
// from rest (at least one step, as the program's run), and keeps the largest response
// in P[j] (starting from 0) and the smallest in N[j] (starting from 0), j = 1..nf.
// No overflow guard. The reference form, and the fast form on a vector engine, bit for
// bit the same.
void run_filters_reference(const FilterView& fv, const double* y, long n, long tail, double* P, double* N);
void run_filters_fast(const FilterView& fv, const double* y, long n, long tail, double* P, double* N, int engine);

// ---- the fit error ----

// Marks scored[j] (j = 1..nf, the table holding max_freqs entries) for the frequencies
// that the fit error reads, by its own tests: from 10 Hz up to an eighth of the sample
// rate, the first frequency above that ending them. Returns how many there are.
int scored_frequencies(const Record& r, const FilterBank& b, bool* scored);

// Fit error of a run's peaks srs_pos/srs_neg against the ramp and the reference spectrum.
double spectrum_error(const Record& r, const FilterBank& b, const Targets& tg, const SpectrumRun& run);

// ---- stages ----

// The program's run of the signal amp through its bank on `engine` (the reference kernel
// for engine_reference, else the fast kernel), into P and N and run's filter state. A
// response of 1e8 or more makes it return false with where it tripped in `why`
// (refusal_spectrum, in `run`).
bool spectrum_of_signal(const Record& r, const FilterBank& b, SpectrumRun& run, double* P, double* N, int engine,
                        Refusal& why);

// The reference run fills ref_pos/ref_neg (the input's spectrum); the signal run fills
// run.srs_pos/srs_neg and its fit error `err`. Both return false as spectrum_of_signal.
bool run_reference_spectrum(const Record& r, const FilterBank& b, Targets& tg, SpectrumRun& run, int engine,
                            Refusal& why);
bool run_signal_spectrum(const Record& r, const FilterBank& b, const Targets& tg, SpectrumRun& run, int engine,
                         double& err, Refusal& why);
