// dunvale-check: did a correction help? Scores the input and its corrected signal with
// the program's own reader, filter bank, spectrum run and fit error, and compares their
// velocities.

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/reader.h"
#include "run/state.h"
#include "spectrum/ramp.h"
#include "tools/check_report.h"
#include "tools/check_run.h"
#include "tools/limits.h"
#include "tools/options.h"
#include "tools/record_file.h"
#include "tools/tool_main.h"
#include "tools/units.h"

namespace {

// Prefixes every note, usage error and failure the tool reports.
const char* const tool = "dunvale-check";

// Handed to tool_common_option with every option. DUNVALE_INPUT_OPTIONS_USAGE splices in the help
// of the shared input options.
const char* const usage_text =
    "Usage: dunvale-check [options] INPUT\n"
    "       dunvale-check [options] [-s SLOPE_DB -f F_RAMP -a AMP_RAMP] INPUT CORRECTED\n"
    "\n"
    "With one file: does the record need correcting, and with what target? The report\n"
    "gives the record; its quiet stretch (the samples the program fits its trend on, before\n"
    "5 % of the time before 0) with its mean and noise; where the shock starts (the first\n"
    "sample that leaves the quiet mean by 5 times the noise and 2 % of its largest\n"
    "departure; a warning when that is more than 1 ms or 20 samples from time 0); the\n"
    "zero shift (the mean of the last 10 % of the samples against the quiet mean, in\n"
    "units, % of the peak and quiet noises) and the velocity's slope over that tail;\n"
    "clipping (runs of equal samples at the largest or smallest value); sampling (ten\n"
    "samples a period up to a tenth of the sample rate); the low end of the spectrum (its\n"
    "slope in dB per octave from 10 to 40 Hz, and where it stops falling); and a verdict:\n"
    "needs correction (a zero shift above --shift-percent of the peak and --shift-noise\n"
    "quiet noises, or a low end rising less than --floor-slope dB per octave), no\n"
    "correction needed, or cannot tell (a clipped record, or no low end to judge). With a\n"
    "velocity change (--velocity-change, or --reference) it suggests the target: 6 dB per\n"
    "octave, ending where the spectrum comes nearest the line 2 pi f dV (the highest\n"
    "frequency within 1 dB of its closest approach), with the line's amplitude there.\n"
    "\n"
    "With two files: did a dunvale run help? INPUT is the record given to dunvale, CORRECTED\n"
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
    "INPUT may also be a file as a recorder wrote it (delimited text with several\n"
    "channels, LabVIEW .lvm, MATLAB .mat, Universal File Format 58/58b): it is then\n"
    "read as dunvale-prep reads it, with the file's times kept (--zero none) unless\n"
    "--zero says otherwise; CORRECTED is always read with dunvale's reader.\n"
    "\n"
    DUNVALE_INPUT_OPTIONS_USAGE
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
    "      --limits FILE      also judge the spectra of the input and of the corrected\n"
    "                         signal against the required spectrum in FILE (see\n"
    "                         dunvale-srs --help): absolute acceleration, Q = 10, the\n"
    "                         ramp-invariant filter, dunvale's frequencies from 10 Hz up\n"
    "                         to a tenth of the sample rate, both peaks; the report and\n"
    "                         the JSON (\"limits\") give each verdict, the exit status\n"
    "                         stays 0\n"
    "      --tolerance LOW,HIGH\n"
    "                         the band in dB, with their signs (default the file's,\n"
    "                         else -3,+6)\n"
    "      --inside PERCENT   the share that must lie inside (default the file's, else\n"
    "                         90)\n"
    "      --plot-data DIR    also write what dunvale-plot draws into the folder DIR\n"
    "                         (which must exist): input.txt, removed.txt (input minus\n"
    "                         corrected), velocity.txt, input_srs.txt, ramp.txt (the\n"
    "                         ramp target from 10 Hz to F_RAMP) and figures.gp (the\n"
    "                         fit errors, the sample rate and the end velocities as\n"
    "                         gnuplot assignments); with --limits also limits.txt\n"
    "                         (the breakpoints: frequency, required, lower, upper);\n"
    "                         with INPUT alone (dunvale-plot --check): input.txt,\n"
    "                         velocity.txt, input_srs.txt, line.txt (2 pi f dV),\n"
    "                         reference_srs.txt with a reference, and figures.gp\n"
    "      --json-lines       the JSON object on one line (for batches)\n"
    "      --velocity-change V  the shock's velocity change (its size counts): m/s with\n"
    "                         --units, else input units x s\n"
    "      --reference FILE   a second sensor on the same shock: its velocity at INPUT's\n"
    "                         end (read between its samples when its times differ) gives\n"
    "                         the target; with CORRECTED, both spectra are compared with\n"
    "                         its own at the low end\n"
    "      --reference-channel CH  the reference as a channel of INPUT's own file (or of\n"
    "                         FILE with --reference), read with INPUT's input options\n"
    "                         but this channel and no --scale\n"
    "      --answers FILE     write the answers for dunvale < FILE, run from FILE's folder:\n"
    "                         the file names (--results SAT,COR,SRS; default saturation.txt\n"
    "                         corrected.txt srs.txt), then --trials (1000), --passes (1),\n"
    "                         --seed (0), --max-points (40) and the suggested target\n"
    "      --shift-percent P  a zero shift counts above P % of the peak (default 1)\n"
    "      --shift-noise K    ... and above K times the quiet noise (default 5)\n"
    "      --floor-slope D    a low end rising less than D dB/octave has a floor (default 3)\n"
    "      --clip-run N       N equal samples at the largest or smallest value are\n"
    "                         clipping (default 3)\n"
    "      --baseline         SATURATION is dunvale-baseline's removed curve, which bends\n"
    "                         at every sample: it is held to the input's times only\n"
    "      --velocity-miss P  with a velocity change: an end velocity more than P % off\n"
    "                         it needs correction (default 10)\n"
    "  -v, --verbose          echo the reader's header lines and report to standard error\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "Give - for one of the files to read it from standard input.\n"
    "\n"
    "Exit status: 0 when the report was made (whatever it says), 1 when a file cannot be\n"
    "read or used, 2 on bad usage.\n";

// Parses a whole string as a double, or gives a usage error. Empty text, trailing characters
// ("6dB" stops at 'd'), and NaN or infinity (strtod accepts "nan", and "1e400" overflows to
// infinity) are all refused.
double number_option(const char* what, const char* text)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (text[0] == '\0' || *end != '\0' || !std::isfinite(v))
        tool_usage_error(tool, "the %s '%s' is not a finite number", what, text);
    return v;
}

