// A required spectrum with its tolerance band: the requirement file, the required
// amplitude between breakpoints, the verdict on a spectrum, and dunvale-srs --limits on
// a half-sine pulse whose spectrum is known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "half_sine_exact.h"
#include "program_runner.h"
#include "tools/limits.h"

namespace {

// ---- the requirement file ----

TEST(RequirementFile, BreakpointsCommentsAndDefaults)
{
    Requirement req;
    Refusal why = {};
    ASSERT_TRUE(parse_requirement("# pyroshock test level\n"
                                  "\n"
                                  "100 10   # from 100 Hz\r\n"
                                  "  1000\t1e3\n"
                                  "tolerance -6 +6\n"
                                  "10000 1000\n"
                                  "inside 80.5\n",
                                  "req.txt", req, why))
        << why.line;
    EXPECT_EQ(req.f, (std::vector<double>{100, 1000, 10000}));
    EXPECT_EQ(req.amp, (std::vector<double>{10, 1000, 1000}));
    EXPECT_EQ(req.line, (std::vector<long>{3, 4, 6}));
    EXPECT_TRUE(req.tolerance_given);
    EXPECT_EQ(req.low_db, -6);
    EXPECT_EQ(req.high_db, 6);
    EXPECT_TRUE(req.inside_given);
    EXPECT_EQ(req.inside_percent, 80.5);

    ASSERT_TRUE(parse_requirement("10 1\n20 2", "req.txt", req, why)) << why.line;
    EXPECT_FALSE(req.tolerance_given);
    EXPECT_FALSE(req.inside_given);
    EXPECT_EQ(req.low_db, -3);
    EXPECT_EQ(req.high_db, 6);
    EXPECT_EQ(req.inside_percent, 90);
}

TEST(RequirementFile, RefusalsNameTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "req.txt ends at line 0 with 0 breakpoints; a requirement needs at least two lines \"frequency amplitude\""},
        {"# only one\n100 10\n", "req.txt ends at line 2 with 1 breakpoint;"},
        {"100 10\n200 20\n150 30\n", "req.txt line 3: the frequency 150 Hz does not rise above the one before it (200 Hz, line 2)"},
        {"100 10\n100 20\n", "req.txt line 2: the frequency 100 Hz does not rise above the one before it (100 Hz, line 1)"},
        {"100 10\n200 0\n", "req.txt line 2: the amplitude 0 is not above 0"},
        {"100 -10\n200 10\n", "req.txt line 1: the amplitude -10 is not above 0"},
        {"0 10\n200 10\n", "req.txt line 1: the frequency 0 Hz is not above 0"},
        {"100 10\n200 nan\n", "req.txt line 2: \"200 nan\" is not a breakpoint"},
        {"100 10 5\n", "req.txt line 1: \"100 10 5\" is not a breakpoint"},
        {"100 10G\n", "req.txt line 1: \"100 10G\" is not a breakpoint"},
        {"100 10\n200 10\ntolerance 3 6\n", "req.txt line 3: give the tolerance as \"tolerance LOW HIGH\""},
        {"tolerance +6 -3\n100 10\n200 10\n", "req.txt line 1: give the tolerance"},
        {"tolerance -3\n", "req.txt line 1: give the tolerance"},
        {"100 10\n\n\ninside 0\n200 10\n", "req.txt line 4: give the share that must lie inside as \"inside PERCENT\""},
        {"inside 101\n", "req.txt line 1: give the share"},
    };
    for (const Case& c : cases) {
        Requirement req;
        Refusal why = {};
        EXPECT_FALSE(parse_requirement(c.text, "req.txt", req, why)) << c.text;
        EXPECT_EQ(why.kind, refusal_line) << c.text;
        EXPECT_EQ(std::string(why.line).rfind(c.message, 0), 0u) << c.text << "\n" << why.line;
    }
}

TEST(RequirementFile, ToleranceAndShareOptions)
{
    double low = 0, high = 0;
    EXPECT_TRUE(parse_tolerance("-3,+6", low, high));
    EXPECT_EQ(low, -3);
    EXPECT_EQ(high, 6);
    EXPECT_TRUE(parse_tolerance("-1.5,0", low, high));
    EXPECT_EQ(high, 0);
    EXPECT_TRUE(parse_tolerance("+1,+2", low, high));
    for (const char* bad : {"3,6", "-3,6", "-3", "-3,+6,+9", "+6,-3", "-3,-3", "-3,+inf", ",+6", "-3,+6dB"})
        EXPECT_FALSE(parse_tolerance(bad, low, high)) << bad;
    double p = 0;
    EXPECT_TRUE(parse_inside("100", p));
    EXPECT_TRUE(parse_inside("0.5", p));
    for (const char* bad : {"0", "-5", "100.1", "90%", "", "nan"}) EXPECT_FALSE(parse_inside(bad, p)) << bad;
}

