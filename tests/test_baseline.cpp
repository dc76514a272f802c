// dunvale-baseline on synthetic drops whose clean record is known: the corrected spectrum
// back on the clean one's at the low end and unchanged above, the velocity change kept
// exactly, clean records left nearly as they were; the sign from a reference; refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_runner.h"

using json = nlohmann::json;

namespace {

const double fs = 200000, t0 = -0.005, duration = 0.1;
const double peak = 20000, width = 0.0005;  // a 20000 G half-sine of 0.5 ms
const double dv = 2 * peak * 9.80665 * width / M_PI;  // its velocity change, m/s

// The clean drop: the pulse, board ringing at 3 kHz and noise.
double clean(double t)
{
    double a = t >= 0 && t <= width ? peak * std::sin(M_PI * t / width) : 0.0;
    if (t > 0) a += 0.05 * peak * std::exp(-t / 0.003) * std::sin(2 * M_PI * 3000 * t);
    return a;
}

std::string record(const std::function<double(double)>& value, double sign = 1, double noise = 2)
{
    std::string text = "time accel\n";
    uint32_t r = 777;
    char line[80];
    const long n = static_cast<long>(duration * fs);
    for (long i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        const double t = t0 + static_cast<double>(i) / fs;
        const double v = sign * value(t) + noise * (static_cast<double>((r >> 8) & 0xffff) / 65536.0 - 0.5);
        std::snprintf(line, sizeof line, "%.9g %.9g\n", t, v);
        text += line;
    }
    return text;
}

// Maximax spectrum of a file, by natural frequency.
std::map<double, double> maximax(const std::string& dir, const std::string& name)
{
    const CommandRun run = run_command_in(dir, DUNVALE_SRS_EXE, {"--csv", "--peaks", "maximax", name});
    std::map<double, double> s;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        double f, p, q, m;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &f, &p, &q, &m) == 4) s[f] = m;
    }
    return s;
}

double mean_db(const std::map<double, double>& a, const std::map<double, double>& b, double lo, double hi)
{
    double sum = 0;
    int count = 0;
    for (const auto& [f, v] : a) {
        if (f < lo || f > hi) continue;
        sum += std::fabs(20 * std::log10(v / b.at(f)));
        ++count;
    }
    return sum / count;
}

}  // namespace

