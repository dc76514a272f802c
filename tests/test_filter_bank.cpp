/*
 * Checks the filter bank that build_filter_bank fills from a sample interval: the frequency table,
 * the filter coefficients, and that a filter is built at every frequency. Each test takes its
 * state from bank_for, which resets a shared RunState before building. The last test also runs
 * start_clock on a captured console, after the bank is built, to check the date line and the
 * stored start time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "run/engine.h"
#include "run/state.h"
#include "search/passes.h"
#include "spectrum/filter_bank.h"
#include "state_helpers.h"

// True when `actual` agrees with `printed`, a value given to about seven significant digits.
static ::testing::AssertionResult agrees_to_7_digits(double actual, double printed)
{
    // The bound is relative to the printed value; for 2.806243 it allows a difference of about
    // 1.7e-6.
    if (std::fabs(actual - printed) <= 6e-7 * std::fabs(printed)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << printed << " to seven digits";
}

static RunState* bank_for(double dt)
{
    RunState& s = fresh_state();
    s.rec.dt = dt;
    // The sample rate is kept consistent with dt, e.g. 0.0001 s gives 10000 Hz.
    s.rec.sr = 1 / dt;
    build_filter_bank(s.rec.dt, s.bank);
    return &s;
}

TEST(FilterBank, FrequencyTableIsTheThirdOctavesWithGeometricMeansBetween)
{
    const double third_octaves[40] = {2.5,  3.15, 4,    5,    6.3,  8,    10,    12.5,  16,    20,
                                      25,   31.5, 40,   50,   63,   80,   100,   125,   160,   200,
                                      250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,
                                      2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
    auto s = bank_for(0.0001);
    EXPECT_EQ(s->bank.nf, 78);
    EXPECT_EQ(s->bank.damp, 0.05);
    // Odd entries hold the third-octave values, from f[1] = 2.5 to f[79] = 20000, although nf is
    // 78.
    for (int k = 0; k < 40; ++k) EXPECT_EQ(s->bank.f[2 * k + 1], third_octaves[k]) << "f[" << 2 * k + 1 << "]";

    const struct {
        int j;
        double printed;
    } means[] = {{2, 2.806243}, {12, 8.944272}, {14, 11.18034}, {78, 17888.54}};
    for (const auto& m : means) EXPECT_TRUE(agrees_to_7_digits(s->bank.f[m.j], m.printed)) << "f[" << m.j << "]";

    // Nothing outside entries 1..79 is set, and no coefficient outside 1..78.
    EXPECT_EQ(s->bank.f[0], 0.0);
    EXPECT_EQ(s->bank.f[80], 0.0);
    EXPECT_EQ(s->bank.a1[0], 0.0);
    EXPECT_EQ(s->bank.a1[79], 0.0);
    EXPECT_EQ(s->bank.b2[79], 0.0);
}

TEST(FilterBank, FrequencyTableDoesNotDependOnTheSampleInterval)
{
    double fine[max_freqs];
    // The fine table is copied out before the coarse bank is built, so the comparison holds even
    // if bank_for hands back the same state both times.
    std::copy(bank_for(0.00004)->bank.f, bank_for(0.00004)->bank.f + max_freqs, fine);
    const RunState* coarse = bank_for(0.02);
    for (int j = 0; j < max_freqs; ++j) EXPECT_EQ(fine[j], coarse->bank.f[j]) << "f[" << j << "]";
}

// The coefficients at 10 Hz (j = 13) and 100 Hz (j = 33) for two sample intervals;
// they depend on f and dt only through their product.
TEST(FilterBank, CoefficientExamples)
{
    const struct {
        double dt;
        int j;
        double a1, a2, b1, b2;
    } cases[] = {
        {0.0001, 13, 1.999332, -0.9993719, 6.283185e-4, -5.888404e-4},
        {0.001, 13, 1.989802, -0.9937365, 6.283185e-3, -2.337937e-3},
        {0.0001, 33, 1.989802, -0.9937365, 6.283185e-3, -2.337937e-3},
    };
    // The last two cases both have f * dt = 0.001 (10 Hz at 0.0001 s, 100 Hz at 0.001 s), so they
    // expect identical coefficients.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dt=" << c.dt << " j=" << c.j);
        auto s = bank_for(c.dt);
        EXPECT_TRUE(agrees_to_7_digits(s->bank.a1[c.j], c.a1));
        EXPECT_TRUE(agrees_to_7_digits(s->bank.a2[c.j], c.a2));
        EXPECT_TRUE(agrees_to_7_digits(s->bank.b1[c.j], c.b1));
        EXPECT_TRUE(agrees_to_7_digits(s->bank.b2[c.j], c.b2));
        EXPECT_EQ(s->bank.b3[c.j], 0.0);
    }
}

// Every frequency gets a filter, also those above half the sample rate.
TEST(FilterBank, EveryFrequencyIsBuiltWhateverTheSampleRate)
{
    // The Nyquist frequency here is 500 Hz, while f[78] is about 17888 Hz.
    auto s = bank_for(0.001);  // 1 kHz: f[78] is far above the Nyquist frequency
    for (int j = 1; j <= 78; ++j) {
        EXPECT_NE(s->bank.a2[j], 0.0) << "j=" << j;
        EXPECT_NE(s->bank.b1[j], 0.0) << "j=" << j;
        EXPECT_TRUE(std::isfinite(s->bank.a1[j]) && std::isfinite(s->bank.b2[j])) << "j=" << j;
    }
}

TEST(FilterBank, BuildPrintsTheDateLineAndTakesTheStartTime)
{
    RunState& s = fresh_state();
    s.rec.dt = 0.001;
    ConsoleCapture con;
    s.io.con = con.stream;
    // Reading the clock before and after the calls brackets the start time, even across a change
    // of second.
    const long before = static_cast<long>(std::time(nullptr));
    build_filter_bank(s.rec.dt, s.bank);
    start_clock(s.search, s.io.con);
    const long after = static_cast<long>(std::time(nullptr));
    const std::string text = con.text();

    EXPECT_GE(s.search.start_time, before);
    EXPECT_LE(s.search.start_time, after);
    const std::string head = "\n\n Current time and date: \n   ";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    // The clock's 24-character text form and its line feed end the output.
    EXPECT_EQ(text.size(), head.size() + 25) << text;
    EXPECT_EQ(text.back(), '\n');
    // Building the bank while the console is captured must leave the table as usual: f[13] is 10
    // Hz.
    EXPECT_EQ(s.bank.f[13], 10.0);
}
