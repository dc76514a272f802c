// The spectra of dunvale-srs, computed on samples in memory: the program's spectrum the
// program's way, and a spectrum of any filter, response type, damping, frequency table
// and ring-out. Shared by dunvale-srs and the Python module. Nothing here prints or ends
// the process: a refusal comes back as one line in a Refusal.
#pragma once

#include <vector>

#include "spectrum/response_filters.h"

struct Record;
struct Refusal;
struct RunState;

// A record and its ring-out are counted in 32 bits, as in the program.
constexpr long max_run_samples = 2147483647;

// One spectrum as it is written: natural frequency, positive peak, absolute negative
// peak, each in the units of the response type.
struct SpectrumRows {
    std::vector<double> f, pos, neg;
    long tail = 0;  // ring-out samples of the run
};

// What a spectrum with options is computed from. The natural frequencies are f[1..nf];
// the rows start at f[first] (the frequencies below take part in the overflow guard of
// the program's filter only).
struct SpectrumRequest {
    const double* f;
    int nf;
    int first;
    double q;            // damping as amplification, above 0.5
    FilterKind filter;
    ResponseType type;
    long tail;           // ring-out samples (ring_out_tail)
    double unit;         // factor of the pvss and reldisp rows (units_in_m_s2), 1 for none
};

// The program's spectrum of the record in s.rec, the program's way: its bank, its run
// (overflow guard included) on s.work.engine, and its frequencies from 10 Hz. False with
// the guard's line ("the response at F Hz reaches X, and dunvale's filter stops at 1e8;
// nothing was written") in s.why.
bool program_spectrum(RunState& s, SpectrumRows& rows);

// The same run into s.spectrum (srs_pos, srs_neg), with the bank built for s.rec's sample
// interval; a guard's refusal made one line as program_spectrum's.
bool own_spectrum(RunState& s, Refusal& why);

// The spectrum in s.spectrum as the program's spectrum file holds it: the bank's
// frequencies from 10 Hz, the positive peaks and the absolute negative ones, with the
// ring-out of the program's run.
SpectrumRows spectrum_file_rows(const RunState& s);

// A refusal of the program's spectrum run on s (its bank, its run) made one line: the
// guard's, as program_spectrum gives it; any other refusal is left as it is. Returns
// false, for `return refuse_spectrum_guard(s, why)` after a run that stopped.
bool refuse_spectrum_guard(const RunState& s, Refusal& why);

// The spectrum of y[0..n-1] at sample interval dt that the request asks for, on `engine`.
// The relative displacement and pseudo-velocity rows are mass minus base: the positive
// peak is the absolute negative peak of the filters' response. False with one line in
// `why` when the program's filter (absolute acceleration) reaches 1e8 at a frequency or
// when a response is not finite.
bool chosen_spectrum(const double* y, long n, double dt, int engine, const SpectrumRequest& r, SpectrumRows& rows,
                     Refusal& why);

// The program's natural frequencies f[1..78] and the first of them from 10 Hz, for a
// request with the program's table. Returns nf.
int program_table(std::vector<double>& f, int& first);

// The ring-out of `seconds` after a record of n samples at interval dt, in samples; -1
// when it is not finite or the record and its ring-out would hold more than
// max_run_samples.
long ring_out_tail(double seconds, double dt, long n);

// Refuses (false, one line in `why`) rows of which no natural frequency lies at or below
// an eighth of the sample rate sr: the times are then very likely not in seconds.
bool check_rows_against_rate(const SpectrumRows& rows, double sr, Refusal& why);

// Refuses (false, one line in `why`, the record check's words) samples y[0..n-1] at
// interval dt that a spectrum cannot be computed from: more than the program's
// max_samples, fewer than seven, a value that is not finite, or an interval that is not
// a usable positive number.
bool check_samples(const double* y, long n, double dt, Refusal& why);
