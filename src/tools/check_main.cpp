// dunvale-check: did a correction help? Scores the input and its corrected signal with
// the program's own reader, filter bank, spectrum run and fit error, and compares their
// velocities.

#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "spectrum/band.h"
#include "input/reader.h"
#include "tools/record_file.h"
#include "tools/units.h"
#include "run/state.h"
#include "spectrum/filter_bank.h"
#include "spectrum/ramp.h"
#include "spectrum/spectrum.h"
#include "tools/check.h"
#include "tools/options.h"
#include "tools/tool_main.h"

namespace {

const char* const tool = "dunvale-check";

const char* const usage_text =
    "Usage: dunvale-check [--json] [--units g|m/s2] -s SLOPE_DB -f F_RAMP -a AMP_RAMP INPUT CORRECTED\n"
    "\n"
    "Tells whether a dunvale run helped. INPUT is the record given to dunvale, CORRECTED\n"
    "the corrected-signal file that run wrote; SLOPE_DB, F_RAMP and AMP_RAMP are the\n"
    "answers of the run (slope goal in dB per octave, ending frequency of the ramp in Hz,\n"
    "amplitude at the ending frequency). Both files are read with dunvale's reader, and\n"
    "both spectra are computed and scored with dunvale's own filter bank, spectrum run\n"
    "and fit error, on the input's sample interval. The report gives:\n"
    "  the record: samples, sample rate, time before and after 0, the scored band\n"
    "    (10 Hz to an eighth of the sample rate) and the ring-out of the spectrum runs;\n"
    "  the fit: the fit error (the score dunvale's search minimises) of the input and of\n"
    "    the corrected signal; their deviations in dB from the ramp (scored frequencies up\n"
    "    to F_RAMP, positive and negative peaks), and the corrected spectrum's change in dB\n"
    "    from the input's above F_RAMP. A peak of 0 has no dB value: it is left out of\n"
    "    the dB figures and counted;\n"
    "  velocity: by the trapezoidal rule over the sample times, from 0 at the first\n"
    "    sample, for the input and the corrected signal: at the end, the largest\n"
    "    magnitude, the change the correction removed (input end minus corrected end),\n"
    "    and the mean acceleration of the last 10 % of the samples (the offset left);\n"
    "  a verdict, one line each: better, worse or the same by dunvale's own score; whether\n"
    "    a velocity change of more than 10 % of the input's largest velocity was removed;\n"
    "    whether the positive and negative spectra differ by more than a factor of 2 in\n"
    "    the lowest scored octave.\n"
    "CORRECTED must hold the input's times as dunvale prints them (\"%14.7e\") and as many\n"
    "samples; a file from another record or another run is refused.\n"
    "\n"
    "Options:\n"
    "  -s, --slope DB         slope goal, dB per octave (e.g. 6)\n"
    "  -f, --f-ramp HZ        ending frequency of the ramp, Hz\n"
    "  -a, --amp-ramp AMP     amplitude at the ending frequency, in the input's units\n"
    "      --json             print one JSON object instead of the report; velocities in\n"
    "                         input units x s\n"
    "      --units g|m/s2     the input's units (g or G; m/s2 or m/s^2): velocities are then\n"
    "                         also given in m/s (1 g = 9.80665 m/s2); without it they\n"
    "                         are in input units x s\n"
    "      --velocity FILE    also write the velocities to FILE, one line per sample:\n"
    "                         time (s), velocity of the input, of the corrected signal,\n"
    "                         and input minus corrected (what the correction removed), in\n"
    "                         m/s with --units, otherwise in input units x s\n"
    "      --saturation FILE  also check dunvale's saturation file of the run: it must\n"
    "                         hold the input's times, and be straight between breakpoints\n"
    "                         where CORRECTED is not (refused when the two look swapped)\n"
    "      --plot-data DIR    also write what dunvale-plot draws into the folder DIR\n"
    "                         (which must exist): input.txt, removed.txt (input minus\n"
    "                         corrected), velocity.txt, input_srs.txt, ramp.txt (the\n"
    "                         ramp target from 10 Hz to F_RAMP) and figures.gp (the\n"
    "                         fit errors, the sample rate and the end velocities as\n"
    "                         gnuplot assignments)\n"
    "  -v, --verbose          echo the reader's header lines and report to standard error\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "Give - for one of the files to read it from standard input.\n"
    "\n"
    "Exit status: 0 when the report was made (whatever it says), 1 when a file cannot be\n"
    "read or used, 2 on bad usage.\n";

[[noreturn]] void usage_error(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool, message.c_str(), tool);
    std::exit(2);
}

