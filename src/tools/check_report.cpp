/*
 * Checks and reports a correction run for dunvale-check. It reads a result file against the input
 * and refuses it unless the times, the count and the values agree, and it tells a saturation file
 * from a corrected one by how many samples each bends at. It fills a Report with fit errors, dB
 * changes, velocities and warnings, and prints it. For a single record it prints the screening
 * with a suggested target. It also writes the velocity file and the dialogue's answers file, and
 * judges both spectra against a requirement. judge_input_and_corrected must work on the Report
 * that make_report returned, because make_report starts from an empty one. Failures come back
 * through a Refusal.
 */
#include "tools/check_report.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "spectrum/band.h"
#include "spectrum/ramp.h"
#include "spectrum/spectrum.h"
#include "tools/limits.h"
#include "tools/record_file.h"
#include "tools/text.h"

namespace {



// Closes a result file's stream and refuses with the line.
bool close_and_refuse(RunStatePtr& r, Refusal& why, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
bool close_and_refuse(RunStatePtr& r, Refusal& why, const char* fmt, ...)
{
    why.kind = refusal_line;
    va_list args;
    va_start(args, fmt);
    // vsnprintf cuts text longer than why.line and always ends it with a null, so a long file name
    // cannot overrun the refusal.
    std::vsnprintf(why.line, sizeof why.line, fmt, args);
    va_end(args);
    // The stream is closed only after the message is built. Callers pass line_of_sample(r->io.in,
    // ...) as arguments, and those are evaluated while the stream is still open.
    std::fclose(r->io.in);
    // Clearing the pointer leaves the state with no stream that later code could close a second
    // time.
    r->io.in = nullptr;
    return false;
}

}  // namespace

// A result file of the run (CORRECTED or SATURATION), read into its own state and held
// against the input's times: refused unless every time is the input's time as the result
// files print it, the number of samples is the input's, and every value is finite.
bool read_result_file(const RunState& input, const char* input_name, const char* what, const char* name, bool verbose,
                      RunStatePtr& result, Refusal& why)
{
    result = make_run_state(1);
    // This check runs before any file is opened, so a refusal for memory leaves nothing to close.
    if (!result) return refuse(why, "not enough memory for the %s file %s", what, name);
    RunStatePtr& r = result;
    struct stat st;
    r->io.in = open_record(name, st, why);
    if (!r->io.in) return false;
    // read_record_file has already written the refusal, so here the stream only has to be closed.
    if (!read_record_file(r->io.in, r->rec, name, verbose, why)) {
        std::fclose(r->io.in);
        r->io.in = nullptr;
        return false;
    }
    // Times are compared only over the shorter record. A file that holds the input's times but is
    // cut short or runs long is then refused below for its count, not for a time. Example: an
    // input of 1000 samples and a file of 1001 with the same times gives no mismatch, and the
    // count test names the line of sample index 1000 as one too many.
    const long common = r->rec.n < input.rec.n ? r->rec.n : input.rec.n;
    // The first index whose times differ, or a negative value when all of them agree over common
    // samples.
    const long bad = first_time_mismatch(input.rec.xa, r->rec.xa, common);
    if (bad >= 0) {
        char expected[64];
        // The input's time is shown as %.7e, the form the result files print it in, so the reader
        // sees which printed value was expected.
        std::snprintf(expected, sizeof expected, "%.7e", input.rec.xa[bad]);
        return close_and_refuse(r, why, "%s %s does not hold the times of INPUT %s, so it is not from a run on that "
                                         "record: its line %ld has the time %.17g where the input's sample %ld at %.17g s "
                                         "prints as %s",
                                what, name, input_name, line_of_sample(r->io.in, bad), r->rec.xa[bad], bad + 1,
                                input.rec.xa[bad], expected);
    }
    if (r->rec.n != input.rec.n) {
        // A line is named only when the file is longer. Index input.rec.n is its first extra
        // sample; a shorter file has no line to point at.
        std::string where = r->rec.n > input.rec.n ? format_text(" (line %ld is one too many)", line_of_sample(r->io.in, input.rec.n))
                                           : std::string();
        return close_and_refuse(r, why, "%s %s holds %ld samples where INPUT %s holds %ld%s, so it is not from a run on "
                                         "that record",
                                what, name, r->rec.n, input_name, input.rec.n, where.c_str());
    }
    // The times are already known to match, so only the values are left to test; one NaN or
    // infinity refuses the whole file.
    for (long i = 0; i < r->rec.n; ++i) {
        if (!std::isfinite(r->rec.amp[i]))
            return close_and_refuse(r, why, "%s %s: line %ld holds a value that is not a finite number (%g)", what,
                                    name, line_of_sample(r->io.in, i), r->rec.amp[i]);
    }
    // On success the stream is closed as well, and result keeps only the record read.
    std::fclose(r->io.in);
    r->io.in = nullptr;
    return true;
}

// A saturation curve is straight between its at most 1000 breakpoints: it bends only at
// a few samples around each of them (segments shorter than two sample intervals are
// widened and overlap), at the end of the pre-shock trend line and where the curve ends.
constexpr long most_bends_of_a_curve = 6 * max_bps + 8;

// A saturation curve is straight between breakpoints, so it should bend at fewer samples than a
// corrected signal. More bends in SATURATION than in CORRECTED reads as the two files given in
// swapped order. Equal counts pass. The second test bounds the bends on their own: with 1000
// breakpoints the limit is 6 x 1000 + 8 = 6008 samples.
bool check_saturation(const RunState& s, const CheckOptions& o, const RunState& sat, Refusal& why)
{
    // Both curves are counted over the input's times and sample count, which read_result_file has
    // made the same for every file it accepted.
    const long sat_bends = count_bends(s.rec.xa, sat.rec.amp, s.rec.n);
    const long corr_bends = count_bends(s.rec.xa, s.rec.amp, s.rec.n);
    if (sat_bends > corr_bends)
        return refuse(why, "SATURATION %s bends at %ld samples and CORRECTED %s at %ld: a saturation curve is straight "
                           "between its breakpoints, so the two look swapped (give SATURATION before CORRECTED)",
                      o.saturation, sat_bends, o.files[1], corr_bends);
    if (sat_bends > most_bends_of_a_curve)
        return refuse(why, "SATURATION %s bends at %ld samples; a saturation curve bends only near its at most %d "
                           "breakpoints (at most %ld samples), so it is no saturation file",
                      o.saturation, sat_bends, max_bps, most_bends_of_a_curve);
    return true;
}


// units_input has no name and gives an empty string.
const char* units_name(Units u)
{
    return u == units_g ? "g" : u == units_m_s2 ? "m/s2" : "";
}

const char* amp_label(Units u)
{
    return u == units_g ? "G" : u == units_m_s2 ? "m/s2" : "units";
}

const char* vel_label(Units u)
{
    return u == units_g ? "G s" : u == units_m_s2 ? "m/s" : "units x s";
}

// units_input has no factor to m/s and gives NaN. Callers therefore test units_input first and use
// 1.0 there, as write_velocity_file does.
double to_m_s(Units u)
{
    return u == units_g ? standard_gravity : u == units_m_s2 ? 1.0 : NAN;
}

static std::string velocity_text(double v, Units u)
{
    // In g the value is printed in G s and, converted by standard_gravity, in m/s as well.
    if (u == units_g) return format_text("%.4g G s (%.4g m/s)", v, v * standard_gravity);
    return format_text("%.4g %s", v, vel_label(u));
}

static bool low_warning(const SignBalance& b)
{
    // count above 0 means the lowest octave held a scored frequency. A ratio above 2 means the
    // positive and negative peaks differ by more than a factor of 2; exactly 2 passes, and an
    // infinite ratio warns.
    return b.count > 0 && b.ratio > 2;
}

static std::string low_text(const SignBalance& b, const char* whose)
{
    // An infinite ratio means one of the two peaks is 0. The text then names which side is 0 and
    // gives the size of the other, since a factor would mean nothing.
    if (std::isinf(b.ratio))
        return format_text("at %.4g Hz the %s spectrum has a %s peak of 0 and a %s one of %.4g", b.f, whose,
                      b.pos == 0 ? "positive" : "negative", b.pos == 0 ? "negative" : "positive",
                      b.pos == 0 ? b.neg : b.pos);
    return format_text("at %.4g Hz the positive and negative peaks of the %s spectrum differ by a factor of %.3g "
                  "(%.4g and %.4g)",
                  b.f, whose, b.ratio, b.pos, b.neg);
}

static void add_warning(Report& r, const std::string& w, bool in_verdict = false)
{
    // in_verdict marks a warning the Verdict section already states in its own words, so
    // print_text leaves it out of the Warnings list.
    r.in_verdict[r.nwarnings] = in_verdict;
    r.warnings[r.nwarnings++] = w;
}

// Appended to low_text, so warning and verdict read, for example, "...differ by a factor of 3 (a
// and b), more than 2: a one-sided response...".
const char* const one_sided =
    ", more than 2: a one-sided response at the lowest frequencies, as a zero shift gives, or a record too short to "
    "swing back";

// Corrected against input over every scored frequency, maximax, as DbFigures.
static DbFigures db_change_all(const RunState& s, const double* ap, const double* an, const double* bp, const double* bn)
{
    // Zero-initialised: when no frequency is scored, count and zero_peaks both stay 0, and db_line
    // prints "-".
    DbFigures d{};
    int first, last;
    if (!scored_range(s, first, last)) return d;
    for (int j = first; j <= last; ++j) {
        // Maximax: at each frequency the larger magnitude of the positive and negative peaks, a
        // for the input and b for the corrected signal.
        const double a = std::fmax(std::fabs(ap[j]), std::fabs(an[j])), b = std::fmax(std::fabs(bp[j]), std::fabs(bn[j]));
        // Written as a negation, so a NaN peak is counted with the zero peaks and left out of
        // every mean.
        if (!(a > 0 && b > 0)) {
            ++d.zero_peaks;
            continue;
        }
        // Example: a corrected maximax of 2 against an input one of 1 gives 20 log10 2, about
        // +6.02 dB.
        const double db = 20 * std::log10(b / a);
        // The largest change is chosen by size but keeps its sign; on a tie the earlier frequency
        // stays. largest_sign records which of the corrected peaks is larger there, positive on a
        // tie.
        if (d.count == 0 || std::fabs(db) > std::fabs(d.largest)) {
            d.largest = db;
            d.largest_f = s.bank.f[j];
            d.largest_sign = std::fabs(bp[j]) >= std::fabs(bn[j]) ? 1 : -1;
        }
        // mean lets rises and falls cancel and mean_size does not. +3 and -3 dB give a mean of 0
        // and a mean size of 3.
        d.mean += db;
        d.mean_size += std::fabs(db);
        ++d.count;
    }
    if (d.count > 0) {
        d.mean /= d.count;
        d.mean_size /= d.count;
    }
    return d;
}

Report make_report(const RunState& s, const CheckOptions& o, double err_in, const double* in_pos, const double* in_neg)
{
    Report r{};
    // Targets count as given only when a slope is given. slope_db is then that text as strtod
    // reads it.
    r.has_targets = o.slope != nullptr;
    r.err_in = err_in;
    r.slope_db = r.has_targets ? std::strtod(o.slope, nullptr) : 0;
    // tail_count gives the ring-out in samples, and the time in seconds is that count times the
    // sample interval.
    r.ring_out_samples = tail_count(s.rec.dt);
    r.ring_out = static_cast<double>(r.ring_out_samples) * s.rec.dt;
    // r.first stays 0 when no frequency is scored; the warning below and print_text test that.
    scored_range(s, r.first, r.last);

    if (r.has_targets) {
        r.err_out = spectrum_error(s.rec, s.bank, s.tg, s.spectrum);
        // Only equal errors give "same". A NaN error also lands there, since both comparisons are
        // then false.
        r.verdict = r.err_out < r.err_in ? "better" : r.err_out > r.err_in ? "worse" : "same";
        r.ramp_in = ramp_deviation(s, in_pos, in_neg);
        r.ramp_out = ramp_deviation(s, s.spectrum.srs_pos, s.spectrum.srs_neg);
        r.change_out = change_from_reference(s, s.spectrum.srs_pos, s.spectrum.srs_neg);
    } else {
        r.verdict = "no target";
        // With no targets there is no ramp to compare against, so only the change over every
        // scored frequency is kept.
        r.change_all = db_change_all(s, in_pos, in_neg, s.spectrum.srs_pos, s.spectrum.srs_neg);
    }
    r.low_in = lowest_octave_balance(s, in_pos, in_neg);
    r.low_out = lowest_octave_balance(s, s.spectrum.srs_pos, s.spectrum.srs_neg);

    r.vel_in = velocity_figures(s.rec.xa, s.rec.amp_base, s.rec.n);
    r.vel_out = velocity_figures(s.rec.xa, s.rec.amp, s.rec.n);
    // The velocity change the correction took out. Example: the input ends at 0.5 and the
    // corrected signal at 0.05, so 0.45 was removed.
    r.removed = r.vel_in.end - r.vel_out.end;
    // Measured against the input's largest velocity: 0.45 removed out of a largest 1.5 is 0.3,
    // which is 30 % and warns below. When the largest is 0 the fraction is NaN, which fails the >
    // 0.1 test and gets its own verdict line.
    r.removed_fraction = r.vel_in.largest != 0 ? std::fabs(r.removed) / std::fabs(r.vel_in.largest) : NAN;
    r.tail = tail_samples(s.rec.n);
    r.tail_in = tail_mean(s.rec.amp_base, s.rec.n);
    r.tail_out = tail_mean(s.rec.amp, s.rec.n);

    const double span = s.rec.t_last - s.rec.xone;
    // 0.1 s is one period of the lowest scored frequency, 10 Hz. Example: a 0.05 s record with
    // 0.03 s of ring-out lasts 0.08 s and warns.
    if (span + r.ring_out < 0.1)
        add_warning(r, format_text("the record (%.4g s) and the ring-out of its spectrum (%.4g s) last %.4g s, less than "
                              "one period of 10 Hz (0.1 s): at the lowest frequencies the responses are cut off "
                              "before they swing back, so one of the positive and negative peaks there comes out "
                              "far too small and the fit error there means little",
                              span, r.ring_out, span + r.ring_out));
    if (r.first == 0)
        add_warning(r, format_text("no frequency is scored: an eighth of the sample rate (%.4g Hz) is below 10 Hz, so "
                              "both fit errors are 0",
                              band_top(s.rec.sr)));
    if (r.removed_fraction > 0.1)
        add_warning(r, format_text("the correction removed a velocity change of %s, %.0f %% of the input's largest "
                              "velocity; a real one may have been removed (drop and impact tests have one)",
                              velocity_text(r.removed, o.units).c_str(), 100 * r.removed_fraction),
                    true);
    // The corrected signal's warning is added before the input's, and both are repeated in the
    // verdict.
    if (low_warning(r.low_out)) add_warning(r, low_text(r.low_out, "corrected signal's") + one_sided, true);
    if (low_warning(r.low_in)) add_warning(r, low_text(r.low_in, "input's") + one_sided, true);
    return r;
}

static std::string db_line(const DbFigures& d)
{
    // "-" means no frequency was compared at all. "all N peaks are 0" means every compared
    // frequency had a peak of 0.
    if (d.count == 0) return d.zero_peaks > 0 ? format_text("all %d peaks are 0", d.zero_peaks) : "-";
    std::string t = format_text("mean %+.2f, mean size %.2f, largest %+.2f dB (%.4g Hz, %s peak)", d.mean, d.mean_size,
                           d.largest, d.largest_f, d.largest_sign > 0 ? "positive" : "negative");
    if (d.zero_peaks > 0) t += format_text("; %d peak%s of 0 left out", d.zero_peaks, d.zero_peaks > 1 ? "s" : "");
    return t;
}

// Prints the record, the spectra or the fit, the velocities, the requirement when limits were
// judged, the verdict and then the warnings not already stated in the verdict. The limit fields
// are read only when limits_given is set.
void print_text(FILE* out, const RunState& s, const CheckOptions& o, const Report& r)
{
    const Units u = o.units;
    std::fprintf(out, "dunvale-check: INPUT %s, CORRECTED %s\n", o.files[0], o.files[1]);
    if (r.has_targets)
        std::fprintf(out, "ramp target: %g dB/octave (log-log slope %.4g) up to %g Hz, %g %s there\n", r.slope_db,
                     s.tg.slope, s.tg.f_ramp, s.tg.amp_ramp, amp_label(u));
    else
        std::fprintf(out, "ramp target: none given (a correction made without one, as dunvale-baseline's)\n");

    std::fprintf(out, "\nThe record\n");
    std::fprintf(out, "  samples          %ld\n", s.rec.n);
    std::fprintf(out, "  sample rate      %.6g Hz (sample interval %.6g s)\n", s.rec.sr, s.rec.dt);
    // A negative first time means samples before time 0; the stretch is shown as its length, or 0
    // when there are none.
    std::fprintf(out, "  before time 0    %.6g s (from %.6g s)\n", s.rec.xone < 0 ? -s.rec.xone : 0.0, s.rec.xone);
    std::fprintf(out, "  after time 0     %.6g s (to %.6g s)\n", s.rec.t_last > 0 ? s.rec.t_last : 0.0, s.rec.t_last);
    // r.first of 0 means nothing is scored, as make_report left it; otherwise the count is last -
    // first + 1 frequencies.
    if (r.first != 0)
        std::fprintf(out, "  scored band      10 Hz to %.6g Hz (an eighth of the sample rate): %d frequencies, %.4g to "
                    "%.4g Hz\n",
                    band_top(s.rec.sr), r.last - r.first + 1, s.bank.f[r.first], s.bank.f[r.last]);
    else
        std::fprintf(out, "  scored band      none: an eighth of the sample rate (%.6g Hz) is below 10 Hz\n", band_top(s.rec.sr));
    std::fprintf(out, "  ring-out         %.6g s (%ld samples of zero input after the record)\n", r.ring_out,
                r.ring_out_samples);

    if (!r.has_targets) {
        std::fprintf(out, "\nThe spectra (corrected against input, maximax, scored frequencies, dB)\n");
        std::fprintf(out, "  change           %s\n", db_line(r.change_all).c_str());
    } else {
        std::fprintf(out, "\nThe fit (dunvale's own score, lower is better: over the scored band, the ramp up to %g Hz\n"
                    "and the input's spectrum above it)\n",
                    s.tg.f_ramp);
        std::fprintf(out, "  fit error        input %.6g, corrected %.6g", r.err_in, r.err_out);
        // The ratio is printed only when the input's error is above 0, so a zero error never
        // becomes a divisor.
        if (r.err_in > 0)
            std::fprintf(out, ", ratio %.4g\n", r.err_out / r.err_in);
        else
            std::fprintf(out, "\n");
        std::fprintf(out, "  from the ramp, scored frequencies up to %g Hz, positive and negative peaks, dB:\n", s.tg.f_ramp);
        // Neither a compared frequency nor a zero peak means ramp_deviation compared nothing. The
        // reason printed depends on whether the ramp's amplitude is above 0.
        if (r.ramp_in.count == 0 && r.ramp_in.zero_peaks == 0) {
            std::fprintf(out, "    none: %s\n", s.tg.amp_ramp > 0 ? "no scored frequency lies at or below the ending frequency"
                                                           : "the ramp's amplitude is not above 0");
        } else {
            std::fprintf(out, "    input          %s\n", db_line(r.ramp_in).c_str());
            std::fprintf(out, "    corrected      %s\n", db_line(r.ramp_out).c_str());
        }
        std::fprintf(out, "  corrected against input, scored frequencies above %g Hz, dB:\n", s.tg.f_ramp);
        if (r.change_out.count == 0 && r.change_out.zero_peaks == 0)
            std::fprintf(out, "    none: no scored frequency lies above the ending frequency\n");
        else
            std::fprintf(out, "    change         %s\n", db_line(r.change_out).c_str());

    }

    std::fprintf(out, "\nVelocity (trapezoidal rule over the sample times, from 0 at the first sample)\n");
    std::fprintf(out, "  at the end       input %s, corrected %s\n", velocity_text(r.vel_in.end, u).c_str(),
                velocity_text(r.vel_out.end, u).c_str());
    std::fprintf(out, "  largest          input %s at %.6g s, corrected %s at %.6g s\n",
                velocity_text(r.vel_in.largest, u).c_str(), r.vel_in.largest_time,
                velocity_text(r.vel_out.largest, u).c_str(), r.vel_out.largest_time);
    std::fprintf(out, "  removed          %s (input end minus corrected end)\n", velocity_text(r.removed, u).c_str());
    std::fprintf(out, "  offset left      mean of the last 10 %% (%ld samples): input %.4g %s, corrected %.4g %s\n", r.tail,
                r.tail_in, amp_label(u), r.tail_out, amp_label(u));

    if (r.limits_given) {
        std::fprintf(out, "\nRequirement %s (%g Hz to %g Hz, tolerance %s, %g %% inside required; %s, Q = 10, "
                          "positive and negative peaks each)\n",
                     o.limits, r.req.f.front(), r.req.f.back(), tolerance_text(r.limit_set).c_str(),
                     r.limit_set.inside_percent, filter_name(filter_ramp));
        // Frequencies above a tenth of the sample rate are left out of the judging; the count
        // shown is taken from the input's verdict.
        if (r.limits_in.too_high > 0)
            std::fprintf(out, "  left out         %d of the %d frequencies it covers, above a tenth of the sample "
                              "rate (%.6g Hz)\n",
                         r.limits_in.too_high, r.limits_in.covered, s.rec.sr / 10);
        // The input and the corrected signal get the same two lines, one for the verdict and one
        // for the excess above and below the limits.
        const LimitVerdict* v[2] = {&r.limits_in, &r.limits_out};
        const char* whose[2] = {"input", "corrected"};
        for (int k = 0; k < 2; ++k) {
            std::fprintf(out, "  %-16s %s\n", whose[k], verdict_text(*v[k]).c_str());
            std::fprintf(out, "  %-16s above the upper limit %s; below the lower limit %s\n", "", excess_text(v[k]->above).c_str(),
                         excess_text(v[k]->below).c_str());
        }
    }

    std::fprintf(out, "\nVerdict\n");
    // r.verdict points at one of the literals make_report set, so strcmp picks the matching
    // sentence.
    if (!r.has_targets)
        std::fprintf(out, "  no target: without -s, -f and -a there is no fit error to compare; the spectra and the "
                          "velocities above tell what the correction did.\n");
    else if (std::strcmp(r.verdict, "better") == 0)
        std::fprintf(out, "  better: by dunvale's own score the corrected signal fits the targets better than the input "
                    "(fit error %.6g against %.6g).\n",
                    r.err_out, r.err_in);
    else if (std::strcmp(r.verdict, "worse") == 0)
        std::fprintf(out, "  worse: by dunvale's own score the corrected signal fits the targets worse than the input "
                    "(fit error %.6g against %.6g); the correction did not help.\n",
                    r.err_out, r.err_in);
    else
        std::fprintf(out, "  same: by dunvale's own score the corrected signal fits the targets as well as the input "
                    "(fit error %.6g).\n",
                    r.err_out);
    if (r.reference_given) {
        // A lower mean dB against the reference counts as closer. A count of 0 is tested first,
        // since the means are then not figures.
        const double in = r.reference_in.mean, out_db = r.reference_out.mean;
        std::fprintf(out, "  reference: maximax against the reference's, 10 Hz to %g Hz: corrected mean %.3g dB "
                          "(largest %+.3g dB at %g Hz), input mean %.3g dB; %s.\n",
                     r.reference_hz, out_db, r.reference_out.largest, r.reference_out.largest_f, in,
                     r.reference_out.count == 0 ? "no frequency to compare there"
                     : out_db < in             ? "the correction brought it closer"
                     : out_db > in             ? "the correction took it farther away"
                                               : "the correction left it as close");
    }
    // Three cases that follow the fraction: NaN when the input's velocity is 0 throughout, above
    // 10 % with a caution, and otherwise.
    if (std::isnan(r.removed_fraction))
        std::fprintf(out, "  velocity: the input's velocity is 0 throughout; the correction removed %s.\n",
                    velocity_text(r.removed, u).c_str());
    else if (r.removed_fraction > 0.1)
        std::fprintf(out, "  velocity: the correction removed a velocity change of %s, %.0f %% of the input's largest "
                    "velocity, more than 10 %%; a real one may have been removed (drop and impact tests have one).\n",
                    velocity_text(r.removed, u).c_str(), 100 * r.removed_fraction);
    else
        std::fprintf(out, "  velocity: the correction removed a velocity change of %s, %.2g %% of the input's largest "
                    "velocity (not more than 10 %%).\n",
                    velocity_text(r.removed, u).c_str(), 100 * r.removed_fraction);
    // When the corrected and the input spectra both warn, the corrected signal's text is the one
    // named here. Otherwise the octave from the first scored frequency to twice it is reported
    // with both ratios.
    if (r.low_out.count == 0)
        std::fprintf(out, "  lowest frequencies: none is scored.\n");
    else if (low_warning(r.low_out) || low_warning(r.low_in))
        std::fprintf(out, "  lowest frequencies: %s%s.\n",
                    low_warning(r.low_out) ? low_text(r.low_out, "corrected signal's").c_str()
                                           : low_text(r.low_in, "input's").c_str(),
                    one_sided);
    else
        std::fprintf(out, "  lowest frequencies: from %.4g Hz to %.4g Hz the positive and negative spectra differ by at "
                    "most a factor of %.3g (input %.3g), not more than 2.\n",
                    s.bank.f[r.first], 2 * s.bank.f[r.first], r.low_out.ratio, r.low_in.ratio);

    if (r.limits_given)
        std::fprintf(out, "  requirement: the input %s, the corrected signal %s (%.4g %% and %.4g %% of %d frequencies "
                          "inside, %g %% required).\n",
                     r.limits_in.meets ? "meets it" : "does not meet it",
                     r.limits_out.meets ? "meets it" : "does not meet it", r.limits_in.share_percent,
                     r.limits_out.share_percent, r.limits_in.judged, r.limit_set.inside_percent);

    // The heading is printed once, and only when at least one warning is not already in the
    // verdict.
    bool heading = false;
    for (int k = 0; k < r.nwarnings; ++k) {
        if (r.in_verdict[k]) continue;
        if (!heading) std::fprintf(out, "\nWarnings\n");
        heading = true;
        std::fprintf(out, "  - %s.\n", r.warnings[k].c_str());
    }
}


bool write_velocity_file(const RunState& s, const CheckOptions& o, Refusal& why)
{
    // Never over one of the files read.
    struct stat out_st;
    // The output can be one of the files read only if it already exists. Device and inode are
    // compared, so the same file reached under another name or through a link is caught. "-"
    // stands for standard input and is skipped, as is a missing saturation name.
    if (stat(o.velocity, &out_st) == 0) {
        for (const char* name : {o.files[0], o.files[1], o.saturation}) {
            struct stat st;
            if (name && std::strcmp(name, "-") != 0 && stat(name, &st) == 0 && st.st_dev == out_st.st_dev &&
                st.st_ino == out_st.st_ino)
                return refuse(why, "the velocity file %s is one of the files read; nothing was written", o.velocity);
        }
    }
    FILE* out = std::fopen(o.velocity, "w");
    if (!out) return refuse(why, "cannot create %s: %s", o.velocity, std::strerror(errno));
    // Velocities go out in m/s when units were given, through to_m_s, and in the input's own units
    // when they were not.
    const double scale = o.units == units_input ? 1.0 : to_m_s(o.units);
    write_velocity_series(out, s.rec.xa, s.rec.amp_base, s.rec.amp, s.rec.n, scale);
    // ferror is read before fclose, because a closed stream cannot be asked. A failed write and a
    // failed close both refuse.
    const bool written = !std::ferror(out);
    if (std::fclose(out) != 0 || !written) return refuse(why, "cannot write %s: %s", o.velocity, std::strerror(errno));
    return true;
}


bool check_rate(const RunState& s, GridAgainstRate& rate, Refusal& why)
{
    // bank.f is indexed from 1. When every frequency lies below band_low, first ends at nf + 1 and
    // count is 0.
    int first = 1;
    while (first <= s.bank.nf && s.bank.f[first] < band_low) ++first;
    const int count = s.bank.nf - first + 1;
    rate = grid_against_rate(s.bank.f + first, count, s.rec.sr);
    // Example: a sample rate of 50 Hz has an eighth of 6.25 Hz, which is below 10 Hz. Nothing can
    // be scored, which often means times given in milliseconds.
    if (rate.within_eighth == 0)
        return refuse(why, "the sample rate is %g Hz, so no frequency from %g Hz to %g Hz lies at or below an eighth of "
                           "it, where dunvale scores a spectrum; nothing was checked: are the times in seconds?",
                      s.rec.sr, s.bank.f[first], s.bank.f[s.bank.nf]);
    return true;
}

void print_screening_text(FILE* out, const RunState& s, const CheckOptions& o, const Screening& sc, bool has_targets,
                          double err_in)
{
    const Units u = o.units;
    std::fprintf(out, "dunvale-check: INPUT %s\n", o.files[0]);
    std::fprintf(out, "\nThe record\n");
    std::fprintf(out, "  samples          %ld\n", s.rec.n);
    std::fprintf(out, "  sample rate      %.6g Hz (sample interval %.6g s)\n", s.rec.sr, s.rec.dt);
    std::fprintf(out, "  before time 0    %.6g s (from %.6g s)\n", s.rec.xone < 0 ? -s.rec.xone : 0.0, s.rec.xone);
    std::fprintf(out, "  after time 0     %.6g s (to %.6g s)\n", s.rec.t_last > 0 ? s.rec.t_last : 0.0, s.rec.t_last);
    std::fprintf(out, "  peak             %.6g %s\n", sc.peak, amp_label(u));
    // A quiet stretch exists only when some samples lie before time 0.
    if (sc.quiet_samples > 0)
        std::fprintf(out, "  quiet stretch    %ld samples (%.6g s) before the trend fit's end: mean %.4g, noise %.4g %s\n",
                     sc.quiet_samples, sc.quiet_seconds, sc.quiet_mean, sc.quiet_noise, amp_label(u));
    else
        std::fprintf(out, "  quiet stretch    none: no sample lies before time 0\n");
    // onset_index counts from 0, so it is printed as sample onset_index + 1.
    if (sc.onset_index >= 0)
        std::fprintf(out, "  shock starts     at %.6g s (sample %ld)\n", sc.onset_time, sc.onset_index + 1);
    else
        std::fprintf(out, "  shock starts     nowhere: no sample leaves the quiet band\n");

    std::fprintf(out, "\nZero shift\n");
    std::fprintf(out, "  after the shock  mean of the last 10 %% (%ld samples) %.4g against the quiet mean %.4g\n",
                 sc.tail_samples, sc.tail_mean, sc.quiet_mean);
    std::fprintf(out, "  offset           %.4g %s: %.3g %% of the peak, %.3g times the quiet noise\n", sc.offset,
                 amp_label(u), sc.percent_of_peak, sc.noise_multiples);
    std::fprintf(out, "  velocity         %s at the end; over the tail it changes by %.4g %s per second\n",
                 velocity_text(sc.velocity_end, u).c_str(), sc.velocity_tail_slope, vel_label(u));

    std::fprintf(out, "\nClipping\n");
    if (sc.clip_runs == 0)
        std::fprintf(out, "  none             no run of %d equal samples at the largest or smallest value\n",
                     o.screen.clip_run);
    else
        std::fprintf(out, "  clipped          %ld runs, %ld samples at the largest or smallest value: it cannot be "
                          "repaired\n",
                     sc.clip_runs, sc.clip_samples);

    std::fprintf(out, "\nSampling\n");
    std::fprintf(out, "  ten per period   up to %.6g Hz; of the %d reported frequencies %d lie above it, %d above half "
                      "the sample rate\n",
                 sc.ten_per_period_hz, sc.reported, sc.above_ten_per_period, sc.above_nyquist);

    std::fprintf(out, "\nThe low end of the spectrum (maximax, 10 to 40 Hz)\n");
    if (std::isfinite(sc.low_slope_db))
        std::fprintf(out, "  slope            %+.3g dB per octave over %d frequencies; positive against negative "
                          "peaks differ by up to a factor of %.3g\n",
                     sc.low_slope_db, sc.low_count, sc.low_balance);
    else
        std::fprintf(out, "  slope            none: fewer than two scored frequencies from 10 to 40 Hz\n");
    if (sc.floor_hz > 0)
        std::fprintf(out, "  floor            going down in frequency the spectrum stops falling at %.4g Hz\n",
                     sc.floor_hz);
    if (has_targets) std::fprintf(out, "  fit error        %.6g (dunvale's score against the targets given)\n", err_in);

    std::fprintf(out, "\nVerdict\n  %s", correction_text(sc.correction));
    // The first reason follows a colon and each later one a semicolon, as in "needed: A; B.".
    for (int k = 0; k < sc.nreasons; ++k) std::fprintf(out, "%s %s", k == 0 ? ":" : ";", sc.reasons[k].c_str());
    std::fprintf(out, ".\n");
    if (sc.correction == correction_not_needed)
        std::fprintf(out, "  Do not run the search: it always removes a curve, and would make this spectrum worse.\n");

    std::fprintf(out, "\nSuggested target\n");
    // The velocity change is in m/s unless the input's own units are kept.
    if (sc.suggested)
        std::fprintf(out, "  %g dB/octave up to %.6g Hz, %.6g %s there: the line 2 pi f dV of a velocity change of "
                          "%.4g %s, up to where the spectrum falls below it (%+.3g dB against it at 10 Hz)\n",
                     sc.suggest_slope_db, sc.suggest_f_ramp, sc.suggest_amp_ramp, amp_label(u), sc.velocity_change,
                     u == units_input ? vel_label(u) : "m/s", sc.line_gap_db);
    else if (sc.has_velocity_change)
        std::fprintf(out, "  none: the spectrum lies %.3g dB below the line 2 pi f dV already at the lowest scored "
                          "frequency; check the velocity change\n",
                     -sc.line_gap_db);
    else
        std::fprintf(out, "  none: the amplitude needs the shock's velocity change (--velocity-change or --reference)%s\n",
                     sc.floor_hz > 0 ? "; the ramp should end above the floor" : "");

    // Empty unless a correction is needed and the velocity change is known, and then the section
    // prints nothing more.
    const std::string advice = baseline_advice(o, sc);
    if (!advice.empty())
        std::fprintf(out, "  or, keeping the velocity change instead of searching: %s\n", advice.c_str());

    if (sc.nwarnings > 0) {
        std::fprintf(out, "\nWarnings\n");
        for (int k = 0; k < sc.nwarnings; ++k) std::fprintf(out, "  - %s.\n", sc.warnings[k].c_str());
    }
}

// A word of a command line as a shell takes it back.
static std::string shell_word(const std::string& w)
{
    // A word made only of the listed characters is kept bare. Any other word, the empty one
    // included, is put in single quotes, and each quote inside becomes '\'' (close, escaped quote,
    // reopen). Example: it's becomes 'it'\''s'.
    if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-+/,:=") ==
                          std::string::npos)
        return w;
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The input options of a companion's command line (--zero none being theirs by default).
static std::string input_options_text(const InputOptions& in)
{
    const PrepOptions& p = in.prep;
    std::string t;
    // Nothing is added when no input option was given. After that only values that differ from
    // their defaults are written: scale 1, zero none, rate 0, and negative pre and post are left
    // out.
    if (in.given == 0) return t;
    if (p.channel) t += " -c " + shell_word(p.channel);
    if (p.time) t += " --time " + shell_word(p.time);
    if (p.time_unit) t += std::string(" --time-unit ") + p.time_unit;
    if (p.rate > 0) t += format_text(" --rate %.10g", p.rate);
    if (p.scale != 1) t += format_text(" --scale %.10g", p.scale);
    if (p.zero == zero_auto) t += " --zero auto";
    if (p.zero == zero_at) t += format_text(" --zero %.10g", p.zero_time);
    if (p.zero_from) t += " --zero-from " + shell_word(p.zero_from);
    if (p.pre >= 0) t += format_text(" --pre %.10g", p.pre);
    if (p.post >= 0) t += format_text(" --post %.10g", p.post);
    if (p.decimal_comma) t += " --decimal-comma";
    return t;
}

std::string baseline_advice(const CheckOptions& o, const Screening& sc)
{
    // Advice only makes sense when a correction is needed and the velocity change is known; an
    // empty string makes print_screening_text print nothing.
    if (sc.correction != correction_needed || !sc.has_velocity_change) return "";
    std::string cmd = "dunvale-baseline" + input_options_text(o.input);
    // A reference or a reference channel is passed on as given, and --velocity-change is written
    // only when neither is given.
    if (o.reference) cmd += " --reference " + shell_word(o.reference);
    if (o.reference_channel) cmd += " --reference-channel " + shell_word(o.reference_channel);
    if (!o.reference && !o.reference_channel) cmd += format_text(" --velocity-change %.10g", o.velocity_change);
    if (o.units != units_input) cmd += std::string(" --units ") + (o.units == units_g ? "g" : "m/s2");
    return cmd + " " + shell_word(o.files[0]);
}

bool write_answers_file(const CheckOptions& o, const Screening& sc, Refusal& why)
{
    const char* input = o.files[0];
    // "-" stands for standard input, which has no path the dialogue could read again later.
    if (std::strcmp(input, "-") == 0)
        return refuse(why, "--answers needs the input as a file the program reads, not standard input");
    if (!sc.suggested)
        return refuse(why, "no target to write to %s: the amplitude needs the shock's velocity change "
                           "(--velocity-change or --reference); nothing was written",
                      o.answers);
    // The input's name as seen from the answers file's folder.
    char input_path[path_size], answers_dir[path_size];
    if (!realpath(input, input_path)) return refuse(why, "cannot find %s: %s", input, std::strerror(errno));
    std::string folder = o.answers;
    const std::size_t slash = folder.rfind('/');
    // The folder of the answers file: "." for a bare name and "/" for a name directly under the
    // root.
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    if (!realpath(folder.c_str(), answers_dir))
        return refuse(why, "the folder of %s does not exist; nothing was written", o.answers);
    // Both paths are absolute after realpath. from gets a trailing slash so that prefix tests
    // match whole folder names only.
    std::string from = answers_dir, to = input_path;
    if (from != "/") from += "/";
    std::string relative;
    // While from is not a prefix of the input's path, step up one folder and add "../". rfind
    // starts before the trailing slash to find the one before it. Example: folder /a/b and input
    // /a/c/x.txt: "/a/b/" fails, "/a/" matches, and the result is "../c/x.txt". At worst the loop
    // stops at "/".
    while (to.compare(0, from.size(), from) != 0) {
        relative += "../";
        from = from.substr(0, from.rfind('/', from.size() - 2) + 1);
    }
    relative += to.substr(from.size());
    // The dialogue takes its first line as words split by blanks, so a blank would split the
    // input's name in two.
    if (relative.find_first_of(" \t\n") != std::string::npos)
        return refuse(why, "the input's name %s holds a blank, which the program's dialogue cannot take; nothing was "
                           "written",
                      relative.c_str());
    std::string results = o.results ? o.results : "saturation.txt,corrected.txt,srs.txt";
    // Commas become spaces so that each result name is its own word on the dialogue's first line.
    for (char& c : results)
        if (c == ',') c = ' ';
    FILE* out = std::fopen(o.answers, "w");
    if (!out) return refuse(why, "cannot create %s: %s", o.answers, std::strerror(errno));
    // The first line holds the input and the result names, then one value per line: trials,
    // passes, seed, most points, then the suggested slope, ending frequency and amplitude. %.17g
    // keeps each double exact when it is read back.
    std::fprintf(out, "%s %s\n%ld\n%ld\n%ld\n%ld\n%.17g\n%.17g\n%.17g\n", relative.c_str(), results.c_str(), o.trials,
                 o.passes, o.seed, o.max_points, sc.suggest_slope_db, sc.suggest_f_ramp, sc.suggest_amp_ramp);
    const bool written = !std::ferror(out);
    if (std::fclose(out) != 0 || !written) return refuse(why, "cannot write %s: %s", o.answers, std::strerror(errno));
    return true;
}

bool read_check_requirement(const CheckOptions& o, Requirement& req, LimitSettings& set, Refusal& why)
{
    if (!read_requirement(o.limits, req, why)) return false;
    // A tolerance or inside share given on the command line overrides the requirement file's own.
    // maximax is false, so the positive and negative peaks are judged each on their own.
    set.low_db = o.tolerance ? o.low_db : req.low_db;
    set.high_db = o.tolerance ? o.high_db : req.high_db;
    set.inside_percent = o.inside ? o.inside_percent : req.inside_percent;
    set.maximax = false;
    return true;
}

bool judge_input_and_corrected(const RunState& s, const CheckOptions& o, const Requirement& req,
                               const LimitSettings& set, Report& r, Refusal& why)
{
    std::vector<double> f, pos, neg;
    std::vector<LimitRow> rows;
    // The input is judged first, and check_something_judged refuses when nothing could be judged,
    // before the corrected spectrum is computed at all. f, pos, neg and rows are reused and
    // overwritten by the second spectrum.
    if (!limits_spectrum(s.rec.amp_base, s.rec.n, s.rec.dt, s.work.engine, f, pos, neg, why)) return false;
    r.limits_in = judge_spectrum(req, set, f.data(), pos.data(), neg.data(), static_cast<int>(f.size()), s.rec.sr, rows);
    if (!check_something_judged(req, r.limits_in, o.limits, s.rec.sr, why)) return false;
    if (!limits_spectrum(s.rec.amp, s.rec.n, s.rec.dt, s.work.engine, f, pos, neg, why)) return false;
    r.limits_out = judge_spectrum(req, set, f.data(), pos.data(), neg.data(), static_cast<int>(f.size()), s.rec.sr, rows);
    // limits_given is set only after both judgements succeed, so a refusal leaves the Report
    // without limits and print_text skips them.
    r.limits_given = true;
    r.req = req;
    r.limit_set = set;
    return true;
}
