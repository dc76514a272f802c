// dunvale-check: its figures (times of the result files, velocity, dB, bends), and the
// built command on records the tests make and on the shipped example.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "input/reader.h"
#include "tools/record_file.h"
#include "program_runner.h"
#include "run/dialogue.h"
#include "run/state.h"
#include "spectrum/filter_bank.h"
#include "spectrum/ramp.h"
#include "spectrum/spectrum.h"
#include "state_helpers.h"
#include "tools/check.h"

namespace {

using nlohmann::json;

// The path of the dunvale-check executable that check_in runs for every command-level case below.
const std::string check_exe = DUNVALE_CHECK_EXE;

// ---------------------------------------------------------------------------------
// The times of the result files
// ---------------------------------------------------------------------------------

bool same_bits(double a, double b)
{
    // Compares the stored bytes rather than using ==, so -0.0 and 0.0 count as different, and two
    // NaNs with the same bits count as equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// printed_time must give exactly the bits that printed_time_reference gives, so the fast path can
// stand in for printing and reading back wherever dunvale-check compares times.
TEST(PrintedTime, IsWhatPrintingWithFormatAndReadingBackGives)
{
    // Decade ends, ties at the eighth digit (12345678.5 and 0.123456785 * 2^-k are exact
    // in binary), values that round up into the next decade, and the far ranges that the
    // fast form hands to the reference one.
    const double cases[] = {0.0,
                            -0.0,
                            1.0,
                            -0.02,
                            0.28,
                            4e-5,
                            -0.01996,
                            12345678.5,
                            12345679.5,
                            -12345678.5,
                            1234567.85,
                            0.5,
                            0.125,
                            99999999.5,
                            99999999.49999999,
                            9.99999995e-3,
                            9.999999949999999e-3,
                            1.00000005,
                            0.30000000000000004,
                            1e-14,
                            9.99e-15,
                            1e14,
                            1.5e14,
                            1e22,
                            5e-324,
                            2.2250738585072014e-308,
                            1.7976931348623157e308,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    // Each fixed case must match bit for bit: signed zero, ties, values that round into the next
    // decade, subnormals, the largest double and both infinities. The streamed t names the case
    // that failed.
    for (double t : cases) EXPECT_TRUE(same_bits(printed_time(t), printed_time_reference(t))) << t;
    // NaN only has to stay NaN; its bits are not compared with the reference's.
    EXPECT_TRUE(std::isnan(printed_time(std::nan(""))));

    // Times on sample grids, as records hold them, and values of every size.
    std::mt19937_64 rng(20081);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Mismatches are counted and checked once at the end, so a broken printed_time gives one
    // failure with a total instead of thousands of messages.
    long differ = 0;
    for (int k = 0; k < 200000; ++k) {
        const double mantissa = unit(rng) * 10;
        const int exponent = static_cast<int>(unit(rng) * 40) - 20;
        // Mantissas in [0, 10) times 10^-20 to 10^19, with the sign alternating by k: for example,
        // k = 3 with mantissa 2.5 and exponent -4 gives -0.00025.
        const double t = (k % 2 ? -1 : 1) * mantissa * std::pow(10.0, exponent);
        if (!same_bits(printed_time(t), printed_time_reference(t))) ++differ;
    }
    // Sample intervals of 1 MHz, 50 kHz, 25 kHz, 10 kHz, 30 kHz and 51.2 kHz. Each grid starts at
    // -0.02 s and runs 20000 steps, the way record times are built from a start and an interval.
    for (const double dt : {1e-6, 2e-5, 4e-5, 1e-4, 1.0 / 3e4, 1.0 / 51200}) {
        for (long i = 0; i < 20000; ++i) {
            const double t = -0.02 + static_cast<double>(i) * dt;
            if (!same_bits(printed_time(t), printed_time_reference(t))) ++differ;
        }
    }
    // Next to the halves between two printed values, where the digits are decided by the
    // last bits of t.
    for (int k = 0; k < 20000; ++k) {
        // floor(1e7 + u 9e7) is an eight-digit integer, and adding 0.5 puts it exactly halfway
        // between two eight-digit values. Scaling by 10^-17 to 10^2 moves the tie across
        // magnitudes.
        const double digits = std::floor(1e7 + unit(rng) * 9e7) + 0.5;
        double t = digits * std::pow(10.0, static_cast<int>(unit(rng) * 20) - 17);
        // Checks the tie itself and the three doubles just above it, since nextafter toward 1e300
        // steps up by one ulp each time.
        for (int step = 0; step < 4; ++step) {
            if (!same_bits(printed_time(t), printed_time_reference(t))) ++differ;
            t = std::nextafter(t, 1e300);
        }
    }
    // Every random value, grid time and near-tie time must match.
    EXPECT_EQ(differ, 0);
}

// first_time_mismatch returns the index of the first input time that differs from its printed
// counterpart, or -1 if none of the first count times differ.
TEST(PrintedTime, FirstMismatchIsTheFirstTimeThatIsNotTheInputsAsPrinted)
{
    const double input[] = {-0.02, -0.01996, -0.01992, -0.01988};
    double printed[4];
    // The printed array holds what each input time becomes after printing and reading back.
    for (int i = 0; i < 4; ++i) printed[i] = printed_time_reference(input[i]);
    EXPECT_EQ(first_time_mismatch(input, printed, 4), -1);
    EXPECT_EQ(first_time_mismatch(input, input, 4), -1);  // times of 4 digits print as they are
    // A one-ulp nudge on sample 2 makes index 2 the first mismatch. With a count of 2 the nudge
    // lies outside the compared range, so the result is -1.
    printed[2] = std::nextafter(printed[2], 1.0);
    EXPECT_EQ(first_time_mismatch(input, printed, 4), 2);
    EXPECT_EQ(first_time_mismatch(input, printed, 2), -1);

    // Printing 1.000000001 to eight significant digits gives 1.0000000, which does not read back
    // as the input. The array compared with itself therefore fails at index 0.
    const double fine[] = {1.000000001, 2.0};  // ten digits: printing drops the last two
    EXPECT_EQ(first_time_mismatch(fine, fine, 2), 0);
}

// The line of the file that the reader takes each sample from.
TEST(RecordFile, LineOfSampleCountsHeaderBlankAndLongLines)
{
    // index is the sample asked for and line the 1-based file line expected; a line of 0 means no
    // such sample exists.
    struct Case {
        const char* what;
        std::string text;
        long index;
        long line;
    };
    const std::string long_line(350, '1');  // read as two pieces, both samples
    const Case cases[] = {
        {"first sample, no header", "0 1\n1 2\n2 3\n", 0, 1},
        {"last sample", "0 1\n1 2\n2 3\n", 2, 3},
        {"past the end", "0 1\n1 2\n2 3\n", 3, 0},
        {"two header lines", "title\ntime accel\n0 1\n1 2\n", 1, 4},
        {"blank lines are skipped", "x y\n\n0 1\n \t\r\n1 2\n", 1, 5},
        {"a header line below data", "0 1\nnote\n1 2\n2 3\n", 0, 3},
        {"a long line holds two samples", long_line + "\n5 6\n", 1, 1},
        {"after a long line", long_line + "\n5 6\n", 2, 2},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // fmemopen takes a non-const buffer, hence the copy into text; the stream lets
        // line_of_sample read the case as if it were a file.
        FILE* in = fmemopen(&text[0], text.size(), "rb");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(line_of_sample(in, c.index), c.line) << c.what;
        std::fclose(in);
    }
}

// ---------------------------------------------------------------------------------
// Velocity
// ---------------------------------------------------------------------------------

TEST(Velocity, TrapezoidalRuleOverTheSampleTimes)
{
    // A constant acceleration over uneven times: v = a (t - t0) exactly in the rule.
    const double t[] = {-0.5, -0.25, 0.0, 0.5, 0.75, 1.5};
    const double a[] = {2, 2, 2, 2, 2, 2};
    // Trapezoidal integration of a constant 2 over the 2 s from -0.5 to 1.5 gives 4. The largest
    // value is reached at the last time.
    const VelocityFigures c = velocity_figures(t, a, 6);
    EXPECT_EQ(c.end, 4.0);
    EXPECT_EQ(c.largest, 4.0);
    EXPECT_EQ(c.largest_time, 1.5);

    // A swing that ends lower than it went: the largest magnitude keeps its sign and time.
    const double up_down[] = {0, -4, -4, 0, 2, 2};
    // Traced interval by interval: -0.5, then -1.5, then -2.5 at t = 0.5, then -2.25, then -0.75
    // at the end. The largest magnitude is the negative -2.5.
    const VelocityFigures s = velocity_figures(t, up_down, 6);
    EXPECT_EQ(s.largest, -2.5);  // -0.5, -1.5, -2.5, then back up
    EXPECT_EQ(s.largest_time, 0.5);
    EXPECT_EQ(s.end, -0.75);

    // A half-sine pulse of 100 over 11 ms, 10 kHz: its velocity change is its area.
    std::vector<double> ht, ha;
    // There are 2001 samples at 10 kHz from -0.02 s to 0.18 s; the pulse fills 0 to 11 ms and
    // zeros pad both sides.
    for (long i = 0; i <= 2000; ++i) {
        const double time = -0.02 + static_cast<double>(i) * 1e-4;
        ht.push_back(time);
        ha.push_back(time >= 0 && time <= 0.011 ? 100 * std::sin(M_PI * time / 0.011) : 0.0);
    }
    // The area of a half-sine is 2 A T / pi, here 2 x 100 x 0.011 / pi, about 0.7003. The sum must
    // land within 1e-4 of it.
    const double area = 2 * 100 * 0.011 / M_PI;
    EXPECT_NEAR(velocity_figures(ht.data(), ha.data(), 2001).end, area, 1e-4 * area);
}

TEST(Velocity, TailIsTheLastTenthOfTheSamplesRoundedUp)
{
    // tail_samples is n/10 rounded up but never below 1: 11 gives 2, 7501 gives 751, and 1 gives
    // 1.
    const long cases[][2] = {{1, 1}, {7, 1}, {10, 1}, {11, 2}, {100, 10}, {7501, 751}, {1000000, 100000}};
    for (const auto& c : cases) EXPECT_EQ(tail_samples(c[0]), c[1]) << c[0];
    // Eleven samples give a tail of two, so tail_mean averages 3 and 5 into 4. The 100s and the 1
    // lie outside the tail.
    const double a[] = {100, 100, 100, 100, 100, 100, 100, 100, 1, 3, 5};
    EXPECT_EQ(tail_mean(a, 11), 4.0);  // the last two
}

TEST(Velocity, SeriesFileHoldsTimeInputCorrectedAndRemovedScaled)
{
    const double t[] = {0.0, 0.5, 1.0};
    const double in[] = {2, 2, 2};
    const double out[] = {1, 1, 1};
    ConsoleCapture file;
    write_velocity_series(file.stream, t, in, out, 3, 9.80665);
    // Each row holds time, input velocity, corrected velocity and removed velocity, all times
    // 9.80665. At t = 0.5 the input velocity is 1, scaled to 9.80665, and the corrected velocity
    // is 0.5, scaled to 4.903325. The removed column is their difference.
    EXPECT_EQ(file.text(), "0 0 0 0\n0.5 9.80665 4.903325 4.903325\n1 19.6133 9.80665 9.80665\n");
}

// ---------------------------------------------------------------------------------
// Saturation curve or signal
// ---------------------------------------------------------------------------------

double printed_value(double v)
{
    // Rounding each series value as a result file would means count_bends sees eight-digit steps;
    // the straight line below must still count no bends.
    return printed_time_reference(v);  // the same "%14.7e" printing and reading back
}

TEST(Bends, APrintedCurveBendsOnlyAtItsBreakpointsAndASignalEverywhere)
{
    // There are 5000 samples at 4e-5 s from -0.02 s, reaching about 0.18 s, which is past the
    // curve's second breakpoint at 0.1 s.
    const long n = 5000;
    std::vector<double> t(n), curve(n), noise(n), line(n), sine(n);
    uint32_t r = 1;
    for (long i = 0; i < n; ++i) {
        t[i] = -0.02 + static_cast<double>(i) * 4e-5;
        // Breakpoints at 0.01003 and 0.1 s (between samples), a line before and after.
        const double c = t[i] < 0.01003 ? 150 * (t[i] + 0.02) / 0.03003 : t[i] < 0.1 ? 150 : 150 - 300 * (t[i] - 0.1);
        curve[i] = printed_value(c);
        r = r * 1103515245u + 12345u;
        // A 32-bit linear congruential step gives 15 bits of uniform noise in about -0.5 to 0.5,
        // with a fixed start so the count is repeatable.
        noise[i] = printed_value(static_cast<double>((r >> 16) & 0x7fff) / 32767.0 - 0.5);
        line[i] = printed_value(1000 + 50000 * t[i]);
        sine[i] = printed_value(100 * std::sin(2 * M_PI * 300 * t[i]));
    }
    const long curve_bends = count_bends(t.data(), curve.data(), n);
    EXPECT_GE(curve_bends, 2);
    EXPECT_LE(curve_bends, 4);
    EXPECT_EQ(count_bends(t.data(), line.data(), n), 0);
    // Noise changes direction at almost every sample, so nearly all of the 5000 count as bends.
    EXPECT_GT(count_bends(t.data(), noise.data(), n), n - 100);
    EXPECT_GT(count_bends(t.data(), sine.data(), n), n - 300);  // all but near its zeros
    // With only two samples there is no point between neighbours to bend at.
    EXPECT_EQ(count_bends(t.data(), curve.data(), 2), 0);
}

// ---------------------------------------------------------------------------------
// Spectra in dB and the lowest octave
// ---------------------------------------------------------------------------------

// A state with the filter bank of a 10 kHz record (scored: 10 Hz to 1250 Hz) and a
// 6 dB/octave ramp to 10 at 100 Hz.
RunState& spectrum_state()
{
    RunState& s = fresh_state();
    s.rec.dt = 1e-4;
    // The sample rate is derived from dt, and the scored band ends at an eighth of it: 10 kHz / 8
    // = 1250 Hz.
    s.rec.sr = 1 / s.rec.dt;
    build_filter_bank(s.rec.dt, s.bank);
    // loglog_slope turns the 6 dB per octave goal into the slope form the target holds.
    s.tg.slope = loglog_slope(6);
    s.tg.f_ramp = 100;
    s.tg.amp_ramp = 10;
    return s;
}

TEST(SpectrumDb, DeviationsFromTheRampOverScoredFrequenciesUpToItsEnd)
{
    RunState& s = spectrum_state();
    int first, last;
    // scored_range gives the bank indices of the lowest and highest scored frequencies; it fails
    // when none are scored.
    ASSERT_TRUE(scored_range(s, first, last));
    EXPECT_EQ(s.bank.f[first], 10);
    EXPECT_EQ(s.bank.f[last], 1250);
    int below = 0;
    for (int j = first; j <= last; ++j) {
        // Only frequencies at or below the ramp's 100 Hz end are scored against the ramp. The loop
        // counts them so the expected count can be derived.
        if (s.bank.f[j] <= 100) ++below;
        s.spectrum.srs_pos[j] = 2 * ramp_target(s, j);
        // Positive peaks sit at twice the ramp, +6.02 dB. Negative peaks sit at a quarter in
        // magnitude, -12.04 dB. Values above 100 Hz are set too but must not count.
        s.spectrum.srs_neg[j] = -ramp_target(s, j) / 4;
    }
    // At one frequency the negative peak drops to an eighth, -18.06 dB. That becomes the largest
    // deviation, with its sign and frequency kept.
    s.spectrum.srs_neg[first + 1] = -ramp_target(s, first + 1) / 8;  // the largest, a negative peak
    const DbFigures d = ramp_deviation(s, s.spectrum.srs_pos, s.spectrum.srs_neg);
    const double up = 20 * std::log10(2.0), down = 20 * std::log10(0.25);
    EXPECT_EQ(d.count, 2 * below);
    EXPECT_EQ(d.zero_peaks, 0);
    EXPECT_NEAR(d.largest, 20 * std::log10(0.125), 1e-12);
    EXPECT_EQ(d.largest_f, s.bank.f[first + 1]);
    EXPECT_EQ(d.largest_sign, -1);
    // The sum is below positive peaks at +6.02 dB, below - 1 negatives at -12.04 dB and one at
    // -18.06 dB, averaged over 2 x below peaks.
    const double sum = below * up + (below - 1) * down + 20 * std::log10(0.125);
    EXPECT_NEAR(d.mean, sum / (2 * below), 1e-12);
    // mean_size averages magnitudes, so the negative dB terms enter with their signs flipped.
    EXPECT_NEAR(d.mean_size, (below * up - (below - 1) * down - 20 * std::log10(0.125)) / (2 * below), 1e-12);

    // A peak of 0 is left out and counted; a ramp that is not above 0 gives no dB at all.
    s.spectrum.srs_pos[first] = 0;
    // Setting the lowest positive peak to 0 takes it out of count and adds it to zero_peaks, since
    // its dB would be minus infinity.
    const DbFigures z = ramp_deviation(s, s.spectrum.srs_pos, s.spectrum.srs_neg);
    EXPECT_EQ(z.count, 2 * below - 1);
    EXPECT_EQ(z.zero_peaks, 1);
    s.tg.amp_ramp = 0;
    // An amplitude of 0 at the ramp's end leaves no frequency with a dB figure.
    EXPECT_EQ(ramp_deviation(s, s.spectrum.srs_pos, s.spectrum.srs_neg).count, 0);
}

TEST(SpectrumDb, ChangeFromTheInputAboveTheRampsEnd)
{
    RunState& s = spectrum_state();
    int first, last, above = 0;
    scored_range(s, first, last);
    for (int j = first; j <= last; ++j) {
        // Here only scored frequencies above the ramp's 100 Hz end count, the opposite side from
        // ramp_deviation.
        if (s.bank.f[j] > 100) ++above;
        s.tg.ref_pos[j] = 3;
        s.tg.ref_neg[j] = -3;
        s.spectrum.srs_pos[j] = 30;
        // Against the reference's 3 and -3, the positive peak 30 is +20 dB and the negative -0.3
        // is -20 dB. The mean is therefore 0 and the mean size 20.
        s.spectrum.srs_neg[j] = -0.3;
    }
    DbFigures d = change_from_reference(s, s.spectrum.srs_pos, s.spectrum.srs_neg);
    EXPECT_EQ(d.count, 2 * above);
    EXPECT_NEAR(d.mean, 0.0, 1e-12);
    EXPECT_NEAR(d.mean_size, 20.0, 1e-12);
    EXPECT_NEAR(std::fabs(d.largest), 20.0, 1e-12);
    EXPECT_GT(d.largest_f, 100);

    // Both peaks 0: no change; one of them 0: left out and counted.
    s.tg.ref_pos[last] = 0;
    // At the top frequency both positive peaks are 0, which counts as no change. Only the negative
    // peak is 0 against -3, so it is left out and counted in zero_peaks: 2 x above - 1 in all.
    s.spectrum.srs_pos[last] = 0;
    s.spectrum.srs_neg[last] = 0;
    d = change_from_reference(s, s.spectrum.srs_pos, s.spectrum.srs_neg);
    EXPECT_EQ(d.count, 2 * above - 1);
    EXPECT_EQ(d.zero_peaks, 1);
}

TEST(SpectrumDb, LowestOctaveBalanceOfPositiveAndNegativePeaks)
{
    RunState& s = spectrum_state();
    // The bank's frequencies are indexed 1 to nf here; every peak gets magnitude 4 on both signs.
    for (int j = 1; j <= s.bank.nf; ++j) {
        s.spectrum.srs_pos[j] = 4;
        s.spectrum.srs_neg[j] = -4;
    }
    SignBalance b = lowest_octave_balance(s, s.spectrum.srs_pos, s.spectrum.srs_neg);
    // The lowest octave from 10 Hz to 20 Hz holds seven bank frequencies; equal peaks give a ratio
    // of 1.
    EXPECT_EQ(b.count, 7);  // 10 Hz up to 20 Hz
    EXPECT_EQ(b.ratio, 1.0);

    int first, last;
    scored_range(s, first, last);
    s.spectrum.srs_neg[first + 2] = -0.8;  // 12.5 Hz
    s.spectrum.srs_pos[first + 7] = 400;   // 22.4 Hz, above the octave
    b = lowest_octave_balance(s, s.spectrum.srs_pos, s.spectrum.srs_neg);
    // At 12.5 Hz the peaks are 4 against 0.8, a ratio of 5. The 400 at 22.4 Hz lies above the
    // octave and is ignored.
    EXPECT_EQ(b.ratio, 5.0);
    EXPECT_EQ(b.f, 12.5);
    EXPECT_EQ(b.pos, 4.0);
    EXPECT_EQ(b.neg, 0.8);

    s.spectrum.srs_pos[first + 4] = 0;  // 16 Hz: one sign lost entirely
    b = lowest_octave_balance(s, s.spectrum.srs_pos, s.spectrum.srs_neg);
    // A zero positive peak at 16 Hz gives an infinite ratio, which outranks the 5 at 12.5 Hz.
    EXPECT_TRUE(std::isinf(b.ratio));
    EXPECT_EQ(b.f, 16.0);

    // At a 70 Hz sample rate an eighth is 8.75 Hz, below the 10 Hz start, so the octave holds
    // nothing to score.
    s.rec.sr = 70;  // an eighth of it below 10 Hz: nothing scored
    EXPECT_EQ(lowest_octave_balance(s, s.spectrum.srs_pos, s.spectrum.srs_neg).count, 0);
}

// ---------------------------------------------------------------------------------
// The built command
// ---------------------------------------------------------------------------------

// A record as a text file: times from t0 every dt (printed "%.7f"), values fn(t) with the
// eight significant digits of the result files, so that they print back as they stand.
std::string record_text(double t0, double dt, long n, double (*fn)(double))
{
    std::string text = "time(s) accel(G)\n";
    char line[80];
    for (long i = 0; i < n; ++i) {
        const double t = t0 + static_cast<double>(i) * dt;
        // Seven decimals for the time and eight significant digits for the value match the result
        // files, so values read back unchanged.
        std::snprintf(line, sizeof line, "%.7f %.8g\n", t, fn(t));
        text += line;
    }
    return text;
}

// Answers of a run of the program on `input`, writing sat.txt, sig.txt and srs.txt.
std::string answers(const std::string& input, int trials, int passes, const char* ramp)
{
    // Answers are in the order the program reads them: the input and three output names on one
    // line, trials, passes, 7, 30, then the ramp's lines. The ramps passed here match the -s, -f
    // and -a given to the check.
    return input + " sat.txt sig.txt srs.txt\n" + std::to_string(trials) + "\n" + std::to_string(passes) + "\n7\n30\n" +
           ramp;
}

CommandRun check_in(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "")
{
    // Runs dunvale-check in dir, with input as its standard input.
    return run_command_in(dir, check_exe, args, input);
}

json check_json(const std::string& dir, std::vector<std::string> args)
{
    // --json comes first so the output parses whatever other arguments follow.
    args.insert(args.begin(), "--json");
    const CommandRun run = check_in(dir, args);
    EXPECT_EQ(run.status, 0) << run.err;
    // Standard error must be empty once without_nyquist_note has removed its note.
    EXPECT_EQ(without_nyquist_note(run.err), "");
    return json::parse(run.out);
}

bool has_warning(const json& report, const std::string& part)
{
    // A warning matches when it contains part anywhere; at throws when the report has no warnings
    // key.
    for (const json& w : report.at("warnings"))
        if (w.get<std::string>().find(part) != std::string::npos) return true;
    return false;
}

// Reads a file with the program's reader into a fresh state.
RunStatePtr read_with_reader(const std::string& path)
{
    RunStatePtr s = make_run_state();
    s->io.in = std::fopen(path.c_str(), "rb");
    EXPECT_NE(s->io.in, nullptr) << path;
    // The reader fills rec from the open file; why.line explains a failed read.
    EXPECT_TRUE(read_record_file(s->io.in, s->rec, path.c_str(), false, s->why)) << s->why.line;
    std::fclose(s->io.in);
    // Clearing io.in keeps the returned state from holding a closed stream.
    s->io.in = nullptr;
    return s;
}

double pulse_and_offset(double t)
{
    // Decaying tones from time 0, a 20 G zero shift after it and a little noise.
    static uint32_t r = 1;
    r = r * 1103515245u + 12345u;
    double a = (static_cast<double>((r >> 16) & 0x7fff) / 32768.0 - 0.5) * 0.2;
    if (t >= 0)
        a += 40 * std::exp(-t / 0.02) * std::sin(2 * M_PI * 300 * t) +
             25 * std::exp(-t / 0.01) * std::sin(2 * M_PI * 1200 * t) + 20 * (1 - std::exp(-t / 0.002));
    return a;
}

TEST(CheckTool, ACorrectedZeroShiftIsReportedBetter)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    // There are 3201 samples at 10 kHz from -0.02 s, ending at 0.30 s.
    write_file(dir + "/offset.txt", record_text(-0.02, 1e-4, 3201, pulse_and_offset));
    const ProgramRun run = run_program_in(dir, answers("offset.txt", 300, 1, "6\n100\n20\n"));
    ASSERT_EQ(run.status, 0) << run.output;

    const json r = check_json(dir, {"-s", "6", "-f", "100", "-a", "20", "offset.txt", "sig.txt"});
    EXPECT_EQ(r.at("verdict"), "better");
    EXPECT_LT(r.at("fit_error_corrected").get<double>(), r.at("fit_error_input").get<double>());
    // The tail is the last tenth, 321 samples, where the 20 G shift has settled.
    EXPECT_NEAR(r.at("offset_tail_input").get<double>(), 20.0, 0.1);
    EXPECT_LT(std::fabs(r.at("offset_tail_corrected").get<double>()), 4.0);
    // The zero shift's velocity ramp, about 20 G over 0.3 s, is what was removed.
    EXPECT_NEAR(r.at("velocity_end_input").get<double>(), 6.0, 0.1);
    // The removed velocity is by definition the input's end velocity minus the corrected one.
    EXPECT_NEAR(r.at("velocity_removed").get<double>(), r.at("velocity_end_input").get<double>() -
                                                            r.at("velocity_end_corrected").get<double>(), 1e-12);
    EXPECT_GT(r.at("velocity_removed").get<double>(), 5.0);
    EXPECT_TRUE(has_warning(r, "removed a velocity change"));
    // The record spans 0.32 s, well over the 0.1 s of one 10 Hz period, so that warning must not
    // appear.
    EXPECT_FALSE(has_warning(r, "one period of 10 Hz"));

    const CommandRun text = check_in(dir, {"-s", "6", "-f", "100", "-a", "20", "offset.txt", "sig.txt"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\n  better: by dunvale's own score the corrected signal fits the targets better than "
                            "the input"),
              std::string::npos)
        << text.out;
}

double half_sine(double t)
{
    return t >= 0 && t <= 0.011 ? 100 * std::sin(M_PI * t / 0.011) : 0.0;
}

TEST(CheckTool, AHalfSinesVelocityChangeIsItsAreaAndItsRemovalIsWarnedAbout)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    write_file(dir + "/pulse.txt", record_text(-0.02, 1e-4, 2201, half_sine));
    // 2 x 100 x 0.011 / pi, about 0.7003 G s, is the velocity change a half-sine pulse of this
    // size carries.
    const double area = 2 * 100 * 0.011 / M_PI;
    const std::vector<std::string> args = {"-s", "6", "-f", "100", "-a", "20", "pulse.txt", "sig.txt"};

    // No search: nothing removed, nothing to warn about.
    ProgramRun run = run_program_in(dir, answers("pulse.txt", 0, 0, "6\n100\n20\n"));
    ASSERT_EQ(run.status, 0) << run.output;
    json r = check_json(dir, args);
    EXPECT_NEAR(r.at("velocity_end_input").get<double>(), area, 0.005 * area);
    EXPECT_EQ(r.at("velocity_removed").get<double>(), 0.0);
    EXPECT_EQ(r.at("verdict"), "same");
    EXPECT_FALSE(has_warning(r, "removed a velocity change"));

    // A search toward a ramp below the pulse's spectrum takes most of the real velocity
    // change out, and says so.
    run = run_program_in(dir, answers("pulse.txt", 200, 1, "6\n100\n20\n"));
    ASSERT_EQ(run.status, 0) << run.output;
    r = check_json(dir, args);
    EXPECT_NEAR(r.at("velocity_end_input").get<double>(), area, 0.005 * area);
    // More than a tenth of the input's velocity change taken out is the threshold at which the
    // check warns.
    EXPECT_GT(r.at("velocity_removed_fraction").get<double>(), 0.1);
    EXPECT_TRUE(has_warning(r, "a real one may have been removed"));

    const CommandRun text = check_in(dir, args);
    EXPECT_NE(text.out.find("\n  velocity: the correction removed a velocity change of "), std::string::npos);
    EXPECT_NE(text.out.find("more than 10 %; a real one may have been removed (drop and impact tests have one).\n"),
              std::string::npos)
        << text.out;
}

double short_pulse(double t)
{
    return t >= 0 && t <= 0.001 ? 50 * std::sin(M_PI * t / 0.001) : 0.0;
}

TEST(CheckTool, ARecordAndItsRingOutShorterThanOnePeriodOf10HzIsWarnedAbout)
{
    struct Case {
        double dt;
        long n;
        bool warned;
    };
    // Ring-out 37.5 ms at both rates; spans of 5.5 ms, 60 ms and 65 ms.
    const Case cases[] = {{1e-5, 551, true}, {1e-4, 601, true}, {1e-4, 651, false}};
    for (const Case& c : cases) {
        const TempFolder folder;
        const std::string& dir = folder.path;
        write_file(dir + "/short.txt", record_text(0.0, c.dt, c.n, short_pulse));
        const ProgramRun run = run_program_in(dir, answers("short.txt", 0, 0, "6\n100\n20\n"));
        ASSERT_EQ(run.status, 0) << run.output;
        const json r = check_json(dir, {"-s", "6", "-f", "100", "-a", "20", "short.txt", "sig.txt"});
        EXPECT_EQ(has_warning(r, "less than one period of 10 Hz (0.1 s)"), c.warned) << c.n << " samples: " << r;
        // The ring-out depends on the pulse, not on the sample rate, so it stays about 37.5 ms at
        // both rates.
        EXPECT_NEAR(r.at("ring_out_s").get<double>(), 0.0375, 2e-4) << c.n;

        const CommandRun text = check_in(dir, {"-s", "6", "-f", "100", "-a", "20", "short.txt", "sig.txt"});
        // The text report opens its warnings section only when there is one to show.
        EXPECT_EQ(text.out.find("\nWarnings\n  - the record (") != std::string::npos, c.warned) << text.out;
    }
}

double slow_wave(double t)
{
    return 30 * std::sin(2 * M_PI * 40 * t) + 10 * std::sin(2 * M_PI * 900 * t);
}

TEST(CheckTool, TheCorrectedSignalIsScoredOnTheInputsSampleInterval)
{
    // Times of nine and ten digits, which the corrected-signal file prints with eight, so
    // that its own mean spacing differs from the input's in the last digits. A run without
    // a search gives the input's values back: the same signal through the same filter bank
    // scores the same, to the last bit.
    const TempFolder folder;
    const std::string& dir = folder.path;
    std::string text;
    char line[80];
    for (long i = 0; i <= 3000; ++i) {
        // There are 3001 samples at 30 kHz from a nine-digit start, written with ten decimals that
        // the eight-digit result file cannot keep.
        const double t = -0.0123456789 + static_cast<double>(i) / 30000.0;
        std::snprintf(line, sizeof line, "%.10f %.8g\n", t, slow_wave(t));
        text += line;
    }
    write_file(dir + "/fine.txt", text);
    const ProgramRun run = run_program_in(dir, answers("fine.txt", 0, 0, "6\n100\n20\n"));
    ASSERT_EQ(run.status, 0) << run.output;
    const RunStatePtr in = read_with_reader(dir + "/fine.txt");
    const RunStatePtr out = read_with_reader(dir + "/sig.txt");
    // The two files' intervals must differ, or scoring on the input's interval could not be told
    // apart from scoring on the corrected file's.
    ASSERT_NE(in->rec.dt, out->rec.dt);

    const json r = check_json(dir, {"-s", "6", "-f", "100", "-a", "20", "fine.txt", "sig.txt"});
    EXPECT_TRUE(same_bits(r.at("fit_error_corrected").get<double>(), r.at("fit_error_input").get<double>()));
    EXPECT_EQ(r.at("verdict"), "same");
    // The reported interval is the input's, bit for bit, not the one read from sig.txt.
    EXPECT_TRUE(same_bits(r.at("sample_interval").get<double>(), in->rec.dt));
}

// The shipped example with a short search, in a folder of its own.
class CheckExample : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One folder and one program run serve every CheckExample case. The folder is deleted in
        // TearDownTestSuite, so dir() is valid only between the two.
        folder = new TempFolder;
        write_file(dir() + "/shock.txt", read_file(example_path("shock.txt")));
        // The answers give 50 trials and one pass, then 7, 40 and the ramp 6, 100, 85 that with()
        // repeats to the check.
        const ProgramRun run = run_program_in(dir(), "shock.txt sat.txt sig.txt srs.txt\n50\n1\n7\n40\n6\n100\n85\n");
        ASSERT_EQ(run.status, 0) << run.output;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    static const std::string& dir() { return folder->path; }
    // Prepends the same ramp the setup run searched for, so each case compares against the run's
    // own target.
    static std::vector<std::string> with(std::vector<std::string> args)
    {
        const std::vector<std::string> ramp = {"-s", "6", "-f", "100", "-a", "85"};
        args.insert(args.begin(), ramp.begin(), ramp.end());
        return args;
    }
    static TempFolder* folder;
};

