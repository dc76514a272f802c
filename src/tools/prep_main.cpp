// dunvale-prep: from the file a recorder wrote to a record that dunvale takes: one
// channel (or all), converted, with time zero at the shock, in two columns.

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/state.h"
#include "tools/options.h"
#include "tools/prep.h"
#include "tools/prep_input.h"
#include "tools/prep_run.h"
#include "tools/tool_main.h"

namespace {

// The prefix of every message on standard error and of every usage error.
const char* const tool = "dunvale-prep";

// Printed by -h to standard output. It describes the same input options as
// DUNVALE_INPUT_OPTIONS_USAGE in longer words, and the exit statuses it names are the ones main
// and stop produce.
const char* const usage_text =
    "Usage: dunvale-prep [options] INPUT\n"
    "\n"
    "Reads a file as an acquisition system wrote it, picks one channel (or all),\n"
    "converts it, places time zero at the shock and writes a record that dunvale\n"
    "reads: a title line, a column line, then time (s) and value, one sample a line.\n"
    "\n"
    "INPUT is delimited text (comma, semicolon, tab or blanks; names and units rows,\n"
    "# comments), a LabVIEW measurement file (.lvm), a MATLAB file (.mat) or a\n"
    "Universal File Format file of dataset 58 or 58b, told apart by their content.\n"
    "\n"
    "  -l, --list             list the channels (number, name, unit, samples,\n"
    "                         sample interval in s) and stop\n"
    "  -c, --channel CH       the channel: its name as the file gives it, or its\n"
    "                         number as --list shows it (in a text file the column,\n"
    "                         time included, from 1); .mat: VAR or VAR:COLUMN;\n"
    "                         UFF: the dataset's number or its first ID line\n"
    "  -t, --time CH          the channel that holds the times (default: the file's\n"
    "                         own time base, else a first column that rises)\n"
    "      --time-unit s|ms|us\n"
    "                         the unit of the times (default: what the file says,\n"
    "                         else s)\n"
    "  -r, --rate HZ          the sample rate, for a file without times (times then\n"
    "                         start at 0)\n"
    "      --scale FACTOR     multiply every value: 1000 for a record in kilo-g, -1\n"
    "                         for a sensor mounted upside down\n"
    "      --zero auto|none|T time zero at the shock's onset (auto, the default), the\n"
    "                         file's times (none), or at time T s on the file's time\n"
    "                         axis\n"
    "      --zero-from CH     the channel whose onset sets time zero (default: the\n"
    "                         chosen one; with --all the one with the largest peak)\n"
    "      --pre SECONDS      keep at most this much before time zero\n"
    "      --post SECONDS     keep at most this much after time zero\n"
    "      --decimal-comma    read decimal commas (semicolon-separated files and LVM\n"
    "                         files that say so are read with them anyway)\n"
    "  -o, --output FILE      write to FILE (default: standard output)\n"
    "      --all              write every channel, one file each, into the folder\n"
    "                         given by -o\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Where zero was placed, and every warning, goes to standard error.\n"
    "Exit status: 0 on success, 1 when the input cannot be read or used (nothing is\n"
    "written then), 2 on bad usage.\n";


// Every refusal from prep_run or prep_write ends here with status 1, the status the help gives for
// input that cannot be read or used.
[[noreturn]] void stop(const Refusal& why)
{
    std::fprintf(stderr, "%s: %s\n", tool, why.line);
    std::exit(1);
}


// opt_version is 256 and opt_all is 257. Both lie above the short letters and below the input
// options' 512.
enum { opt_version = 256, opt_all };

}  // namespace

int main(int argc, char** argv)
{
    // Only the tool's own options are listed here; with_input_options appends the shared ones and
    // the final null entry.
    static const struct option own[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, opt_version},
        {"list", no_argument, nullptr, 'l'},
        {"output", required_argument, nullptr, 'o'},
        {"all", no_argument, nullptr, opt_all},
        {nullptr, 0, nullptr, 0},
    };
    const std::vector<struct option> longs = with_input_options(own);
    // The result is "hlo:c:t:r:"; a colon marks a letter that takes a value.
    const std::string shorts = std::string("hlo:") + input_short_options;
    PrepOptions o;
    o.all_possible = true;
    reset_options();
    const char* arg = nullptr;
    // arg holds the option as typed on the command line; the messages for an unknown option and a
    // missing value quote it.
    for (int c; (c = next_option(argc, argv, shorts.c_str(), longs.data(), arg)) != option_end;) {
        std::string bad;
        // Every option goes to the shared parser first. A result of -1 is a usage error, 1 means
        // the option was taken, and only 0 reaches the switch below.
        const int taken = take_input_option(c, optarg, o, bad);
        if (taken < 0) tool_usage_error(tool, "%s", bad.c_str());
        if (taken > 0) continue;
        switch (c) {
        case option_unknown: tool_usage_error(tool, "unknown option '%s'", arg);
        case option_no_value: tool_usage_error(tool, "option '%s' needs a value", arg);
        // -h and --version print and return 0 at once, so options after them are neither read nor
        // checked.
        case 'h': std::fputs(usage_text, stdout); return 0;
        case opt_version: std::printf("dunvale-prep (dunvale 1.3)\n"); return 0;
        case 'l': o.list = true; break;
        case 'o': o.output = optarg; break;
        case opt_all: o.all = true; break;
        }
    }
    // Exactly one INPUT operand is taken: none, or a second one, is a usage error.
    if (optind >= argc) tool_usage_error(tool, "no INPUT file given");
    if (optind + 1 < argc) tool_usage_error(tool, "one INPUT file at a time ('%s' is one too many)", argv[optind + 1]);
    o.input = argv[optind];
    // These checks run after every option has been read, so the order of options on the command
    // line does not matter. --all needs a folder and excludes -c, and --zero-from is allowed only
    // with zero placed automatically.
    if (o.all && !o.output) tool_usage_error(tool, "--all needs -o FOLDER, the folder for the files of the channels");
    if (o.all && o.channel) tool_usage_error(tool, "give either --all or -c CH");
    if (o.zero_from && o.zero != zero_auto) tool_usage_error(tool, "--zero-from goes with --zero auto only");

    PrepResult r;
    Refusal why{};
    // prep_run reads the file and builds the result for every mode: the list, one channel, or all
    // of them.
    if (!prep_run(o, r, why)) stop(why);
    // --list prints the channel table alone, without the notes, and gives status 1 if standard
    // output cannot be flushed.
    if (o.list) {
        std::fputs(r.list.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Notes go to standard error before any record is written, so they are seen even when the
    // record is piped on.
    for (const std::string& note : r.notes) std::fprintf(stderr, "%s: %s\n", tool, note.c_str());
    // With -o, prep_write writes the file, or with --all one file per channel into that folder.
    if (o.output) {
        if (!prep_write(o, r, why)) stop(why);
        return 0;
    }
    // Otherwise only the first record is written to standard output. A short write or a failed
    // flush gives status 1 with the system's reason.
    const std::string text = prep_record_text(r.rec[0]);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write the record to standard output: %s\n", tool, std::strerror(errno));
        return 1;
    }
    return 0;
}
