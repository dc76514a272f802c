// Bad input files and bad answers, run end to end against the built program in a
// temporary folder without a terminal. For every case: the exit status, the message, no
// file touched but the ones the case may write, the input file unchanged, and, when the
// run is refused, every file it created still empty.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// A usable record: a header line and 200 samples from -0.02 s at 2 kHz.
std::string good_record(const char* eol = "\n")
{
    // The header line ends with the same line ending as the samples, so the CR LF variant is
    // consistent throughout.
    std::string text = std::string("time amplitude") + eol;
    char line[80];
    for (int i = 0; i < 200; ++i) {
        // Times run from -0.02 in steps of 0.0005 s (2 kHz); i = 40 is time 0 and i = 199 is
        // 0.0795.
        const double t = -0.02 + i * 0.0005;
        // The amplitude cycles in seven steps from -0.5 to 1.0 and is raised by 0.3 once the time
        // is above zero.
        const double a = (i % 7) * 0.25 - 0.5 + (t > 0 ? 0.3 : 0.0);
        // Four decimals print every time exactly, for example -0.0200 and 0.0100.
        std::snprintf(line, sizeof line, "%.4f %.4f%s", t, a, eol);
        text += line;
    }
    return text;
}

// A record with one sample line replaced.
std::string record_with(std::string text, int index, const char* replacement)
{
    // index counts sample lines from 0; for the good record, index 60 is the line with time
    // 0.0100, which error messages call sample 61.
    std::size_t pos = text.find('\n') + 1;  // after the header
    for (int i = 0; i < index; ++i) pos = text.find('\n', pos) + 1;
    const std::size_t end = text.find('\n', pos);
    // Only the text of the line is replaced; its newline stays, so the line count does not change.
    return text.replace(pos, end - pos, replacement);
}

std::string good_record_with(int index, const char* replacement)
{
    return record_with(good_record(), index, replacement);
}

std::string record_of(int count, double t0, double step)
{
    std::string text = "t a\n";
    char line[80];
    for (int i = 0; i < count; ++i) {
        // %.17g prints times that read back as the same doubles, and amplitudes cycle through 0, 1
        // and 2.
        std::snprintf(line, sizeof line, "%.17g %d\n", t0 + i * step, i % 3);
        text += line;
    }
    return text;
}

std::string in_good() { return good_record(); }
std::string in_crlf() { return good_record("\r\n"); }
std::string in_empty() { return ""; }
std::string in_1() { return record_of(1, 0.0, 0.001); }
std::string in_2() { return record_of(2, 0.0, 0.001); }
std::string in_6() { return record_of(6, 0.0, 0.001); }
// Seven samples whose times fall from 0.006 by 0.001 each.
std::string in_falling() { return record_of(7, 0.006, -0.001); }
// Seven samples that all share time 0.001, so the interval is zero.
std::string in_repeating() { return record_of(7, 0.001, 0.0); }
// Fifty samples from -0.2 at 1 ms, ending at -0.151, before time zero.
std::string in_before_zero() { return record_of(50, -0.2, 0.001); }
// A 1e-12 s step, a sample rate of 1e12 Hz.
std::string in_tiny_step() { return record_of(7, 0.0, 1e-12); }
// Each of these four replaces sample index 60, time 0.0100, so every message can name sample 61.
std::string in_amp_overflow() { return good_record_with(60, "0.0100 1e+999"); }
std::string in_neg_overflow() { return good_record_with(60, "0.0100 -1e+999"); }
std::string in_time_overflow() { return good_record_with(60, "1e+999 0.5"); }
std::string in_huge_amp() { return good_record_with(60, "0.0100 1e+200"); }

// The good record with its times in milliseconds: a sample rate of 2 Hz.
std::string in_milliseconds()
{
    std::string text = "time(ms) amplitude\n";
    char line[80];
    for (int i = 0; i < 200; ++i) {
        // The good record's times are multiplied by 1000 and its +0.3 step is left out, so the
        // interval reads as 0.5 and the rate as 2 Hz.
        std::snprintf(line, sizeof line, "%.1f %.4f\n", -20 + i * 0.5, (i % 7) * 0.25 - 0.5);
        text += line;
    }
    return text;
}