TempFolder* CheckExample::folder = nullptr;

struct FailureCase {
    const char* what;
    std::vector<std::string> args;
    // Only a substring of standard error has to match, so a case may give the whole message or
    // just its telling part.
    const char* message;  // expected on standard error
};

TEST_F(CheckExample, RefusesFilesThatCannotBeUsedOrDoNotBelongTogether)
{
    const std::string sig = read_file(dir() + "/sig.txt");
    const std::size_t line50 = [&] {
        std::size_t p = 0;
        for (int k = 1; k < 50; ++k) p = sig.find('\n', p) + 1;
        return p;
    }();
    ASSERT_EQ(sig.compare(line50, 14, "-1.8040000e-02"), 0);
    std::string moved = sig;
    // Changing only the last printed digit keeps the file well formed, but its time no longer
    // matches the input's.
    moved.replace(line50, 14, "-1.8040001e-02");
    write_file(dir() + "/moved.txt", moved);
    write_file(dir() + "/titled.txt", "time value\n" + moved);
    write_file(dir() + "/cut.txt", sig.substr(0, line50));
    // One more well-formed sample after the last, so the count is off by exactly one.
    write_file(dir() + "/longer.txt", sig + "  2.8004000e-01 \t  1.0000000e+00 \n");
    const std::size_t line2 = sig.find('\n') + 1;
    write_file(dir() + "/infinite.txt",
               sig.substr(0, line2) + sig.substr(line2, 14) + " \t 1e+999 \n" + sig.substr(sig.find('\n', line2) + 1));
    write_file(dir() + "/tiny.txt", "0 1\n0.001 2\n0.002 3\n");
    write_file(dir() + "/other.txt", record_text(-0.02, 1e-4, 2201, half_sine));

    const FailureCase cases[] = {
        {"missing input", with({"nofile.txt", "sig.txt"}), "dunvale-check: cannot open nofile.txt: No such file or directory"},
        {"missing corrected", with({"shock.txt", "nofile.txt"}), "dunvale-check: cannot open nofile.txt: No such file"},
        {"folder", with({"shock.txt", "."}), "dunvale-check: cannot read .: Is a directory"},
        {"too few samples", with({"tiny.txt", "sig.txt"}), "dunvale-check: the record holds 3 samples; at least 7 are needed"},
        {"a time moved",
         with({"shock.txt", "moved.txt"}),
         "dunvale-check: CORRECTED moved.txt does not hold the times of INPUT shock.txt, so it is not from a run on "
         "that record: its line 50 has the time -0.018040001 where the input's sample 50 at -0.01804 s prints as "
         "-1.8040000e-02\n"},
        {"a time moved below a title", with({"shock.txt", "titled.txt"}), "its line 51 has the time -0.018040001"},
        {"cut short",
         with({"shock.txt", "cut.txt"}),
         "dunvale-check: CORRECTED cut.txt holds 49 samples where INPUT shock.txt holds 7501, so it is not from a run "
         "on that record\n"},
        {"one line more", with({"shock.txt", "longer.txt"}), "holds 7502 samples where INPUT shock.txt holds 7501 (line 7502 is one too many)"},
        {"another record", with({"shock.txt", "other.txt"}), "other.txt does not hold the times of INPUT shock.txt"},
        {"a value too large", with({"shock.txt", "infinite.txt"}), "CORRECTED infinite.txt: line 2 holds a value that is not a finite number (inf)"},
        {"saturation and corrected swapped",
         with({"--saturation", "sig.txt", "shock.txt", "sat.txt"}),
         "the two look swapped (give SATURATION before CORRECTED)"},
        {"two signals", with({"--saturation", "sig.txt", "shock.txt", "sig.txt"}), "so it is no saturation file"},
        {"saturation of another record", with({"--saturation", "other.txt", "shock.txt", "sig.txt"}), "SATURATION other.txt does not hold the times"},
        {"velocity over the input", with({"--velocity", "shock.txt", "shock.txt", "sig.txt"}), "is one of the files read; nothing was written"},
        {"velocity in no folder", with({"--velocity", "no/such/v.txt", "shock.txt", "sig.txt"}), "cannot create no/such/v.txt"},
    };
    // Kept so the end can confirm that no refused case wrote over the input.
    const std::string shock = read_file(dir() + "/shock.txt");
    for (const FailureCase& c : cases) {
        const CommandRun run = check_in(dir(), c.args);
        // Every file refusal exits with status 1 and prints nothing on standard output.
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    }
    EXPECT_EQ(read_file(dir() + "/shock.txt"), shock);

    // The files in the right order pass the same check.
    const CommandRun good = check_in(dir(), with({"--saturation", "sat.txt", "shock.txt", "sig.txt"}));
    // Given in the right order, the same files pass, so the swapped case failed on order alone.
    EXPECT_EQ(good.status, 0) << good.err;
}