[[noreturn]] void refuse(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    std::exit(1);
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

double number_option(const char* what, const char* text)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (text[0] == '\0' || *end != '\0' || !std::isfinite(v))
        usage_error(format("the %s '%s' is not a finite number", what, text));
    return v;
}

struct Options {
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
};

// Options without a letter, numbered from 256 on.
enum { opt_json = 256, opt_units, opt_velocity, opt_saturation, opt_plot_data, opt_version };

Options parse_options(int argc, char** argv)
{
    static const struct option longs[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, opt_version},
        {"json", no_argument, nullptr, opt_json},
        {"verbose", no_argument, nullptr, 'v'},
        {"slope", required_argument, nullptr, 's'},
        {"f-ramp", required_argument, nullptr, 'f'},
        {"amp-ramp", required_argument, nullptr, 'a'},
        {"units", required_argument, nullptr, opt_units},
        {"velocity", required_argument, nullptr, opt_velocity},
        {"saturation", required_argument, nullptr, opt_saturation},
        {"plot-data", required_argument, nullptr, opt_plot_data},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    reset_options();
    const char* arg = nullptr;
    for (int c; (c = next_option(argc, argv, "hvs:f:a:", longs, arg)) != option_end;) {
        switch (c) {
        case option_unknown:
            usage_error(format("unknown option '%s'", arg));
        case option_no_value:
            usage_error(format("option '%s' needs a value", arg));
        case 'h':
            std::fputs(usage_text, stdout);
            std::exit(0);
        case opt_version:
            std::printf("dunvale-check (dunvale 1.3)\n");
            std::exit(0);
        case opt_json:
            o.json = true;
            break;
        case 'v':
            o.verbose = true;
            break;
        case 's':
            o.slope = optarg;
            break;
        case 'f':
            o.f_ramp = optarg;
            break;
        case 'a':
            o.amp_ramp = optarg;
            break;
        case opt_units:
            if (!parse_units(optarg, o.units))
                usage_error(format("unknown units '%s' (give g or m/s2, or leave --units out)", optarg));
            break;
        case opt_velocity:
            o.velocity = optarg;
            break;
        case opt_saturation:
            o.saturation = optarg;
            break;
        case opt_plot_data:
            o.plot_data = optarg;
            break;
        }
    }
    int nfiles = 0;
    for (int k = optind; k < argc; ++k) {
        if (nfiles == 2) usage_error(format("more than two files given ('%s')", argv[k]));
        o.files[nfiles++] = argv[k];
    }
    if (nfiles < 2) usage_error(format("two files are needed: INPUT CORRECTED (got %d)", nfiles));
    if (!o.slope) usage_error("the slope goal is missing (-s DB_PER_OCTAVE)");
    if (!o.f_ramp) usage_error("the ending frequency of the ramp is missing (-f HZ)");
    if (!o.amp_ramp) usage_error("the amplitude at the ending frequency is missing (-a AMPLITUDE)");
    int from_stdin = 0;
    for (const char* name : {o.files[0], o.files[1], o.saturation})
        if (name && std::strcmp(name, "-") == 0) ++from_stdin;
    if (from_stdin > 1) usage_error("only one file can be read from standard input (-)");
    if (o.velocity && (o.velocity[0] == '\0' || std::strcmp(o.velocity, "-") == 0))
        usage_error("the velocity file needs a name");
    if (o.plot_data && o.plot_data[0] == '\0') usage_error("the plot data folder needs a name");
    return o;
}