// Options without a letter, numbered from 256 on.
enum {
    // Numbered from 256 so no value can equal a one-letter short option's character code.
    opt_json = 256,
    opt_units,
    opt_velocity,
    opt_saturation,
    opt_plot_data,
    opt_json_lines,
    opt_velocity_change,
    opt_reference,
    opt_reference_channel,
    opt_answers,
    opt_results,
    opt_trials,
    opt_passes,
    opt_seed,
    opt_max_points,
    opt_shift_percent,
    opt_shift_noise,
    opt_floor_slope,
    opt_clip_run,
    opt_velocity_miss,
    opt_baseline,
    opt_limits,
    opt_tolerance,
    opt_inside,
};

// A whole number option.
long whole_option(const char* what, const char* text)
{
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so errno is reset first. Values are
    // bounded to 32 bits so a later cast to int, as for --clip-run, keeps them: "3000000000" is
    // refused.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (text[0] == '\0' || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        tool_usage_error(tool, "the %s '%s' is not a whole number", what, text);
    return v;
}

CheckOptions parse_options(int argc, char** argv)
{
    // Ends with the all-null entry that getopt-style parsers need. with_input_options adds the
    // shared input options' long forms.
    static const struct option longs[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, option_version},
        {"json", no_argument, nullptr, opt_json},
        {"verbose", no_argument, nullptr, 'v'},
        {"slope", required_argument, nullptr, 's'},
        {"f-ramp", required_argument, nullptr, 'f'},
        {"amp-ramp", required_argument, nullptr, 'a'},
        {"units", required_argument, nullptr, opt_units},
        {"velocity", required_argument, nullptr, opt_velocity},
        {"saturation", required_argument, nullptr, opt_saturation},
        {"plot-data", required_argument, nullptr, opt_plot_data},
        {"json-lines", no_argument, nullptr, opt_json_lines},
        {"velocity-change", required_argument, nullptr, opt_velocity_change},
        {"reference", required_argument, nullptr, opt_reference},
        {"reference-channel", required_argument, nullptr, opt_reference_channel},
        {"answers", required_argument, nullptr, opt_answers},
        {"results", required_argument, nullptr, opt_results},
        {"trials", required_argument, nullptr, opt_trials},
        {"passes", required_argument, nullptr, opt_passes},
        {"seed", required_argument, nullptr, opt_seed},
        {"max-points", required_argument, nullptr, opt_max_points},
        {"shift-percent", required_argument, nullptr, opt_shift_percent},
        {"shift-noise", required_argument, nullptr, opt_shift_noise},
        {"floor-slope", required_argument, nullptr, opt_floor_slope},
        {"clip-run", required_argument, nullptr, opt_clip_run},
        {"velocity-miss", required_argument, nullptr, opt_velocity_miss},
        {"baseline", no_argument, nullptr, opt_baseline},
        {"limits", required_argument, nullptr, opt_limits},
        {"tolerance", required_argument, nullptr, opt_tolerance},
        {"inside", required_argument, nullptr, opt_inside},
        {nullptr, 0, nullptr, 0},
    };
    CheckOptions o;
    // A recorder's file keeps its own times unless --zero is given, which take_input_option would
    // change.
    o.input.prep.zero = zero_none;
    const std::vector<struct option> all_longs = with_input_options(longs);
    const std::string shorts = std::string("hvs:f:a:") + input_short_options;
    reset_options();
    const char* arg = nullptr;
    for (int c; (c = next_option(argc, argv, shorts.c_str(), all_longs.data(), arg)) != option_end;) {
        std::string bad;
        // A negative result is a malformed input option, described in bad. A positive one means
        // the option was taken and is counted in o.input.given. Zero falls through to the tool's
        // own options.
        const int taken = take_input_option(c, optarg, o.input.prep, bad);
        if (taken < 0) tool_usage_error(tool, "%s", bad.c_str());
        if (taken > 0) {
            ++o.input.given;
            continue;
        }
        // Sees every option the input parser did not take. The switch has no default, so any
        // option tool_common_option handles passes through it untouched.
        tool_common_option(tool, c, arg, usage_text);
        switch (c) {
        case opt_json:
            o.json = true;
            break;
        case 'v':
            o.verbose = true;
            break;
        case 's':
            // -s, -f and -a are kept as text here. Their presence is checked after the loop, and
            // they are parsed as numbers only in main.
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
                tool_usage_error(tool, "unknown units '%s' (give g or m/s2, or leave --units out)", optarg);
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
        case opt_json_lines:
            // --json-lines implies --json.
            o.json = o.json_lines = true;
            break;
        case opt_velocity_change:
            o.velocity_change = number_option("velocity change", optarg);
            break;
        case opt_reference:
            o.reference = optarg;
            break;
        case opt_reference_channel:
            o.reference_channel = optarg;
            break;
        case opt_answers:
            o.answers = optarg;
            break;
        case opt_results:
            o.results = optarg;
            break;
        case opt_trials:
            o.trials = whole_option("number of trials", optarg);
            break;
        case opt_passes:
            o.passes = whole_option("number of passes", optarg);
            break;
        case opt_seed:
            o.seed = whole_option("arbitrary integer", optarg);
            break;
        case opt_max_points:
            o.max_points = whole_option("maximum number of points", optarg);
            break;
        case opt_shift_percent:
            o.screen.shift_percent = number_option("--shift-percent", optarg);
            break;
        case opt_shift_noise:
            o.screen.shift_noise = number_option("--shift-noise", optarg);
            break;
        case opt_floor_slope:
            o.screen.floor_slope = number_option("--floor-slope", optarg);
            break;
        case opt_clip_run:
            // whole_option has already bounded the value to 32 bits, so the cast to int is exact.
            // A run of fewer than 2 samples is refused.
            o.screen.clip_run = static_cast<int>(whole_option("--clip-run", optarg));
            if (o.screen.clip_run < 2) tool_usage_error(tool, "--clip-run takes 2 or more samples");
            break;
        case opt_baseline:
            o.baseline = true;
            break;
        case opt_velocity_miss:
            o.screen.velocity_miss = number_option("--velocity-miss", optarg);
            break;
        case opt_limits:
            // An empty name is refused here, before any file is opened.
            if (optarg[0] == '\0') tool_usage_error(tool, "%s", "--limits needs the name of a requirement file");
            o.limits = optarg;
            break;
        case opt_tolerance:
            // The numbers go into low_db and high_db. The text is kept so that the --limits check
            // after the loop can tell --tolerance was given.
            if (!parse_tolerance(optarg, o.low_db, o.high_db))
                tool_usage_error(tool, "--tolerance '%s': give LOW,HIGH in dB with their signs, LOW below HIGH, such as -3,+6",
                                 optarg);
            o.tolerance = optarg;
            break;
        case opt_inside:
            if (!parse_inside(optarg, o.inside_percent))
                tool_usage_error(tool, "--inside '%s': give the share in percent, above 0 and at most 100, such as 90",
                                 optarg);
            o.inside = optarg;
            break;
        }
    }
    int nfiles = 0;
    // Operands after the options: INPUT, then an optional CORRECTED. A third one is refused and
    // names the extra file.
    for (int k = optind; k < argc; ++k) {
        if (nfiles == 2) tool_usage_error(tool, "more than two files given ('%s')", argv[k]);
        o.files[nfiles++] = argv[k];
    }
    if (nfiles < 1) tool_usage_error(tool, "an input file is needed: INPUT, or INPUT CORRECTED");
    o.nfiles = nfiles;
    // -s, -f and -a go together or not at all: "-s 6 -f 200" alone stops on the missing amplitude.
    const int targets = (o.slope ? 1 : 0) + (o.f_ramp ? 1 : 0) + (o.amp_ramp ? 1 : 0);
    if (targets > 0) {
        if (!o.slope) tool_usage_error(tool, "the slope goal is missing (-s DB_PER_OCTAVE)");
        if (!o.f_ramp) tool_usage_error(tool, "the ending frequency of the ramp is missing (-f HZ)");
        if (!o.amp_ramp) tool_usage_error(tool, "the amplitude at the ending frequency is missing (-a AMPLITUDE)");
    }
    // --answers writes a dunvale run for the record to correct, so it makes sense only with one
    // file.
    if (nfiles == 2 && o.answers) tool_usage_error(tool, "--answers goes with one file, the record to correct");
    // The self-comparison is false only for NaN, so a NaN or zero velocity change counts as not
    // given and does not clash with a reference.
    if ((o.reference || o.reference_channel) && o.velocity_change == o.velocity_change && o.velocity_change != 0)
        tool_usage_error(tool, "give --velocity-change or %s, not both",
                         o.reference ? "--reference" : "--reference-channel");
    // A channel of INPUT's own file needs INPUT to be a named file that can be opened again for
    // the channel; standard input cannot.
    if (o.reference_channel && !o.reference && std::strcmp(o.files[0], "-") == 0)
        tool_usage_error(tool, "--reference-channel needs INPUT to be a file (or --reference FILE)");
    if (o.answers && o.answers[0] == '\0') tool_usage_error(tool, "the answers file needs a name");
    int from_stdin = 0;
    // Standard input can be read only once, so at most one of INPUT, CORRECTED, the saturation
    // file and the reference may be "-".
    for (const char* name : {o.files[0], o.files[1], o.saturation, o.reference})
        if (name && std::strcmp(name, "-") == 0) ++from_stdin;
    if (from_stdin > 1) tool_usage_error(tool, "only one file can be read from standard input (-)");
    // The velocity file is written, not read, so "-" is refused as its name along with the empty
    // one.
    if (o.velocity && (o.velocity[0] == '\0' || std::strcmp(o.velocity, "-") == 0))
        tool_usage_error(tool, "the velocity file needs a name");
    if (o.plot_data && o.plot_data[0] == '\0') tool_usage_error(tool, "the plot data folder needs a name");
    // --tolerance and --inside only adjust a requirement, so they need --limits.
    if (!o.limits && (o.tolerance || o.inside))
        tool_usage_error(tool, "%s needs a requirement (--limits FILE)", o.tolerance ? "--tolerance" : "--inside");
    return o;
}

}  // namespace

