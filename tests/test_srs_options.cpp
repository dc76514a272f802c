// dunvale-srs with its spectrum and output options, as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "half_sine_exact.h"
#include "input/reader.h"
#include "program_runner.h"
#include "run/state.h"
#include "spectrum/spectrum.h"
#include "state_helpers.h"

namespace {

const std::string srs_exe = DUNVALE_SRS_EXE;

// A two-column record of n samples from t0 at interval dt.
std::string record_text(double t0, double dt, long n, const std::function<double(double)>& fn)
{
    std::string text = "time accel\n";
    char line[80];
    for (long i = 0; i < n; ++i) {
        const double t = t0 + i * dt;
        std::snprintf(line, sizeof line, "%.10g %.10g\n", t, fn(t));
        text += line;
    }
    return text;
}

// The sample interval that the reader derives from a record file.
double reader_interval(const std::string& path)
{
    RunState& s = fresh_state();
    s.io.in = std::fopen(path.c_str(), "rb");
    s.io.con = std::fopen("/dev/null", "w");
    count_header_lines(s.io.in, s.io.con, s.rec);
    read_samples(s.io.in, s.io.con, s.rec);
    std::fclose(s.io.in);
    std::fclose(s.io.con);
    s.io.in = s.io.con = nullptr;
    return s.rec.dt;
}

// The rows of a --csv spectrum: each a list of numbers.
std::vector<std::vector<double>> csv_rows(const std::string& text)
{
    std::vector<std::vector<double>> rows;
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        std::vector<double> row;
        for (const std::string& field : fields_of(lines[k])) row.push_back(std::strtod(field.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

class SrsOptions : public ::testing::Test {
protected:
    CommandRun srs(std::vector<std::string> args, const std::string& input_name)
    {
        args.push_back(input_name);
        return run_command_in(dir, srs_exe, args);
    }
    void write(const std::string& name, const std::string& text) { write_file(dir + "/" + name, text); }

    const TempFolder folder;
    const std::string dir = folder.path;
};

// A record that rises to 50 and stays there until it ends: the response then falls
// through the whole 37.5 ms ring-out at the lowest frequencies (a quarter period of
// 10 Hz is 25 ms), so their negative peaks are the last ring-out sample and show a
// ring-out one sample longer or shorter.
double step_record(double t)
{
    return t < 0 ? 0.0 : t < 0.005 ? 50 * (1 - std::cos(M_PI * t / 0.005)) / 2 : 50.0;
}

}  // namespace

// The program's settings given as options give the default output, at sample intervals
// where 37.5 ms is a whole number of samples, where trunc(0.0375/dt) is one sample short
// of the program's count. The --csv form compares every bit of the peaks.
TEST_F(SrsOptions, ProgramSettingsAsOptionsGiveTheDefaultOutput)
{
    write_file(dir + "/shock.txt", read_file(example_path("shock.txt")));
    std::vector<std::string> names = {"shock.txt"};
    for (double dt : {1e-4, 2e-4, 1e-5, 5e-5, 2e-5, 3e-5, 2.5e-5}) {
        const std::string name = "step" + std::to_string(names.size()) + ".txt";
        write(name, record_text(-0.01, dt, static_cast<long>(0.3 / dt), step_record));
        names.push_back(name);
    }
    int one_short = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const double dt = reader_interval(dir + "/" + name);
        if (static_cast<long>(0.0375 / dt) != tail_count(dt)) ++one_short;
        for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"--csv"}}) {
            const CommandRun by_default = srs(format, name);
            std::vector<std::string> args = format;
            args.insert(args.end(), {"--filter", "program", "--q", "10", "--ring-out", "0.0375"});
            const CommandRun explicit_run = srs(args, name);
            ASSERT_EQ(by_default.status, 0) << by_default.err;
            EXPECT_EQ(explicit_run.status, 0) << explicit_run.err;
            EXPECT_EQ(explicit_run.out, by_default.out);
            EXPECT_EQ(without_nyquist_note(explicit_run.err), "");
        }
    }
    EXPECT_EQ(srs({"--type=accel", "--filter=program", "--q=10.0", "--ring-out=37.5e-3"}, "shock.txt").out,
              srs({}, "shock.txt").out);
    EXPECT_GE(one_short, 3);  // the records include intervals where the plain quotient falls short

    // The comparison sees one sample of ring-out more or less: 374 samples at 1e-4 s.
    const CommandRun shorter = srs({"--ring-out", "0.0374"}, names[1]);
    EXPECT_EQ(shorter.status, 0) << shorter.err;
    EXPECT_NE(lines_of(shorter.out)[0], lines_of(srs({}, names[1]).out)[0]);
}

