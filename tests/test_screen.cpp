// dunvale-check on one record, before any correction: the verdict on synthetic records
// whose faults are known, the time-0 warning, clipping, the refusal of a record in
// milliseconds, the target suggested from a velocity change and the answers file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_runner.h"

using json = nlohmann::json;

namespace {

// Samples from t0 at interval dt, value(t) each, with a small deterministic noise.
std::string record(double t0, double dt, long n, const std::function<double(double)>& value, double noise = 0.02)
{
    std::string text = "time accel\n";
    uint32_t r = 12345;
    char line[80];
    for (long i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        const double t = t0 + static_cast<double>(i) * dt;
        const double v = value(t) + noise * (static_cast<double>((r >> 8) & 0xffff) / 65536.0 - 0.5);
        std::snprintf(line, sizeof line, "%.9g %.9g\n", t, v);
        text += line;
    }
    return text;
}

// A half-sine drop of 100 G for 11 ms at time 0: a velocity change of 6.867 m/s.
double half_sine(double t)
{
    return t >= 0 && t <= 0.011 ? 100 * std::sin(M_PI * t / 0.011) : 0.0;
}

// Decaying tones from time 0, as a pyroshock gives.
double burst(double t)
{
    return t < 0 ? 0.0 : 300 * std::exp(-t * 60) * (std::sin(2 * M_PI * 900 * t) + 0.5 * std::sin(2 * M_PI * 2300 * t));
}

class Screen : public ::testing::Test {
protected:
    json check(const std::vector<std::string>& args, const std::string& name, const std::string& text)
    {
        write_file(dir + "/" + name, text);
        std::vector<std::string> all = {"--json", "--units", "g"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(name);
        const CommandRun run = run_command_in(dir, DUNVALE_CHECK_EXE, all);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.status == 0 ? json::parse(run.out) : json();
    }
    const TempFolder folder;
    const std::string dir = folder.path;
};

}  // namespace

TEST_F(Screen, VerdictsOnRecordsWhoseFaultsAreKnown)
{
    const double dt = 5e-5;
    const struct {
        const char* what;
        std::function<double(double)> value;
        const char* correction;
        long clip_runs;
    } cases[] = {
        {"a clean half-sine drop", half_sine, "not needed", 0},
        {"a pyroshock burst with a zero shift after it",
         [](double t) { return burst(t) + (t > 0.002 ? 40 * (1 - std::exp(-(t - 0.002) / 0.01)) : 0.0); }, "needed", 0},
        {"a clipped burst", [](double t) { return std::fmax(-250.0, std::fmin(250.0, burst(t))); }, "cannot tell", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The clipped record without noise, so that its flat tops are exactly equal.
        const json r = check({}, "rec.txt", record(-0.02, dt, 6400, c.value, c.clip_runs ? 0.0 : 0.02));
        EXPECT_EQ(r.at("correction"), c.correction) << r.dump(2);
        if (c.clip_runs)
            EXPECT_GE(r.at("clipping").at("runs").get<long>(), c.clip_runs);
        else
            EXPECT_EQ(r.at("clipping").at("runs"), 0);
        EXPECT_TRUE(r.at("onset_at_zero").get<bool>());
        EXPECT_TRUE(r.at("suggested").is_null());
    }
}

// A shock 10 ms after time 0 is said; a record in milliseconds is refused as the
// spectrum tool refuses it.
TEST_F(Screen, TimeZeroNotAtTheShockAndTimesNotInSeconds)
{
    const json late = check({}, "late.txt", record(-0.02, 5e-5, 6400, [](double t) { return burst(t - 0.01); }));
    EXPECT_FALSE(late.at("onset_at_zero").get<bool>());
    EXPECT_NEAR(late.at("onset_time").get<double>(), 0.01, 2e-4);
    EXPECT_NE(late.at("warnings").dump().find("well after time 0"), std::string::npos) << late.dump(2);

    write_file(dir + "/ms.txt", record(-20, 0.04, 2000, [](double t) { return t > 0 ? std::sin(t) : 0.0; }));
    const CommandRun ms = run_command_in(dir, DUNVALE_CHECK_EXE, {"ms.txt"});
    EXPECT_EQ(ms.status, 1);
    EXPECT_NE(ms.err.find("are the times in seconds?"), std::string::npos) << ms.err;
}

// From the velocity change, a ramp of 6 dB per octave on the line 2 pi f dV, up to where
// the record's spectrum falls below it; the answers file holds it for the program, and
// the program takes it.
TEST_F(Screen, TargetFromAVelocityChangeAndTheAnswersFile)
{
    const double dv = 2 * 100 * 9.80665 * 0.011 / M_PI;  // m/s
    const std::string shifted =
        record(-0.02, 5e-5, 6400, [](double t) { return half_sine(t) + (t > 0.006 ? 30 * (1 - std::exp(-(t - 0.006) / 0.01)) : 0.0); });
    char dv_text[40];
    std::snprintf(dv_text, sizeof dv_text, "%.17g", dv);
    const json r = check({"--velocity-change", dv_text, "--answers", "answers.txt", "--trials", "50"},
                         "drop.txt", shifted);
    EXPECT_EQ(r.at("correction"), "needed");
    ASSERT_FALSE(r.at("suggested").is_null()) << r.dump(2);
    const double f = r.at("suggested").at("ending_frequency_hz").get<double>();
    const double amp = r.at("suggested").at("amplitude").get<double>();
    EXPECT_EQ(r.at("suggested").at("slope_db_per_octave"), 6);
    EXPECT_NEAR(amp, 2 * M_PI * f * dv / 9.80665, 1e-9 * amp);  // on the line, in g
    EXPECT_GE(f, 10);
    EXPECT_LE(f, 100);  // an 11 ms pulse leaves the line well below 100 Hz

    const std::string answers = read_file(dir + "/answers.txt");
    EXPECT_EQ(answers.rfind("drop.txt saturation.txt corrected.txt srs.txt\n50\n1\n0\n40\n6\n", 0), 0u) << answers;
    const ProgramRun run = run_program_in(dir, answers);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(file_exists(dir + "/corrected.txt"));

    // The same from a reference record: a second sensor on the same shock, without the shift.
    write_file(dir + "/fixture.txt", record(-0.02, 5e-5, 6400, half_sine));
    const json ref = check({"--reference", "fixture.txt"}, "drop.txt", shifted);
    ASSERT_FALSE(ref.at("suggested").is_null());
    EXPECT_NEAR(ref.at("reference").at("velocity_change").get<double>(), dv, 1e-3 * dv);

    // The advice to keep the velocity change passes its sign on (a sensor mounted upside
    // down), or the reference, as dunvale-baseline takes them; the advised command runs.
    const json upside = check({"--velocity-change", "-3.5", "--scale", "-1"}, "drop.txt", shifted);
    EXPECT_EQ(upside.at("baseline_advice"),
              "dunvale-baseline --scale -1 --velocity-change -3.5 --units g drop.txt");
    EXPECT_EQ(ref.at("baseline_advice"), "dunvale-baseline --reference fixture.txt --units g drop.txt");
    const CommandRun kept = run_command_in(dir, DUNVALE_BASELINE_EXE,
                                           {"--scale", "-1", "--velocity-change", "-3.5", "--units", "g", "drop.txt"});
    EXPECT_EQ(kept.status, 0) << kept.err;

    // Without a velocity change no amplitude, and --answers is refused with nothing written.
    const CommandRun refused = run_command_in(dir, DUNVALE_CHECK_EXE, {"--answers", "none.txt", "drop.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the amplitude needs the shock's velocity change"), std::string::npos) << refused.err;
    EXPECT_FALSE(file_exists(dir + "/none.txt"));
}

// One line of JSON a record, for batches.
TEST_F(Screen, JsonLinesIsOneLine)
{
    write_file(dir + "/rec.txt", record(-0.02, 5e-5, 6400, half_sine));
    const CommandRun run = run_command_in(dir, DUNVALE_CHECK_EXE, {"--json-lines", "rec.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    EXPECT_EQ(json::parse(run.out).at("correction"), "not needed");
}

// A zero-shifted drop whose clean record is known (20000 G for 0.5 ms at 200 kHz, an
// offset of 3.5 % of the peak from within the pulse, decaying over milliseconds): the
// check finds it needs correcting from the velocity change, and the program given the
// suggested answers brings the low end of its spectrum closer to the clean one's.
TEST_F(Screen, SuggestedAnswersBringTheLowEndCloserToTheCleanRecord)
{
    const double peak = 20000, width = 0.0005;
    const auto clean = [=](double t) {
        double a = t >= 0 && t <= width ? peak * std::sin(M_PI * t / width) : 0.0;
        if (t > 0) a += 0.05 * peak * std::exp(-t / 0.003) * std::sin(2 * M_PI * 3000 * t);
        return a;
    };
    const auto shifted = [=](double t) {
        return clean(t) + (t > 0.0002 ? 0.035 * peak * std::exp(-(t - 0.0002) / 0.004) : 0.0);
    };
    write_file(dir + "/clean.txt", record(-0.005, 5e-6, 20000, clean, 2));
    char dv[40];
    std::snprintf(dv, sizeof dv, "%.17g", 2 * peak * 9.80665 * width / M_PI);
    const json r = check({"--velocity-change", dv, "--answers", "answers.txt", "--trials", "300"}, "drop.txt",
                         record(-0.005, 5e-6, 20000, shifted, 2));
    EXPECT_EQ(r.at("correction"), "needed") << r.dump(2);
    ASSERT_FALSE(r.at("suggested").is_null());
    const double f_end = r.at("suggested").at("ending_frequency_hz").get<double>();
    const ProgramRun run = run_program_in(dir, read_file(dir + "/answers.txt"));
    ASSERT_EQ(run.status, 0) << run.output;

    // Mean |dB| of the maximax spectra against the clean record's, 10 Hz to the ramp's end.
    const auto spectrum = [&](const std::string& name) {
        const CommandRun srs = run_command_in(dir, DUNVALE_SRS_EXE, {"--csv", "--peaks", "maximax", name});
        std::vector<std::vector<double>> rows;
        std::istringstream lines(srs.out);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            double f, p, q, m;
            if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &f, &p, &q, &m) == 4) rows.push_back({f, m});
        }
        return rows;
    };
    const auto c = spectrum("clean.txt"), in = spectrum("drop.txt"), out = spectrum("corrected.txt");
    ASSERT_EQ(c.size(), in.size());
    ASSERT_EQ(c.size(), out.size());
    double before = 0, after = 0;
    int count = 0;
    for (std::size_t k = 0; k < c.size(); ++k) {
        if (c[k][0] > f_end) break;
        before += std::fabs(20 * std::log10(in[k][1] / c[k][1]));
        after += std::fabs(20 * std::log10(out[k][1] / c[k][1]));
        ++count;
    }
    ASSERT_GT(count, 10);
    EXPECT_LT(after / count, before / count) << "10 Hz to " << f_end << " Hz";
}