// Says a note of the check on standard error, as "dunvale-check: line".
static void say(const std::string& line)
{
    // Passed as the NoteSink to the run functions, and used for load_input's notes.
    std::fprintf(stderr, "%s: %s\n", tool, line.c_str());
}

// The reference sensor (FILE, or a channel of INPUT's own file), read as INPUT's options
// say, its notes said as they come.
static RecordSource reference_source(const CheckOptions& o)
{
    // An empty source means no reference; the run functions receive it as such.
    if (!o.reference && !o.reference_channel) return nullptr;
    // Captures o by reference, so the source must not outlive o. In main, o lives until return.
    return [&o](RunState& ref, Refusal& why) {
        // With --reference-channel alone, the reference is read from INPUT's file; the last
        // argument tells reference_input_options so.
        const char* name = o.reference ? o.reference : o.files[0];
        std::vector<std::string> notes;
        const bool ok = load_input(name, reference_input_options(o.input, o.reference_channel, !o.reference),
                                   o.verbose, ref.rec, notes, why);
        // The "the reference:" prefix keeps these notes apart from the input's own.
        for (const std::string& note : notes) say("the reference: " + note);
        return ok;
    };
}

// CORRECTED (and with --saturation the run's saturation file), read with dunvale's
// reader and held against the input's times.
static bool read_corrected(const CheckOptions& o, RunState& s, Refusal& why)
{
    {
        // Scoped so that the corrected record's state is released once its amplitudes are copied.
        RunStatePtr corrected;
        if (!read_result_file(s, o.files[0], "CORRECTED", o.files[1], o.verbose, corrected, why)) return false;
        // Only amplitudes are copied; s keeps the input's times. This relies on read_result_file
        // refusing a file whose times or sample count differ.
        for (long i = 0; i < s.rec.n; ++i) s.rec.amp[i] = corrected->rec.amp[i];
    }
    if (o.saturation) {
        RunStatePtr sat;
        // With --baseline the removed curve bends at every sample, so it is held to the input's
        // times only and check_saturation is skipped.
        if (!read_result_file(s, o.files[0], "SATURATION", o.saturation, o.verbose, sat, why) ||
            (!o.baseline && !check_saturation(s, o, *sat, why)))
            return false;
    }
    return true;
}

