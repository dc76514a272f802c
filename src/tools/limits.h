// A required shock response spectrum with its tolerance band, and a spectrum judged
// against it: the requirement file, the required amplitude between its breakpoints, and
// the share of the judged frequencies that lie inside the band. Nothing here prints an
// error or ends the process: what goes wrong comes back in a Refusal.
#pragma once

#include <string>
#include <vector>

#include "run/state.h"
#include "spectrum/response_filters.h"

// What a requirement file holds. Breakpoints rise in frequency, every frequency and
// amplitude above 0, at least two of them. The tolerance and the share are the file's
// own defaults (`tolerance LOW HIGH`, `inside PERCENT`) when it gives them.
struct Requirement {
    std::vector<double> f, amp;  // breakpoints: Hz, and the record's units
    std::vector<long> line;      // the line of each breakpoint in the file
    bool tolerance_given = false;
    double low_db = -3, high_db = 6;  // the band: lower and upper limit in dB from the required amplitude
    bool inside_given = false;
    double inside_percent = 90;  // the share of the judged frequencies that must lie inside
};

// Reads a requirement from `text` (the file `name`, for the messages): one breakpoint a
// line, "frequency amplitude"; "#" starts a comment; blank lines are skipped; the lines
// "tolerance LOW HIGH" (dB, each with its sign, LOW below HIGH) and "inside PERCENT"
// (above 0, at most 100) set the defaults. Refused, with the line number, for a line
// that is none of these, a frequency or amplitude not above 0, frequencies that do not
// rise, and fewer than two breakpoints.
bool parse_requirement(const std::string& text, const char* name, Requirement& req, Refusal& why);

// The same from the file `name`.
bool read_requirement(const char* name, Requirement& req, Refusal& why);

// A tolerance in dB as typed: a number with its sign (+ or -, 0 may go without), finite.
bool parse_signed_db(const char* text, double& db);

// "LOW,HIGH" of --tolerance: two signed dB values, LOW below HIGH.
bool parse_tolerance(const char* text, double& low_db, double& high_db);

// PERCENT of --inside: a number above 0 and at most 100.
bool parse_inside(const char* text, double& percent);

// Whether the requirement covers frequency f: from its first to its last breakpoint
// (a frequency outside them by less than one part in 10^9 counts as at them).
bool requirement_covers(const Requirement& req, double f);

// The required amplitude at a covered frequency f: a breakpoint's own amplitude at (or
// within one part in 10^9 of) its frequency, otherwise the straight line on log-log
// axes between the breakpoints f1 < f < f2 around it, computed in this order:
//   a1 * pow(f / f1, log(a2 / a1) / log(f2 / f1)).
// NaN when f is not covered.
double required_at(const Requirement& req, double f);

// The frequencies that are judged: at most a tenth of the sample rate, ten samples or
// more a period (a frequency above it by less than one part in 10^9 counts as at it).
bool enough_samples_per_period(double f, double sr);

// Everything that decides a verdict.
struct LimitSettings {
    double low_db = -3, high_db = 6;
    double inside_percent = 90;
    bool maximax = false;  // judge the larger of the two peaks instead of each
};

// One natural frequency against the requirement.
struct LimitRow {
    bool judged;                    // covered and at most a tenth of the sample rate
    double required, lower, upper;  // NaN when not judged
    bool inside;                    // bounds included
};

// The largest distance outside the band, in dB: above the upper limit, or below the
// lower one.
struct LimitExcess {
    bool any;     // some peak lies outside on this side
    double db;    // 20 log10(peak / upper), or 20 log10(lower / peak); infinite for a peak of 0
    double f;     // where
    int peak;     // +1 the positive peak, -1 the absolute negative one, 0 the maximax value
};

struct LimitVerdict {
    int covered;      // natural frequencies the requirement covers
    int too_high;     // of those, above a tenth of the sample rate: left out
    int judged;       // the rest
    int inside;       // judged frequencies inside the band
    double share_percent;  // (100 * inside) / judged; NaN when none is judged
    double required_percent;
    bool meets;       // judged > 0 and share_percent >= required_percent
    LimitExcess above, below;
};

// Judges the spectrum pos, neg (absolute negative peaks) at natural frequencies f[0..n)
// of a record sampled at sr: with both peaks, a frequency counts as inside when each of
// its two peaks lies inside the band; with maximax, when the larger does. `rows` gets one
// row per frequency.
LimitVerdict judge_spectrum(const Requirement& req, const LimitSettings& set, const double* f, const double* pos,
                            const double* neg, int n, double sr, std::vector<LimitRow>& rows);

// "judged 25, inside 24: 96 %, 90 % required: meets the requirement" (or "does not meet
// the requirement").
std::string verdict_text(const LimitVerdict& v);

// "1.25 dB at 12.5 Hz (negative peak)", or "none".
std::string excess_text(const LimitExcess& e);

// "-3 dB/+6 dB".
std::string tolerance_text(const LimitSettings& set);

// The spectrum a verdict is given on when nothing else is asked for: absolute
// acceleration, Q = 10, the ramp-invariant filter, the program's natural frequencies from
// 10 Hz and its ring-out, on the record amp[0..n) sampled at dt. f, pos and neg get one
// entry per frequency. Refused when a response overflows.
bool limits_spectrum(const double* amp, long n, double dt, int engine, std::vector<double>& f,
                     std::vector<double>& pos, std::vector<double>& neg, Refusal& why);

// Refuses a verdict that judged no frequency: the requirement `name` covers none of the
// natural frequencies, or only some above a tenth of the sample rate sr.
bool check_something_judged(const Requirement& req, const LimitVerdict& v, const char* name, double sr, Refusal& why);

// The filter a verdict was given on, for the summaries: "ramp-invariant filter" or
// "dunvale's filter".
const char* filter_name(FilterKind kind);