// Rises overall, but with repeated and falling times in between: used as read.
std::string in_uneven() { return record_with(good_record_with(60, "0.0095 0.1"), 61, "0.0050 0.2"); }

std::string in_binary()
{
    std::string text;
    // Every byte value from 0 to 255, repeated 64 times: 16384 bytes with no header and no sample
    // line.
    for (int k = 0; k < 64; ++k)
        for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
    return text;
}

// 1,000,001 sample lines: the reader keeps the first 1,000,000.
std::string in_million_and_one()
{
    std::string text;
    // 26 bytes per line is above the longest line printed here (about 16 bytes), so the string
    // never grows again.
    text.reserve(26u * 1000001u);
    char line[64];
    // The loop runs to 1000000 inclusive, 1,000,001 lines with times 1 µs apart from -0.01.
    for (long i = 0; i <= 1000000; ++i) {
        std::snprintf(line, sizeof line, "%.6f %.3f\n", -0.01 + i * 1e-6, (i % 11) * 0.1);
        text += line;
    }
    return text;
}

// A title of 350 letters (two header lines) and a sample line padded to 330 bytes
// (its first 299 blanks read as a blank line, skipped).
std::string in_long_lines()
{
    // The long title line comes before the good record's own header line, which is why the
    // expected message counts three header lines.
    std::string text = std::string(350, 'x') + "\n" + good_record();
    // The 320 blanks go in front of the first sample line whose time prints as 0.0000.
    const std::size_t pos = text.find("0.0000 ");
    return text.insert(pos, std::string(320, ' '));
}

// 259 characters in all, inside the sub folder the test makes; the two names below are over that
// limit.
const std::string name259 = "sub/" + std::string(255, 'n');
const std::string name260 = std::string(260, 'n');
const std::string name300 = std::string(300, 'n');

// The four files a usual run leaves behind: the three result names given in the default answers
// and the scratch file.
const std::vector<std::string> results = {"sat.txt", "sig.txt", "srs.txt", "temp_file.out"};
const std::vector<std::string> nothing = {};

// Four names, then the seven numbers: trials, passes, arbitrary integer, max points,
// slope goal, ending frequency, amplitude.
std::string answers(const std::string& numbers, const std::string& names = "in.txt sat.txt sig.txt srs.txt")
{
    // The four names share one line; the numbers follow, each on its own line in prompt order.
    return names + "\n" + numbers;
}
// Trials, passes, arbitrary integer, max points, slope goal, ending frequency and amplitude, one
// per line.
const std::string usual = "5\n1\n7\n40\n6\n100\n85\n";

struct BadCase {
    std::string id;
    // A function, so that large inputs such as the million-line record are built only when their
    // case runs.
    std::string (*input)();  // content of in.txt
    std::string answers;
    int status;
    std::string message;  // appears in the console output
    std::string absent;   // must not appear (empty: no such text)
    // Paths relative to the temporary folder that may change or appear; status 0 cases must also
    // end with each of them present.
    std::vector<std::string> may_write;
};

// Names the case in test output instead of its bytes.
void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.id;
}

// The tail shared by every refusal for a result name that collides with the input or with another
// result.
const char* const refused_name = "is the input file or another result file; nothing was overwritten";

// The seven numeric prompts, the answers of a usual run, and what a refusal calls each.
const char* const numeric_prompts[7] = {
    "\n\n Enter the number of trials.  Suggest > 1000 \n",
    "\n Enter the number of passes \n",
    "\n\n Enter arbitrary integer. \n",
    "\n Enter the maximum number of points for curve-fit\n",
    "\n Enter the slope goal (db/octave).  Typically = 6 \n",
    "\n Enter the ending frequency for the ramp (Hz) \n",
    "\n Enter the estimated amplitude (G) at the ending frequency. \n",
};
const char* const usual_answers[7] = {"5", "1", "7", "40", "6", "100", "85"};
const char* const answer_names[7] = {"number of trials", "number of passes", "arbitrary integer", "maximum number of points",
                                     "slope goal", "ending frequency", "amplitude"};
const char* const prompt_ids[7] = {"Trials", "Passes", "ArbitraryInteger", "MaxPoints", "Slope", "EndingFrequency",
                                   "Amplitude"};