// A result file of the run (CORRECTED or SATURATION), read into its own state and held
// against the input's times: refused unless every time is the input's time as the result
// files print it, the number of samples is the input's, and every value is finite.
RunStatePtr read_result_file(const RunState& input, const char* input_name, const char* what,
                                           const char* name, bool verbose)
{
    RunStatePtr r = tool_state(tool);
    struct stat st;
    r->io.in = open_record(name, st, r->why);
    if (!r->io.in || !read_record_file(r->io.in, r->rec, name, verbose, r->why)) tool_stop(tool, *r, r->why);
    const long common = r->rec.n < input.rec.n ? r->rec.n : input.rec.n;
    const long bad = first_time_mismatch(input.rec.xa, r->rec.xa, common);
    if (bad >= 0) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.7e", input.rec.xa[bad]);
        refuse(format("%s %s does not hold the times of INPUT %s, so it is not from a run on that record: "
                      "its line %ld has the time %.17g where the input's sample %ld at %.17g s prints as %s",
                      what, name, input_name, line_of_sample(r->io.in, bad), r->rec.xa[bad], bad + 1, input.rec.xa[bad],
                      expected));
    }
    if (r->rec.n != input.rec.n) {
        std::string where = r->rec.n > input.rec.n ? format(" (line %ld is one too many)", line_of_sample(r->io.in, input.rec.n))
                                           : std::string();
        refuse(format("%s %s holds %ld samples where INPUT %s holds %ld%s, so it is not from a run on that record",
                      what, name, r->rec.n, input_name, input.rec.n, where.c_str()));
    }
    for (long i = 0; i < r->rec.n; ++i) {
        if (!std::isfinite(r->rec.amp[i]))
            refuse(format("%s %s: line %ld holds a value that is not a finite number (%g)", what, name,
                          line_of_sample(r->io.in, i), r->rec.amp[i]));
    }
    std::fclose(r->io.in);
    r->io.in = nullptr;
    return r;
}

// A saturation curve is straight between its at most 1000 breakpoints: it bends only at
// a few samples around each of them (segments shorter than two sample intervals are
// widened and overlap), at the end of the pre-shock trend line and where the curve ends.
constexpr long most_bends_of_a_curve = 6 * max_bps + 8;

void check_saturation(const RunState& s, const Options& o, const RunState& sat)
{
    const long sat_bends = count_bends(s.rec.xa, sat.rec.amp, s.rec.n);
    const long corr_bends = count_bends(s.rec.xa, s.rec.amp, s.rec.n);
    if (sat_bends > corr_bends)
        refuse(format("SATURATION %s bends at %ld samples and CORRECTED %s at %ld: a saturation curve is straight "
                      "between its breakpoints, so the two look swapped (give SATURATION before CORRECTED)",
                      o.saturation, sat_bends, o.files[1], corr_bends));
    if (sat_bends > most_bends_of_a_curve)
        refuse(format("SATURATION %s bends at %ld samples; a saturation curve bends only near its at most %d "
                      "breakpoints (at most %ld samples), so it is no saturation file",
                      o.saturation, sat_bends, max_bps, most_bends_of_a_curve));
}

struct Report {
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
};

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

double to_m_s(Units u)
{
    return u == units_g ? standard_gravity : u == units_m_s2 ? 1.0 : NAN;
}

std::string velocity_text(double v, Units u)
{
    if (u == units_g) return format("%.4g G s (%.4g m/s)", v, v * standard_gravity);
    return format("%.4g %s", v, vel_label(u));
}

bool low_warning(const SignBalance& b)
{
    return b.count > 0 && b.ratio > 2;
}

std::string low_text(const SignBalance& b, const char* whose)
{
    if (std::isinf(b.ratio))
        return format("at %.4g Hz the %s spectrum has a %s peak of 0 and a %s one of %.4g", b.f, whose,
                      b.pos == 0 ? "positive" : "negative", b.pos == 0 ? "negative" : "positive",
                      b.pos == 0 ? b.neg : b.pos);
    return format("at %.4g Hz the positive and negative peaks of the %s spectrum differ by a factor of %.3g "
                  "(%.4g and %.4g)",
                  b.f, whose, b.ratio, b.pos, b.neg);
}

void add_warning(Report& r, const std::string& w, bool in_verdict = false)
{
    r.in_verdict[r.nwarnings] = in_verdict;
    r.warnings[r.nwarnings++] = w;
}

const char* const one_sided =
    ", more than 2: a one-sided response at the lowest frequencies, as a zero shift gives, or a record too short to "
    "swing back";

