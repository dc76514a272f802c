// dunvale-check's analysis and report: the result files held against the input, the
// figures of the fit, the velocities and the spectra, the verdict and its warnings, as
// text, as JSON, and as the data dunvale-plot draws. Nothing here prints an error or ends
// the process: what goes wrong comes back in a Refusal.
#pragma once

#include <cstdio>
#include <limits>
#include <string>

#include "run/state.h"
#include "tools/check.h"
#include "tools/screen.h"
#include "tools/limits.h"
#include "tools/prep_input.h"
#include "tools/record_file.h"
#include "tools/units.h"

// What the command line asks for.
struct CheckOptions {
    bool json = false;
    bool verbose = false;
    Units units = units_input;
    const char* slope = nullptr;
    const char* f_ramp = nullptr;
    const char* amp_ramp = nullptr;
    const char* velocity = nullptr;
    const char* saturation = nullptr;
    const char* plot_data = nullptr;
    const char* files[2] = {nullptr, nullptr};
    int nfiles = 0;
    InputOptions input;  // how INPUT is read when it is not a plain record
    bool json_lines = false;
    double velocity_change = std::numeric_limits<double>::quiet_NaN();
    const char* reference = nullptr;
    const char* reference_channel = nullptr;  // the reference as a channel (of INPUT's file without FILE)
    const char* answers = nullptr;
    const char* results = nullptr;  // SAT,COR,SRS
    long trials = 1000, passes = 1, seed = 0, max_points = 40;
    ScreenLimits screen;  // the thresholds of the one-record verdict
    bool baseline = false;  // the saturation file is a baseline curve
    const char* limits = nullptr;  // the requirement file
    const char* tolerance = nullptr;  // --tolerance as given, read into low_db, high_db
    double low_db = 0, high_db = 0;
    const char* inside = nullptr;  // --inside as given, read into inside_percent
    double inside_percent = 0;
};


struct Report {
    bool has_targets;  // -s, -f and -a given: the fit error and the ramp
    DbFigures change_all;  // without targets: corrected against input over the scored band
    double slope_db;
    long ring_out_samples;
    double ring_out;
    int first, last;  // scored frequency indices (0 when none)
    double err_in, err_out;
    const char* verdict;
    DbFigures ramp_in, ramp_out, change_out;
    SignBalance low_in, low_out;
    VelocityFigures vel_in, vel_out;
    double removed, removed_fraction;  // fraction of the input's largest velocity (NaN when it is 0)
    long tail;
    double tail_in, tail_out;
    std::string warnings[8];
    bool in_verdict[8];  // said by a verdict line too
    int nwarnings;

    // With a reference sensor: the maximax spectra of the input and of the corrected signal
    // against the reference's, 10 Hz to reference_hz (the ending frequency of the ramp, or
    // the one the reference's velocity change suggests).
    bool reference_given;
    double reference_hz;
    MaximaxChange reference_in, reference_out;

    // The verdicts against a requirement (--limits), on the spectra of the ramp-invariant
    // filter (limits_spectrum) of the input and of the corrected signal.
    bool limits_given;
    Requirement req;
    LimitSettings limit_set;
    LimitVerdict limits_in, limits_out;
};

// The units' names for the report: "g", "m/s2" or ""; the amplitude's label; the
// velocity's label; metres per second in one velocity unit (NaN when not known).
const char* units_name(Units u);
const char* amp_label(Units u);
const char* vel_label(Units u);
double to_m_s(Units u);

// A result file of the run (CORRECTED or SATURATION), read into a state of its own
// (`result`) and held against the input's times: refused unless every time is the input's
// time as the result files print it, the number of samples is the input's, and every
// value is finite.
bool read_result_file(const RunState& input, const char* input_name, const char* what, const char* name, bool verbose,
                      RunStatePtr& result, Refusal& why);

// Refuses a saturation file that bends at more samples than the corrected signal (the two
// given the wrong way round) or than a curve of at most 1000 breakpoints can.
bool check_saturation(const RunState& s, const CheckOptions& o, const RunState& sat, Refusal& why);

// The figures of the report. `s` holds the input in amp_base, the corrected signal in amp
// and its peaks in spectrum; in_pos/in_neg are the input's peaks and err_in its fit error.
Report make_report(const RunState& s, const CheckOptions& o, double err_in, const double* in_pos,
                   const double* in_neg);

// The report as text, and as one JSON object (only in a build with nlohmann-json).
void print_text(FILE* out, const RunState& s, const CheckOptions& o, const Report& r);
void print_json(FILE* out, const RunState& s, const CheckOptions& o, const Report& r, bool one_line);

// Reads the requirement o.limits, and the tolerance and share that the options give or,
// when they do not, the file.
bool read_check_requirement(const CheckOptions& o, Requirement& req, LimitSettings& set, Refusal& why);

// Judges the input (amp_base) and the corrected signal (amp) of `s` against `req`, into
// r.limits_in and r.limits_out. Refused when the requirement judges no frequency.
bool judge_input_and_corrected(const RunState& s, const CheckOptions& o, const Requirement& req,
                               const LimitSettings& set, Report& r, Refusal& why);

// The velocities sample by sample to o.velocity (never over one of the files read).
bool write_velocity_file(const RunState& s, const CheckOptions& o, Refusal& why);

// What dunvale-plot draws, as data files and gnuplot assignments, into o.plot_data.
bool write_plot_data(const RunState& s, const CheckOptions& o, const Report& r, const double* in_pos,
                     const double* in_neg, Refusal& why);

// The plot data of one record before any correction (dunvale-plot --check): the record,
// its velocity, its spectrum (in_pos, in_neg), the reference's (when ref is not null),
// the line 2 pi f dV and the verdict.
bool write_screening_plot_data(const RunState& s, const CheckOptions& o, const Screening& sc, const double* in_pos,
                               const double* in_neg, const RunState* ref, Refusal& why);

// The stretch of a record (times t, values a) to zoom on: from the first to the last
// sample-to-sample change of at least a tenth of the largest one, widened by half that
// stretch before and by all of it after, at least 20 samples either side. False when
// that is half the record or more: the whole record shows the shock well enough.
bool shock_window(const double* t, const double* a, long n, double& from, double& to);

// The program's frequencies from 10 Hz against the record's sample rate: refused when
// none lies at or below an eighth of it (the times are very likely not in seconds);
// `rate` counts those above half of it.
bool check_rate(const RunState& s, GridAgainstRate& rate, Refusal& why);

// The one-file report: the screening of the input (and its fit error against the targets
// when they are given: has_targets), as text and as one JSON object.
void print_screening_text(FILE* out, const RunState& s, const CheckOptions& o, const Screening& sc, bool has_targets,
                          double err_in);
void print_screening_json(FILE* out, const RunState& s, const CheckOptions& o, const Screening& sc, bool has_targets,
                          double err_in);

// Writes the answers for `dunvale < FILE` run from FILE's folder: the input's name
// relative to that folder and the three result names, then the seven numbers. Refused
// (nothing written) without a suggested target, or when the input is standard input.
bool write_answers_file(const CheckOptions& o, const Screening& sc, Refusal& why);

// When the record needs correcting and its velocity change is known: the dunvale-baseline
// command that keeps it (the velocity change signed as given, or the reference), else "".
std::string baseline_advice(const CheckOptions& o, const Screening& sc);