// The same text as the last entry of numeric_prompts, used by cases that stop at the amplitude
// prompt.
const std::string ramp_prompt = "\n Enter the estimated amplitude (G) at the ending frequency. \n";
// Typed after the answer of the same index by the UnitLeftFor cases; the unit then remains for the
// next prompt.
const char* const units[7] = {"trials", "passes", "seed", "points", "dB", "Hz", "G"};

// A numeric answer that is not a number stops the run right after its prompt with one
// line that names the prompt and shows what the answers go on with; nothing is made.
// For each prompt: a word, a unit typed after the answer before, a number with a comma
// (its digits after the comma are left for this prompt) and the end of the answers.
// What is left on the line of the answer before is said to be so, with that line.
std::vector<BadCase> refused_number_cases()
{
    // For each prompt: a word, an end of answers, and either a unit and a comma left by the answer
    // before or, at the first prompt, a leading comma, which gives 27 cases in all.
    std::vector<BadCase> cases;
    for (int k = 0; k < 7; ++k) {
        // Builds the first count numbers with the answer at index changed replaced; changed -1
        // keeps all usual answers, and count k stops the answers just before prompt k.
        const auto answers_with = [&](int changed, const std::string& answer, int count) {
            std::string numbers;
            for (int i = 0; i < count; ++i) numbers += (i == changed ? answer : std::string(usual_answers[i])) + "\n";
            return answers(numbers);
        };
        const auto refusal = [&](const std::string& found) {
            return std::string(numeric_prompts[k]) + "\n Error: no number for the " + answer_names[k] +
                   ": the answers go on with \"" + found +
                   "\"; nothing was written. Type each number alone, without a unit or a comma. \n";
        };
        // The same for a word left on the line of the answer before, which is shown.
        const auto leftover = [&](const std::string& found, const std::string& line) {
            // Names the answer before this prompt, so it is only used for k > 0.
            return std::string(numeric_prompts[k]) + "\n Error: no number for the " + answer_names[k] +
                   ": the answers go on with \"" + found + "\", left over on the line \"" + line +
                   "\" of the answer to the " + answer_names[k - 1] +
                   "; nothing was written. Type each number alone, without a unit or a comma. \n";
        };
        cases.push_back({std::string("WordAt") + prompt_ids[k], in_good, answers_with(k, "many", 7), 1,
                         refusal("many"), "", nothing});
        if (k > 0) {
            // For k = 1, "5 trials" is read as 5 trials and leaves "trials" for the passes prompt.
            const std::string with_unit = std::string(usual_answers[k - 1]) + " " + units[k - 1];
            // "5,000" gives 5, and ",000" remains for the next prompt.
            const std::string with_comma = std::string(usual_answers[k - 1]) + ",000";
            cases.push_back({std::string("UnitLeftFor") + prompt_ids[k], in_good, answers_with(k - 1, with_unit, 7), 1,
                             leftover(units[k - 1], with_unit), "", nothing});
            cases.push_back({std::string("CommaLeftFor") + prompt_ids[k], in_good, answers_with(k - 1, with_comma, 7), 1,
                             leftover(",000", with_comma), "", nothing});
        } else {
            // The first prompt has no answer before it, so the comma is typed at the start of its
            // own answer.
            cases.push_back({"CommaAtTrials", in_good, answers_with(0, ",5", 7), 1, refusal(",5"), "", nothing});
        }
        // With count k the numbers end just before prompt k; for k = 0 no number is given at all.
        cases.push_back({std::string("EndAt") + prompt_ids[k], in_good, answers_with(-1, "", k), 1,
                         std::string(numeric_prompts[k]) + "\n Error: no number for the " + answer_names[k] +
                             ": end of the answers; nothing was written. Give the four file names, then seven numbers. \n",
                         "", nothing});
    }
    return cases;
}