// Records that trip the program's overflow guard are refused in the same way, with the
// guard's own lines by default and a line naming the frequency with the options; the
// guard also covers the program's frequencies below 10 Hz that the file does not show.
// The ramp filter has no such limit.
TEST_F(SrsOptions, ProgramFiltersOverflowGuardStaysWithItsFilter)
{
    write("spike.txt", record_text(0, 1e-3, 400, [](double t) { return t > 0.0995 && t < 0.1005 ? 1e9 : 0.0; }));
    // a 3.15 Hz swing of 2e7: its response at 3.15 Hz passes 1e8, at 10 Hz and up it stays far below
    write("slow.txt", record_text(0, 1e-3, 4000, [](double t) { return 2e7 * std::sin(2 * M_PI * 3.15 * t); }));
    for (const char* name : {"spike.txt", "slow.txt"}) {
        SCOPED_TRACE(name);
        const CommandRun by_default = srs({}, name);
        EXPECT_EQ(by_default.status, 1);
        EXPECT_EQ(by_default.out, "");
        EXPECT_EQ(by_default.err.rfind("dunvale-srs: the response at ", 0), 0u) << by_default.err;
        EXPECT_NE(by_default.err.find("dunvale's filter stops at 1e8; nothing was written\n"), std::string::npos)
            << by_default.err;
        const CommandRun explicit_run = srs({"--filter", "program", "--q", "10", "--ring-out", "0.0375"}, name);
        EXPECT_EQ(explicit_run.status, 1);
        EXPECT_EQ(explicit_run.out, "");
        EXPECT_NE(explicit_run.err.find("dunvale's filter stops at 1e8"), std::string::npos) << explicit_run.err;
        const CommandRun ramp = srs({"--filter", "ramp"}, name);
        EXPECT_EQ(ramp.status, 0) << ramp.err;
        EXPECT_EQ(lines_of(ramp.out).size(), 66u);
    }
    // The slow record's guard trips below 10 Hz only: a grid from 10 Hz runs.
    const CommandRun from_10 = srs({"--freqs", "10:1000:3"}, "slow.txt");
    EXPECT_EQ(from_10.status, 0) << from_10.err;
}

// A short drop-tower case: a record of 5.5 ms holding a 2 ms half-sine of
// 100 G at 100 kHz. The program's 37.5 ms ring-out ends before one period of 10 Hz and
// misses a residual peak there, and says so; with --ring-out auto and the ramp filter
// every spectrum type agrees with the exact spectrum of the continuous pulse to within
// 0.5 % plus what a peak between two samples can lose, (π·f·dt)²/2.
TEST_F(SrsOptions, ShortRecordWithRingOutAutoMatchesTheExactSpectrum)
{
    const double dt = 1e-5, T = 2e-3, P = 100;
    write("short.txt", record_text(0, dt, 550, [&](double t) { return t <= T ? P * std::sin(M_PI * t / T) : 0.0; }));
    const double reader_dt = reader_interval(dir + "/short.txt");

    const CommandRun by_default = srs({"--csv"}, "short.txt");
    EXPECT_EQ(by_default.status, 0) << by_default.err;
    EXPECT_NE(by_default.err.find("warning: the record and its ring-out last"), std::string::npos) << by_default.err;
    const std::vector<double> at_10 = csv_rows(by_default.out)[0];
    const ExactPeaks exact_10 = half_sine_peaks(response_accel, {10, 0.05, P, T});
    ASSERT_EQ(at_10[0], 10.0);
    EXPECT_LT(std::min(at_10[1] / exact_10.pos, at_10[2] / -exact_10.neg), 0.5);  // one sign mostly lost

    const char* types[] = {"accel", "pvss", "reldisp"};
    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(types[type]);
        const CommandRun run =
            srs({"--csv", "--filter", "ramp", "--ring-out", "auto", "--freqs", "10:10000:6", "--type", types[type]},
                "short.txt");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<std::vector<double>> rows = csv_rows(run.out);
        ASSERT_EQ(rows.size(), 60u);
        for (const std::vector<double>& row : rows) {
            const double f = row[0];
            ExactPeaks exact = half_sine_peaks(ResponseType(type), {f, 0.05, P, T});
            // The exact response is base minus mass; the tool writes mass minus base for
            // the two relative quantities.
            if (type != response_accel) exact = {-exact.neg, -exact.pos};
            const double size = std::max(exact.pos, -exact.neg);
            const double tol = 0.005 + std::pow(M_PI * f * reader_dt, 2) / 2;
            EXPECT_LE(std::fabs(row[1] - exact.pos), tol * std::max(exact.pos, 0.1 * size)) << "f=" << f;
            EXPECT_LE(std::fabs(row[2] + exact.neg), tol * std::max(-exact.neg, 0.1 * size)) << "f=" << f;
        }
    }
}

