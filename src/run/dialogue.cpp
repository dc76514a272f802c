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

#include "run/answers.h"
#include "run/file_names.h"
#include "run/random.h"
#include "run/state.h"
#include "spectrum/ramp.h"

void print_banner(RunState& s)
{
    std::fprintf(s.io.con, "\n dunvale, ver 1.3, September 30, 2008");
    std::fprintf(s.io.con, "\n by the dunvale developers");
    std::fprintf(s.io.con, "\n help and contact: README.md");
    std::fprintf(s.io.con, "\n This program uses piecewise linear curve-fitting to ");
    std::fprintf(s.io.con, "\n remove saturation effects from shock data.  The goal ");
    std::fprintf(s.io.con, "\n is to obtain a desired initial slope. \n");
    std::fprintf(s.io.con, "\n The signal should be adjusted so that the initial shock occurs ");
    std::fprintf(s.io.con, "\n at time zero. \n\n");
}

// Reads one whitespace-delimited name into a 260-byte field. A longer name is
// refused, never cut: a cut name could be the name of another file. So is a name that
// holds a zero byte, which would cut it too. At the end of the answers the name stays
// empty.
static bool read_name(RunState& s, char* name, const char* what)
{
    name[0] = '\0';
    if (!next_answer(s)) return true;
    const int len = answer_word_length(s);
    if (len > name_size - 1)
        return refuse(s.why, "a file name is longer than %d characters; nothing was written. Use a shorter name.",
                 name_size - 1);
    if (std::memchr(answer_text(s), '\0', static_cast<std::size_t>(len)))
        return refuse(s.why, "a file name holds a zero byte; nothing was written. Type the name again.");
    std::memcpy(name, answer_text(s), static_cast<std::size_t>(len));
    name[len] = '\0';
    take_answer(s, len, what);
    return true;
}

bool open_files(RunState& s)
{
    std::fprintf(s.io.con, "\n\n The input file must have two columns:  time(sec) & amplitude(units) ");
    s.answer.terminal = isatty(fileno(s.io.ask)) ? 1 : 0;
    std::fprintf(s.io.con, "\n\n Enter input filename\n");
    if (!read_name(s, s.io.in_name, "input file name") || !open_input(s)) return false;

    // Every name is checked here, and none may lead to a file that the run reads or has
    // been given to write; the files are made only by create_scratch_file and
    // write_results, once the record and the answers have been accepted, so a run that
    // is refused leaves every file as it was.
    const char* const what[3] = {"saturation", "corrected-signal", "SRS"};
    const char* const answer_to[3] = {"saturation file name", "corrected-signal file name", "SRS file name"};
    const char* const prompts[3] = {
        "\n Enter output filename for the saturation.\n",
        "\n Enter output filename for the signal with the saturation removed.\n",
        "\n Enter SRS output filename\n",
    };
    char* const names[3] = {s.io.sat_name, s.io.sig_name, s.io.srs_name};
    char* const paths[3] = {s.io.sat_path, s.io.sig_path, s.io.srs_path};
    file_id taken[7];
    int ntaken = 0;
    taken[ntaken++] = id_of_stream(s.io.in, nullptr);
    taken[ntaken++] = id_of_stream(s.io.ask, "the file the answers are read from");
    taken[ntaken++] = id_of_stream(s.io.con, "the file the console output goes to");
    for (int k = 0; k < 3; ++k) {
        std::fprintf(s.io.con, "%s", prompts[k]);
        if (!read_name(s, names[k], answer_to[k]) || !check_result_name(s, names[k], what[k], paths[k], taken[ntaken]) ||
            !check_not_taken(s, names[k], taken[ntaken], taken, ntaken, what[k]))
            return false;
        ++ntaken;
    }

    std::strcpy(s.io.scratch_name, "temp_file.out");
    return check_scratch_name(s, s.io.scratch_name, taken[ntaken]) &&
           check_not_taken(s, s.io.scratch_name, taken[ntaken], taken, ntaken, "scratch");
}