std::vector<BadCase> bad_cases()
{
    // The 27 per-prompt refusals come first and the hand-written table follows. In the table, an
    // absent text that is a later prompt or a later stage's output checks that the run stopped
    // before reaching it. Status 0 cases list every file they must produce, and a refused case may
    // leave behind only the empty files it created.
    std::vector<BadCase> cases = refused_number_cases();
    // Cases on names under old.txt or sub rely on the regular file and the folder that the test
    // creates before each run.
    std::vector<BadCase> others = {
        // file names
        {"MissingInput", in_good, answers(usual, "missing.txt sat.txt sig.txt srs.txt"), 1,
         " Failed to open file: missing.txt \n\n Error: the input file cannot be read", "Enter output filename",
         nothing},
        {"InputIsAFolder", in_good, answers(usual, "sub sat.txt sig.txt srs.txt"), 1,
         " Failed to open file: sub \n\n Error: the input file cannot be read", "Enter output filename", nothing},
        {"InputIsADeviceThatNeverEnds", in_good, answers(usual, "/dev/zero sat.txt sig.txt srs.txt"), 1,
         "\n Error: the input /dev/zero is not a regular file", "Enter output filename", nothing},
        {"ResultIsTheFullDevice", in_good, answers(usual, "in.txt sat.txt /dev/full srs.txt"), 1,
         "\n Error: the corrected-signal name /dev/full is not a regular file but a character device", "", nothing},
        {"ResultInMissingFolder", in_good, answers(usual, "in.txt sat.txt nodir/sig.txt srs.txt"), 1,
         "cannot create the corrected-signal file nodir/sig.txt: its folder does not exist", "", nothing},
        {"ResultUnderARegularFile", in_good, answers(usual, "in.txt sat.txt sig.txt old.txt/srs.txt"), 1,
         "cannot create the SRS file old.txt/srs.txt: its folder does not exist", "", nothing},
        {"ResultIsAFolder", in_good, answers(usual, "in.txt sub sig.txt srs.txt"), 1,
         "the saturation name sub is a folder", "", nothing},
        {"ResultIsTheInput", in_good, answers(usual, "in.txt in.txt sig.txt srs.txt"), 1, refused_name, "", nothing},
        {"ResultIsTheInputByAnotherPath", in_good, answers(usual, "in.txt sat.txt ./in.txt srs.txt"), 1, refused_name,
         "", nothing},
        {"TwoResultsTheSame", in_good, answers(usual, "in.txt sat.txt sat.txt srs.txt"), 1, refused_name, "", nothing},
        {"NewResultTwiceByAnotherPath", in_good, answers(usual, "in.txt sat.txt sig.txt ./sat.txt"), 1, refused_name,
         "", nothing},
        {"ExistingResultTwice", in_good, answers(usual, "in.txt old.txt sig.txt old.txt"), 1, refused_name, "",
         nothing},
        {"ResultIsTheScratchFile", in_good, answers(usual, "in.txt sat.txt temp_file.out srs.txt"), 1,
         "the scratch name temp_file.out " + std::string(refused_name), "", nothing},
        {"Name259", in_good, answers(usual, "in.txt sat.txt " + name259 + " srs.txt"), 0, "\n Output Files: \n\n",
         "", {"sat.txt", name259, "srs.txt", "temp_file.out"}},
        {"InputName260", in_good, answers(usual, name260 + " sat.txt sig.txt srs.txt"), 1,
         "\n Error: a file name is longer than 259 characters", "Enter output filename", nothing},
        {"ResultName260", in_good, answers(usual, "in.txt sat.txt " + name260 + " srs.txt"), 1,
         "\n Error: a file name is longer than 259 characters", "", nothing},
        {"ResultName300", in_good, answers(usual, "in.txt sat.txt sig.txt " + name300), 1,
         "\n Error: a file name is longer than 259 characters", "", nothing},
        {"NameWithAZeroByte", in_good, answers(usual, std::string("in.txt sat.txt old.txt\0x srs.txt", 32)), 1,
         "a file name holds a zero byte", "", nothing},

        // end of the answers at every prompt
        {"EndAtInputName", in_good, "", 1, " Failed to open file:  \n", "Enter output filename", nothing},
        {"EndAtSaturationName", in_good, "in.txt\n", 1, "the answers ended before the saturation file name", "",
         nothing},
        {"EndAtSignalName", in_good, "in.txt sat.txt\n", 1, "the answers ended before the corrected-signal file name",
         "", nothing},
        {"EndAtSrsName", in_good, "in.txt sat.txt sig.txt\n", 1, "the answers ended before the SRS file name", "",
         nothing},

        // huge, negative and overflowing numbers at each numeric prompt
        {"HugeTrialsNoPass", in_good, answers("99999999999999999999\n0\n7\n40\n6\n100\n85\n"), 0,
         "\n Output Files: \n\n", "pass = ", results},
        {"NegativeTrials", in_good, answers("-5\n1\n7\n40\n6\n100\n85\n"), 0, "\n  c1=", " 0  ", results},
        {"OverflowingNegativeTrials", in_good, answers("-99999999999999999999\n1\n7\n40\n6\n100\n85\n"), 0,
         "\n  c1=", " 0  ", results},
        {"NegativePasses", in_good, answers("5\n-3\n7\n40\n6\n100\n85\n"), 0, "\n Output Files: \n\n", "pass = ",
         results},
        {"OverflowingNegativePasses", in_good, answers("5\n-99999999999999999999\n7\n40\n6\n100\n85\n"), 0,
         "\n Output Files: \n\n", "pass = ", results},
        {"ArbitraryInteger2147483647", in_good, answers("5\n1\n2147483647\n40\n6\n100\n85\n"), 0,
         "\n Output Files: \n\n", "", results},
        {"OverflowingArbitraryInteger", in_good, answers("5\n1\n99999999999999999999\n40\n6\n100\n85\n"), 0,
         "\n Output Files: \n\n", "", results},
        {"NegativeArbitraryInteger", in_good, answers("5\n1\n-99999999999999999999\n40\n6\n100\n85\n"), 0,
         "\n Output Files: \n\n", "", results},
        {"MaxPoints5000", in_good, answers("5\n1\n7\n5000\n6\n100\n85\n"), 0,
         "\n Enter the maximum number of points for curve-fit\n\n max_pts above 1000 lowered to 1000 \n", "", results},
        {"OverflowingMaxPoints", in_good, answers("5\n1\n7\n99999999999999999999\n6\n100\n85\n"), 0,
         "\n max_pts above 1000 lowered to 1000 \n", "", results},
        {"NegativeMaxPoints", in_good, answers("5\n1\n7\n-99999999999999999999\n6\n100\n85\n"), 0,
         "\n Output Files: \n\n", "lowered", results},
        {"HugeSlope", in_good, answers("5\n1\n7\n40\n1e308\n100\n85\n"), 1,
         "\n Error: the slope goal is not a usable number", "log-log slope", nothing},
        {"HugeNegativeSlope", in_good, answers("5\n1\n7\n40\n-1e308\n100\n85\n"), 1,
         "\n Error: the slope goal is not a usable number", "log-log slope", nothing},
        {"OverflowingSlope", in_good, answers("5\n1\n7\n40\n1e999\n100\n85\n"), 1,
         "\n Error: the slope goal is not a usable number", "log-log slope", nothing},
        {"NotANumberSlope", in_good, answers("5\n1\n7\n40\nnan\n100\n85\n"), 1,
         "\n Error: the slope goal is not a usable number", "log-log slope", nothing},
        {"OverflowingEndingFrequency", in_good, answers("5\n1\n7\n40\n6\n1e999\n85\n"), 1,
         "\n Error: the ending frequency is not a usable number", "", nothing},
        {"NegativeEndingFrequency", in_good, answers("5\n1\n7\n40\n6\n-100\n85\n"), 0, "\n Output Files: \n\n", "",
         results},
        {"OverflowingAmplitude", in_good, answers("5\n1\n7\n40\n6\n100\n-1e999\n"), 1,
         "\n Error: the amplitude is not a usable number", "", nothing},
        {"HugeAmplitude", in_good, answers("5\n1\n7\n40\n6\n100\n1e300\n"), 0, "\n Output Files: \n\n", "", results},

        // answers that leave no trial a score that can be compared
        {"AmplitudeTooLargeToAddUp", in_good, answers("5\n1\n7\n40\n6\n100\n1e308\n"), 1,
         ramp_prompt + "\n Error: the ramp targets are too large to add up to a fit error, so no trial could be scored; "
                       "nothing was written. Check the amplitude. \n",
         "Current time", nothing},
        {"AmplitudeZero", in_good, answers("5\n1\n7\n40\n6\n100\n0\n"), 1,
         ramp_prompt + "\n Error: the ramp target at 10 Hz is 0, not a finite number above 0, so no trial could be "
                       "scored; nothing was written. Check the slope goal, the ending frequency and the amplitude. \n",
         "Current time", nothing},
        {"AmplitudeNegative", in_good, answers("5\n1\n7\n40\n6\n100\n-85\n"), 1,
         "\n Error: the ramp target at 10 Hz is -8.56", "Current time", nothing},
        {"SlopeMakesTheTargetInfinite", in_good, answers("5\n1\n7\n40\n-6000\n100\n85\n"), 1,
         "\n Error: the ramp target at 10 Hz is inf, not a finite number above 0", "Current time", nothing},
        {"SlopeMakesTheTargetZero", in_good, answers("5\n1\n7\n40\n6000\n100\n85\n"), 1,
         "\n Error: the ramp target at 10 Hz is 0, not a finite number above 0", "Current time", nothing},
        {"ZeroAmplitudeWithoutSearch", in_good, answers("0\n1\n7\n40\n6\n100\n0\n"), 0, "\n Output Files: \n\n",
         "", results},
        {"TimesInMilliseconds", in_milliseconds, answers(usual), 1,
         ramp_prompt + "\n Error: the sample rate is 2 Hz, so no frequency from 10 Hz up to an eighth of it is left "
                       "to score; nothing was written. The times must be in seconds. \n",
         "Current time", nothing},
        {"TimesInMillisecondsNoSearch", in_milliseconds, answers("5\n0\n7\n40\n6\n100\n85\n"), 0,
         "\n delta t = 0.500000 ", "", results},

        // records
        {"EmptyRecord", in_empty, answers(usual), 1, "\n n = 0 \n\n Error: the record holds 0 samples", "Enter the number",
         nothing},
        {"OneSample", in_1, answers(usual), 1, "\n Error: the record holds 1 samples", "Enter the number", nothing},
        {"TwoSamples", in_2, answers(usual), 1, "\n Error: the record holds 2 samples", "Enter the number", nothing},
        {"SixSamples", in_6, answers(usual), 1, "\n Error: the record holds 6 samples", "Enter the number", nothing},
        {"RefusedRecordKeepsAnEarlierResult", in_6, answers(usual, "in.txt old.txt sig.txt srs.txt"), 1,
         "\n Error: the record holds 6 samples", "Enter the number", nothing},
        {"TimesFall", in_falling, answers(usual), 1, "\n Error: the sample interval is not a positive number",
         "Enter the number", nothing},
        {"TimesRepeat", in_repeating, answers(usual), 1, "\n Error: the sample interval is not a positive number",
         "Enter the number", nothing},
        {"TimesUnevenButRising", in_uneven, answers(usual), 0, "\n Output Files: \n\n", "", results},
        {"EndsBeforeZero", in_before_zero, answers(usual), 1, "before time zero", "pass = ", nothing},
        {"EndsBeforeZeroNoSearch", in_before_zero, answers("0\n1\n7\n40\n6\n100\n85\n"), 0, "\n Output Files: \n\n",
         "", results},
        {"TailBeyond32Bits", in_tiny_step, answers(usual), 1, "is too small to compute a spectrum", "Enter the number",
         nothing},
        {"AmplitudeOverflows", in_amp_overflow, answers(usual), 1,
         "\n Error: sample 61 of the record holds a number too large to use (0.01, inf)", "Enter the number", nothing},
        {"AmplitudeOverflowsNegative", in_neg_overflow, answers(usual), 1,
         "\n Error: sample 61 of the record holds a number too large to use (0.01, -inf)", "Enter the number",
         nothing},
        {"TimeOverflows", in_time_overflow, answers(usual), 1, "\n Error: sample 61 of the record holds a number",
         "Enter the number", nothing},
        {"AmplitudeTripsTheFilterGuard", in_huge_amp, answers(usual), 1, "\n Error:  i=60 \n", "pass = ",
         {"temp_file.out"}},
        {"BinaryFile", in_binary, answers(usual), 1, "\n Error: the record holds 0 samples", "Enter the number",
         nothing},
        {"MillionAndOneLines", in_million_and_one, answers("0\n0\n7\n40\n6\n100\n85\n"), 0, "\n n = 1000000 \n", "",
         results},
        {"LinesLongerThan299Bytes", in_long_lines, answers(usual), 0,
         "\n 3 header lines detected \n\n", "", results},
        {"CrlfLineEndings", in_crlf, answers(usual), 0, "\n n = 200 \n", "", results},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    return cases;
}

class BadInputs : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInputs, EndsAsItShouldAndTouchesNothingElse)
{
    const BadCase& c = GetParam();
    // Each case gets its own empty folder, so no case sees files left by another.
    const std::string dir = make_temp_dir();
    write_file(dir + "/in.txt", c.input());
    // old.txt is an existing result that cases may name, and must still hold this text afterwards
    // unless the case may write it.
    write_file(dir + "/old.txt", "an earlier result\n");
    // The sub folder serves the folder cases and holds the 259-character name.
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    // The snapshot keys are relative paths, and are compared with the may_write names later.
    const std::map<std::string, std::string> before = snapshot_tree(dir);