// The --csv header names the columns and, with --units, their units; --peaks maximax
// adds the larger peak; above_nyquist marks the frequencies above half the sample rate
// (12.5 kHz for the example, where the interval the reader derives, 0.3/7500 s, is a hair
// above 4e-5 s, so that 12500 Hz would be above half of its inverse by rounding alone).
// The numbers are those of the plain format, in full.
TEST_F(SrsOptions, CsvColumnsUnitsAndMarks)
{
    write_file(dir + "/shock.txt", read_file(example_path("shock.txt")));
    const struct {
        std::vector<std::string> args;
        const char* header;
    } cases[] = {
        {{"--csv"}, "frequency_hz,positive,negative_abs,above_nyquist"},
        {{"--csv", "--units", "g"}, "frequency_hz,positive_g,negative_abs_g,above_nyquist"},
        {{"--csv", "--units=m/s2", "--peaks", "maximax"},
         "frequency_hz,positive_m_s2,negative_abs_m_s2,maximax_m_s2,above_nyquist"},
        {{"--csv", "--type", "pvss", "--units", "g"}, "frequency_hz,positive_m_s,negative_abs_m_s,above_nyquist"},
        {{"--csv", "--type", "reldisp", "--units", "m/s2", "--peaks=maximax"},
         "frequency_hz,positive_m,negative_abs_m,maximax_m,above_nyquist"},
        {{"--csv", "--type", "pvss"}, "frequency_hz,positive,negative_abs,above_nyquist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const CommandRun run = srs(c.args, "shock.txt");
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), 67u);
        EXPECT_EQ(lines[0], c.header);
        for (std::size_t k = 1; k < lines.size(); ++k) {
            const std::vector<std::string> fields = fields_of(lines[k]);
            const double f = std::strtod(fields[0].c_str(), nullptr);
            EXPECT_EQ(fields.back(), f > 12501 ? "1" : "0") << lines[k];  // 12500 itself is not above
            if (fields.size() == 5) {
                const double larger = std::max(std::strtod(fields[1].c_str(), nullptr), std::strtod(fields[2].c_str(), nullptr));
                EXPECT_EQ(std::strtod(fields[3].c_str(), nullptr), larger) << lines[k];
            }
        }
        EXPECT_EQ(lines[63].substr(0, 6), "12500,");
        EXPECT_EQ(lines[64].substr(0, 6), "14142.");
    }

    // The plain lines print the same numbers to their digits.
    const std::vector<std::string> plain = lines_of(srs({}, "shock.txt").out);
    const std::vector<std::vector<double>> full = csv_rows(srs({"--csv"}, "shock.txt").out);
    ASSERT_EQ(plain.size(), full.size());
    for (std::size_t k = 0; k < plain.size(); ++k) {
        char line[100];
        std::snprintf(line, sizeof line, " %12.5g \t %8.4g \t %8.4g ", full[k][0], full[k][1], full[k][2]);
        EXPECT_EQ(plain[k], line);
    }
    // --peaks maximax in the plain format: a fourth column.
    const std::vector<std::string> four = lines_of(srs({"--peaks", "maximax"}, "shock.txt").out);
    ASSERT_EQ(four.size(), 66u);
    char line[120];
    std::snprintf(line, sizeof line, " %12.5g \t %8.4g \t %8.4g \t %8.4g ", full[0][0], full[0][1], full[0][2],
                  std::max(full[0][1], full[0][2]));
    EXPECT_EQ(four[0], line);
}