TEST_F(CheckExample, UsageErrorsSayWhatIsWrongAndPointToTheHelp)
{
    const FailureCase cases[] = {
        {"nothing", {}, "an input file is needed: INPUT, or INPUT CORRECTED"},
        {"one file with part of a target", {"-s", "6", "shock.txt"}, "the ending frequency of the ramp is missing"},
        {"answers with two files", with({"--answers", "a.txt", "shock.txt", "sig.txt"}),
         "--answers goes with one file, the record to correct"},
        {"velocity change and reference", {"--velocity-change", "3", "--reference", "shock.txt", "shock.txt"},
         "give --velocity-change or --reference, not both"},
        {"clip run of one", {"--clip-run", "1", "shock.txt"}, "--clip-run takes 2 or more samples"},
        {"three files", with({"shock.txt", "sig.txt", "sat.txt"}), "more than two files given ('sat.txt')"},
        {"no slope", {"-f", "100", "-a", "85", "shock.txt", "sig.txt"}, "the slope goal is missing"},
        {"no ending frequency", {"-s", "6", "-a", "85", "shock.txt", "sig.txt"}, "the ending frequency of the ramp is missing"},
        {"no amplitude", {"-s", "6", "-f", "100", "shock.txt", "sig.txt"}, "the amplitude at the ending frequency is missing"},
        {"slope not a number", {"-s", "six", "-f", "100", "-a", "85", "shock.txt", "sig.txt"}, "the slope goal 'six' is not a finite number"},
        {"frequency not finite", {"-s", "6", "-f", "1e999", "-a", "85", "shock.txt", "sig.txt"}, "the ending frequency '1e999' is not a finite number"},
        {"slope too steep", {"-s", "1e5", "-f", "100", "-a", "85", "shock.txt", "sig.txt"}, "the slope goal '1e5' is too large to use"},
        {"unknown option", with({"--frobnicate", "shock.txt", "sig.txt"}), "unknown option '--frobnicate'"},
        {"unknown units", with({"--units", "furlongs", "shock.txt", "sig.txt"}), "unknown units 'furlongs'"},
        {"option without value", {"shock.txt", "sig.txt", "-s"}, "option '-s' needs a value"},
        {"two from standard input", with({"-", "-"}), "only one file can be read from standard input"},
    };
    for (const FailureCase& c : cases) {
        const CommandRun run = check_in(dir(), c.args);
        // Usage errors exit with status 2, apart from the file refusals' 1, and each points to
        // --help.
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_NE(run.err.find(std::string("dunvale-check: ") + c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("Try 'dunvale-check --help' for more information.\n"), std::string::npos) << c.what;
    }
    const CommandRun help = check_in(dir(), {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 finds the text only at the start, so this checks that the help begins
    // with both usage lines.
    EXPECT_EQ(help.out.rfind("Usage: dunvale-check [options] INPUT\n"
                             "       dunvale-check [options] [-s SLOPE_DB -f F_RAMP -a AMP_RAMP] INPUT CORRECTED\n",
                             0),
              0u);
    // The thresholds of the one-record verdict are stated with their options.
    for (const char* part : {"--shift-percent", "--shift-noise", "--floor-slope", "--clip-run", "2 pi f dV"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    EXPECT_NE(help.out.find("--velocity FILE"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

TEST_F(CheckExample, FitErrorsAreTheProgramsOwnToTheLastBit)
{
    const json r = check_json(dir(), with({"shock.txt", "sig.txt"}));

    // The program's way: the reader, the parameter dialogue, the filter bank, the
    // reference run, then a signal run scored with spectrum_error.
    RunStatePtr state = read_with_reader(dir() + "/shock.txt");
    RunState& s = *state;
    // These are the same answers the setup run gave after the file names, so the dialogue builds
    // the same target.
    std::string params = "50\n1\n7\n40\n6\n100\n85\n";
    s.io.ask = fmemopen(&params[0], params.size(), "r");
    // Prompts go to /dev/null while the answers are read; the console is then set back to stdout.
    s.io.con = std::fopen("/dev/null", "w");
    ASSERT_TRUE(ask_parameters(s));
    std::fclose(s.io.ask);
    std::fclose(s.io.con);
    s.io.con = stdout;
    build_filter_bank(s.rec.dt, s.bank);
    // The reference spectrum has to exist before run_signal_spectrum can score a signal against
    // the target.
    ASSERT_TRUE(run_reference_spectrum(s.rec, s.bank, s.tg, s.spectrum, s.work.engine, s.why));
    double input_error = 0;
    ASSERT_TRUE(run_signal_spectrum(s.rec, s.bank, s.tg, s.spectrum, s.work.engine, input_error, s.why));
    EXPECT_TRUE(same_bits(r.at("fit_error_input").get<double>(), input_error))
        << r.at("fit_error_input").get<double>() << " against " << input_error;
    EXPECT_TRUE(same_bits(r.at("slope").get<double>(), s.tg.slope));

    // The corrected signal through the same bank, on the input's sample interval.
    const RunStatePtr corrected = read_with_reader(dir() + "/sig.txt");
    ASSERT_EQ(corrected->rec.n, s.rec.n);
    // Only the amplitudes are copied; s.rec keeps the input's dt, which is the interval the check
    // scores the corrected signal on.
    for (long i = 0; i < s.rec.n; ++i) s.rec.amp[i] = corrected->rec.amp[i];
    double corrected_error = 0;
    ASSERT_TRUE(run_signal_spectrum(s.rec, s.bank, s.tg, s.spectrum, s.work.engine, corrected_error, s.why));
    EXPECT_TRUE(same_bits(r.at("fit_error_corrected").get<double>(), corrected_error))
        << r.at("fit_error_corrected").get<double>() << " against " << corrected_error;
    // The verdict must follow from the two errors computed in-process.
    EXPECT_EQ(r.at("verdict"), corrected_error < input_error ? "better" : "worse");
}

TEST_F(CheckExample, ReportsTheRecordTheFitAndTheVelocities)
{
    const json r = check_json(dir(), with({"shock.txt", "sig.txt"}));
    EXPECT_EQ(r.at("samples"), 7501);
    EXPECT_NEAR(r.at("sample_rate").get<double>(), 25000, 1e-6);
    EXPECT_NEAR(r.at("scored_band_hz").at(0).get<double>(), 10, 0);
    // 25000 / 8 = 3125 Hz is the top of the band; the highest scored frequency in it is 2806 Hz.
    EXPECT_NEAR(r.at("scored_band_hz").at(1).get<double>(), 3125, 1e-6);
    EXPECT_EQ(r.at("scored_frequencies"), 50);  // 10 Hz to 2806 Hz
    EXPECT_EQ(r.at("ring_out_samples"), 937);
    EXPECT_NEAR(r.at("time_before_zero").get<double>(), 0.02, 1e-12);
    EXPECT_NEAR(r.at("time_after_zero").get<double>(), 0.28, 1e-12);
    // The example's 150 G drift: the input's velocity climbs all the way.
    EXPECT_NEAR(r.at("offset_tail_input").get<double>(), 150, 1);
    EXPECT_GT(r.at("velocity_end_input").get<double>(), 35);
    // The drift makes the input's velocity climb to the last sample, so its end is also its
    // largest.
    EXPECT_EQ(r.at("velocity_end_input"), r.at("velocity_largest_input"));
    for (const char* key : {"velocity_end_corrected", "offset_tail_corrected", "fit_error_ratio", "velocity_removed"})
        EXPECT_TRUE(r.at(key).is_number()) << key;
    EXPECT_TRUE(r.at("warnings").is_array());
    // Without --units the report has no factor to convert velocity to m/s.
    EXPECT_TRUE(r.at("velocity_to_m_s").is_null());

    // The text report says the same, in its own words and units.
    const CommandRun text = check_in(dir(), with({"--units", "g", "shock.txt", "sig.txt"}));
    ASSERT_EQ(text.status, 0) << text.err;
    char expected[200];
    // The expected line is printed from the JSON's own doubles, so the text and the JSON must come
    // from the same figures.
    std::snprintf(expected, sizeof expected, "\n  fit error        input %.6g, corrected %.6g, ratio %.4g\n",
                  r.at("fit_error_input").get<double>(), r.at("fit_error_corrected").get<double>(),
                  r.at("fit_error_ratio").get<double>());
    EXPECT_NE(text.out.find(expected), std::string::npos) << text.out;
    const double v = r.at("velocity_end_input").get<double>();
    // With --units g a velocity in G s is also shown in m/s, times 9.80665.
    std::snprintf(expected, sizeof expected, "\n  at the end       input %.4g G s (%.4g m/s), corrected ", v, v * 9.80665);
    EXPECT_NE(text.out.find(expected), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n  scored band      10 Hz to 3125 Hz (an eighth of the sample rate): 50 frequencies, "
                            "10 to 2806 Hz\n"),
              std::string::npos)
        << text.out;
}

TEST_F(CheckExample, AFileNameThatIsNotUtf8StillGivesJson)
{
    const std::string name = "sig\xff.txt";
    write_file(dir() + "/" + name, read_file(dir() + "/sig.txt"));
    const json r = check_json(dir(), with({"shock.txt", name}));
    // Byte 0xff is not valid UTF-8. The JSON name carries U+FFFD, encoded as EF BF BD, and
    // check_json still requires a clean standard error.
    EXPECT_EQ(r.at("corrected"), "sig\xef\xbf\xbd.txt");  // U+FFFD in place of the byte
}

TEST_F(CheckExample, VelocityFileAndStandardInput)
{
    const json r = check_json(dir(), with({"--units", "g", "--velocity", "v.txt", "shock.txt", "sig.txt"}));
    EXPECT_EQ(r.at("velocity_to_m_s"), 9.80665);
    const std::string v = read_file(dir() + "/v.txt");
    // One line per sample, 7501 in all, starting with the first time at zero velocity.
    EXPECT_EQ(std::count(v.begin(), v.end(), '\n'), 7501);
    EXPECT_EQ(v.substr(0, v.find('\n') + 1), "-0.02 0 0 0\n");
    double t, in, out, removed;
    // Starting the search at size - 2 skips the final newline and finds the start of the last
    // line.
    const std::string last = v.substr(v.rfind('\n', v.size() - 2) + 1);
    ASSERT_EQ(std::sscanf(last.c_str(), "%lf %lf %lf %lf", &t, &in, &out, &removed), 4) << last;
    EXPECT_EQ(t, 0.28);
    // The file is in m/s and the report in G s. The tolerance is relative to the input's end
    // velocity for all three columns.
    EXPECT_NEAR(in, 9.80665 * r.at("velocity_end_input").get<double>(), 1e-8 * std::fabs(in));
    EXPECT_NEAR(out, 9.80665 * r.at("velocity_end_corrected").get<double>(), 1e-8 * std::fabs(in));
    EXPECT_NEAR(removed, 9.80665 * r.at("velocity_removed").get<double>(), 1e-8 * std::fabs(in));

    // "-" reads INPUT from standard input, here fed the same bytes as shock.txt.
    const CommandRun piped = check_in(dir(), with({"--json", "-", "sig.txt"}), read_file(dir() + "/shock.txt"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    json p = json::parse(piped.out);
    EXPECT_EQ(p.at("input"), "-");
    // The piped input must give exactly the figures the named file gave.
    EXPECT_EQ(p.at("fit_error_input"), r.at("fit_error_input"));
    EXPECT_EQ(p.at("velocity_end_input"), r.at("velocity_end_input"));
}

// --plot-data writes what dunvale-plot draws: the figures as gnuplot assignments, the
// same doubles as the report, and the series of the record.
TEST_F(CheckExample, PlotDataHoldsTheReportsNumbers)
{
    const json r = check_json(dir(), with({"shock.txt", "sig.txt"}));
    const TempFolder data;
    const CommandRun run = check_in(dir(), with({"--units", "g", "--plot-data", data.path, "shock.txt", "sig.txt"}));
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, double> figures;
    std::istringstream lines(read_file(data.path + "/figures.gp"));
    for (std::string line; std::getline(lines, line);) {
        char name[64];
        double value;
        // Only lines of the form name = number are kept; string assignments fail %lf and are
        // skipped.
        if (std::sscanf(line.c_str(), "%63s = %lf", name, &value) == 2) figures[name] = value;
    }
    // The figures must equal the report's doubles exactly. Since operator[] yields 0 for a missing
    // name, a missing figure fails here as well.
    EXPECT_EQ(figures["fit_input"], r.at("fit_error_input").get<double>());
    EXPECT_EQ(figures["fit_corrected"], r.at("fit_error_corrected").get<double>());
    EXPECT_EQ(figures["sample_rate"], r.at("sample_rate").get<double>());
    // With --units g the plotted velocity is in m/s.
    EXPECT_EQ(figures["v_end_input"], r.at("velocity_end_input").get<double>() * 9.80665);
    EXPECT_EQ(figures["ramp_drawn"], 1);
    for (const char* name : {"input.txt", "removed.txt", "velocity.txt"}) {
        const std::string text = read_file(data.path + "/" + name);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7501) << name;
    }
    // The ramp from 10 Hz ends at (f_ramp, amp_ramp); the input's spectrum has the
    // program's 66 frequencies.
    const std::string ramp = read_file(data.path + "/ramp.txt");
    EXPECT_EQ(ramp.substr(0, 3), "10 ");
    EXPECT_EQ(ramp.substr(ramp.rfind('\n', ramp.size() - 2) + 1), "100 85\n");
    const std::string spectrum = read_file(data.path + "/input_srs.txt");
    // The input's spectrum file has one line per frequency of the program's bank, 66 in all.
    EXPECT_EQ(std::count(spectrum.begin(), spectrum.end(), '\n'), 66);

    const CommandRun missing = check_in(dir(), with({"--plot-data", "no/such/dir", "shock.txt", "sig.txt"}));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("the plot data folder no/such/dir does not exist"), std::string::npos) << missing.err;

    // The band the program scores ends at its highest scored frequency, not at an eighth
    // of the sample rate; the shock's stretch to zoom on lies around time 0.
    EXPECT_EQ(figures["scored"], 1);
    EXPECT_LE(figures["scored_top"], figures["band_top"]);
    // With the band top at 3125 Hz, the scored top must lie between 3125 / 1.2, about 2604 Hz, and
    // 3125 Hz; 2806 Hz fits.
    EXPECT_GT(figures["scored_top"], figures["band_top"] / 1.2);
    EXPECT_EQ(figures["has_zoom"], 1);
    EXPECT_LT(figures["zoom_from"], 0);
    EXPECT_GT(figures["zoom_to"], 0);
    // The zoom must straddle time 0 and cover less than half the record's span.
    EXPECT_LT(figures["zoom_to"] - figures["zoom_from"], 0.5 * (figures["t_last"] - figures["t_first"]));
}

// With INPUT alone --plot-data writes the check's pictures' data: the record, its
// velocity, its spectrum and the line 2 pi f dV of the velocity change in the input's
// units, with the verdict; a missing folder is refused there too.
TEST_F(CheckExample, PlotDataOfOneRecord)
{
    const TempFolder data;
    const CommandRun run =
        check_in(dir(), {"--units", "g", "--velocity-change", "3", "--plot-data", data.path, "shock.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string figures = read_file(data.path + "/figures.gp");
    // A 3 m/s velocity change against the example's drift yields this verdict in the figures file.
    EXPECT_NE(figures.find("verdict = \"needs correction\"\n"), std::string::npos) << figures;
    EXPECT_NE(figures.find("has_line = 1\n"), std::string::npos) << figures;
    EXPECT_NE(figures.find("has_reference = 0\n"), std::string::npos) << figures;
    const std::string input = read_file(data.path + "/input.txt");
    EXPECT_EQ(std::count(input.begin(), input.end(), '\n'), 7501);
    std::istringstream line(read_file(data.path + "/line.txt"));
    int count = 0;
    // Each line point is 2 pi f dV in G: at 100 Hz, 2 pi x 100 x 3 / 9.80665 is about 192.2.
    for (double f, a; line >> f >> a; ++count) EXPECT_NEAR(a, 2 * M_PI * f * 3 / 9.80665, 1e-8 * a) << f;
    // The line has one point per frequency of the 66-frequency bank.
    EXPECT_EQ(count, 66);

    const CommandRun missing = check_in(dir(), {"--plot-data", "no/such/dir", "shock.txt"});
    // A missing plot data folder is refused with status 1 in the one-record form too.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("the plot data folder no/such/dir does not exist"), std::string::npos) << missing.err;
}

}  // namespace
