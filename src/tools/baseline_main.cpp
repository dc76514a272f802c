// dunvale-baseline: the correction that keeps a known velocity change, for records the
// search cannot mend. Writes the program's three result files.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "input/reader.h"
#include "results/results.h"
#include "run/state.h"
#include "tools/baseline.h"
#include "tools/baseline_run.h"
#include "tools/options.h"
#include "tools/prep_input.h"
#include "tools/record_file.h"
#include "tools/tool_main.h"
#include "tools/units.h"

namespace {

// The prefix of every message on standard error, and the name passed to each tool_* call.
const char* const tool = "dunvale-baseline";

const char* const usage_text =
    "Usage: dunvale-baseline [options] INPUT (--velocity-change V | --reference FILE |\n"
    "                        --reference-channel CH)\n"
    "\n"
    "Corrects a zero-shifted shock record so that it keeps the shock's velocity change,\n"
    "and writes the program's three result files (saturation.txt corrected.txt srs.txt\n"
    "by default, in the current folder). The rule:\n"
    "  1. the mean of the samples before time 0 is subtracted;\n"
    "  2. v = the running sum of a dt (times g for g units); t_c = the time of the\n"
    "     largest |a|; d(t) = v(t) - V for t >= t_c, v(t) before;\n"
    "  3. d is low-passed by a 4th-order Butterworth filter at the crossover f_c, forward\n"
    "     then backward, each end padded with its end value for 5/f_c;\n"
    "  4. the result starts at 0 and gets a straight line so that it ends at d's end;\n"
    "  5. its sample-to-sample difference over dt is the removed curve: the corrected\n"
    "     record's velocity then ends at exactly V.\n"
    "f_c = the smaller of 250 Hz and 1/(8 x the main lobe's duration), the main lobe\n"
    "being the stretch around the largest |a| (the record low-passed at 5 kHz) that keeps\n"
    "its sign above a tenth of the peak without rising again; 250 Hz when V is 0.\n"
    "The low end of the corrected spectrum scales with V: 20 % off moves it 1.6 dB.\n"
    "\n"
    "Options:\n"
    "      --velocity-change V  the shock's velocity change, signed, on the record's own\n"
    "                         axis (a sensor mounted upside down sees it negative): m/s\n"
    "                         with --units, else input units x s; 0 for a shock that\n"
    "                         ends at rest\n"
    "      --reference FILE   a second sensor on the same shock: V is its velocity at the\n"
    "                         end, with the sign of the correlation of the two records\n"
    "                         (low-passed at 2 kHz, 0 to 2 ms after time 0), which must be\n"
    "                         at least 0.2 in size\n"
    "      --reference-channel CH  the reference as a channel of INPUT's own file (or of\n"
    "                         FILE with --reference), read with INPUT's input options\n"
    "                         but this channel and no --scale\n"
    "      --reference-sign +|-  the sign, instead of the correlation's\n"
    "      --reference-premean   subtract the mean of the reference before time 0 first\n"
    "      --units g|m/s2     the records' units\n"
    "      --crossover HZ     the crossover instead of the main lobe's\n"
    "      --results SAT,COR,SRS  the names of the three result files\n"
    "      --json             the report as one JSON object\n"
    "  -v, --verbose          echo the reader's report to standard error\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    DUNVALE_INPUT_OPTIONS_USAGE
    "(--zero none is the default here: the result files keep INPUT's samples and times.)\n"
    "A reference on another time base gives its velocity at INPUT's last time, read\n"
    "between its own samples.\n"
    "\n"
    "Exit status: 0 when the files were written, 1 when a record cannot be used or a file\n"
    "written (nothing is written then), 2 on bad usage.\n";

// The parsed command line; its string pointers point into argv or at literals, so they stay valid
// for the whole run.
struct BaselineOptions {
    const char* input = nullptr;
    // Kept apart from the value, because 0 is a valid velocity change (a shock that ends at rest).
    bool has_velocity_change = false;
    double velocity_change = 0;
    const char* reference = nullptr;
    const char* reference_channel = nullptr;
    InputOptions in;  // how INPUT is read when it is not a plain record
    // +1 or -1 from --reference-sign.
    int reference_sign = 0;  // 0: from the correlation
    bool reference_premean = false;
    Units units = units_input;
    // 0 leaves the crossover to be chosen from the main lobe.
    double crossover = 0;
    const char* results = "saturation.txt,corrected.txt,srs.txt";
    bool json = false;
    bool verbose = false;
};

// The long-only options get codes from 256 up, beyond any single character, so they cannot clash
// with the short option letters.
enum { opt_velocity_change = 256, opt_reference, opt_reference_channel, opt_reference_sign, opt_reference_premean, opt_units, opt_crossover,
       opt_results, opt_json };

// Reads a whole option value as a double, or stops with a usage error. strtod must consume every
// character: "1.5x" leaves end at 'x' and is refused. An empty text is refused, and so are "inf"
// and "nan", which parse but are not finite.
double number(const char* what, const char* text)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (text[0] == '\0' || *end != '\0' || !std::isfinite(v))
        tool_usage_error(tool, "the %s '%s' is not a finite number", what, text);
    return v;
}