Report make_report(RunState& s, const Options& o, double err_in, const double* in_pos, const double* in_neg)
{
    Report r{};
    r.err_in = err_in;
    r.slope_db = std::strtod(o.slope, nullptr);
    r.ring_out_samples = tail_count(s.rec.dt);
    r.ring_out = static_cast<double>(r.ring_out_samples) * s.rec.dt;
    scored_range(s, r.first, r.last);

    r.err_out = spectrum_error(s.rec, s.bank, s.tg, s.spec);
    r.verdict = r.err_out < r.err_in ? "better" : r.err_out > r.err_in ? "worse" : "same";
    r.ramp_in = ramp_deviation(s, in_pos, in_neg);
    r.ramp_out = ramp_deviation(s, s.spec.srs_pos, s.spec.srs_neg);
    r.change_out = change_from_reference(s, s.spec.srs_pos, s.spec.srs_neg);
    r.low_in = lowest_octave_balance(s, in_pos, in_neg);
    r.low_out = lowest_octave_balance(s, s.spec.srs_pos, s.spec.srs_neg);

    r.vel_in = velocity_figures(s.rec.xa, s.rec.amp_base, s.rec.n);
    r.vel_out = velocity_figures(s.rec.xa, s.rec.amp, s.rec.n);
    r.removed = r.vel_in.end - r.vel_out.end;
    r.removed_fraction = r.vel_in.largest != 0 ? std::fabs(r.removed) / std::fabs(r.vel_in.largest) : NAN;
    r.tail = tail_samples(s.rec.n);
    r.tail_in = tail_mean(s.rec.amp_base, s.rec.n);
    r.tail_out = tail_mean(s.rec.amp, s.rec.n);

    const double span = s.rec.t_last - s.rec.xone;
    if (span + r.ring_out < 0.1)
        add_warning(r, format("the record (%.4g s) and the ring-out of its spectrum (%.4g s) last %.4g s, less than "
                              "one period of 10 Hz (0.1 s): at the lowest frequencies the responses are cut off "
                              "before they swing back, so one of the positive and negative peaks there comes out "
                              "far too small and the fit error there means little",
                              span, r.ring_out, span + r.ring_out));
    if (r.first == 0)
        add_warning(r, format("no frequency is scored: an eighth of the sample rate (%.4g Hz) is below 10 Hz, so "
                              "both fit errors are 0",
                              band_top(s.rec.sr)));
    if (r.removed_fraction > 0.1)
        add_warning(r, format("the correction removed a velocity change of %s, %.0f %% of the input's largest "
                              "velocity; a real one may have been removed (drop and impact tests have one)",
                              velocity_text(r.removed, o.units).c_str(), 100 * r.removed_fraction),
                    true);
    if (low_warning(r.low_out)) add_warning(r, low_text(r.low_out, "corrected signal's") + one_sided, true);
    if (low_warning(r.low_in)) add_warning(r, low_text(r.low_in, "input's") + one_sided, true);
    return r;
}

nlohmann::ordered_json db_json(const DbFigures& d)
{
    if (d.count == 0 && d.zero_peaks == 0) return nullptr;
    nlohmann::ordered_json j = {{"count", d.count}, {"zero_peaks", d.zero_peaks}};
    if (d.count > 0) {
        j["mean_db"] = d.mean;
        j["mean_size_db"] = d.mean_size;
        j["largest_db"] = d.largest;
        j["largest_hz"] = d.largest_f;
        j["largest_peak"] = d.largest_sign > 0 ? "positive" : "negative";
    }
    return j;
}

nlohmann::ordered_json low_json(const SignBalance& b)
{
    if (b.count == 0) return nullptr;
    nlohmann::ordered_json j = {{"frequencies", b.count}, {"hz", b.f}, {"positive", b.pos}, {"negative", b.neg}};
    j["ratio"] = std::isinf(b.ratio) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(b.ratio);
    return j;
}

