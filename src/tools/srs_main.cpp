// dunvale-srs: the shock response spectrum of any two-column time-history file,
// computed with the program's own reader and filter bank. Without spectrum options it
// writes the program's spectrum file; the options choose the damping, the frequency
// grid, the filter, the response type and the ring-out, and a comma-separated output.
// With a requirement (--limits) it also judges the spectrum against a required spectrum
// and its tolerance band, and its exit status says whether the spectrum meets it.

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "spectrum/band.h"
#include "input/reader.h"
#include "tools/record_file.h"
#include "tools/srs_compute.h"
#include "results/results.h"
#include "tools/units.h"
#include "run/engine.h"
#include "run/state.h"
#include "spectrum/filter_bank.h"
#include "spectrum/response_filters.h"
#include "spectrum/spectrum.h"
#include "tools/limits.h"
#include "tools/options.h"
#include "tools/prep_input.h"
#include "tools/tool_main.h"

namespace {

// This name prefixes every message, usage error and stop of the tool.
const char* const tool = "dunvale-srs";

// The input options' block is spliced into the text by the DUNVALE_INPUT_OPTIONS_USAGE macro.
const char* const usage_text =
    "Usage: dunvale-srs [options] INPUT\n"
    "\n"
    "Computes the shock response spectrum of the time history in INPUT. Without\n"
    "spectrum options it writes dunvale's SRS file: absolute acceleration, damping\n"
    "0.05 (Q = 10), dunvale's filter and ring-out, one line per natural frequency\n"
    "from 10 Hz to 17889 Hz (66 lines) with the frequency, the positive peak and the\n"
    "absolute value of the negative peak.\n"
    "\n"
    "INPUT is a text file of two columns, time (s) and amplitude, read with the same\n"
    "rules as dunvale reads its input (header lines, comma or blank separators).\n"
    "Give - to read standard input. A file of another format, or any file given with\n"
    "input options, is read as dunvale-prep reads it, with the file's times kept\n"
    "(--zero none) unless --zero says otherwise.\n"
    "\n"
    DUNVALE_INPUT_OPTIONS_USAGE
    "\n"
    "Spectrum options:\n"
    "      --q Q              damping as amplification, Q > 0.5 (damping ratio\n"
    "                         1/(2Q)); default 10\n"
    "      --freqs FROM:TO:PER_OCTAVE\n"
    "                         natural frequencies FROM*2^(k/PER_OCTAVE) Hz, k = 0, 1,\n"
    "                         2, ..., up to TO (at most 5000 of them); default\n"
    "                         dunvale's 66 from 10 Hz to 17889 Hz\n"
    "      --filter program|ramp\n"
    "                         program: dunvale's filter (default); ramp: the\n"
    "                         ramp-invariant filter of ISO 18431-4 (Smallwood), exact\n"
    "                         for the record taken as straight lines between samples\n"
    "      --type accel|pvss|reldisp\n"
    "                         accel: absolute acceleration (default); pvss:\n"
    "                         pseudo-velocity, the natural angular frequency times\n"
    "                         the relative displacement; reldisp: relative\n"
    "                         displacement, mass minus base, as pyYeti and endaq\n"
    "                         count it (a positive base acceleration drives it\n"
    "                         negative); pvss has the same sign. Changed in\n"
    "                         December 2026: files written before hold the\n"
    "                         positive and negative peaks the other way round\n"
    "      --ring-out SECONDS|auto\n"
    "                         zeros run through the filters after the record; auto:\n"
    "                         one period of the lowest natural frequency; default\n"
    "                         dunvale's 0.0375\n"
    "\n"
    "Output options:\n"
    "  -o, --output FILE      write to FILE instead of standard output\n"
    "      --csv              comma-separated with a header line; the last column,\n"
    "                         above_nyquist, is 1 for a frequency above half the\n"
    "                         sample rate and 0 otherwise\n"
    "      --peaks both|maximax\n"
    "                         maximax adds a column with the larger of the two peaks\n"
    "      --units g|m/s2     the units of the amplitude: named in the --csv header;\n"
    "                         pvss is then in m/s and reldisp in m (without --units\n"
    "                         they are in input units times s and times s^2)\n"
    "  -v, --verbose          echo the header lines, the reader's report and the\n"
    "                         spectrum settings to standard error\n"
    "      --samples          write the samples as read (time and amplitude, in the\n"
    "                         format of dunvale's corrected-signal file) instead of\n"
    "                         the spectrum\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Requirement options:\n"
    "      --limits FILE      judge the spectrum against the required spectrum in FILE:\n"
    "                         one breakpoint a line, \"frequency amplitude\" (Hz, and the\n"
    "                         record's units), straight lines on log-log axes between\n"
    "                         them and no requirement outside them; # starts a comment;\n"
    "                         \"tolerance LOW HIGH\" and \"inside PERCENT\" lines set the\n"
    "                         defaults of the two options below. The frequencies it\n"
    "                         covers at or below a tenth of the sample rate (ten samples\n"
    "                         a period) are judged: each of the two peaks (with --peaks\n"
    "                         maximax, the larger) must lie inside the band, bounds\n"
    "                         included. Four columns are added: required, lower, upper,\n"
    "                         inside (1 or 0; \"-\", or empty with --csv, where a\n"
    "                         frequency is not judged), and a summary goes to standard\n"
    "                         error. The spectrum is then computed with the\n"
    "                         ramp-invariant filter unless --filter says otherwise:\n"
    "                         dunvale's filter is there to match dunvale's srs.txt and\n"
    "                         is far off at high frequencies (12 dB at 12.5 kHz on the\n"
    "                         25 kHz example), no basis for acceptance. Absolute\n"
    "                         acceleration only\n"
    "      --tolerance LOW,HIGH\n"
    "                         the band in dB from the required spectrum, with their\n"
    "                         signs, LOW below HIGH; default the file's, else -3,+6\n"
    "      --inside PERCENT   the share of the judged frequencies that must lie inside\n"
    "                         the band; default the file's, else 90\n"
    "\n"
    "Exit status: 0 on success (with --limits: the spectrum meets the requirement), 3\n"
    "when it does not meet the requirement, 1 when the input or the requirement cannot\n"
    "be read or used, 2 on bad usage (also a ring-out too long for the record's sample\n"
    "interval).\n";


// The largest number of natural frequencies a grid may give.
constexpr int max_grid = 5000;

// Everything the command line asks for.
struct SrsOptions {
    const char* in_name = nullptr;
    InputOptions input;
    const char* out_name = nullptr;
    bool verbose = false;
    bool samples = false;