    const ProgramRun run = run_program_in(dir, c.answers, 120);

    // On a wrong status, only the last 3000 characters of the output are shown.
    EXPECT_EQ(run.status, c.status) << run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << "expected: " << c.message;
    // An empty absent text means there is nothing to look for.
    if (!c.absent.empty()) {
        EXPECT_EQ(run.output.find(c.absent), std::string::npos) << "unexpected: " << c.absent;
    }
    // The case whose message holds " i=" is left out of the one-line check, which every other
    // refused case must pass.
    if (c.status != 0 && c.message.find(" i=") == std::string::npos) {
        // A refused run ends with its one error line.
        const std::size_t last = run.output.rfind("\n Error: ");
        ASSERT_NE(last, std::string::npos);
        // Starting after the newline that opens the error leaves a tail whose only newline must be
        // its last character.
        const std::string tail = run.output.substr(last + 1);
        EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 1) << tail;
        // The error line ends with a blank before its newline.
        EXPECT_EQ(tail.substr(tail.size() - 2), " \n") << tail;
    }

    std::map<std::string, std::string> after = snapshot_tree(dir);
    // Every entry that existed before must still exist, and must be unchanged unless the case may
    // write it.
    for (const auto& entry : before) {
        const bool may_change =
            std::find(c.may_write.begin(), c.may_write.end(), entry.first) != c.may_write.end();
        ASSERT_TRUE(after.count(entry.first)) << entry.first << " was removed";
        if (!may_change) {
            EXPECT_EQ(after[entry.first], entry.second) << entry.first << " was changed";
        }
    }
    // Any entry that is new must be one the case may write, and a refused run must have left it
    // empty.
    for (const auto& entry : after) {
        if (before.count(entry.first)) continue;
        EXPECT_NE(std::find(c.may_write.begin(), c.may_write.end(), entry.first), c.may_write.end())
            << entry.first << " was created";
        if (c.status != 0) {
            EXPECT_EQ(entry.second, "") << entry.first << " was written by a refused run";
        }
    }
    if (c.status == 0) {
        // A successful run must have made or kept every file it may write.
        for (const std::string& name : c.may_write) EXPECT_TRUE(after.count(name)) << name << " missing";
    }
    remove_tree(dir);
}

