#include "run/dialogue.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "run/file_names.h"
#include "run/random.h"
#include "run/state.h"
#include "spectrum/ramp.h"

void print_banner(RunState& s)
{
    std::fprintf(s.con, "\n dunvale, ver 1.3, September 30, 2008");
    std::fprintf(s.con, "\n by the dunvale developers");
    std::fprintf(s.con, "\n help and contact: README.md");
    std::fprintf(s.con, "\n This program uses piecewise linear curve-fitting to ");
    std::fprintf(s.con, "\n remove saturation effects from shock data.  The goal ");
    std::fprintf(s.con, "\n is to obtain a desired initial slope. \n");
    std::fprintf(s.con, "\n The signal should be adjusted so that the initial shock occurs ");
    std::fprintf(s.con, "\n at time zero. \n\n");
}

// Reads one whitespace-delimited name into a 260-byte field. A longer name is
// refused, never cut: a cut name could be the name of another file. So is a name that
// holds a zero byte, which would cut it too. At the end of the answers the name stays
// empty.
static void read_name(RunState& s, char* name)
{
    int start = 0, end = 0;
    name[0] = '\0';
    if (std::fscanf(s.ask, " %n%259s%n", &start, name, &end) != 1) return;
    const int next = std::fgetc(s.ask);
    if (next != EOF && !std::isspace(next))
        stop_run(s, "a file name is longer than %d characters; nothing was written. Use a shorter name.",
                 name_size - 1);
    if (next != EOF) std::ungetc(next, s.ask);
    if (std::strlen(name) != static_cast<std::size_t>(end - start))
        stop_run(s, "a file name holds a zero byte; nothing was written. Type the name again.");
}

void open_files(RunState& s)
{
    std::fprintf(s.con, "\n\n The input file must have two columns:  time(sec) & amplitude(units) ");
    std::fprintf(s.con, "\n\n Enter input filename\n");
    read_name(s, s.in_name);
    open_input(s);

    // Every name is checked here, and none may lead to a file that the run reads or has
    // been given to write; the files are made only by create_scratch_file and
    // write_results, once the record and the answers have been accepted, so a run that
    // is refused leaves every file as it was.
    const char* const what[3] = {"saturation", "corrected-signal", "SRS"};
    const char* const prompts[3] = {
        "\n Enter output filename for the saturation.\n",
        "\n Enter output filename for the signal with the saturation removed.\n",
        "\n Enter SRS output filename\n",
    };
    char* const names[3] = {s.sat_name, s.sig_name, s.srs_name};
    char* const paths[3] = {s.sat_path, s.sig_path, s.srs_path};
    file_id taken[7];
    int ntaken = 0;
    taken[ntaken++] = id_of_stream(s.in, nullptr);
    taken[ntaken++] = id_of_stream(s.ask, "the file the answers are read from");
    taken[ntaken++] = id_of_stream(s.con, "the file the console output goes to");
    for (int k = 0; k < 3; ++k) {
        std::fprintf(s.con, "%s", prompts[k]);
        read_name(s, names[k]);
        taken[ntaken] = check_result_name(s, names[k], what[k], paths[k]);
        check_not_taken(s, names[k], taken[ntaken], taken, ntaken, what[k]);
        ++ntaken;
    }

    std::strcpy(s.scratch_name, "temp_file.out");
    taken[ntaken] = check_scratch_name(s, s.scratch_name);
    check_not_taken(s, s.scratch_name, taken[ntaken], taken, ntaken, "scratch");
}