BaselineOptions parse_options(int argc, char** argv)
{
    static const struct option longs[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, option_version},
        {"verbose", no_argument, nullptr, 'v'},
        {"velocity-change", required_argument, nullptr, opt_velocity_change},
        {"reference", required_argument, nullptr, opt_reference},
        {"reference-channel", required_argument, nullptr, opt_reference_channel},
        {"reference-sign", required_argument, nullptr, opt_reference_sign},
        {"reference-premean", no_argument, nullptr, opt_reference_premean},
        {"units", required_argument, nullptr, opt_units},
        {"crossover", required_argument, nullptr, opt_crossover},
        {"results", required_argument, nullptr, opt_results},
        {"json", no_argument, nullptr, opt_json},
        {nullptr, 0, nullptr, 0},
    };
    BaselineOptions o;
    // Set before parsing so that a given --zero can still override it; with zero_none the result
    // files keep INPUT's own times.
    o.in.prep.zero = zero_none;
    const std::vector<struct option> all_longs = with_input_options(longs);
    const std::string shorts = std::string("hv") + input_short_options;
    reset_options();
    const char* arg = nullptr;
    for (int c; (c = next_option(argc, argv, shorts.c_str(), all_longs.data(), arg)) != option_end;) {
        std::string bad;
        // The shared input options are tried first: a negative result is a bad value, a positive
        // one means the option was taken (counted in o.in.given), and 0 passes it on to the tool's
        // own options.
        const int taken = take_input_option(c, optarg, o.in.prep, bad);
        if (taken < 0) tool_usage_error(tool, "%s", bad.c_str());
        if (taken > 0) {
            ++o.in.given;
            continue;
        }
        // Help and version, per the option table, go to tool_common_option before this tool's own
        // switch.
        tool_common_option(tool, c, arg, usage_text);
        switch (c) {
        case 'v': o.verbose = true; break;
        case opt_velocity_change:
            o.velocity_change = number("velocity change", optarg);
            o.has_velocity_change = true;
            break;
        case opt_reference: o.reference = optarg; break;
        case opt_reference_channel: o.reference_channel = optarg; break;
        case opt_reference_sign:
            if (std::strcmp(optarg, "+") != 0 && std::strcmp(optarg, "-") != 0)
                tool_usage_error(tool, "--reference-sign '%s': give + or -", optarg);
            // The check above leaves only "+" or "-", so the first character decides.
            o.reference_sign = optarg[0] == '+' ? 1 : -1;
            break;
        case opt_reference_premean: o.reference_premean = true; break;
        case opt_units:
            if (!parse_units(optarg, o.units)) tool_usage_error(tool, "--units '%s': give g or m/s2", optarg);
            break;
        case opt_crossover:
            o.crossover = number("crossover", optarg);
            // The negated test refuses 0, negative values and NaN alike.
            if (!(o.crossover > 0)) tool_usage_error(tool, "--crossover '%s': give a frequency above 0 Hz", optarg);
            break;
        case opt_results: o.results = optarg; break;
        case opt_json: o.json = true; break;
        }
    }
    // Every operand left after the options is taken as INPUT; a second one is a usage error, so
    // exactly one remains.
    for (int k = optind; k < argc; ++k) {
        if (o.input) tool_usage_error(tool, "more than one input file given ('%s')", argv[k]);
        o.input = argv[k];
    }
    if (!o.input) tool_usage_error(tool, "no input file given");
    const bool has_reference = o.reference || o.reference_channel;
    // Exactly one source of the velocity change: equal flags mean neither or both. With
    // --velocity-change 2 and --reference r.txt both are true, so the run is refused.
    if (o.has_velocity_change == has_reference)
        tool_usage_error(tool, "give the velocity change: --velocity-change V, or --reference FILE and/or "
                               "--reference-channel CH (one of them)");
    if (!has_reference && (o.reference_sign != 0 || o.reference_premean))
        tool_usage_error(tool, "--reference-sign and --reference-premean go with a reference");
    // With a channel but no --reference FILE, main reads the reference from INPUT's own file,
    // which needs a named file rather than standard input.
    if (std::strcmp(o.input, "-") == 0 && o.reference_channel && !o.reference)
        tool_usage_error(tool, "--reference-channel needs INPUT to be a file (or --reference FILE)");
    return o;
}