// Each instance is named by its id rather than by its index.
INSTANTIATE_TEST_SUITE_P(Table, BadInputs, ::testing::ValuesIn(bad_cases()),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.id; });

// What the conversion of an answer leaves on its line, and a word typed after the last
// file name, stop the run from a file and from a pipe alike, with the line of the answer
// that left it; nothing is touched. The number of trials typed as 1e3 is 1, and the
// number of passes then meets "e3".
TEST(BadInputsLeftOver, FromAFileOrAPipeTheLineOfTheAnswerIsShown)
{
    // In these cases the message is the exact end of the output. The 1e3 answer is read as 1 and
    // leaves "e3". The tab after the names is shown as a blank. The 200 sevens are cut to 50
    // followed by "...".
    const struct {
        const char* name;
        std::string answers;
        std::string message;
    } cases[] = {
        {"exponent", answers("1e3\n3\n7\n40\n6\n100\n85\n"),
         "\n Enter the number of passes \n\n Error: no number for the number of passes: the answers go on with \"e3\", "
         "left over on the line \"1e3\" of the answer to the number of trials; nothing was written. Type each number "
         "alone, without a unit or a comma. \n"},
        {"unit after several answers, CR LF", answers("5 1 7 40 6 dB \r\n100\r\n85\r\n"),
         "\n Enter the ending frequency for the ramp (Hz) \n\n Error: no number for the ending frequency: the answers go "
         "on with \"dB\", left over on the line \"5 1 7 40 6 dB \" of the answer to the slope goal; nothing was "
         "written. Type each number alone, without a unit or a comma. \n"},
        {"word after the names", answers(usual, "in.txt sat.txt sig.txt srs.txt many\t"),
         "\n\n Enter the number of trials.  Suggest > 1000 \n\n Error: no number for the number of trials: the answers "
         "go on with \"many\", left over on the line \"in.txt sat.txt sig.txt srs.txt many \" of the answer to the SRS file "
         "name; nothing was written. Type each number alone, without a unit or a comma. \n"},
        {"long line", answers(std::string("1 2 3 4 5 ") + std::string(200, '7') + " x\n"),
         "\n\n Enter the estimated amplitude (G) at the ending frequency. \n\n Error: no number for the amplitude: the "
         "answers go on with \"x\", left over on the line \"1 2 3 4 5 " + std::string(50, '7') +
             "...\" of the answer to the ending frequency; nothing was written. Type each number alone, without a unit or "
             "a comma. \n"},
    };
    // Every case runs twice, with the answers from a file and then through a pipe, and must give
    // the same output.
    for (const bool through_pipe : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (through_pipe ? ", through a pipe" : ", from a file"));
            const TempFolder folder;
            write_file(folder.path + "/in.txt", good_record());
            // An existing sat.txt is named as a result, so a run that went too far would overwrite
            // it.
            write_file(folder.path + "/sat.txt", "an earlier result\n");
            const std::map<std::string, std::string> before = snapshot_tree(folder.path);
            RunSetting setting;
            setting.input_through_pipe = through_pipe;
            const CommandRun run = run_program_with(folder.path, c.answers, setting);
            EXPECT_EQ(run.status, 1);
            // Checked first, so the substr below never starts before the beginning of the output.
            ASSERT_GE(run.out.size(), c.message.size()) << run.out;
            EXPECT_EQ(run.out.substr(run.out.size() - c.message.size()), c.message);
            // Refusals go to standard output only.
            EXPECT_EQ(run.err, "");
            std::map<std::string, std::string> after = snapshot_tree(folder.path);
            // The runner's own files in the folder are not the program's doing and are dropped
            // before the trees are compared.
            for (const char* runner_file : {".answers", ".stdout", ".stderr"}) after.erase(runner_file);
            EXPECT_EQ(after, before);
        }
    }
}