static int32_t clamp_to_int32(long v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Stops the run at a numeric prompt whose answer is not a number: the line names the
// prompt and shows the text that the answers go on with (what the conversion left of
// it: "%lf" may have taken a sign or an exponent letter first), cut to 40 bytes, or
// says that they ended.
[[noreturn]] static void refuse_answer(const RunState& s, const char* what)
{
    int c = std::fgetc(s.ask);
    while (c != EOF && std::isspace(c)) c = std::fgetc(s.ask);
    if (c == EOF) stop_run(s, "no number for the %s: end of the answers; nothing was written. Give the four file names, then seven numbers.", what);
    constexpr int shown = 40;
    char found[shown + 4];
    int len = 0;
    while (c != EOF && !std::isspace(c) && len <= shown) {
        found[len++] = std::isprint(c) || c >= 0x80 ? static_cast<char>(c) : '?';
        c = std::fgetc(s.ask);
    }
    if (len > shown) {
        len = shown;
        while (len > 0 && (static_cast<unsigned char>(found[len]) & 0xC0) == 0x80) --len;  // not inside a UTF-8 character
        std::memcpy(found + len, "...", 3);
        len += 3;
    }
    found[len] = '\0';
    stop_run(s, "no number for the %s: the answers go on with \"%s\"; nothing was written. Type each number alone, without a unit or a comma.",
             what, found);
}

// Reads one integer answer as a long and clamps it into 32 bits.
static void read_int_answer(RunState& s, int32_t& field, const char* what)
{
    long v = 0;
    if (std::fscanf(s.ask, "%ld", &v) != 1) refuse_answer(s, what);
    field = clamp_to_int32(v);
}

static void read_real_answer(RunState& s, double& field, const char* what)
{
    if (std::fscanf(s.ask, "%lf", &field) != 1) refuse_answer(s, what);
}

// A real answer that is infinite or not a number ("nan", "inf", 1e999) would score every
// trial the same and the search would silently keep nothing: refuse it.
static void check_finite_answer(const RunState& s, double value, const char* what)
{
    if (!std::isfinite(value))
        stop_run(s, "the %s is not a usable number (%g); nothing was computed. Run again with a finite value.", what,
                 value);
}

void ask_parameters(RunState& s)
{
    std::fprintf(s.con, "\n\n Enter the number of trials.  Suggest > 1000 \n");
    read_int_answer(s, s.ntrials, "number of trials");

    std::fprintf(s.con, "\n Enter the number of passes \n");
    read_int_answer(s, s.npasses, "number of passes");

    std::fprintf(s.con, "\n\n Enter arbitrary integer. \n");
    int32_t seed_skip = 0;
    read_int_answer(s, seed_skip, "arbitrary integer");
    if (seed_skip >= 0) skip_random(s, static_cast<uint64_t>(seed_skip) + 1u);  // k discards k + 1 values

    std::fprintf(s.con, "\n");

    std::fprintf(s.con, "\n Enter the maximum number of points for curve-fit\n");
    read_int_answer(s, s.max_pts, "maximum number of points");
    if (s.max_pts < 22) s.max_pts = 22;
    if (s.max_pts > max_bps) {
        s.max_pts = max_bps;
        std::fprintf(s.con, "\n max_pts above 1000 lowered to 1000 \n");
    }

    std::fprintf(s.con, "\n Enter the slope goal (db/octave).  Typically = 6 \n");
    read_real_answer(s, s.slope, "slope goal");
    s.slope = loglog_slope(s.slope);
    check_finite_answer(s, s.slope, "slope goal");
    std::fprintf(s.con, "\n log-log slope = %8.4g \n", s.slope);

    std::fprintf(s.con, "\n Enter the ending frequency for the ramp (Hz) \n");
    read_real_answer(s, s.f_ramp, "ending frequency");
    check_finite_answer(s, s.f_ramp, "ending frequency");

    std::fprintf(s.con, "\n Enter the estimated amplitude (G) at the ending frequency. \n");
    read_real_answer(s, s.amp_ramp, "amplitude");
    check_finite_answer(s, s.amp_ramp, "amplitude");
}

void wait_for_key(RunState& s)
{
    std::fprintf(s.con, "\n\n Press any key to exit.\n");
    std::fflush(s.con);
    const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY);
    if (tty < 0) return;  // no controlling terminal: nobody to press a key
    struct termios saved;
    if (tcgetattr(tty, &saved) == 0) {
        struct termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(tty, TCSANOW, &raw);
        char key;
        while (read(tty, &key, 1) < 0 && errno == EINTR) {
        }
        tcsetattr(tty, TCSANOW, &saved);
    }
    close(tty);
}