TEST(Baseline, ZeroShiftedDropsComeBackToTheCleanSpectrum)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    write_file(dir + "/clean.txt", record(clean));
    const auto clean_srs = maximax(dir, "clean.txt");
    char dv_text[40];
    std::snprintf(dv_text, sizeof dv_text, "%.17g", dv);
    const struct {
        const char* what;
        std::function<double(double)> error;
    } shapes[] = {
        {"an offset of 3.5 % of the peak from within the pulse, decaying over milliseconds",
         [](double t) { return t > 0.0002 ? 0.035 * peak * std::exp(-(t - 0.0002) / 0.004) : 0.0; }},
        {"a velocity excursion of 25 m/s for 3 ms that comes back",
         [](double t) {
             // v = 25 sin^2(pi (t - 0.0005) / 0.003) m/s from 0.5 ms to 3.5 ms
             const double u = t - 0.0005;
             return u > 0 && u < 0.003 ? 25 * M_PI / 0.003 * std::sin(2 * M_PI * u / 0.003) / 9.80665 : 0.0;
         }},
        {"a ramp", [](double t) { return t > 0.0002 ? 0.01 * peak * std::fmin(1.0, (t - 0.0002) / 0.01) : 0.0; }},
    };
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.what);
        write_file(dir + "/shifted.txt", record([&](double t) { return clean(t) + c.error(t); }));
        const CommandRun run = run_command_in(dir, DUNVALE_BASELINE_EXE,
                                              {"--json", "--units", "g", "--velocity-change", dv_text, "shifted.txt"});
        ASSERT_EQ(run.status, 0) << run.err;
        const json r = json::parse(run.out);
        const double fc = r.at("crossover_hz").get<double>();
        EXPECT_EQ(fc, 250);
        EXPECT_NEAR(r.at("end_velocity_after").get<double>(), dv, 1e-9 * dv);
        const auto corrected = maximax(dir, "corrected.txt");
        const auto input = maximax(dir, "shifted.txt");
        const double low = mean_db(corrected, clean_srs, 10, 4 * fc), high = mean_db(corrected, clean_srs, 4 * fc * 1.001, 1e5);
        EXPECT_LT(low, 1.0) << "input " << mean_db(input, clean_srs, 10, 4 * fc);
        EXPECT_GT(mean_db(input, clean_srs, 10, 4 * fc), low);
        EXPECT_LT(high, 0.5);
    }
    // A clean drop moves by less than 1 dB at the low end.
    const CommandRun run = run_command_in(dir, DUNVALE_BASELINE_EXE, {"--units", "g", "--velocity-change", dv_text, "clean.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(mean_db(maximax(dir, "corrected.txt"), clean_srs, 10, 1000), 1.0);
}

// The sign of the velocity change from a reference on the same shock, mounted the other
// way round; a reference that does not correlate is refused; a negative value given as
// its own word is taken.
TEST(Baseline, SignFromAReferenceAndRefusals)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    write_file(dir + "/inner.txt", record(clean, -1));  // upside down
    write_file(dir + "/fixture.txt", record(clean));
    const CommandRun run = run_command_in(dir, DUNVALE_BASELINE_EXE, {"--json", "--units", "g", "--reference", "fixture.txt", "inner.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json r = json::parse(run.out);
    EXPECT_LT(r.at("correlation").get<double>(), -0.9);
    EXPECT_NEAR(r.at("velocity_change").get<double>(), -dv, 0.01 * dv);
    EXPECT_EQ(r.at("velocity_source"), "reference");

    // Another shock, 3 ms later: nothing of it from 0 to 2 ms (a noise that few samples
    // hold after low-passing could correlate by chance).
    write_file(dir + "/other.txt",
               record([](double t) { return t > 0.003 ? 50 * std::sin(2 * M_PI * 7000 * t) : 0.0; }, 1, 0));
    const CommandRun unrelated = run_command_in(dir, DUNVALE_BASELINE_EXE, {"--reference", "other.txt", "inner.txt", "--results", "a,b,c"});
    EXPECT_EQ(unrelated.status, 1);
    EXPECT_NE(unrelated.err.find("hardly correlate"), std::string::npos) << unrelated.err;
    EXPECT_FALSE(file_exists(dir + "/a"));

    const CommandRun negative = run_command_in(dir, DUNVALE_BASELINE_EXE, {"--units", "g", "--velocity-change", "-6.2", "inner.txt"});
    EXPECT_EQ(negative.status, 0) << negative.err;
    EXPECT_NE(negative.out.find("velocity change  -6.2 m/s, given"), std::string::npos) << negative.out;

    const struct {
        std::vector<std::string> args;
        const char* message;
    } usage[] = {
        {{"inner.txt"}, "give the velocity change"},
        {{"--velocity-change", "1", "--reference", "fixture.txt", "inner.txt"}, "give the velocity change"},
        {{"--velocity-change", "x", "inner.txt"}, "is not a finite number"},
        {{"--crossover", "0", "--velocity-change", "1", "inner.txt"}, "give a frequency above 0 Hz"},
    };
    for (const auto& c : usage) {
        const CommandRun bad = run_command_in(dir, DUNVALE_BASELINE_EXE, c.args);
        EXPECT_EQ(bad.status, 2) << c.args[0];
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    }
}

// A crossover given too high for a long pulse is warned about: a 10 ms half-sine's main
// lobe allows at most 1/(8 x 10 ms) = 12.5 Hz.
TEST(Baseline, CrossoverTooHighForALongPulseIsWarned)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    write_file(dir + "/long.txt", record([](double t) { return t >= 0 && t <= 0.01 ? 100 * std::sin(M_PI * t / 0.01) : 0.0; }));
    const CommandRun run = run_command_in(dir, DUNVALE_BASELINE_EXE, {"--velocity-change", "6", "--units", "g", "--crossover", "250", "long.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("is too high for a main lobe of"), std::string::npos) << run.out;
}

// dunvale-check takes dunvale-baseline's files without a target, its removed curve with
// --baseline, and says what the correction did.
TEST(Baseline, CheckTakesItsFiles)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    write_file(dir + "/drop.txt", record([](double t) { return clean(t) + (t > 0.0002 ? 700 * std::exp(-(t - 0.0002) / 0.004) : 0.0); }));
    ASSERT_EQ(run_command_in(dir, DUNVALE_BASELINE_EXE, {"--units", "g", "--velocity-change", "62.43", "drop.txt"}).status, 0);
    const CommandRun plain = run_command_in(dir, DUNVALE_CHECK_EXE, {"--units", "g", "drop.txt", "corrected.txt"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("ramp target: none given"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("no target: without -s, -f and -a"), std::string::npos) << plain.out;
    const CommandRun curve = run_command_in(dir, DUNVALE_CHECK_EXE,
                                            {"--json", "--baseline", "--saturation", "saturation.txt", "drop.txt", "corrected.txt"});
    ASSERT_EQ(curve.status, 0) << curve.err;
    const json r = json::parse(curve.out);
    EXPECT_TRUE(r.at("fit_error_input").is_null());
    EXPECT_FALSE(r.at("change_db").is_null());
    // Without --baseline the curve, which bends at every sample, is no saturation file.
    const CommandRun refused = run_command_in(dir, DUNVALE_CHECK_EXE, {"--saturation", "saturation.txt", "drop.txt", "corrected.txt"});
    EXPECT_EQ(refused.status, 1);
}

// dunvale-plot draws a baseline correction without a ramp target.
TEST(Baseline, PlotDrawsItsFiles)
{
#ifdef DUNVALE_EMULATOR
    GTEST_SKIP() << "dunvale-plot starts this build's companions itself, which this machine runs only through the "
                    "emulator";
#endif
    const TempFolder folder;
    const std::string& dir = folder.path;
    if (run_command_in(dir, "/bin/sh", {"-c", "command -v gnuplot"}).status != 0) {
        if (std::getenv("CI")) FAIL() << "gnuplot is missing in CI";
        GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
    }
    write_file(dir + "/drop.txt", record([](double t) { return clean(t) + (t > 0.0002 ? 700 * std::exp(-(t - 0.0002) / 0.004) : 0.0); }));
    ASSERT_EQ(run_command_in(dir, DUNVALE_BASELINE_EXE, {"--units", "g", "--velocity-change", "62.43", "drop.txt"}).status, 0);
    const CommandRun plot = run_command_in(dir, DUNVALE_PLOT, {"--baseline", "--units", "g", "-o", "pic", "drop.txt",
                                                               "saturation.txt", "corrected.txt", "srs.txt"});
    EXPECT_EQ(plot.status, 0) << plot.err;
    for (const char* name : {"pic-time.png", "pic-srs.png", "pic-velocity.png"}) EXPECT_TRUE(file_exists(dir + "/" + name)) << name;
    const CommandRun no_target = run_command_in(dir, DUNVALE_PLOT, {"drop.txt", "saturation.txt", "corrected.txt", "srs.txt"});
    EXPECT_EQ(no_target.status, 2);  // without --baseline the search's target is needed
}

// A pyroshock burst ends at rest: with a velocity change of 0 the crossover is 250 Hz and
// the corrected record's velocity ends at 0; the report says what the low end became.
TEST(Baseline, PyroshockBurstEndsAtRest)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    write_file(dir + "/burst.txt", record([](double t) {
        if (t < 0) return 0.0;
        const double burst = 3000 * std::exp(-t * 400) * (std::sin(2 * M_PI * 2000 * t) + 0.5 * std::sin(2 * M_PI * 5500 * t));
        return burst + (t > 0.0003 ? 120 * std::exp(-(t - 0.0003) / 0.01) : 0.0);  // a zero shift of 4 %
    }));
    const CommandRun run = run_command_in(dir, DUNVALE_BASELINE_EXE, {"--json", "--units", "g", "--velocity-change", "0", "burst.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json r = json::parse(run.out);
    EXPECT_EQ(r.at("crossover_hz"), 250);
    EXPECT_NE(r.at("crossover_reason").get<std::string>().find("no velocity change"), std::string::npos);
    EXPECT_NEAR(r.at("end_velocity_after").get<double>(), 0, 1e-9);
    EXPECT_GT(std::fabs(r.at("end_velocity_before").get<double>()), 1);  // the shift's velocity
    EXPECT_GT(r.at("low_end_change_db").at("mean").get<double>(), 1);  // the low end came down
    // ... and the user is told that on a pyroshock that need not be nearer the truth.
    ASSERT_EQ(r.at("warnings").size(), 1u);
    EXPECT_NE(r.at("warnings")[0].get<std::string>().find("with no velocity change (a pyroshock)"), std::string::npos);
}

// A reference as another channel of INPUT's own file, or on another time base: the same
// velocity change either way (read at INPUT's end between the reference's samples), the
// result files on INPUT's samples, and the spectra compared with the reference's by
// dunvale-baseline and by dunvale-check after the correction.
TEST(Baseline, ReferenceFromAChannelOrAnotherTimeBase)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    const auto shift = [](double t) { return t > 0.0002 ? 0.035 * peak * std::exp(-(t - 0.0002) / 0.004) : 0.0; };
    std::string csv = "time,inner,fixture\ns,g,g\n";
    char line[120];
    const long n = static_cast<long>(duration * fs);
    for (long i = 0; i < n; ++i) {
        const double t = t0 + static_cast<double>(i) / fs;
        std::snprintf(line, sizeof line, "%.9g,%.9g,%.9g\n", t, -(clean(t) + shift(t)), clean(t));
        csv += line;
    }
    write_file(dir + "/drop.csv", csv);
    // The fixture at twice the rate, 20 ms longer; and one that ends at 50 ms.
    const auto fixture = [](double rate, double end) {
        std::string text = "fixture\ntime accel\n";
        char row[80];
        for (long i = 0;; ++i) {
            const double t = t0 + static_cast<double>(i) / rate;
            if (t > end) break;
            std::snprintf(row, sizeof row, "%.9g %.9g\n", t, clean(t));
            text += row;
        }
        return text;
    };
    write_file(dir + "/fast.txt", fixture(2 * fs, t0 + duration + 0.02));
    write_file(dir + "/short.txt", fixture(fs, 0.05));

    const CommandRun own = run_command_in(
        dir, DUNVALE_BASELINE_EXE, {"--json", "--units", "g", "-c", "inner", "--reference-channel", "fixture", "drop.csv"});
    ASSERT_EQ(own.status, 0) << own.err;
    const json r = json::parse(own.out);
    const double v_own = r.at("velocity_change").get<double>();
    EXPECT_NEAR(v_own, -dv, 0.01 * dv);  // the inner sensor is upside down
    EXPECT_LT(r.at("correlation").get<double>(), -0.9);
    const json& gap = r.at("reference_gap_db");
    EXPECT_LT(gap.at("corrected").at("mean").get<double>(), 0.5);
    EXPECT_GT(gap.at("input").at("mean").get<double>(), 1);
    const std::vector<std::string> corrected = lines_of(read_file(dir + "/corrected.txt"));
    ASSERT_GE(corrected.size(), static_cast<std::size_t>(n));
    EXPECT_NEAR(std::stod(fields_of(corrected.back()).at(0)), t0 + static_cast<double>(n - 1) / fs, 1e-9);
    EXPECT_NEAR(std::stod(fields_of(corrected[corrected.size() - static_cast<std::size_t>(n)]).at(0)), t0, 1e-12);

    const CommandRun fast = run_command_in(
        dir, DUNVALE_BASELINE_EXE, {"--json", "--units", "g", "-c", "inner", "--reference", "fast.txt", "drop.csv"});
    ASSERT_EQ(fast.status, 0) << fast.err;
    EXPECT_NEAR(json::parse(fast.out).at("velocity_change").get<double>(), v_own, 0.002 * dv);

    const CommandRun early = run_command_in(
        dir, DUNVALE_BASELINE_EXE, {"--units", "g", "-c", "inner", "--reference", "short.txt", "drop.csv"});
    EXPECT_EQ(early.status, 0) << early.err;
    EXPECT_NE(early.err.find("the reference ends at 0.05 s, before INPUT"), std::string::npos) << early.err;

    write_file(dir + "/late.txt", "late\n1 1\n2 1\n3 1\n4 1\n5 1\n6 1\n7 1\n8 1\n");
    const CommandRun late = run_command_in(
        dir, DUNVALE_BASELINE_EXE, {"--units", "g", "-c", "inner", "--reference", "late.txt", "--results", "a,b,c", "drop.csv"});
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.err.find("their times cannot be matched"), std::string::npos) << late.err;
    EXPECT_FALSE(file_exists(dir + "/a"));

    // The record check: the reference's channel in its report, and after the correction
    // one more verdict line comparing both spectra with the reference's.
    const CommandRun screen = run_command_in(
        dir, DUNVALE_CHECK_EXE, {"--json", "--units", "g", "-c", "inner", "--reference-channel", "fixture", "drop.csv"});
    ASSERT_EQ(screen.status, 0) << screen.err;
    const json s = json::parse(screen.out);
    EXPECT_EQ(s.at("reference").at("channel"), "fixture");
    EXPECT_NEAR(s.at("reference").at("velocity_change").get<double>(), dv, 0.01 * dv);
    const CommandRun after = run_command_in(
        dir, DUNVALE_CHECK_EXE, {"--units", "g", "-c", "inner", "--reference-channel", "fixture", "drop.csv", "corrected.txt"});
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find("  reference: maximax against the reference's, 10 Hz to "), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("the correction brought it closer."), std::string::npos) << after.out;
}
