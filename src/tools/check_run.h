// dunvale-check's work once its options are read and its input is in a run state: the
// screening of one record, and the comparison of a record with its corrected signal, up
// to the figures that the tool prints as text or as JSON. Shared by dunvale-check's main
// and the Python module. Nothing here prints or ends the process: a refusal comes back as
// one line in `why` (the guard of a spectrum run too), and what the tool says on standard
// error along the way goes to `say`, in the order the tool says it.
#pragma once

#include <functional>

#include "run/state.h"
#include "tools/check_report.h"
#include "tools/limits.h"
#include "tools/notes.h"
#include "tools/record_file.h"
#include "tools/screen.h"

// The targets of a run (-s, -f, -a) as the fit error takes them: the slope as a log-log
// slope (loglog_slope of the dB per octave, finite), the ending frequency of the ramp in
// Hz and the amplitude there. All 0 when none are given (o.slope null).
struct CheckTargets {
    double slope = 0, f_ramp = 0, amp_ramp = 0;
};

// Reads a record into the run state `into` (made by the caller's flow with one thread),
// checked as the program checks its input; false with the reason in `why`.
using RecordSource = std::function<bool(RunState& into, Refusal& why)>;

// Puts the corrected signal into s.rec.amp, sample for sample over the input's times
// (the input stays in s.rec.amp_base); false with the reason in `why` when it does not go
// with the input.
using CorrectedSource = std::function<bool(RunState& s, Refusal& why)>;

// What both reports start from: the targets in s.tg, the filter bank for the input's
// sample interval, and the program's frequencies against its sample rate (refused when
// none lies at or below an eighth of it).
bool check_start(RunState& s, const CheckTargets& targets, GridAgainstRate& rate, Refusal& why);

// The one-record report (dunvale-check INPUT), from check_start's state.
struct CheckScreening {
    Screening sc;
    bool has_targets;  // the input's fit error against the targets is in err_in
    double err_in;
};

// Screens the input: its spectrum (and fit error with targets), the velocity change
// (o.velocity_change, or the reference's velocity at the input's end when `reference`
// is given, with its own spectrum), the verdict and the suggested target; the frequencies
// above half the sample rate are said; with o.answers, the answers file is written, and
// with o.plot_data the data of dunvale-plot --check.
bool check_one_record(RunState& s, const CheckOptions& o, const GridAgainstRate& rate, const RecordSource& reference,
                      const NoteSink& say, CheckScreening& out, Refusal& why);

// The comparison (dunvale-check INPUT CORRECTED), from check_start's state.
struct CheckComparison {
    Report r;
    double in_pos[max_freqs], in_neg[max_freqs];  // the input's spectrum
};

// Compares the input with its corrected signal (given by `corrected`): both spectra on
// the input's bank, the fit errors, the velocities, the verdict and its warnings; with
// `reference`, both spectra against the reference's at the low end; with o.limits, both
// judged against `req` and `set`; with o.velocity and o.plot_data, those files written.
// On return s.rec.amp holds the corrected signal and s.spectrum its spectrum.
bool check_correction(RunState& s, const CheckOptions& o, const GridAgainstRate& rate, const RecordSource& reference,
                      const CorrectedSource& corrected, const Requirement& req, const LimitSettings& set,
                      const NoteSink& say, CheckComparison& out, Refusal& why);
