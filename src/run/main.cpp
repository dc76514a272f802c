/*
 * Starts the program. "--help" and "--version" are answered from the first argument alone.
 * Otherwise it prepares the process, builds the run state and returns run_program's result as the
 * exit status. The help text lists the eleven answers in the order the dialogue asks for them.
 * print_readme_place looks for the README two folders above the running executable, and otherwise
 * names the documentation folder the build installs to.
 */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "run/process.h"
#include "run/run.h"
#include "run/state.h"

#ifndef DUNVALE_DOC_DIR
// This default is used only when the build defines no documentation folder. It appears only in the
// fallback line.
#define DUNVALE_DOC_DIR "share/doc/dunvale"
#endif

static const char usage[] =
    "Usage: dunvale < ANSWERS\n"
    "       dunvale            (and type the answers at the prompts)\n"
    "\n"
    "Removes a slowly varying error (a zero shift) from a shock record by a reproducible\n"
    "random search, so that its shock response spectrum rises along a ramp of a chosen\n"
    "slope up to a chosen frequency and keeps the input's spectrum above it.\n"
    "\n"
    "It takes no options: it asks, in this order, for\n"
    "  1. the input file: two columns, time in seconds (the shock at time 0) and amplitude;\n"
    "  2. the file for the saturation curve that is removed;\n"
    "  3. the file for the signal with the saturation removed;\n"
    "  4. the file for its shock response spectrum;\n"
    "  5. the number of trials (suggested: more than 1000);\n"
    "  6. the number of passes;\n"
    "  7. an arbitrary integer (it shifts the random stream);\n"
    "  8. the maximum number of points of the curve (22 to 1000);\n"
    "  9. the slope goal in dB per octave (typically 6);\n"
    " 10. the ending frequency of the ramp in Hz;\n"
    " 11. the amplitude of the ramp at that frequency, in the input's units.\n"
    "The answers are read from standard input, typed at a terminal or from a file or a\n"
    "pipe (one answer after another, separated by blanks or line ends). The result files\n"
    "are put in place only when the run has finished. At the end the program waits for a\n"
    "key when a terminal is there.\n"
    "\n"
    "Companions: dunvale-srs (the spectrum of any record), dunvale-check (does a record\n"
    "need correcting, with what target; did a correction help?), dunvale-baseline (a\n"
    "correction that keeps a known velocity change), dunvale-plot (pictures of a run);\n"
    "each takes --help.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

// Where the README is: beside the installed program (PREFIX/bin/dunvale and
// PREFIX/share/doc/dunvale/README.md, whatever prefix it was installed with), else
// where the build would install it.
static void print_readme_place()
{
    char exe[4096];
    // readlink does not terminate its result, hence the size - 1 and the terminator written after
    // it. Where /proc/self/exe cannot be read, the fallback line is printed.
    const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len > 0) {
        exe[len] = '\0';
        std::string path = exe;
        // Example: "/usr/local/bin/dunvale" loses two last components and becomes "/usr/local",
        // then "/usr/local/share/doc/dunvale/README.md". It stops early when no slash is left.
        for (int up = 0; up < 2 && path.rfind('/') != std::string::npos; ++up) path.erase(path.rfind('/'));
        path += "/share/doc/dunvale/README.md";
        // The installed place is named only if that file can be read.
        if (access(path.c_str(), R_OK) == 0) {
            std::printf("\nThe README: %s\n", path.c_str());
            return;
        }
    }
    std::printf("\nThe README: %s/README.md (once installed with cmake --install; README.md in the sources)\n",
                DUNVALE_DOC_DIR);
}

int main(int argc, char** argv)
{
    // The program takes its answers from the dialogue only; these three words are the
    // only arguments it looks at, every other one is ignored.
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(usage, stdout);
        print_readme_place();
        // The status is 1 when the help could not be written in full, for example to a closed or
        // full output.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("dunvale 1.3");
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    // This comes before anything is opened, so that closed standard streams are taken by /dev/null
    // and not by a file of the run.
    prepare_process();
    auto state = make_run_state();
    // A null state ends the program with status 1 before any prompt is shown.
    if (!state) {
        std::fputs("dunvale: not enough memory for a run\n", stderr);
        return 1;
    }
    return run_program(*state);
}