// Permissions do not stop root, so these run only for other users. A folder or file that
// cannot be written is found before any result file is made.
TEST(BadInputsAsUser, ResultInAReadOnlyFolderOrFile)
{
    // The cases need permissions to hold, which they do not for root.
    if (geteuid() == 0) GTEST_SKIP() << "root may write to any folder";
    struct Case {
        const char* names;
        const char* message;
    };
    // The first names a file inside the read-only folder, and the second names the read-only
    // existing file.
    const Case cases[] = {
        {"in.txt sat.txt ro/sig.txt srs.txt", "\n Error: cannot create the corrected-signal file ro/sig.txt: Permission denied"},
        {"in.txt sat.txt sig.txt locked.txt", "\n Error: cannot write the SRS file locked.txt: Permission denied"},
    };
    for (const Case& c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/in.txt", good_record());
        write_file(dir + "/locked.txt", "kept\n");
        ASSERT_EQ(chmod((dir + "/locked.txt").c_str(), 0444), 0);
        ASSERT_EQ(mkdir((dir + "/ro").c_str(), 0555), 0);
        const ProgramRun run = run_program_in(dir, answers(usual, c.names), 60);
        EXPECT_EQ(run.status, 1) << c.names;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // sat.txt is the first result name, so its absence shows that the check ran before any
        // result was made.
        EXPECT_FALSE(file_exists(dir + "/sat.txt")) << c.names;
        EXPECT_FALSE(file_exists(dir + "/temp_file.out")) << c.names;
        EXPECT_EQ(read_file(dir + "/locked.txt"), "kept\n");
        EXPECT_EQ(read_file(dir + "/in.txt"), good_record());
        // Gives ro its write bit back before the folder is removed.
        chmod((dir + "/ro").c_str(), 0755);
        remove_tree(dir);
    }
}

}  // namespace