// Pseudo-velocity and relative displacement in m/s and m: input in g is 9.80665 times
// the input-unit values, input in m/s² the same values; acceleration keeps the input's
// units whatever --units says.
TEST_F(SrsOptions, UnitsScalePseudoVelocityAndRelativeDisplacement)
{
    write_file(dir + "/shock.txt", read_file(example_path("shock.txt")));
    for (const char* type : {"pvss", "reldisp", "accel"}) {
        SCOPED_TRACE(type);
        const auto bare = csv_rows(srs({"--csv", "--filter", "ramp", "--type", type}, "shock.txt").out);
        const auto in_g = csv_rows(srs({"--csv", "--filter", "ramp", "--type", type, "--units", "g"}, "shock.txt").out);
        const auto in_si =
            csv_rows(srs({"--csv", "--filter", "ramp", "--type", type, "--units", "m/s2"}, "shock.txt").out);
        ASSERT_EQ(bare.size(), 66u);
        ASSERT_EQ(in_g.size(), 66u);
        ASSERT_EQ(in_si.size(), 66u);
        const double factor = std::string(type) == "accel" ? 1.0 : 9.80665;
        for (std::size_t k = 0; k < bare.size(); ++k) {
            for (int col : {1, 2}) {
                EXPECT_NEAR(in_g[k][col], factor * bare[k][col], 1e-15 * factor * bare[k][col]) << k;
                EXPECT_EQ(in_si[k][col], bare[k][col]) << k;
            }
        }
    }
    // Relative displacement is pseudo-velocity over w, and both fall with frequency.
    const auto pv = csv_rows(srs({"--csv", "--type", "pvss"}, "shock.txt").out);
    const auto rd = csv_rows(srs({"--csv", "--type", "reldisp"}, "shock.txt").out);
    for (std::size_t k = 0; k < pv.size(); ++k)
        EXPECT_NEAR(rd[k][1] * 2 * M_PI * rd[k][0], pv[k][1], 1e-12 * pv[k][1]) << k;
}

// --freqs gives its grid, and the ring-out counts appear in the verbose report.
TEST_F(SrsOptions, GridAndRingOutAsAsked)
{
    write_file(dir + "/shock.txt", read_file(example_path("shock.txt")));
    const CommandRun run = srs({"--freqs", "20:2000:3", "-v"}, "shock.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 20u);  // 20·2^(k/3) up to 2000: k = 0..19
    // 20, 40 and 80 Hz are also among the program's frequencies, with the same filters
    const std::vector<std::string> program = lines_of(srs({}, "shock.txt").out);
    EXPECT_EQ(lines[0], program[6]);
    EXPECT_EQ(lines[3], program[12]);
    EXPECT_EQ(lines[6], program[18]);
    EXPECT_EQ(lines[6].substr(0, 13), "           80");
    EXPECT_NE(run.err.find("20 natural frequencies from 20 Hz to 1612.7 Hz, ring-out 937 samples"), std::string::npos)
        << run.err;

    const struct {
        std::vector<std::string> args;
        const char* report;
    } cases[] = {
        {{"--ring-out", "auto"}, "66 natural frequencies from 10 Hz to 17888.5 Hz, ring-out 2500 samples (0.1 s)"},
        {{"--ring-out", "auto", "--freqs", "40:400:1"}, "ring-out 625 samples (0.025 s)"},
        {{"--ring-out", "0"}, "ring-out 0 samples (0 s)"},
        {{"--ring-out", "0.2"}, "ring-out 5000 samples (0.2 s)"},
        {{"--q", "50", "--filter", "ramp", "--type", "pvss"}, "pseudo-velocity, Q = 50, ramp-invariant filter"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("-v");
        const CommandRun r = srs(args, "shock.txt");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.report), std::string::npos) << c.args[0] << ": " << r.err;
    }
}

