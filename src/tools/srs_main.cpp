// dunvale-srs: the shock response spectrum of any two-column time-history file,
// computed with the program's own reader and filter bank, written in the format of
// the program's spectrum file.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/reader.h"
#include "input/record_file.h"
#include "results/results.h"
#include "run/state.h"
#include "spectrum/filter_bank.h"
#include "spectrum/spectrum.h"

namespace {

const char* const tool = "dunvale-srs";

const char* const usage_text =
    "Usage: dunvale-srs [-v] [--samples] [-o OUTPUT] INPUT\n"
    "\n"
    "Computes the shock response spectrum (damping 0.05, Q = 10) of the time history\n"
    "in INPUT and writes it in the format of dunvale's SRS file: one line per\n"
    "natural frequency from 10 Hz to 17889 Hz (66 lines), with the frequency, the\n"
    "positive peak and the absolute value of the negative peak.\n"
    "\n"
    "INPUT is a text file of two columns, time (s) and amplitude, read with the same\n"
    "rules as dunvale reads its input (header lines, comma or blank separators).\n"
    "Give - to read standard input.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  write the spectrum to FILE instead of standard output\n"
    "  -v, --verbose      echo the header lines and the reader's report to standard error\n"
    "      --samples      write the samples as read (time and amplitude, in the format\n"
    "                     of dunvale's corrected-signal file) instead of the spectrum\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the input cannot be read or used, 2 on bad usage.\n";

[[noreturn]] void usage_error(const char* fmt, const char* arg)
{
    std::fprintf(stderr, "%s: ", tool);
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", tool);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* in_name = nullptr;
    const char* out_name = nullptr;
    bool verbose = false;
    bool samples = false;
    bool options_done = false;

    for (int k = 1; k < argc; ++k) {
        const char* a = argv[k];
        if (!options_done && a[0] == '-' && a[1] != '\0') {
            if (std::strcmp(a, "--") == 0) {
                options_done = true;
            } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
                std::fputs(usage_text, stdout);
                return 0;
            } else if (std::strcmp(a, "--version") == 0) {
                std::printf("dunvale-srs (dunvale 1.3)\n");
                return 0;
            } else if (std::strcmp(a, "-v") == 0 || std::strcmp(a, "--verbose") == 0) {
                verbose = true;
            } else if (std::strcmp(a, "--samples") == 0) {
                samples = true;
            } else if (std::strcmp(a, "-o") == 0 || std::strcmp(a, "--output") == 0) {
                if (k + 1 >= argc) usage_error("option '%s' needs a file name", a);
                out_name = argv[++k];
            } else if (std::strncmp(a, "--output=", 9) == 0) {
                out_name = a + 9;
            } else if (std::strncmp(a, "-o", 2) == 0) {
                out_name = a + 2;
            } else {
                usage_error("unknown option '%s'", a);
            }
            continue;
        }
        if (in_name) usage_error("more than one input file given ('%s')", a);
        in_name = a;
    }
    if (!in_name) usage_error("%s", "no input file given (use - for standard input)");
    if (out_name && out_name[0] == '\0') usage_error("%s", "the output file name is empty");
    const bool to_stdout = !out_name || std::strcmp(out_name, "-") == 0;

    auto state = make_run_state();
    RunState& s = *state;
    struct stat in_st;
    s.in = open_record(tool, in_name, in_st);

    // The header echo and the reader's report are not wanted on standard output;
    // errors from the record check and the spectrum run go to standard error.
    read_record_file(s, tool, in_name, verbose);
    s.con = stderr;
    check_record(s);
    std::fclose(s.in);
    s.in = nullptr;

    if (!samples) {
        fill_filter_bank(s);
        run_spectrum(s, s.srs_pos, s.srs_neg);
    }

    FILE* out = stdout;
    if (!to_stdout) {
        struct stat out_st;
        if (std::strcmp(in_name, "-") != 0 && stat(out_name, &out_st) == 0 && out_st.st_dev == in_st.st_dev &&
            out_st.st_ino == in_st.st_ino) {
            std::fprintf(stderr, "%s: the output file %s is the input file; nothing was written\n", tool, out_name);
            return 1;
        }
        out = std::fopen(out_name, "w");
        if (!out) tool_fail(tool, "cannot create", out_name);
    }
    if (samples) {
        write_time_values(out, s, s.amp);
    } else {
        write_spectrum_lines(out, s);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) tool_fail(tool, "cannot write", to_stdout ? "standard output" : out_name);
    if (!to_stdout && std::fclose(out) != 0) tool_fail(tool, "cannot write", out_name);
    return 0;
}
