// The lean-trial policy: a trial's spectrum runs only the frequencies its fit error reads
// when it is proven that no response of the others can reach 1e8.
#pragma once

struct FilterBank;
struct Record;
struct Targets;
struct Trial;

// A trial's spectrum run (of its residual, into its own peaks and filter state) and its
// fit error (t.err, as an absolute value), on `engine`. The fit error reads only the
// frequencies from 10 Hz up to an eighth of the sample rate; the others matter only for
// the overflow guard. On a fast engine a trial runs just the frequencies that are read
// when it is proven that no response of the others can reach 1e8 (the largest |residual|
// times response_bound); else every frequency, so that the guard trips exactly where the
// full run trips. The peaks of the frequencies that are read are the full run's, bit for
// bit; those of the others are then left at 0. Returns false when a response reached 1e8
// (the reference run of the residual then tells where).
bool run_trial_spectrum(const Record& r, const FilterBank& b, const Targets& tg, Trial& t, int engine);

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