// Reads INPUT or the reference (`whose` put before the reader's notes: "" or "the
// reference: ").
void read_record(const char* name, const InputOptions& in, bool verbose, const char* whose, RunState& s)
{
    // The reader's notes are printed even when loading fails, so its explanations come before the
    // stop.
    std::vector<std::string> notes;
    const bool ok = load_input(name, in, verbose, s.rec, notes, s.why);
    for (const std::string& note : notes) std::fprintf(stderr, "%s: %s%s\n", tool, whose, note.c_str());
    if (!ok) tool_stop(tool, s, s.why);
}

// Writes `text` to `name` through a temporary file beside it, never over `input`.
struct Staged {
    // name is the final path; temp is the temporary file beside it, which main renames onto name
    // or removes.
    std::string name, temp;
};

bool stage(const std::string& name, const std::string& input, const std::function<void(FILE*)>& write, Staged& st,
           Refusal& why)
{
    struct stat a, b;
    // Same device and inode means the same file, even under another path or through a link. When
    // name does not exist yet, stat fails and the check is skipped.
    if (stat(name.c_str(), &a) == 0 && stat(input.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return refuse(why, "the result file %s is the input file; nothing was written", name.c_str());
    const std::size_t slash = name.rfind('/');
    st.name = name;
    // The temporary file goes in name's own folder, so the later rename stays inside one file
    // system: "out/cor.txt" gives "out/dunvale-writing-XXXXXX", and "cor.txt" gives a file in the
    // current folder.
    st.temp = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + "dunvale-writing-XXXXXX";
    const int fd = mkstemp(&st.temp[0]);
    if (fd < 0) return refuse(why, "cannot create a file beside %s: %s; nothing was written", name.c_str(), std::strerror(errno));
    // mkstemp creates the file readable by its owner only; 0644 gives the result the permissions
    // of an ordinary written file.
    fchmod(fd, 0644);
    FILE* out = fdopen(fd, "w");
    if (!out) {
        close(fd);
        return refuse(why, "cannot write %s: %s; nothing was written", name.c_str(), std::strerror(errno));
    }
    write(out);
    // The error flag is read before fclose, which frees the stream. fclose also flushes the
    // buffer, so a failure in the last buffered bytes shows up through its result.
    const bool written = !std::ferror(out);
    if (std::fclose(out) != 0 || !written)
        return refuse(why, "cannot write %s: %s; nothing was written", name.c_str(), std::strerror(errno));
    return true;
}

}  // namespace

// Parses the options, reads INPUT and then any reference, runs the correction, writes the three
// files in two phases and prints the report. A refusal before the renames stops the run with no
// result file written.
int main(int argc, char** argv)
{
    const BaselineOptions o = parse_options(argc, argv);
    RunStatePtr state = tool_state(tool);
    RunState& s = *state;
    read_record(o.input, o.in, o.verbose, "", s);

    // The velocity change: given, or from the reference with its sign.
    BaselineRequest q;
    q.units = o.units;
    q.velocity_change = o.velocity_change;
    q.crossover = o.crossover;
    q.reference_sign = o.reference_sign;
    q.reference_premean = o.reference_premean;
    // --reference FILE wins; a channel alone is read from INPUT's own file; otherwise there is no
    // reference and the velocity change is the given one.
    const char* reference = o.reference ? o.reference : o.reference_channel ? o.input : nullptr;
    if (reference)
        q.reference_name = o.reference_channel ? std::string("channel ") + o.reference_channel + " of " + reference
                                               : std::string(reference);
    RunStatePtr ref_state;
    if (reference) {
        // A separate state, so the reference's record and spectrum never overwrite INPUT's.
        ref_state = tool_state(tool);
        // The last argument is true only when the channel comes from INPUT's own file.
        read_record(reference, reference_input_options(o.in, o.reference_channel, !o.reference), o.verbose,
                    "the reference: ", *ref_state);
    }
    BaselineOutcome b;
    const NoteSink say = [](const std::string& line) { std::fprintf(stderr, "%s: %s\n", tool, line.c_str()); };
    // ref_state.get() is null without a reference, and baseline_run then uses the given velocity
    // change.
    if (!baseline_run(s, ref_state.get(), q, say, b, s.why)) tool_stop(tool, s, s.why);

    // The three files, each put in place only when all three are written.
    std::string names = o.results;
    std::vector<std::string> files;
    // Splits on each comma: "a,b,c" gives three names, "a,b" gives two and "a,,c" gives an empty
    // middle name, and the check below refuses both of those.
    for (std::size_t start = 0;;) {
        const std::size_t comma = names.find(',', start);
        files.push_back(names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (files.size() != 3 || files[0].empty() || files[1].empty() || files[2].empty())
        tool_usage_error(tool, "--results '%s': give three names, SAT,COR,SRS", o.results);
    // First all three files are written to temporary files; only when all three have succeeded are
    // they renamed into place, so a failed write changes no result file.
    Staged staged[3];
    const std::function<void(FILE*)> writers[3] = {
        [&](FILE* f) { write_time_values(f, s.rec, b.removed.data()); },
        [&](FILE* f) { write_time_values(f, s.rec, b.corrected.data()); },
        [&](FILE* f) { write_spectrum_lines(f, s.bank, s.spectrum); },
    };
    for (int k = 0; k < 3; ++k) {
        if (!stage(files[k], o.input, writers[k], staged[k], s.why)) {
            // The temporary files of this file and of every earlier one are removed before
            // stopping.
            for (int m = 0; m <= k; ++m)
                if (!staged[m].temp.empty()) unlink(staged[m].temp.c_str());
            tool_stop(tool, s, s.why);
        }
    }
    for (int k = 0; k < 3; ++k) {
        // Each rename replaces an existing result file in one step. If one fails, the files
        // already renamed stay in place and the temporaries of this file and the later ones are
        // removed.
        if (std::rename(staged[k].temp.c_str(), staged[k].name.c_str()) != 0) {
            // errno is saved first, because unlink can change it.
            const int e = errno;
            for (int m = k; m < 3; ++m) unlink(staged[m].temp.c_str());
            std::fprintf(stderr, "%s: cannot put %s in place: %s\n", tool, staged[k].name.c_str(), std::strerror(e));
            return 1;
        }
    }

    if (o.json)
        std::fputs(baseline_json_text(b, o.input, files).c_str(), stdout);
    else
        print_baseline_text(stdout, b, q, o.input, files);
    // A write to standard output that failed (a full disk or closed pipe) is caught here, so it
    // does not end with status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) tool_fail(tool, "cannot write", "standard output");
    return 0;
}