// A number for JSON: NaN and infinities become null.
nlohmann::ordered_json num(double v)
{
    return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

void print_json(const RunState& s, const Options& o, const Report& r)
{
    nlohmann::ordered_json j;
    j["input"] = o.files[0];
    j["corrected"] = o.files[1];
    j["slope_db"] = r.slope_db;
    j["slope"] = s.tg.slope;
    j["f_ramp"] = s.tg.f_ramp;
    j["amp_ramp"] = s.tg.amp_ramp;
    j["units"] = units_name(o.units);
    j["samples"] = s.rec.n;
    j["sample_rate"] = s.rec.sr;
    j["sample_interval"] = s.rec.dt;
    j["time_first"] = s.rec.xone;
    j["time_last"] = s.rec.t_last;
    j["time_before_zero"] = s.rec.xone < 0 ? -s.rec.xone : 0.0;
    j["time_after_zero"] = s.rec.t_last > 0 ? s.rec.t_last : 0.0;
    j["scored_band_hz"] = {band_low, band_top(s.rec.sr)};
    j["scored_frequencies"] = r.first == 0 ? 0 : r.last - r.first + 1;
    j["ring_out_s"] = r.ring_out;
    j["ring_out_samples"] = r.ring_out_samples;
    j["fit_error_input"] = r.err_in;
    j["fit_error_corrected"] = r.err_out;
    j["fit_error_ratio"] = r.err_in > 0 ? num(r.err_out / r.err_in) : nlohmann::ordered_json(nullptr);
    j["verdict"] = r.verdict;
    j["ramp_db_input"] = db_json(r.ramp_in);
    j["ramp_db_corrected"] = db_json(r.ramp_out);
    j["change_db_above_ramp"] = db_json(r.change_out);
    j["lowest_octave_input"] = low_json(r.low_in);
    j["lowest_octave_corrected"] = low_json(r.low_out);
    j["velocity_end_input"] = r.vel_in.end;
    j["velocity_end_corrected"] = r.vel_out.end;
    j["velocity_largest_input"] = r.vel_in.largest;
    j["velocity_largest_corrected"] = r.vel_out.largest;
    j["velocity_removed"] = r.removed;
    j["velocity_removed_fraction"] = num(r.removed_fraction);
    j["velocity_to_m_s"] = num(to_m_s(o.units));
    j["tail_samples"] = r.tail;
    j["offset_tail_input"] = r.tail_in;
    j["offset_tail_corrected"] = r.tail_out;
    j["warnings"] = nlohmann::ordered_json::array();
    for (int k = 0; k < r.nwarnings; ++k) j["warnings"].push_back(r.warnings[k]);
    // File names need not be UTF-8: bytes that are not are shown as U+FFFD.
    std::printf("%s\n", j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

std::string db_line(const DbFigures& d)
{
    if (d.count == 0) return d.zero_peaks > 0 ? format("all %d peaks are 0", d.zero_peaks) : "-";
    std::string t = format("mean %+.2f, mean size %.2f, largest %+.2f dB (%.4g Hz, %s peak)", d.mean, d.mean_size,
                           d.largest, d.largest_f, d.largest_sign > 0 ? "positive" : "negative");
    if (d.zero_peaks > 0) t += format("; %d peak%s of 0 left out", d.zero_peaks, d.zero_peaks > 1 ? "s" : "");
    return t;
}

void print_text(const RunState& s, const Options& o, const Report& r)
{
    const Units u = o.units;
    std::printf("dunvale-check: INPUT %s, CORRECTED %s\n", o.files[0], o.files[1]);
    std::printf("ramp target: %g dB/octave (log-log slope %.4g) up to %g Hz, %g %s there\n", r.slope_db, s.tg.slope,
                s.tg.f_ramp, s.tg.amp_ramp, amp_label(u));

    std::printf("\nThe record\n");
    std::printf("  samples          %ld\n", s.rec.n);
    std::printf("  sample rate      %.6g Hz (sample interval %.6g s)\n", s.rec.sr, s.rec.dt);
    std::printf("  before time 0    %.6g s (from %.6g s)\n", s.rec.xone < 0 ? -s.rec.xone : 0.0, s.rec.xone);
    std::printf("  after time 0     %.6g s (to %.6g s)\n", s.rec.t_last > 0 ? s.rec.t_last : 0.0, s.rec.t_last);
    if (r.first != 0)
        std::printf("  scored band      10 Hz to %.6g Hz (an eighth of the sample rate): %d frequencies, %.4g to "
                    "%.4g Hz\n",
                    band_top(s.rec.sr), r.last - r.first + 1, s.bank.f[r.first], s.bank.f[r.last]);
    else
        std::printf("  scored band      none: an eighth of the sample rate (%.6g Hz) is below 10 Hz\n", band_top(s.rec.sr));
    std::printf("  ring-out         %.6g s (%ld samples of zero input after the record)\n", r.ring_out,
                r.ring_out_samples);

    std::printf("\nThe fit (dunvale's own score, lower is better: over the scored band, the ramp up to %g Hz\n"
                "and the input's spectrum above it)\n",
                s.tg.f_ramp);
    std::printf("  fit error        input %.6g, corrected %.6g", r.err_in, r.err_out);
    if (r.err_in > 0)
        std::printf(", ratio %.4g\n", r.err_out / r.err_in);
    else
        std::printf("\n");
    std::printf("  from the ramp, scored frequencies up to %g Hz, positive and negative peaks, dB:\n", s.tg.f_ramp);
    if (r.ramp_in.count == 0 && r.ramp_in.zero_peaks == 0) {
        std::printf("    none: %s\n", s.tg.amp_ramp > 0 ? "no scored frequency lies at or below the ending frequency"
                                                       : "the ramp's amplitude is not above 0");
    } else {
        std::printf("    input          %s\n", db_line(r.ramp_in).c_str());
        std::printf("    corrected      %s\n", db_line(r.ramp_out).c_str());
    }
    std::printf("  corrected against input, scored frequencies above %g Hz, dB:\n", s.tg.f_ramp);
    if (r.change_out.count == 0 && r.change_out.zero_peaks == 0)
        std::printf("    none: no scored frequency lies above the ending frequency\n");
    else
        std::printf("    change         %s\n", db_line(r.change_out).c_str());

    std::printf("\nVelocity (trapezoidal rule over the sample times, from 0 at the first sample)\n");
    std::printf("  at the end       input %s, corrected %s\n", velocity_text(r.vel_in.end, u).c_str(),
                velocity_text(r.vel_out.end, u).c_str());
    std::printf("  largest          input %s at %.6g s, corrected %s at %.6g s\n",
                velocity_text(r.vel_in.largest, u).c_str(), r.vel_in.largest_time,
                velocity_text(r.vel_out.largest, u).c_str(), r.vel_out.largest_time);
    std::printf("  removed          %s (input end minus corrected end)\n", velocity_text(r.removed, u).c_str());
    std::printf("  offset left      mean of the last 10 %% (%ld samples): input %.4g %s, corrected %.4g %s\n", r.tail,
                r.tail_in, amp_label(u), r.tail_out, amp_label(u));

    std::printf("\nVerdict\n");
    if (std::strcmp(r.verdict, "better") == 0)
        std::printf("  better: by dunvale's own score the corrected signal fits the targets better than the input "
                    "(fit error %.6g against %.6g).\n",
                    r.err_out, r.err_in);
    else if (std::strcmp(r.verdict, "worse") == 0)
        std::printf("  worse: by dunvale's own score the corrected signal fits the targets worse than the input "
                    "(fit error %.6g against %.6g); the correction did not help.\n",
                    r.err_out, r.err_in);
    else
        std::printf("  same: by dunvale's own score the corrected signal fits the targets as well as the input "
                    "(fit error %.6g).\n",
                    r.err_out);
    if (std::isnan(r.removed_fraction))
        std::printf("  velocity: the input's velocity is 0 throughout; the correction removed %s.\n",
                    velocity_text(r.removed, u).c_str());
    else if (r.removed_fraction > 0.1)
        std::printf("  velocity: the correction removed a velocity change of %s, %.0f %% of the input's largest "
                    "velocity, more than 10 %%; a real one may have been removed (drop and impact tests have one).\n",
                    velocity_text(r.removed, u).c_str(), 100 * r.removed_fraction);
    else
        std::printf("  velocity: the correction removed a velocity change of %s, %.2g %% of the input's largest "
                    "velocity (not more than 10 %%).\n",
                    velocity_text(r.removed, u).c_str(), 100 * r.removed_fraction);
    if (r.low_out.count == 0)
        std::printf("  lowest frequencies: none is scored.\n");
    else if (low_warning(r.low_out) || low_warning(r.low_in))
        std::printf("  lowest frequencies: %s%s.\n",
                    low_warning(r.low_out) ? low_text(r.low_out, "corrected signal's").c_str()
                                           : low_text(r.low_in, "input's").c_str(),
                    one_sided);
    else
        std::printf("  lowest frequencies: from %.4g Hz to %.4g Hz the positive and negative spectra differ by at "
                    "most a factor of %.3g (input %.3g), not more than 2.\n",
                    s.bank.f[r.first], 2 * s.bank.f[r.first], r.low_out.ratio, r.low_in.ratio);

    bool heading = false;
    for (int k = 0; k < r.nwarnings; ++k) {
        if (r.in_verdict[k]) continue;
        if (!heading) std::printf("\nWarnings\n");
        heading = true;
        std::printf("  - %s.\n", r.warnings[k].c_str());
    }
}

// A file of the plot data folder, written whole or the tool ends.
struct PlotFile {
    std::string path;
    FILE* out;
};

PlotFile open_plot_file(const Options& o, const char* name)
{
    PlotFile f = {std::string(o.plot_data) + "/" + name, nullptr};
    f.out = std::fopen(f.path.c_str(), "w");
    if (!f.out) tool_fail(tool, "cannot create", f.path.c_str());
    return f;
}

void close_plot_file(PlotFile& f)
{
    if (std::ferror(f.out) || std::fclose(f.out) != 0) tool_fail(tool, "cannot write", f.path.c_str());
}

// What dunvale-plot draws, as data files and gnuplot assignments, so that the pictures
// hold this tool's numbers and compute none of their own.
void write_plot_data(const RunState& s, const Options& o, const Report& r, const double* in_pos,
                     const double* in_neg)
{
    struct stat st;
    if (stat(o.plot_data, &st) != 0 || !S_ISDIR(st.st_mode))
        refuse(format("the plot data folder %s does not exist; nothing was written", o.plot_data));
    const double scale = o.units == units_input ? 1.0 : to_m_s(o.units);

    PlotFile f = open_plot_file(o, "input.txt");
    for (long i = 0; i < s.rec.n; ++i) std::fprintf(f.out, "%.9g %.9g\n", s.rec.xa[i], s.rec.amp_base[i]);
    close_plot_file(f);

    f = open_plot_file(o, "removed.txt");
    for (long i = 0; i < s.rec.n; ++i) std::fprintf(f.out, "%.9g %.9g\n", s.rec.xa[i], s.rec.amp_base[i] - s.rec.amp[i]);
    close_plot_file(f);

    f = open_plot_file(o, "velocity.txt");
    write_velocity_series(f.out, s.rec.xa, s.rec.amp_base, s.rec.amp, s.rec.n, scale);
    close_plot_file(f);

    // The input's spectrum as the program's spectrum file holds it, from 10 Hz.
    f = open_plot_file(o, "input_srs.txt");
    for (int j = 1; j <= s.bank.nf; ++j)
        if (s.bank.f[j] >= band_low) std::fprintf(f.out, "%.9g %.9g %.9g\n", s.bank.f[j], in_pos[j], std::fabs(in_neg[j]));
    close_plot_file(f);

    // The ramp target at the program's frequencies from 10 Hz up to the ending
    // frequency, and at the ending frequency itself; nothing when the ramp ends below
    // 10 Hz or its amplitude is not above 0 (no point of it could be drawn on log axes).
    f = open_plot_file(o, "ramp.txt");
    const bool ramp_drawn = s.tg.f_ramp >= band_low && s.tg.amp_ramp > 0;
    if (ramp_drawn) {
        for (int j = 1; j <= s.bank.nf; ++j)
            if (s.bank.f[j] >= band_low && s.bank.f[j] < s.tg.f_ramp) std::fprintf(f.out, "%.9g %.9g\n", s.bank.f[j], ramp_target(s, j));
        std::fprintf(f.out, "%.9g %.9g\n", s.tg.f_ramp, s.tg.amp_ramp);
    }
    close_plot_file(f);

    f = open_plot_file(o, "figures.gp");
    std::fprintf(f.out, "# dunvale-check's figures for dunvale-plot\n");
    std::fprintf(f.out, "db_oct = %.17g\nf_ramp = %.17g\namp_ramp = %.17g\nramp_drawn = %d\n", r.slope_db, s.tg.f_ramp,
                 s.tg.amp_ramp, ramp_drawn ? 1 : 0);
    std::fprintf(f.out, "fit_input = %.17g\nfit_corrected = %.17g\n", r.err_in, r.err_out);
    std::fprintf(f.out, "sample_rate = %.17g\nband_top = %.17g\nhalf_rate = %.17g\n", s.rec.sr, band_top(s.rec.sr), s.rec.sr / 2);
    std::fprintf(f.out, "v_end_input = %.17g\nv_end_corrected = %.17g\nv_removed = %.17g\n",
                 r.vel_in.end * scale, r.vel_out.end * scale, r.removed * scale);
    close_plot_file(f);
}

void write_velocity_file(const RunState& s, const Options& o)
{
    // Never over one of the files read.
    struct stat out_st;
    if (stat(o.velocity, &out_st) == 0) {
        for (const char* name : {o.files[0], o.files[1], o.saturation}) {
            struct stat st;
            if (name && std::strcmp(name, "-") != 0 && stat(name, &st) == 0 && st.st_dev == out_st.st_dev &&
                st.st_ino == out_st.st_ino)
                refuse(format("the velocity file %s is one of the files read; nothing was written", o.velocity));
        }
    }
    FILE* out = std::fopen(o.velocity, "w");
    if (!out) tool_fail(tool, "cannot create", o.velocity);
    const double scale = o.units == units_input ? 1.0 : to_m_s(o.units);
    write_velocity_series(out, s.rec.xa, s.rec.amp_base, s.rec.amp, s.rec.n, scale);
    if (std::ferror(out) || std::fclose(out) != 0) tool_fail(tool, "cannot write", o.velocity);
}

}  // namespace

// The program's frequencies from 10 Hz against the record's sample rate: none at or
// below an eighth of it ends the tool (the times are very likely not in seconds); those
// above half of it are counted on standard error once the files have been accepted.
static GridAgainstRate refuse_on_rate(const RunState& s)
{
    int first = 1;
    while (first <= s.bank.nf && s.bank.f[first] < band_low) ++first;
    const int count = s.bank.nf - first + 1;
    const GridAgainstRate g = grid_against_rate(s.bank.f + first, count, s.rec.sr);
    if (g.within_eighth == 0)
        refuse(format("the sample rate is %g Hz, so no frequency from %g Hz to %g Hz lies at or below an eighth of it, "
                    "where dunvale scores a spectrum; nothing was checked: are the times in seconds?",
                    s.rec.sr, s.bank.f[first], s.bank.f[s.bank.nf]));
    return g;
}

static void note_above_nyquist(const RunState& s, const GridAgainstRate& g)
{
    if (g.above_nyquist > 0)
        std::fprintf(stderr, "%s: %d of the %d frequencies lie above half the sample rate (%g Hz), where the peaks "
                             "mean little\n",
                     tool, g.above_nyquist, g.counted, s.rec.sr / 2);
}

int main(int argc, char** argv)
{
    const Options o = parse_options(argc, argv);
    const double slope_db = number_option("slope goal", o.slope);
    const double f_ramp = number_option("ending frequency", o.f_ramp);
    const double amp_ramp = number_option("amplitude", o.amp_ramp);
    const double slope = loglog_slope(slope_db);
    if (!std::isfinite(slope)) usage_error(format("the slope goal '%s' is too large to use", o.slope));

    // The input, read and checked as the program reads and checks it.
    RunStatePtr state = tool_state(tool);
    RunState& s = *state;
    struct stat in_st;
    s.io.in = open_record(o.files[0], in_st, s.why);
    if (!s.io.in || !read_record_file(s.io.in, s.rec, o.files[0], o.verbose, s.why) ||
        !check_record(s.rec, o.files[0], s.why))
        tool_stop(tool, s, s.why);
    std::fclose(s.io.in);
    s.io.in = nullptr;

    s.tg.slope = slope;
    s.tg.f_ramp = f_ramp;
    s.tg.amp_ramp = amp_ramp;

    // The reference run and the input scored against it, as the program scores a trial.
    build_filter_bank(s.rec.dt, s.bank);
    const GridAgainstRate rate = refuse_on_rate(s);
    if (!spectrum_of_signal(s.rec, s.bank, s.spec, s.tg.ref_pos, s.tg.ref_neg, s.work.engine, s.why) ||
        !spectrum_of_signal(s.rec, s.bank, s.spec, s.spec.srs_pos, s.spec.srs_neg, s.work.engine, s.why))
        tool_stop(tool, s, s.why);
    const double err_in = spectrum_error(s.rec, s.bank, s.tg, s.spec);
    double in_pos[max_freqs], in_neg[max_freqs];
    for (int j = 0; j < max_freqs; ++j) {
        in_pos[j] = s.spec.srs_pos[j];
        in_neg[j] = s.spec.srs_neg[j];
    }

    // The corrected signal takes the place of amp (the input stays in amp_base, as the
    // reader left it) and is run through the same filter bank, on the input's sample
    // interval.
    {
        const RunStatePtr corrected = read_result_file(s, o.files[0], "CORRECTED", o.files[1], o.verbose);
        for (long i = 0; i < s.rec.n; ++i) s.rec.amp[i] = corrected->rec.amp[i];
    }
    if (o.saturation) {
        const RunStatePtr sat = read_result_file(s, o.files[0], "SATURATION", o.saturation, o.verbose);
        check_saturation(s, o, *sat);
    }
    if (!spectrum_of_signal(s.rec, s.bank, s.spec, s.spec.srs_pos, s.spec.srs_neg, s.work.engine, s.why))
        tool_stop(tool, s, s.why);

    const Report r = make_report(s, o, err_in, in_pos, in_neg);
    note_above_nyquist(s, rate);
    if (o.velocity) write_velocity_file(s, o);
    if (o.plot_data) write_plot_data(s, o, r, in_pos, in_neg);
    if (o.json)
        print_json(s, o, r);
    else
        print_text(s, o, r);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) tool_fail(tool, "cannot write", "standard output");
    return 0;
}