static void flush_stdout()
{
    // Flushing and testing ferror catch a failed write, such as a full disk or a closed pipe.
    // Without this the tool could exit 0 after printing only part of the report.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) tool_fail(tool, "cannot write", "standard output");
}

int main(int argc, char** argv)
{
    const CheckOptions o = parse_options(argc, argv);
    // parse_options lets -s, -f and -a through only all together, so -s alone tells whether
    // targets were given.
    const bool has_targets = o.slope != nullptr;
    CheckTargets targets;
    const double slope_db = has_targets ? number_option("slope goal", o.slope) : 0;
    targets.f_ramp = has_targets ? number_option("ending frequency", o.f_ramp) : 0;
    targets.amp_ramp = has_targets ? number_option("amplitude", o.amp_ramp) : 0;
    // loglog_slope turns dB per octave into the slope used by the fit. An absurd goal such as
    // 1e308 dB gives a non-finite slope, which is refused.
    targets.slope = loglog_slope(slope_db);
    if (!std::isfinite(targets.slope)) tool_usage_error(tool, "the slope goal '%s' is too large to use", o.slope);

    // The input, read and checked as the program reads and checks it.
    RunStatePtr state = tool_state(tool);
    RunState& s = *state;
    Requirement req;
    LimitSettings limit_set;
    // The requirement file is read before the input, so a bad --limits file stops the run before
    // any record is loaded.
    if (o.limits && !read_check_requirement(o, req, limit_set, s.why)) tool_stop(tool, s, s.why);
    std::vector<std::string> notes;
    const bool read = load_input(o.files[0], o.input, o.verbose, s.rec, notes, s.why);
    // The reader's notes are said even when reading fails, so they come before the refusal.
    for (const std::string& note : notes) say(note);
    if (!read) tool_stop(tool, s, s.why);

    GridAgainstRate rate;
    // Both modes share this start: the record is checked against the targets, and the grid's
    // relation to the sample rate is filled in.
    if (!check_start(s, targets, rate, s.why)) tool_stop(tool, s, s.why);
    // With one file the record is screened and the program ends with status 0, whatever the
    // verdict.
    if (o.nfiles == 1) {
        CheckScreening one;
        if (!check_one_record(s, o, rate, reference_source(o), say, one, s.why)) tool_stop(tool, s, s.why);
        if (o.json)
            print_screening_json(stdout, s, o, one.sc, one.has_targets, one.err_in);
        else
            print_screening_text(stdout, s, o, one.sc, one.has_targets, one.err_in);
        flush_stdout();
        return 0;
    }
    // Reading CORRECTED is deferred to check_correction. The callback overwrites in.rec.amp with
    // the corrected amplitudes, so the input's own values must be used before it runs.
    const CorrectedSource corrected = [&o](RunState& in, Refusal& why) { return read_corrected(o, in, why); };
    std::unique_ptr<CheckComparison> two(new CheckComparison);
    if (!check_correction(s, o, rate, reference_source(o), corrected, req, limit_set, say, *two, s.why))
        tool_stop(tool, s, s.why);
    // --json-lines becomes print_json's one_line flag.
    if (o.json)
        print_json(stdout, s, o, two->r, o.json_lines);
    else
        print_text(stdout, s, o, two->r);
    flush_stdout();
    return 0;
}
