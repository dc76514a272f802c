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

// ---- dunvale-srs --limits on a half-sine pulse ----

// The number that follows `before` in `text` (NaN when `before` is not there).
double number_after(const std::string& text, const std::string& before)
{
    const std::size_t at = text.find(before);
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + before.size(), nullptr);
}

std::string number(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A half-sine pulse of 100 G and 11 ms sampled at 10 kHz for 0.2 s: the ramp-invariant
// filter gives the exact response at the samples to within 1e-4 of it, so that a band of
// ±0.01 dB around the exact sampled peaks holds the tool's spectrum, and 0.02 dB out of
// it is out. A tenth of the sample rate is 1000 Hz.
class LimitsOnHalfSine : public ::testing::Test {
protected:
    static constexpr double P = 100, T = 0.011, dt = 1e-4;
    static constexpr long n = 2001;

    void SetUp() override
    {
        std::string text = "time accel\n";
        char line[80];
        for (long i = 0; i < n; ++i) {
            const double t = i * dt;
            std::snprintf(line, sizeof line, "%.10g %.10g\n", t, t <= T ? P * std::sin(M_PI * t / T) : 0.0);
            text += line;
        }
        write_file(dir + "/pulse.txt", text);
        // The grid, as the tool writes it, and the exact sampled peaks there.
        const CommandRun run = srs({"--csv"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> rows = lines_of(run.out);
        for (std::size_t k = 1; k < rows.size(); ++k) {
            const double fk = std::strtod(fields_of(rows[k])[0].c_str(), nullptr);
            const ExactPeaks e = half_sine_sampled_peaks(response_accel, {fk, 0.05, P, T}, 0.2 / 2000, n + 400);
            f.push_back(fk);
            pos.push_back(e.pos);
            neg.push_back(-e.neg);
            if (fk <= 1000) judged = k;
        }
        ASSERT_EQ(f.size(), 66u);
    }

    CommandRun srs(std::vector<std::string> args)
    {
        args.push_back("pulse.txt");
        return run_command_in(dir, srs_exe, args);
    }

    // A requirement with a breakpoint at each grid frequency k in [from, to), amplitude
    // amp[k] in dB by shift[k] (0 when not given).
    void write_requirement(const std::vector<double>& amp, std::size_t from, std::size_t to,
                           const std::vector<std::pair<std::size_t, double>>& shifts = {}, const std::string& head = "")
    {
        std::string text = "# built around the half-sine's spectrum\n" + head;
        for (std::size_t k = from; k < to; ++k) {
            double a = amp[k];
            for (const auto& sh : shifts)
                if (sh.first == k) a *= std::pow(10.0, sh.second / 20);
            text += number(f[k]) + " " + number(a) + "\n";
        }
        write_file(dir + "/req.txt", text);
    }

    // The rows of a --csv output, as text fields.
    static std::vector<std::vector<std::string>> csv(const std::string& out)
    {
        std::vector<std::vector<std::string>> rows;
        for (const std::string& line : lines_of(out)) rows.push_back(fields_of(line));
        return rows;
    }

    const std::string srs_exe = DUNVALE_SRS_EXE;
    const TempFolder folder;
    const std::string dir = folder.path;
    std::vector<double> f, pos, neg;
    std::size_t judged = 0;  // grid frequencies 0 .. judged-1 lie at or below 1000 Hz
};

// The spectrum inside a band of ±0.01 dB around the exact peaks: every frequency inside,
// the required column the breakpoints' own amplitudes; one breakpoint lowered by 0.03 dB
// puts its frequency 0.02 dB above the band, which 90 % required still lets pass and
// 100 % does not; the program's filter, off by up to 1.4 % at a tenth of the sample
// rate, leaves the band where the ramp-invariant filter stays in it.
TEST_F(LimitsOnHalfSine, InsideOrOutByALittle)
{
    write_requirement(pos, 0, judged);
    CommandRun run = srs({"--csv", "--peaks", "maximax", "--limits", "req.txt", "--tolerance", "-0.01,+0.01"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::vector<std::string>> rows = csv(run.out);
    ASSERT_EQ(rows.size(), 67u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"frequency_hz", "positive", "negative_abs", "maximax", "above_nyquist",
                                                 "required", "lower", "upper", "inside"}));
    for (std::size_t k = 0; k < f.size(); ++k) {
        const std::vector<std::string>& r = rows[k + 1];
        ASSERT_EQ(r.size(), 9u);
        if (k < judged) {
            EXPECT_EQ(std::strtod(r[5].c_str(), nullptr), pos[k]) << f[k];
            EXPECT_EQ(r[8], "1") << f[k];
        } else {
            EXPECT_EQ(r[5] + r[6] + r[7] + r[8], "") << f[k];
        }
    }
    const std::string n_judged = std::to_string(judged);
    EXPECT_NE(run.err.find("dunvale-srs: requirement req.txt, 10 Hz to 1000 Hz, tolerance -0.01 dB/+0.01 dB, 90 % inside "
                           "required; ramp-invariant filter, Q = 10, maximax peaks\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("dunvale-srs: judged " + n_judged + ", inside " + n_judged +
                           ": 100 %, 90 % required: meets the requirement\n"
                           "dunvale-srs: largest excess above the upper limit: none; below the lower limit: none\n"),
              std::string::npos)
        << run.err;

    std::size_t at_100 = 0;
    while (f[at_100] != 100) ++at_100;
    write_requirement(pos, 0, judged, {{at_100, -0.03}});
    run = srs({"--csv", "--peaks", "maximax", "--limits", "req.txt", "--tolerance", "-0.01,+0.01"});
    EXPECT_EQ(run.status, 0) << run.err;
    rows = csv(run.out);
    for (std::size_t k = 0; k < judged; ++k) EXPECT_EQ(rows[k + 1][8], k == at_100 ? "0" : "1") << f[k];
    EXPECT_NE(run.err.find("inside " + std::to_string(judged - 1) + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("meets the requirement"), std::string::npos) << run.err;
    EXPECT_NEAR(number_after(run.err, "largest excess above the upper limit: "), 0.02, 0.002) << run.err;
    EXPECT_NE(run.err.find(" dB at 100 Hz (maximax); below the lower limit: none\n"), std::string::npos) << run.err;
    run = srs({"--peaks", "maximax", "--limits", "req.txt", "--tolerance", "-0.01,+0.01", "--inside", "100"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("100 % required: does not meet the requirement"), std::string::npos) << run.err;

    write_requirement(pos, 0, judged);
    run = srs({"--peaks", "maximax", "--limits", "req.txt", "--tolerance", "-0.01,+0.01", "--inside", "100", "--filter",
               "program"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("; dunvale's filter, Q = 10, maximax peaks"), std::string::npos) << run.err;
}

// Both peaks are judged: a band that holds every positive peak and every negative one
// but the one at the frequency where the negative peak is smallest against the positive,
// which it misses by 0.02 dB. Maximax takes that frequency in.
TEST_F(LimitsOnHalfSine, TheNegativePeakLeavesTheBandWhileThePositiveStaysIn)
{
    std::size_t worst = 0;
    for (std::size_t k = 0; k < judged; ++k)
        if (neg[k] / pos[k] < neg[worst] / pos[worst]) worst = k;
    const double gap_db = 20 * std::log10(neg[worst] / pos[worst]);
    ASSERT_LT(gap_db, -1);
    write_requirement(pos, 0, judged, {{worst, 0.52}});
    char tolerance[40];
    std::snprintf(tolerance, sizeof tolerance, "%+.9f,+0.01", gap_db - 0.5);

    CommandRun run = srs({"--csv", "--limits", "req.txt", "--tolerance", tolerance});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::vector<std::string>> rows = csv(run.out);
    for (std::size_t k = 0; k < judged; ++k) {
        EXPECT_EQ(rows[k + 1][7], k == worst ? "0" : "1") << f[k];
        if (k == worst) {
            EXPECT_LE(std::strtod(rows[k + 1][1].c_str(), nullptr), std::strtod(rows[k + 1][6].c_str(), nullptr));
            EXPECT_GE(std::strtod(rows[k + 1][1].c_str(), nullptr), std::strtod(rows[k + 1][5].c_str(), nullptr));
        }
    }
    char at[80];
    std::snprintf(at, sizeof at, " dB at %.5g Hz (negative peak)\n", f[worst]);
    EXPECT_NEAR(number_after(run.err, "above the upper limit: none; below the lower limit: "), 0.02, 0.002) << run.err;
    EXPECT_NE(run.err.find(at), std::string::npos) << run.err;

    run = srs({"--peaks", "maximax", "--limits", "req.txt", "--tolerance", tolerance, "--inside", "100"});
    EXPECT_EQ(run.status, 0) << run.err;
}

// Only the frequencies the requirement covers are judged, and of those only the ones at
// or below a tenth of the sample rate; the share at exactly the required percentage
// meets it; a requirement that judges nothing is refused.
TEST_F(LimitsOnHalfSine, PartOfTheGridAndTheShareAtItsLimit)
{
    std::size_t from = 0;
    while (f[from] < 100) ++from;
    write_requirement(pos, from, from + 10, {{from + 3, -0.03}}, "tolerance -0.01 +0.01\ninside 90\n");
    CommandRun run = srs({"--peaks", "maximax", "--limits", "req.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("dunvale-srs: judged 10, inside 9: 90 %, 90 % required: meets the requirement\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("not judged"), std::string::npos) << run.err;
    std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 66u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        lines[k] += "\n";
        char expected[200];
        if (k < from || k >= from + 10) {
            EXPECT_NE(lines[k].find(" \t        - \t        - \t        - \t        - \n"), std::string::npos) << lines[k];
        } else {
            const double required = pos[k] * (k == from + 3 ? std::pow(10.0, -0.03 / 20) : 1.0);
            std::snprintf(expected, sizeof expected, " \t %8.4g \t %8.4g \t %8.4g \t %8d \n", required,
                          required * std::pow(10.0, -0.01 / 20), required * std::pow(10.0, 0.01 / 20),
                          k == from + 3 ? 0 : 1);
            EXPECT_NE(lines[k].find(expected), std::string::npos) << lines[k] << " | " << expected;
        }
    }
    write_requirement(pos, from, from + 10, {{from + 3, -0.03}, {from + 4, -0.03}}, "tolerance -0.01 +0.01\n");
    run = srs({"--peaks", "maximax", "--limits", "req.txt"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("judged 10, inside 8: 80 %, 90 % required: does not meet the requirement"), std::string::npos)
        << run.err;

    // 500 Hz to 5000 Hz: the frequencies above 1000 Hz are counted and left out.
    std::size_t at_500 = 0, at_5000 = 0;
    while (f[at_500] < 500) ++at_500;
    while (f[at_5000] < 5000) ++at_5000;
    write_requirement(pos, at_500, at_5000 + 1);
    run = srs({"--limits", "req.txt"});
    EXPECT_NE(run.err.find("dunvale-srs: " + std::to_string(at_5000 + 1 - judged) + " of the " +
                           std::to_string(at_5000 + 1 - at_500) +
                           " natural frequencies the requirement covers, above a tenth of the sample rate (1000 Hz) "
                           "where a period has fewer than ten samples, are not judged\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("judged " + std::to_string(judged - at_500) + ", "), std::string::npos) << run.err;

    write_requirement(pos, judged, judged + 5);
    run = srs({"--limits", "req.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    char message[300];
    std::snprintf(message, sizeof message,
                  "dunvale-srs: the requirement req.txt (%g Hz to %g Hz) covers 5 natural frequencies, all above a "
                  "tenth of the sample rate (1000 Hz), where a period has fewer than ten samples; it judges nothing\n",
                  f[judged], f[judged + 4]);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    write_file(dir + "/req.txt", "30000 10\n40000 10\n");
    run = srs({"--limits", "req.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("dunvale-srs: the requirement req.txt (30000 Hz to 40000 Hz) covers none of the natural "
                           "frequencies, so it judges nothing\n"),
              std::string::npos)
        << run.err;
}

// A requirement file that cannot be used: status 1 and the library's line; bad usage:
// status 2.
TEST_F(LimitsOnHalfSine, RefusesBadRequirementsAndBadUsage)
{
    write_file(dir + "/req.txt", "100 10\n50 20\n");
    CommandRun run = srs({"--limits", "req.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "dunvale-srs: req.txt line 2: the frequency 50 Hz does not rise above the one before it (100 Hz, "
                       "line 1); give the breakpoints in rising frequency\n");
    run = srs({"--limits", "none.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "dunvale-srs: cannot open the requirement none.txt: No such file or directory\n");

    write_file(dir + "/req.txt", "100 10\n500 20\n");
    struct Usage {
        std::vector<std::string> args;
        const char* message;
    };
    const Usage usage[] = {
        {{"--tolerance", "-3,+6"}, "dunvale-srs: --tolerance needs a requirement (--limits FILE)"},
        {{"--inside", "90"}, "dunvale-srs: --inside needs a requirement (--limits FILE)"},
        {{"--limits", "req.txt", "--tolerance", "3,6"}, "dunvale-srs: --tolerance '3,6': give LOW,HIGH in dB with their signs"},
        {{"--limits", "req.txt", "--inside", "0"}, "dunvale-srs: --inside '0': give the share in percent"},
        {{"--limits", "req.txt", "--type", "pvss"}, "dunvale-srs: --limits judges the absolute acceleration spectrum"},
        {{"--limits", "req.txt", "--samples"}, "dunvale-srs: --samples writes the samples as read"},
    };
    for (const Usage& u : usage) {
        run = srs(u.args);
        EXPECT_EQ(run.status, 2) << u.message;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(u.message, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Try 'dunvale-srs --help' for more information."), std::string::npos) << run.err;
    }
}

// dunvale-check --limits: the verdicts on the input and on the corrected signal, in the
// report, in the JSON and in the plot data, the same as dunvale-srs gives on each; its
// exit status stays 0. The corrected signal here is the pulse at 101 %, 0.086 dB above a
// band of ±0.01 dB around the pulse's spectrum.
TEST_F(LimitsOnHalfSine, CheckJudgesTheInputAndTheCorrectedSignal)
{
    const CommandRun samples = srs({"--samples"});
    ASSERT_EQ(samples.status, 0) << samples.err;
    std::string corrected;
    for (const std::string& line : lines_of(samples.out)) {
        double t = 0, a = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf", &t, &a), 2);
        char buf[80];
        std::snprintf(buf, sizeof buf, "%14.7e \t %14.7e \n", t, 1.01 * a);
        corrected += buf;
    }
    write_file(dir + "/sig.txt", corrected);
    write_requirement(pos, 0, judged, {}, "tolerance -0.01 +0.01\ninside 100\n");
    const std::vector<std::string> ramp = {"-s", "6", "-f", "100", "-a", "20"};
    const auto check = [&](std::vector<std::string> args) {
        args.insert(args.end(), ramp.begin(), ramp.end());
        args.push_back("pulse.txt");
        args.push_back("sig.txt");
        return run_command_in(dir, DUNVALE_CHECK_EXE, args);
    };

    // Maximax is what meets the band around the positive peaks; the check judges both
    // peaks, so the band is widened below to hold every negative peak.
    double lowest_db = 0;
    for (std::size_t k = 0; k < judged; ++k) lowest_db = std::fmin(lowest_db, 20 * std::log10(neg[k] / pos[k]));
    char tolerance[40];
    std::snprintf(tolerance, sizeof tolerance, "%+.6f,+0.01", lowest_db - 0.5);

    CommandRun run = check({"--json", "--limits", "req.txt", "--tolerance", tolerance, "--plot-data", "."});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string n_judged = std::to_string(judged);
    const std::string json = run.out;
    EXPECT_NE(json.find("\"input\": {\n      \"judged\": " + n_judged + ",\n      \"inside\": " + n_judged +
                        ",\n      \"share_percent\": 100.0,\n      \"meets\": true,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"corrected\": {\n      \"judged\": " + n_judged +
                        ",\n      \"inside\": 0,\n      \"share_percent\": 0.0,\n      \"meets\": false,"),
              std::string::npos)
        << json;

    // The same verdicts from dunvale-srs on each file.
    CommandRun on_input = srs({"--limits", "req.txt", "--tolerance", tolerance});
    EXPECT_EQ(on_input.status, 0) << on_input.err;
    EXPECT_NE(on_input.err.find("judged " + n_judged + ", inside " + n_judged + ": 100 %"), std::string::npos);
    CommandRun on_corrected = run_command_in(dir, srs_exe, {"--limits", "req.txt", "--tolerance", tolerance, "sig.txt"});
    EXPECT_EQ(on_corrected.status, 3) << on_corrected.err;
    EXPECT_NE(on_corrected.err.find("judged " + n_judged + ", inside 0: 0 %"), std::string::npos);

    // The plot data: the breakpoints with their band, and the verdicts.
    const std::vector<std::string> limits = lines_of(read_file(dir + "/limits.txt"));
    ASSERT_EQ(limits.size(), judged);
    double fk = 0, req = 0, lower = 0, upper = 0;
    ASSERT_EQ(std::sscanf(limits[3].c_str(), "%lf %lf %lf %lf", &fk, &req, &lower, &upper), 4);
    EXPECT_NEAR(fk, f[3], 1e-8 * f[3]);
    EXPECT_NEAR(req, pos[3], 1e-8 * pos[3]);
    EXPECT_NEAR(lower, pos[3] * std::pow(10.0, (lowest_db - 0.5) / 20), 1e-8 * pos[3]);
    EXPECT_NEAR(upper, pos[3] * std::pow(10.0, 0.01 / 20), 1e-8 * pos[3]);
    const std::string figures = read_file(dir + "/figures.gp");
    EXPECT_NE(figures.find("limits_drawn = 1\n"), std::string::npos) << figures;
    EXPECT_NE(figures.find("limits_input_meets = 1\n"), std::string::npos) << figures;
    EXPECT_NE(figures.find("limits_corrected_meets = 0\n"), std::string::npos) << figures;

    run = check({"--limits", "req.txt", "--tolerance", tolerance});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nRequirement req.txt (10 Hz to 1000 Hz, tolerance "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  input            judged " + n_judged + ", inside " + n_judged +
                           ": 100 %, 100 % required: meets the requirement\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  requirement: the input meets it, the corrected signal does not meet it (100 % and 0 % of " +
                           n_judged + " frequencies inside, 100 % required).\n"),
              std::string::npos)
        << run.out;

    // Without --limits the report has no requirement; a bad requirement stops the check.
    run = check({"--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("\"limits\""), std::string::npos);
    write_file(dir + "/bad.txt", "100 10\n");
    run = check({"--limits", "bad.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "dunvale-check: bad.txt ends at line 1 with 1 breakpoint; a requirement needs at least two lines "
                       "\"frequency amplitude\"\n");
    run = check({"--inside", "90"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("dunvale-check: --inside needs a requirement (--limits FILE)\n", 0), 0u) << run.err;
}

}  // namespace