// Straight lines on log-log axes between breakpoints, the breakpoints' own amplitudes at
// their frequencies, nothing outside them.
TEST(RequirementFile, RequiredAmplitudeBetweenBreakpoints)
{
    Requirement req;
    Refusal why = {};
    ASSERT_TRUE(parse_requirement("10 1\n100 100\n1000 100\n4000 25\n", "req.txt", req, why));
    EXPECT_DOUBLE_EQ(required_at(req, std::sqrt(1000.0)), 10.0);  // 12 dB per octave: amplitude ~ f^2
    EXPECT_DOUBLE_EQ(required_at(req, 20), 4.0);
    EXPECT_EQ(required_at(req, 500), 100.0);
    EXPECT_DOUBLE_EQ(required_at(req, 2000), 50.0);  // falling 6 dB per octave
    for (std::size_t k = 0; k < req.f.size(); ++k) EXPECT_EQ(required_at(req, req.f[k]), req.amp[k]);
    // Within one part in 10^9 of a breakpoint: its amplitude, and covered at the ends.
    EXPECT_EQ(required_at(req, 10 * (1 - 5e-10)), 1.0);
    EXPECT_EQ(required_at(req, 4000 * (1 + 5e-10)), 25.0);
    EXPECT_TRUE(std::isnan(required_at(req, 10 * (1 - 2e-9))));
    EXPECT_TRUE(std::isnan(required_at(req, 4001)));
    EXPECT_FALSE(requirement_covers(req, 9.99));
    EXPECT_TRUE(requirement_covers(req, 4000));
    // The order the header gives, to the bit.
    const double f = 316.0;
    EXPECT_EQ(required_at(req, f), 100 * std::pow(f / 100, std::log(100.0 / 100.0) / std::log(1000.0 / 100.0)));
    EXPECT_EQ(required_at(req, 1234.5), 100 * std::pow(1234.5 / 1000, std::log(25.0 / 100) / std::log(4000.0 / 1000)));
}

// Bounds included; each of the two peaks must be inside, or the larger with maximax; the
// frequencies above a tenth of the sample rate are counted and left out; the share
// meets the requirement from the required percentage on.
TEST(LimitVerdict, JudgesEachPeakWithBoundsIncluded)
{
    Requirement req;
    Refusal why = {};
    ASSERT_TRUE(parse_requirement("100 1\n1600 1\n", "req.txt", req, why));
    const double f[] = {50, 100, 200, 400, 800, 1600, 3200};
    // Band 0.1 to 10 (pow(10, ±1) are exact); the sample rate puts 1600 Hz above a tenth.
    const double pos[] = {99, 10, 10, 1, 1.0000001, 1, 5};
    const double neg[] = {99, 0.1, 0.0999999, 2, 1, 1e-9, 5};
    LimitSettings set;
    set.low_db = -20;
    set.high_db = 20;
    set.inside_percent = 50;
    std::vector<LimitRow> rows;
    LimitVerdict v = judge_spectrum(req, set, f, pos, neg, 7, 10000, rows);
    EXPECT_EQ(v.covered, 5);
    EXPECT_EQ(v.too_high, 1);
    EXPECT_EQ(v.judged, 4);
    EXPECT_EQ(v.inside, 3);
    EXPECT_EQ(v.share_percent, 75);
    EXPECT_TRUE(v.meets);
    const bool judged[] = {false, true, true, true, true, false, false};
    const bool inside[] = {false, true, false, true, true, false, false};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(rows[k].judged, judged[k]) << f[k];
        EXPECT_EQ(rows[k].inside, inside[k]) << f[k];
        if (judged[k]) {
            EXPECT_EQ(rows[k].required, 1.0);
            EXPECT_EQ(rows[k].lower, 0.1);
            EXPECT_EQ(rows[k].upper, 10.0);
        } else {
            EXPECT_TRUE(std::isnan(rows[k].required));
        }
    }
    EXPECT_FALSE(v.above.any);
    ASSERT_TRUE(v.below.any);
    EXPECT_EQ(v.below.f, 200);
    EXPECT_EQ(v.below.peak, -1);
    EXPECT_NEAR(v.below.db, 20 * std::log10(0.1 / 0.0999999), 1e-12);
    EXPECT_EQ(verdict_text(v), "judged 4, inside 3: 75 %, 50 % required: meets the requirement");
    EXPECT_EQ(excess_text(v.below), "8.69e-06 dB at 200 Hz (negative peak)");
    EXPECT_EQ(excess_text(v.above), "none");

    // 75 % against 75 % required meets; against 76 % it does not.
    set.inside_percent = 75;
    EXPECT_TRUE(judge_spectrum(req, set, f, pos, neg, 7, 10000, rows).meets);
    set.inside_percent = 76;
    v = judge_spectrum(req, set, f, pos, neg, 7, 10000, rows);
    EXPECT_FALSE(v.meets);
    EXPECT_EQ(verdict_text(v), "judged 4, inside 3: 75 %, 76 % required: does not meet the requirement");

    // Maximax judges the larger peak alone: 200 Hz is in (its positive 10 is), and the
    // negative peak of 1e-9 at 1600 Hz is not judged at all.
    set.maximax = true;
    v = judge_spectrum(req, set, f, pos, neg, 7, 10000, rows);
    EXPECT_EQ(v.inside, 4);
    EXPECT_FALSE(v.below.any);
    // A sample rate ten times 1600 Hz judges it, and its negative peak of 1e-9 is far out.
    set.maximax = false;
    v = judge_spectrum(req, set, f, pos, neg, 7, 16000, rows);
    EXPECT_EQ(v.judged, 5);
    EXPECT_EQ(v.below.f, 1600);
    EXPECT_NEAR(v.below.db, 20 * std::log10(0.1 / 1e-9), 1e-9);
}

}  // namespace