static int32_t clamp_to_int32(long v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A numeric prompt: what it prints, what its answer is called, and whether it takes a
// whole number ("%ld") or a real one ("%lf").
struct NumericPrompt {
    const char* text;
    const char* what;
    bool whole;
};

static const char* retype_hint(const NumericPrompt& p)
{
    return p.whole ? "Type a whole number in digits alone, without a unit, a comma or an exponent."
                   : "Type the number alone, without a unit or a comma.";
}

// Refuses the answer to a numeric prompt that is not a number: the line names the
// prompt and shows the word that the answers go on with, cut to 40 bytes, or says that
// they ended. When that word stands on the line of an earlier answer (a unit or a comma
// after it, the rest of a number that the conversion of an integer did not take), the
// line names that answer and shows its line.
static bool refuse_answer(RunState& s, const NumericPrompt& p, bool ended)
{
    if (ended)
        return refuse(s.why, "no number for the %s: end of the answers; nothing was written. Give the four file names, then seven numbers.",
                 p.what);
    constexpr int shown = 40, line_shown = 60;
    char found[shown + 4];
    printable_text(found, sizeof found, answer_text(s), answer_word_length(s), shown, false);
    const char* left_by = answer_on_this_line(s);
    if (!left_by)
        return refuse(s.why, "no number for the %s: the answers go on with \"%s\"; nothing was written. Type each number alone, without a unit or a comma.",
                 p.what, found);
    hold_rest_of_line(s);
    char line[line_shown + 8];
    printable_line(s, line, sizeof line, line_shown);
    return refuse(s.why, "no number for the %s: the answers go on with \"%s\", left over on the line \"%s\" of the answer to the %s; nothing was written. Type each number alone, without a unit or a comma.",
             p.what, found, line, left_by);
}

// At a terminal: why the answer that the conversion took `taken` bytes of (0: none) is
// not taken, or null when it is. The rest of its line may hold more numbers, for the
// prompts that follow, but nothing else. May move the line's bytes (pointers into it
// are to be taken again).
static const char* why_not_taken(RunState& s, int taken, char* why, std::size_t size)
{
    constexpr int shown = 40;
    char word[shown + 4];
    if (taken == 0) return "it is not a number";
    const int len = answer_word_length(s);
    if (taken < len) {
        char number[shown + 4];
        printable_text(word, sizeof word, answer_text(s) + taken, len - taken, shown, false);
        printable_text(number, sizeof number, answer_text(s), taken, shown, false);
        std::snprintf(why, size, "\"%s\" follows the number %s without a blank", word, number);
        return why;
    }
    hold_rest_of_line(s);
    const AnswerLine& a = s.answer;
    if (!line_end_held(s)) return "the line is too long";
    for (int k = a.pos + taken; k < a.len;) {
        while (k < a.len && (a.text[k] == ' ' || (a.text[k] >= '\t' && a.text[k] <= '\r'))) ++k;
        int end = k;
        while (end < a.len && !(a.text[end] == ' ' || (a.text[end] >= '\t' && a.text[end] <= '\r'))) ++end;
        if (end == k) break;
        // A number for a later prompt: "%lf" takes the whole word.
        char* const after = s.answer.text + end;
        const char kept = *after;
        *after = '\0';
        double value = 0;
        int used = 0;
        const bool number = std::sscanf(a.text + k, "%lf%n", &value, &used) == 1 && used == end - k;
        *after = kept;
        if (!number) {
            printable_text(word, sizeof word, a.text + k, end - k, shown, false);
            std::snprintf(why, size, "\"%s\" is not a number", word);
            return why;
        }
        k = end;
    }
    return nullptr;
}

// Reads the answer to a numeric prompt (already printed) with its conversion. From a file
// or a pipe, an answer that is not a number stops the run. At a terminal such an answer,
// or one whose line goes on with text that is not a number, is said to be not taken, its
// line is dropped and the prompt asked again.
static bool read_numeric_answer(RunState& s, const NumericPrompt& p, long* whole, double* real)
{
    for (;;) {
        if (!next_answer(s)) return refuse_answer(s, p, true);
        int used = 0;
        const bool converted = p.whole ? std::sscanf(answer_text(s), "%ld%n", whole, &used) == 1
                                       : std::sscanf(answer_text(s), "%lf%n", real, &used) == 1;
        if (converted && used == answer_word_length(s) && !answer_word_whole(s))
            return refuse(s.why, "no number for the %s: the answer is longer than %d characters; nothing was written. Type each number alone, without a unit or a comma.",
                     p.what, answer_line_size - 1);
        if (!converted) used = 0;
        if (!s.answer.terminal) {
            if (!converted) return refuse_answer(s, p, false);
            take_answer(s, used, p.what);
            return true;
        }
        char reason[160];
        const char* why = why_not_taken(s, used, reason, sizeof reason);
        if (!why) {
            take_answer(s, used, p.what);
            return true;
        }
        hold_rest_of_line(s);
        char typed[80];
        printable_text(typed, sizeof typed, answer_text(s), s.answer.len - s.answer.pos, 60, false);
        std::fprintf(s.io.con, "\n \"%s\" is not taken for the %s: %s. %s \n", typed, p.what, why, retype_hint(p));
        drop_rest_of_line(s);
        std::fprintf(s.io.con, "%s", p.text);
    }
}

// Reads one integer answer as a long and clamps it into 32 bits.
static bool read_int_answer(RunState& s, int32_t& field, const NumericPrompt& p)
{
    long v = 0;
    if (!read_numeric_answer(s, p, &v, nullptr)) return false;
    field = clamp_to_int32(v);
    return true;
}

static bool read_real_answer(RunState& s, double& field, const NumericPrompt& p)
{
    return read_numeric_answer(s, p, nullptr, &field);
}

// A real answer that is infinite or not a number ("nan", "inf", 1e999) would score every
// trial the same and the search would silently keep nothing: refuse it.
static bool check_finite_answer(RunState& s, double value, const char* what)
{
    if (!std::isfinite(value))
        return refuse(s.why, "the %s is not a usable number (%g); nothing was computed. Run again with a finite value.",
                      what, value);
    return true;
}

void take_seed(SearchProgress& search, int32_t seed_skip)
{
    if (seed_skip >= 0) skip_random(search, static_cast<uint64_t>(seed_skip) + 1u);  // k discards k + 1 values
}

void take_max_pts(Targets& tg, FILE* con)
{
    if (tg.max_pts < 22) tg.max_pts = 22;
    if (tg.max_pts > max_bps) {
        tg.max_pts = max_bps;
        std::fprintf(con, "\n max_pts above 1000 lowered to 1000 \n");
    }
}

bool take_slope(Targets& tg, double slope_db, FILE* con, Refusal& why)
{
    tg.slope = loglog_slope(slope_db);
    if (!std::isfinite(tg.slope))
        return refuse(why, "the %s is not a usable number (%g); nothing was computed. Run again with a finite value.",
                      "slope goal", tg.slope);
    std::fprintf(con, "\n log-log slope = %8.4g \n", tg.slope);
    return true;
}

static const NumericPrompt trials_prompt = {"\n\n Enter the number of trials.  Suggest > 1000 \n", "number of trials", true};
static const NumericPrompt passes_prompt = {"\n Enter the number of passes \n", "number of passes", true};
static const NumericPrompt seed_prompt = {"\n\n Enter arbitrary integer. \n", "arbitrary integer", true};
static const NumericPrompt points_prompt = {"\n Enter the maximum number of points for curve-fit\n",
                                           "maximum number of points", true};
static const NumericPrompt slope_prompt = {"\n Enter the slope goal (db/octave).  Typically = 6 \n", "slope goal", false};
static const NumericPrompt ending_prompt = {"\n Enter the ending frequency for the ramp (Hz) \n", "ending frequency", false};
static const NumericPrompt amplitude_prompt = {"\n Enter the estimated amplitude (G) at the ending frequency. \n",
                                              "amplitude", false};

bool ask_parameters(RunState& s)
{
    std::fprintf(s.io.con, "%s", trials_prompt.text);
    if (!read_int_answer(s, s.tg.ntrials, trials_prompt)) return false;

    std::fprintf(s.io.con, "%s", passes_prompt.text);
    if (!read_int_answer(s, s.tg.npasses, passes_prompt)) return false;

    std::fprintf(s.io.con, "%s", seed_prompt.text);
    int32_t seed_skip = 0;
    if (!read_int_answer(s, seed_skip, seed_prompt)) return false;
    take_seed(s.search, seed_skip);

    std::fprintf(s.io.con, "\n");

    std::fprintf(s.io.con, "%s", points_prompt.text);
    if (!read_int_answer(s, s.tg.max_pts, points_prompt)) return false;
    take_max_pts(s.tg, s.io.con);

    std::fprintf(s.io.con, "%s", slope_prompt.text);
    if (!read_real_answer(s, s.tg.slope, slope_prompt)) return false;
    if (!take_slope(s.tg, s.tg.slope, s.io.con, s.why)) return false;

    std::fprintf(s.io.con, "%s", ending_prompt.text);
    if (!read_real_answer(s, s.tg.f_ramp, ending_prompt) || !check_finite_answer(s, s.tg.f_ramp, "ending frequency"))
        return false;

    std::fprintf(s.io.con, "%s", amplitude_prompt.text);
    return read_real_answer(s, s.tg.amp_ramp, amplitude_prompt) && check_finite_answer(s, s.tg.amp_ramp, "amplitude");
}

void wait_for_key(RunState& s)
{
    std::fprintf(s.io.con, "\n\n Press any key to exit.\n");
    std::fflush(s.io.con);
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