// Warnings on standard error, with the spectrum still written: a ring-out that ends
// before one period of the lowest frequency, and a lowest frequency so far below the
// sample rate that the recursion's rounding shows (0.03 Hz at 1 MHz: about 0.3 %).
TEST_F(SrsOptions, WarnsOfSpectraItCannotStandBehind)
{
    write("fine.txt", record_text(0, 1e-6, 2000, [](double t) { return 5 * std::sin(2e4 * t); }));
    const struct {
        std::vector<std::string> args;
        bool short_ring_out, rounding;
    } cases[] = {
        {{}, true, false},
        {{"--ring-out", "auto"}, false, false},
        {{"--freqs", "0.03:10:1"}, true, true},
        {{"--freqs", "0.3:10:1"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.args.size() << " options");
        const CommandRun run = srs(c.args, "fine.txt");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(run.out.empty());
        EXPECT_EQ(run.err.find("warning: the record and its ring-out last") != std::string::npos, c.short_ring_out)
            << run.err;
        EXPECT_EQ(run.err.find("so many that the rounding of the filter recursion may reach about 0.3 %") !=
                      std::string::npos,
                  c.rounding)
            << run.err;
    }
}

struct UsageCase {
    std::vector<std::string> args;
    const char* message;
};

// Bad values: a message naming the option and exit status 2, nothing on standard output.
TEST_F(SrsOptions, BadValuesAreRefusedWithStatus2)
{
    write_file(dir + "/shock.txt", read_file(example_path("shock.txt")));
    const UsageCase cases[] = {
        {{"--q", "0.5"}, "--q '0.5': Q must be a number above 0.5"},
        {{"--q=0.2"}, "--q '0.2': Q must be a number above 0.5"},
        {{"--q", "ten"}, "--q 'ten': Q must be a number"},
        {{"--q", "nan"}, "--q 'nan'"},
        {{"--q", "inf"}, "--q 'inf'"},
        {{"--freqs", "100:10:3"}, "--freqs '100:10:3': FROM must be below TO"},
        {{"--freqs", "10:10:3"}, "FROM must be below TO"},
        {{"--freqs", "0:100:3"}, "--freqs '0:100:3': FROM must be above 0 Hz"},
        {{"--freqs", "-5:100:3"}, "FROM must be above 0 Hz"},
        {{"--freqs", "10:100"}, "give FROM:TO:PER_OCTAVE"},
        {{"--freqs", "10:100:3:4"}, "give FROM:TO:PER_OCTAVE"},
        {{"--freqs", "10::3"}, "give FROM:TO:PER_OCTAVE"},
        {{"--freqs", "10:100:0"}, "PER_OCTAVE must be above 0"},
        {{"--freqs", "1:1e6:300"}, "--freqs '1:1e6:300' gives about 5980 natural frequencies; at most 5000"},
        {{"--freqs", "1e-300:1e300:24"}, "--freqs '1e-300:1e300:24' gives far more than 5000 natural frequencies"},
        {{"--filter", "fast"}, "--filter 'fast': give program or ramp"},
        {{"--type", "velocity"}, "--type 'velocity': give accel, pvss or reldisp"},
        {{"--ring-out", "-0.1"}, "--ring-out '-0.1': give a time in seconds, 0 or more, or auto"},
        {{"--ring-out", "long"}, "--ring-out 'long'"},
        {{"--ring-out", "1e999"}, "--ring-out '1e999'"},
        {{"--ring-out", "1e6"}, "--ring-out 1e6: 1e+06 s is 2.5e+10 samples at the record's sample interval of 4e-05 s"},
        {{"--ring-out", "auto", "--freqs", "1e-6:1:1"}, "--ring-out auto: 1e+06 s is"},
        {{"--units", "mm/s2"}, "--units 'mm/s2': give g or m/s2"},
        {{"--peaks", "max"}, "--peaks 'max': give both or maximax"},
        {{"--q"}, "option '--q' needs a value"},
        {{"--samples", "--csv"}, "--samples writes the samples as read"},
        {{"--samples", "--q", "20"}, "--samples writes the samples as read"},
    };
    for (const UsageCase& c : cases) {
        std::vector<std::string> args = c.args;
        if (args != std::vector<std::string>{"--q"}) args.push_back("shock.txt");
        const CommandRun run = run_command_in(dir, srs_exe, args);
        EXPECT_EQ(run.status, 2) << c.args[0] << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.args[0];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args[0] << ": " << run.err;
        EXPECT_NE(run.err.find("Try 'dunvale-srs --help'"), std::string::npos) << c.args[0];
    }
}

TEST_F(SrsOptions, HelpNamesEveryOption)
{
    const CommandRun help = run_command_in(dir, srs_exe, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--q Q", "--freqs FROM:TO:PER_OCTAVE", "--filter program|ramp",
                               "--type accel|pvss|reldisp", "--ring-out SECONDS|auto", "--csv", "--peaks both|maximax",
                               "--units g|m/s2", "--samples", "--output FILE", "--verbose"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// The relative displacement is mass minus base: a positive step of base acceleration A
// drives it negative, z = −(A/w²)·(1 − e^{−ζwt}·(cos wd·t + ζ/√(1−ζ²)·sin wd·t)), never
// above 0, its least value −(A/w²)·(1 + e^{−ζπ/√(1−ζ²)}) at t = π/wd; the pseudo-velocity
// w·z has the same sign.
TEST_F(SrsOptions, RelativeDisplacementIsMassMinusBase)
{
    const double A = 3, dt = 1e-5, zeta = 0.05;
    write("step.txt", record_text(-1e-3, dt, 2101, [&](double t) { return t < 0 ? 0.0 : A; }));
    for (const char* filter : {"ramp", "program"}) {
        for (const char* type : {"reldisp", "pvss"}) {
            SCOPED_TRACE(std::string(filter) + " " + type);
            const CommandRun run = srs(
                {"--csv", "--filter", filter, "--type", type, "--ring-out", "0", "--freqs", "100:400:1"}, "step.txt");
            ASSERT_EQ(run.status, 0) << run.err;
            const std::vector<std::vector<double>> rows = csv_rows(run.out);
            ASSERT_EQ(rows.size(), 3u);
            for (const std::vector<double>& row : rows) {
                const double w = 2 * M_PI * row[0];
                const double least = (A / (w * w)) * (1 + std::exp(-zeta * M_PI / std::sqrt(1 - zeta * zeta)));
                const double expected = std::string(type) == "pvss" ? w * least : least;
                EXPECT_LE(row[1], 1e-9 * expected) << "f=" << row[0] << ": z went above 0";
                EXPECT_NEAR(row[2], expected, 2e-3 * expected) << "f=" << row[0];
            }
        }
    }
}

// A record whose times are in milliseconds (sample rate 25 Hz) is refused with the
// sample rate, by both companions; frequencies above half the sample rate are counted.
TEST_F(SrsOptions, SampleRateAgainstTheGrid)
{
    write("ms.txt", record_text(-20, 0.04, 2000, [](double t) { return t < 0 ? 0.0 : std::sin(t) * 10; }));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refusals[] = {
        {{}, "dunvale-srs: the sample rate is 25 Hz, so no natural frequency from 10 Hz to 17888.5 Hz lies at or below "
             "an eighth of it, where a spectrum can be trusted; nothing was written: are the times in seconds?\n"},
        {{"--freqs", "20:100:1", "--filter", "ramp"},
         "dunvale-srs: the sample rate is 25 Hz, so no natural frequency from 20 Hz to 80 Hz lies"},
    };
    for (const auto& c : refusals) {
        const CommandRun run = srs(c.args, "ms.txt");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
    // --samples asks for no spectrum: nothing to refuse.
    EXPECT_EQ(srs({"--samples"}, "ms.txt").status, 0);

    const CommandRun check = run_command_in(dir, DUNVALE_CHECK_EXE, {"-s", "6", "-f", "100", "-a", "85", "ms.txt", "ms.txt"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err,
              "dunvale-check: the sample rate is 25 Hz, so no frequency from 10 Hz to 17888.5 Hz lies at or below an "
              "eighth of it, where dunvale scores a spectrum; nothing was checked: are the times in seconds?\n");

    // At 25 kHz three of the program's frequencies (14142, 15811 and 17889 Hz) lie above
    // 12.5 kHz; at 80 Hz only 10 Hz lies at or below an eighth of the rate.
    write("fast.txt", record_text(-0.01, 4e-5, 2000, [](double t) { return t < 0 ? 0.0 : std::sin(3000 * t); }));
    EXPECT_EQ(srs({}, "fast.txt").err,
              "dunvale-srs: 3 of the 66 natural frequencies lie above half the sample rate (12500 Hz), where the "
              "peaks mean little\n");
    write("slow.txt", record_text(-1, 0.0125, 400, [](double t) { return t < 0 ? 0.0 : std::sin(30 * t); }));
    const CommandRun slow = srs({"--freqs", "10:40:1", "--filter", "ramp"}, "slow.txt");
    EXPECT_EQ(slow.status, 0) << slow.err;
    EXPECT_EQ(slow.err, "");
    const CommandRun slower = srs({"--freqs", "10:80:1", "--filter", "ramp"}, "slow.txt");
    EXPECT_EQ(slower.status, 0) << slower.err;
    EXPECT_EQ(slower.err, "dunvale-srs: 1 of the 4 natural frequencies lie above half the sample rate (40 Hz), where "
                          "the peaks mean little\n");
}