    // When this flag is set, main takes chosen_rows instead of program_rows. parse_options also
    // sets it when --limits comes without --filter.
    bool spectrum_options = false;  // any of the five below given
    double q = 10;
    const char* freqs_text = nullptr;
    // These values are meaningful only once freqs_text is set, because parse_freqs sets that text
    // only after all of its checks pass.
    double from = 0, to = 0, per_octave = 0;
    FilterKind filter = filter_program;
    // This flag tells an explicit --filter apart from the default, so --limits can switch to the
    // ramp filter only when no filter was named.
    bool filter_given = false;
    ResponseType type = response_accel;
    const char* ring_text = nullptr;  // null: the program's ring-out
    // When ring_auto is set, ring_seconds is not read; the ring-out is then one period of the
    // lowest written frequency.
    bool ring_auto = false;
    double ring_seconds = 0;

    bool csv = false;
    bool maximax = false;
    // This flag decides whether the --csv headers carry a unit suffix and whether --samples is
    // refused alongside --units.
    bool units_given = false;
    Units units = units_input;

    const char* limits = nullptr;  // the requirement file
    const char* tolerance_text = nullptr;
    // These values are read only when tolerance_text is set; otherwise the requirement file's
    // values are used.
    double low_db = 0, high_db = 0;
    const char* inside_text = nullptr;
    // This value is read only when inside_text is set.
    double inside_percent = 0;
};

// A whole argument that strtod reads as a finite number.
bool parse_number(const char* text, double& value)
{
    // An empty argument is refused up front, because strtod would consume nothing and leave end on
    // the terminating '\0', which would pass the test below.
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    // The whole text must be consumed, and the infinity and NaN spellings that strtod accepts are
    // refused.
    return *end == '\0' && std::isfinite(value);
}

// The place of `text` among the values an option takes; anything else is bad usage.
int choice(const char* option, const char* text, std::initializer_list<const char*> values)
{
    // This string collects the allowed values as a phrase for the error: {"accel", "pvss",
    // "reldisp"} becomes "accel, pvss or reldisp".
    std::string listed;
    int k = 0;
    for (const char* value : values) {
        if (std::strcmp(text, value) == 0) return k;
        listed += (k == 0 ? "" : k + 1 == static_cast<int>(values.size()) ? " or " : ", ") + std::string(value);
        ++k;
    }
    // Reached only when no value matched; the usage error ends the tool.
    tool_usage_error(tool, "%s '%s': give %s", option, text, listed.c_str());
}

void parse_freqs(SrsOptions& o, const char* text)
{
    const std::string t = text;
    // Exactly two colons are required. When the first is missing, c2 inherits npos and the check
    // below fails.
    const std::size_t c1 = t.find(':');
    const std::size_t c2 = c1 == std::string::npos ? c1 : t.find(':', c1 + 1);
    // "10:10000:6" gives from 10, to 10000 and per_octave 6. "10:100" and "1:2:3:4" are bad usage.
    if (c2 == std::string::npos || t.find(':', c2 + 1) != std::string::npos ||
        !parse_number(t.substr(0, c1).c_str(), o.from) || !parse_number(t.substr(c1 + 1, c2 - c1 - 1).c_str(), o.to) ||
        !parse_number(t.substr(c2 + 1).c_str(), o.per_octave))
        tool_usage_error(tool, "--freqs '%s': give FROM:TO:PER_OCTAVE, three numbers such as 10:10000:6", text);
    if (!(o.from > 0)) tool_usage_error(tool, "--freqs '%s': FROM must be above 0 Hz", text);
    if (!(o.from < o.to)) tool_usage_error(tool, "--freqs '%s': FROM must be below TO", text);
    if (!(o.per_octave > 0)) tool_usage_error(tool, "--freqs '%s': PER_OCTAVE must be above 0", text);
    // The text is kept only after every check has passed, so a non-null freqs_text always means a
    // valid grid.
    o.freqs_text = text;
}

// Options without a letter, numbered from 256 on.
enum { opt_csv = 256, opt_samples, opt_q, opt_freqs, opt_filter, opt_type, opt_ring_out, opt_peaks, opt_units,
       // Numbering from 256 keeps these codes clear of every single-character option code.
       opt_limits, opt_tolerance, opt_inside };

SrsOptions parse_options(int argc, char** argv)
{
    static const struct option longs[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, option_version},
        {"verbose", no_argument, nullptr, 'v'},
        {"samples", no_argument, nullptr, opt_samples},
        {"csv", no_argument, nullptr, opt_csv},
        {"output", required_argument, nullptr, 'o'},
        {"q", required_argument, nullptr, opt_q},
        {"freqs", required_argument, nullptr, opt_freqs},
        {"filter", required_argument, nullptr, opt_filter},
        {"type", required_argument, nullptr, opt_type},
        {"ring-out", required_argument, nullptr, opt_ring_out},
        {"peaks", required_argument, nullptr, opt_peaks},
        {"units", required_argument, nullptr, opt_units},
        {"limits", required_argument, nullptr, opt_limits},
        {"tolerance", required_argument, nullptr, opt_tolerance},
        {"inside", required_argument, nullptr, opt_inside},
        {nullptr, 0, nullptr, 0},
    };
    SrsOptions o;
    // The file's times are kept by default; an explicit --zero still overrides this.
    o.input.prep.zero = zero_none;
    const std::vector<struct option> all_longs = with_input_options(longs);
    const std::string shorts = std::string("hvo:") + input_short_options;
    reset_options();
    const char* arg = nullptr;
    // Each code is first offered to the input options. A negative answer is bad usage, a positive
    // one is counted in input.given, and zero falls through to this tool's own options.
    for (int c; (c = next_option(argc, argv, shorts.c_str(), all_longs.data(), arg)) != option_end;) {
        const char* v = optarg;
        std::string bad;
        const int taken = take_input_option(c, v, o.input.prep, bad);
        if (taken < 0) tool_usage_error(tool, "%s", bad.c_str());
        if (taken > 0) {
            ++o.input.given;
            continue;
        }
        // A missing file name for -o or --output gets its own message.
        if (c == option_no_value && (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--output") == 0))
            tool_usage_error(tool, "option '%s' needs a file name", arg);
        tool_common_option(tool, c, arg, usage_text);
        switch (c) {
        case 'v':
            o.verbose = true;
            break;
        case opt_samples:
            o.samples = true;
            break;
        case opt_csv:
            o.csv = true;
            break;
        case 'o':
            o.out_name = v;
            break;
        case opt_q:
            // Q above 0.5 keeps the damping ratio 1/(2Q) below 1.
            if (!parse_number(v, o.q) || !(o.q > 0.5))
                tool_usage_error(tool, "--q '%s': Q must be a number above 0.5 (a damping ratio below 1)", v);
            o.spectrum_options = true;
            break;
        case opt_freqs:
            parse_freqs(o, v);
            o.spectrum_options = true;
            break;
        case opt_filter: {
            const FilterKind kinds[] = {filter_program, filter_ramp};
            // The index from choice selects from the kinds array, which lists the values in the
            // same order as the names.
            o.filter = kinds[choice("--filter", v, {"program", "ramp"})];
            o.filter_given = true;
            o.spectrum_options = true;
            break;
        }
        case opt_type: {
            const ResponseType types[] = {response_accel, response_pvss, response_reldisp};
            o.type = types[choice("--type", v, {"accel", "pvss", "reldisp"})];
            o.spectrum_options = true;
            break;
        }
        case opt_ring_out:
            // "auto" is tested before any number parse, so it never reaches parse_number.
            o.ring_auto = std::strcmp(v, "auto") == 0;
            if (!o.ring_auto && (!parse_number(v, o.ring_seconds) || o.ring_seconds < 0))
                tool_usage_error(tool, "--ring-out '%s': give a time in seconds, 0 or more, or auto", v);
            // ring_text is set for both auto and a number; main uses it to tell either from the
            // program's ring-out.
            o.ring_text = v;
            o.spectrum_options = true;
            break;
        case opt_peaks:
            o.maximax = choice("--peaks", v, {"both", "maximax"}) == 1;
            break;
        case opt_units:
            if (!parse_units(v, o.units)) tool_usage_error(tool, "--units '%s': give g or m/s2", v);
            o.units_given = true;
            break;
        case opt_limits:
            if (v[0] == '\0') tool_usage_error(tool, "%s", "--limits needs the name of a requirement file");
            o.limits = v;
            break;
        case opt_tolerance:
            if (!parse_tolerance(v, o.low_db, o.high_db))
                tool_usage_error(tool, "--tolerance '%s': give LOW,HIGH in dB with their signs, LOW below HIGH, such as -3,+6", v);
            o.tolerance_text = v;
            break;
        case opt_inside:
            if (!parse_inside(v, o.inside_percent))
                tool_usage_error(tool, "--inside '%s': give the share in percent, above 0 and at most 100, such as 90", v);
            o.inside_text = v;
            break;
        }
    }
    // After option parsing, exactly one non-option argument must remain.
    for (int k = optind; k < argc; ++k) {
        if (o.in_name) tool_usage_error(tool, "more than one input file given ('%s')", argv[k]);
        o.in_name = argv[k];
    }
    if (!o.in_name) tool_usage_error(tool, "%s", "no input file given (use - for standard input)");
    if (o.out_name && o.out_name[0] == '\0') tool_usage_error(tool, "%s", "the output file name is empty");
    // --samples writes no spectrum, so any spectrum, output or units option with it is bad usage.
    if (o.samples && (o.spectrum_options || o.csv || o.maximax || o.units_given))
        tool_usage_error(tool, "%s", "--samples writes the samples as read; it takes no spectrum or output options");
    if (!o.limits && (o.tolerance_text || o.inside_text))
        tool_usage_error(tool, "%s %s", o.tolerance_text ? "--tolerance" : "--inside", "needs a requirement (--limits FILE)");
    if (o.limits && o.samples) tool_usage_error(tool, "%s", "--samples writes the samples as read; it takes no --limits");
    // Only the absolute acceleration spectrum can be judged.
    if (o.limits && o.type != response_accel)
        tool_usage_error(tool, "%s", "--limits judges the absolute acceleration spectrum; requirements for --type pvss or "
                                     "reldisp are not taken");
    // A verdict is given on the ramp-invariant filter unless another one is asked for.
    if (o.limits && !o.filter_given) {
        o.filter = filter_ramp;
        // Setting spectrum_options sends the run through chosen_rows even when no other spectrum
        // option was given.
        o.spectrum_options = true;
    }
    return o;
}

// The program's spectrum, or the end of the tool with the guard's line.
SpectrumRows program_rows(RunState& s)
{
    SpectrumRows rows;
    // tool_stop ends the tool with the line left in s.why.
    if (!program_spectrum(s, rows)) tool_stop(tool, s, s.why);
    return rows;
}

// The spectrum that the options ask for.
SpectrumRows chosen_rows(RunState& s, const SrsOptions& o)
{
    // Natural frequencies f[1..nf]; those from `first` on are written. The program's
    // table keeps its entries below 10 Hz, so that the overflow guard of the program's
    // filter sees every frequency that the program's run sees.
    std::vector<double> f(max_grid + 1);
    int nf, first = 1;
    if (o.freqs_text) {
        // octave_grid returns a negative count when the grid would exceed max_grid.
        nf = octave_grid(o.from, o.to, o.per_octave, f.data(), max_grid);
        // This is the count the grid would give. For 10:10000:6, log2(1000) is about 9.97, times 6
        // is 59.8, which floors to 59, so the estimate is 60.
        const double estimate = std::floor(o.per_octave * std::log2(o.to / o.from)) + 1;
        // Estimates below 1e15 are printed as a count; larger ones get the generic message.
        if (nf < 0 && estimate < 1e15)
            tool_usage_error(tool, "--freqs '%s' gives about %.0f natural frequencies; at most %d are allowed", o.freqs_text,
                        estimate, max_grid);
        if (nf < 0) tool_usage_error(tool, "--freqs '%s' gives far more than %d natural frequencies", o.freqs_text, max_grid);
        f.resize(nf + 1);
    } else {
        nf = program_table(f, first);
    }

    // Without --ring-out, the program's ring-out for this interval is used.
    long tail = tail_count(s.rec.dt);
    if (o.ring_text) {
        // auto takes one period of the lowest written frequency, not of f[1]. For example,
        // f[first] = 10 Hz gives 0.1 s.
        const double seconds = o.ring_auto ? 1 / f[first] : o.ring_seconds;
        tail = ring_out_tail(seconds, s.rec.dt, s.rec.n);
        if (tail < 0)
            tool_usage_error(tool, "--ring-out %s: %g s is %.4g samples at the record's sample interval of %g s; the record "
                        "and its ring-out may hold at most %ld samples",
                        o.ring_text, seconds, seconds / s.rec.dt, s.rec.dt, max_run_samples);
    }

    // units_in_m_s2 supplies the factor that chosen_spectrum applies only to pvss and reldisp
    // rows.
    const SpectrumRequest request = {f.data(), nf, first, o.q, o.filter, o.type, tail, units_in_m_s2(o.units)};
    SpectrumRows rows;
    // A refusal from the limit check or the overflow check ends the tool with its line.
    if (!chosen_spectrum(s.rec.amp, s.rec.n, s.rec.dt, s.work.engine, request, rows, s.why)) tool_stop(tool, s, s.why);
    return rows;
}

const char* type_name(ResponseType type)
{
    return type == response_accel ? "absolute acceleration" : type == response_pvss ? "pseudo-velocity" : "relative displacement";
}

// The unit suffix of the --csv column names; none when the input's units are not given.
const char* unit_suffix(const SrsOptions& o)
{
    // pvss and reldisp take a fixed SI suffix because the unit factor has already converted them
    // to m/s and m.
    if (!o.units_given) return "";
    if (o.type == response_pvss) return "_m_s";
    if (o.type == response_reldisp) return "_m";
    return o.units == units_g ? "_g" : "_m_s2";
}

// A number in the fewest digits that read back as the same double.
std::string shortest(double v)
{
    // std::to_chars without a format gives the shortest text that reads back as the same double:
    // 0.1 is written as "0.1", not 0.10000000000000001.
    char buf[40];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The spectrum, with the requirement's columns when `limits` holds a row per frequency.
void write_rows(FILE* out, const SpectrumRows& rows, const SrsOptions& o, double sr, const std::vector<LimitRow>& limits)
{
    const std::size_t m = rows.f.size();
    // When limits is non-empty, it holds one row per spectrum row at the same index.
    const bool judged = !limits.empty();
    if (o.csv) {
        const char* u = unit_suffix(o);
        std::fprintf(out, "frequency_hz,positive%s,negative_abs%s", u, u);
        if (o.maximax) std::fprintf(out, ",maximax%s", u);
        std::fprintf(out, judged ? ",above_nyquist,required,lower,upper,inside\n" : ",above_nyquist\n");
        for (std::size_t i = 0; i < m; ++i) {
            std::string line = shortest(rows.f[i]) + "," + shortest(rows.pos[i]) + "," + shortest(rows.neg[i]);
            if (o.maximax) line += "," + shortest(std::fmax(rows.pos[i], rows.neg[i]));
            line += above_nyquist(rows.f[i], sr) ? ",1" : ",0";
            if (judged) {
                const LimitRow& r = limits[i];
                // A frequency that was not judged gets four empty fields, so every line has the
                // same number of columns.
                line += r.judged ? "," + shortest(r.required) + "," + shortest(r.lower) + "," + shortest(r.upper) +
                                       (r.inside ? ",1" : ",0")
                                 : ",,,,";
            }
            std::fputs((line + "\n").c_str(), out);
        }
        return;
    }
    for (std::size_t i = 0; i < m; ++i) {
        // The plain case keeps the program's own spectrum-file line format. Maximax or judged rows
        // switch to the tab-separated layout below.
        if (!judged && !o.maximax) {
            write_spectrum_values(out, rows.f[i], rows.pos[i], rows.neg[i]);
            continue;
        }
        std::fprintf(out, " %12.5g \t %8.4g \t %8.4g", rows.f[i], rows.pos[i], rows.neg[i]);
        if (o.maximax) std::fprintf(out, " \t %8.4g", std::fmax(rows.pos[i], rows.neg[i]));
        if (judged && limits[i].judged)
            std::fprintf(out, " \t %8.4g \t %8.4g \t %8.4g \t %8d", limits[i].required, limits[i].lower,
                         limits[i].upper, limits[i].inside ? 1 : 0);
        else if (judged)
            std::fprintf(out, " \t %8s \t %8s \t %8s \t %8s", "-", "-", "-", "-");
        std::fputs(" \n", out);
    }
}

// The verdict on standard error: the requirement and how it was applied, the frequencies
// left out, the share inside against the share required, and the largest excesses.
void print_limits_summary(const Requirement& req, const LimitSettings& set, const LimitVerdict& v, const SrsOptions& o,
                          double sr)
{
    std::fprintf(stderr, "%s: requirement %s, %g Hz to %g Hz, tolerance %s, %g %% inside required; %s, Q = %g, %s\n",
                 tool, o.limits, req.f.front(), req.f.back(), tolerance_text(set).c_str(), set.inside_percent,
                 filter_name(o.filter), o.q, set.maximax ? "maximax peaks" : "positive and negative peaks each");
    // This line is printed only when some covered frequencies lie above sr/10.
    if (v.too_high > 0)
        std::fprintf(stderr, "%s: %d of the %d natural frequencies the requirement covers, above a tenth of the "
                             "sample rate (%g Hz) where a period has fewer than ten samples, %s not judged\n",
                     tool, v.too_high, v.covered, sr / 10, v.too_high == 1 ? "is" : "are");
    std::fprintf(stderr, "%s: %s\n", tool, verdict_text(v).c_str());
    std::fprintf(stderr, "%s: largest excess above the upper limit: %s; below the lower limit: %s\n", tool,
                 excess_text(v.above).c_str(), excess_text(v.below).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const SrsOptions o = parse_options(argc, argv);
    const char* in_name = o.in_name;
    const char* out_name = o.out_name;
    // An output name of "-" is treated like no name: the output goes to standard output.
    const bool to_stdout = !out_name || std::strcmp(out_name, "-") == 0;

    auto state = tool_state(tool);
    RunState& s = *state;
    Requirement req;
    LimitSettings set;
    // The requirement is read before the input, so a bad requirement file stops the tool before
    // any record is read.
    if (o.limits) {
        if (!read_requirement(o.limits, req, s.why)) tool_stop(tool, s, s.why);
        // Command-line values override the file's defaults, each option on its own.
        set.low_db = o.tolerance_text ? o.low_db : req.low_db;
        set.high_db = o.tolerance_text ? o.high_db : req.high_db;
        set.inside_percent = o.inside_text ? o.inside_percent : req.inside_percent;
        set.maximax = o.maximax;
    }
    struct stat in_st;
    std::vector<std::string> notes;
    s.io.in = open_input(in_name, o.input, in_st, notes, s.why);
    if (!s.io.in) tool_stop(tool, s, s.why);
    // The notes from open_input are printed only after the file has opened.
    for (const std::string& note : notes) std::fprintf(stderr, "%s: %s\n", tool, note.c_str());

    // The header echo and the reader's report are not wanted on standard output.
    if (!read_record_file(s.io.in, s.rec, in_name, o.verbose, s.why) || !check_record(s.rec, in_name, s.why))
        tool_stop(tool, s, s.why);
    std::fclose(s.io.in);
    // The handle is set to null after fclose so that no later stop sees the closed stream.
    s.io.in = nullptr;

    SpectrumRows rows;
    std::vector<LimitRow> limit_rows;
    LimitVerdict verdict = {};
    if (!o.samples) {
        // spectrum_options, which --limits also sets, decides between the chosen spectrum and the
        // program's spectrum.
        rows = o.spectrum_options ? chosen_rows(s, o) : program_rows(s);
        const int count = static_cast<int>(rows.f.size());
        if (!check_rows_against_rate(rows, s.rec.sr, s.why)) tool_stop(tool, s, s.why);
        const GridAgainstRate g = grid_against_rate(rows.f.data(), count, s.rec.sr);
        // Frequencies above Nyquist only draw a warning here; the --csv column marks them row by
        // row.
        if (g.above_nyquist > 0)
            std::fprintf(stderr,
                         "%s: %d of the %d natural frequencies lie above half the sample rate (%g Hz), where the "
                         "peaks mean little\n",
                         tool, g.above_nyquist, count, s.rec.sr / 2);
        const double lowest = rows.f.front();
        // The span counts the ring-out samples as well as the record's own samples.
        const double span = static_cast<double>(s.rec.n + rows.tail) * s.rec.dt;
        if (o.verbose)
            std::fprintf(stderr, "%s: %s, Q = %g, %s filter, %zu natural frequencies from %g Hz to %g Hz, ring-out %ld samples (%g s)\n",
                         tool, type_name(o.type), o.q, o.filter == filter_program ? "dunvale's" : "ramp-invariant",
                         rows.f.size(), lowest, rows.f.back(), rows.tail, static_cast<double>(rows.tail) * s.rec.dt);
        // The recursion's own rounding grows as (w·dt)^-2 (measured on exact solutions:
        // about 1.2e-16/(w·dt)² of the response, for both filters and every type).
        const double wdt = TPI * lowest * s.rec.dt;
        // For example, w·dt = 1e-7 gives 1.2e-16/1e-14 = 0.012, which is above 1e-3, so a warning
        // of about 1 % is printed.
        const double rounding = 1.2e-16 / (wdt * wdt);
        if (rounding > 1e-3)
            std::fprintf(stderr,
                         "%s: warning: at %g Hz one period holds %.3g samples, so many that the rounding of the "
                         "filter recursion may reach about %.1g %% of the response there; a record resampled to "
                         "fewer samples per period avoids it\n",
                         tool, lowest, 1 / (lowest * s.rec.dt), 100 * rounding);
        // One period of the lowest written frequency is required: 10 Hz needs a record plus
        // ring-out of at least 0.1 s.
        if (span < 1 / lowest)
            std::fprintf(stderr,
                         "%s: warning: the record and its ring-out last %g s, less than one period of the lowest "
                         "natural frequency (%g Hz): its peaks there may be too low, one sign of the spectrum "
                         "even lost; --ring-out auto runs one period\n",
                         tool, span, lowest);
        if (o.limits) {
            verdict = judge_spectrum(req, set, rows.f.data(), rows.pos.data(), rows.neg.data(), count, s.rec.sr,
                                     limit_rows);
            // A requirement that leaves no frequency judged at this sample rate stops the tool
            // before anything is written.
            if (!check_something_judged(req, verdict, o.limits, s.rec.sr, s.why)) tool_stop(tool, s, s.why);
        }
    }

    FILE* out = stdout;
    if (!to_stdout) {
        struct stat out_st;
        // The input and output are compared by device and inode before fopen with "w" truncates
        // the output, which could be the input itself. Standard input is skipped because in_st
        // then describes no named file.
        if (std::strcmp(in_name, "-") != 0 && stat(out_name, &out_st) == 0 && out_st.st_dev == in_st.st_dev &&
            out_st.st_ino == in_st.st_ino) {
            std::fprintf(stderr, "%s: the output file %s is the input file; nothing was written\n", tool, out_name);
            return 1;
        }
        out = std::fopen(out_name, "w");
        if (!out) tool_fail(tool, "cannot create", out_name);
    }
    if (o.samples) {
        write_time_values(out, s.rec, s.rec.amp);
    } else {
        write_rows(out, rows, o, s.rec.sr, limit_rows);
    }
    // fflush and ferror catch write errors that fprintf left pending; for a file, fclose is
    // checked again on the next line.
    if (std::fflush(out) != 0 || std::ferror(out)) tool_fail(tool, "cannot write", to_stdout ? "standard output" : out_name);
    if (!to_stdout && std::fclose(out) != 0) tool_fail(tool, "cannot write", out_name);
    // The verdict goes to standard error only after the output has been written, and the exit
    // status is 3 when the spectrum fails the requirement.
    if (o.limits) {
        print_limits_summary(req, set, verdict, o, s.rec.sr);
        return verdict.meets ? 0 : 3;
    }
    return 0;
}
