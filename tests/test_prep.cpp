// dunvale-prep: files in the forms recorders write, made here from the formats'
// descriptions, read into records the program takes; bad files refused with one line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifdef DUNVALE_MATIO
#include <matio.h>
#endif

#include "program_runner.h"
#include "run/state.h"
#include "tools/prep.h"

namespace {

const std::string prep_exe = DUNVALE_PREP_EXE;

// A synthetic shock: quiet noise of 0.002 before sample `onset`, then a decaying 500 Hz
// burst of 50 (at 10 kHz) that starts from zero.
double shock(long i, long onset)
{
    if (i < onset) return 0.002 * std::sin(1.3 * static_cast<double>(i)) * std::cos(0.7 * static_cast<double>(i));
    const double k = static_cast<double>(i - onset);
    return 50 * std::sin(2 * 3.14159265358979 * k / 20) * std::exp(-k / 300) + 5;
}

std::string fmt(const char* f, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

double parse(const std::string& s)
{
    std::string t = s;
    for (char& c : t)
        if (c == ',') c = '.';
    return std::strtod(t.c_str(), nullptr);
}

// What a fixture holds: each sample's time in seconds and value, as the file has them.
struct Fixture {
    std::string name;                 // file name
    std::string content;              // empty: written by `make`
    std::function<void(const std::string&)> make;
    std::vector<std::string> args;    // channel, time and scale options
    std::vector<double> t, v;         // expected times (s, before zero) and values (after scale)
    long onset;                       // the sample the shock starts at
};

// A table of n samples from the generators, as text: times in ms printed with `tf`,
// values printed with `vf` (and read back as the file holds them).
void sample_table(long n, long onset, double scale, Fixture& fx, std::vector<std::string>& tt,
                  std::vector<std::string>& vt, const char* tf, const char* vf, double t_unit)
{
    for (long i = 0; i < n; ++i) {
        tt.push_back(fmt(tf, static_cast<double>(i) * 0.1 * (t_unit == 1000 ? 1 : 1e-3)));
        vt.push_back(fmt(vf, shock(i, onset)));
        fx.t.push_back(parse(tt.back()) / t_unit);
        fx.v.push_back(parse(vt.back()) * scale);
    }
}

Fixture csv_units_cr()
{
    // Names row and units row, tests sharing one time column in ms, fixed and E
    // notation, lines ending in a lone CR.
    Fixture fx{"drop.csv", "", nullptr, {"-c", "Test 2"}, {}, {}, 700};
    std::vector<std::string> t, v;
    sample_table(2000, 700, 1, fx, t, v, "%.1f", "%.6E", 1000);
    std::string s = "Time,Test 1,\"Test 2\"\rms,g,g\r";
    for (std::size_t i = 0; i < t.size(); ++i) s += t[i] + "," + fmt("%.4f", 0.5) + "," + v[i] + "\r";
    fx.content = s;
    return fx;
}

Fixture tab_crlf()
{
    // Tab-separated with a names row, six columns, times in ms given on the command
    // line, CR LF line ends with some lone CRs.
    Fixture fx{"tower.txt", "", nullptr, {"-c", "5", "--time-unit", "ms"}, {}, {}, 900};
    std::vector<std::string> t, v;
    sample_table(2500, 900, 1, fx, t, v, "%.1f", "%.5f", 1000);
    std::string s = "t\tax\tay\taz\tload\tdisp\r\n";
    for (std::size_t i = 0; i < t.size(); ++i)
        s += t[i] + "\t1\t2\t3\t" + v[i] + "\t0.25" + (i % 97 == 5 ? "\r" : "\r\n");
    fx.content = s;
    return fx;
}

Fixture semicolon_comma()
{
    // A European spreadsheet export: byte-order mark, semicolons, decimal commas, a
    // sensor mounted upside down.
    Fixture fx{"export.csv", "", nullptr, {"-c", "beschleunigung", "--scale", "-1"}, {}, {}, 400};
    std::vector<std::string> t, v;
    sample_table(1500, 400, -1, fx, t, v, "%.4f", "%.5f", 1);
    std::string s = "\xEF\xBB\xBFZeit;Beschleunigung\n";
    for (std::size_t i = 0; i < t.size(); ++i) {
        std::string a = t[i], b = v[i];
        for (char& c : a)
            if (c == '.') c = ',';
        for (char& c : b)
            if (c == '.') c = ',';
        s += a + ";" + b + "\n";
    }
    fx.content = s;
    return fx;
}

Fixture numpy_text()
{
    // numpy's savetxt: one '#' comment line with the names, 19-digit numbers.
    Fixture fx{"saved.txt", "", nullptr, {"-c", "accel"}, {}, {}, 600};
    std::vector<std::string> t, v;
    sample_table(1800, 600, 1, fx, t, v, "%.18e", "%.18e", 1);
    std::string s = "# time accel\n";
    for (std::size_t i = 0; i < t.size(); ++i) s += t[i] + " " + v[i] + "\n";
    fx.content = s;
    return fx;
}

Fixture lvm_headers()
{
    // A LabVIEW measurement file: file header, channel header with units and X0/Delta_X,
    // one X column, two channels of different lengths and a Comment column.
    Fixture fx{"run.lvm", "", nullptr, {"-c", "Accel"}, {}, {}, 500};
    const long n = 1600, n2 = 1200;
    std::string s =
        "LabVIEW Measurement\t\nWriter_Version\t2\nReader_Version\t2\nSeparator\tTab\nDecimal_Separator\t.\n"
        "Multi_Headings\tNo\nX_Columns\tOne\nTime_Pref\tRelative\nOperator\ttest\nDate\t2020/01/01\n"
        "Time\t12:00:00\n***End_of_Header***\t\n\nChannels\t2\t\t\nSamples\t1600\t1200\t\nDate\t2020/01/01\t2020/01/01\t\n"
        "Time\t12:00:00\t12:00:00\t\nY_Unit_Label\tg\tV\t\nX_Dimension\tTime\tTime\t\n"
        "X0\t-5.0000000000000000E-2\t-5.0000000000000000E-2\t\nDelta_X\t1.000000E-4\t1.000000E-4\t\n"
        "***End_of_Header***\t\t\t\nX_Value\tAccel\tBridge\tComment\n";
    for (long i = 0; i < n; ++i) {
        const std::string v = fmt("%.6f", shock(i, 500));
        s += fmt("%.6f", -0.05 + static_cast<double>(i) * 1e-4) + "\t" + v + "\t" +
             (i < n2 ? fmt("%.6f", 0.1) : std::string()) + (i == 3 ? "\tfirst shot\n" : "\n");
        fx.t.push_back(-0.05 + static_cast<double>(i) * 1e-4);
        fx.v.push_back(parse(v));
    }
    fx.content = s;
    return fx;
}

Fixture lvm_decimal_comma()
{
    // The same file written where the decimal separator is a comma, as its header says.
    Fixture fx = lvm_headers();
    fx.name = "komma.lvm";
    for (char& c : fx.content)
        if (c == '.') c = ',';
    return fx;
}

Fixture lvm_short()
{
    // The short form: no header, tab-separated, the time first.
    Fixture fx{"short.lvm", "", nullptr, {"-c", "2"}, {}, {}, 300};
    std::vector<std::string> t, v;
    sample_table(1000, 300, 1, fx, t, v, "%.6f", "%.6f", 1);
    std::string s;
    for (std::size_t i = 0; i < t.size(); ++i) s += t[i] + "\t" + v[i] + "\n";
    fx.content = s;
    return fx;
}

// Universal File Format dataset 58: the eleven header records, then the values (ASCII:
// four doubles or six singles a line; binary: the block whose byte count the identifier
// line declares).
std::string uff_dataset(const std::string& name, const std::vector<double>& v, double x0, double dx, bool binary,
                        bool doubles, bool little)
{
    char b[256];
    std::string h;
    auto line = [&h](const std::string& s) { h += s + "\n"; };
    line(name);
    line("NONE");
    line("01-JAN-20 12:00:00");
    line("NONE");
    line("NONE");
    std::snprintf(b, sizeof b, "%5d%10d%5d%10d %-10s%10d%4d %-10s%10d%4d", 1, 1, 1, 0, "NONE", 1, 3, "NONE", 0, 0);
    line(b);
    std::snprintf(b, sizeof b, "%10d%10zu%10d%13.5E%13.5E%13.5E", doubles ? 4 : 2, v.size(), 1, x0, dx, 0.0);
    line(b);
    std::snprintf(b, sizeof b, "%10d%5d%5d%5d %-20s %-20s", 17, 0, 0, 0, "Time", "s");
    line(b);
    std::snprintf(b, sizeof b, "%10d%5d%5d%5d %-20s %-20s", 12, 0, 0, 0, "Acceleration", "g");
    line(b);
    std::snprintf(b, sizeof b, "%10d%5d%5d%5d %-20s %-20s", 0, 0, 0, 0, "NONE", "NONE");
    line(b);
    line(b);
    std::string data;
    if (binary) {
        for (double x : v) {
            unsigned char raw[8];
            std::size_t w = doubles ? 8 : 4;
            if (doubles) {
                std::memcpy(raw, &x, 8);
            } else {
                const float f = static_cast<float>(x);
                std::memcpy(raw, &f, 4);
            }
            if (!little)
                for (std::size_t a = 0, z = w - 1; a < z; ++a, --z) std::swap(raw[a], raw[z]);
            data.append(reinterpret_cast<const char*>(raw), w);
        }
        std::snprintf(b, sizeof b, "%6s%6d%6d%12d%12zu%6d%6d%12d%12d", "58b", little ? 1 : 2, 2, 11, data.size(), 0, 0,
                      0, 0);
        return "    -1\n" + std::string(b) + "\n" + h + data + "    -1\n";
    }
    const std::size_t per = doubles ? 4 : 6;
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::snprintf(b, sizeof b, doubles ? "%20.12E" : "%13.5E", v[i]);
        data += b;
        if (i % per == per - 1 || i + 1 == v.size()) data += "\n";
    }
    return "    -1\n    58\n" + h + data + "    -1\n";
}

// The values as a dataset of the given precision and encoding holds them.
std::vector<double> uff_values(long n, long onset, bool binary, bool doubles)
{
    std::vector<double> v;
    for (long i = 0; i < n; ++i) {
        double x = shock(i, onset);
        if (!doubles) x = static_cast<float>(x);
        if (!binary) x = std::strtod(fmt(doubles ? "%20.12E" : "%13.5E", x).c_str(), nullptr);
        v.push_back(x);
    }
    return v;
}

Fixture uff(const std::string& name, const std::string& pick, bool binary, bool doubles, bool little)
{
    Fixture fx{name, "", nullptr, {"-c", pick}, {}, {}, 800};
    const long n = 2000;
    const std::vector<double> other = uff_values(n, 700, false, true);
    const std::vector<double> v = uff_values(n, 800, binary, doubles);
    // A dataset of another type first, which is skipped.
    fx.content = "    -1\n   151\nmodel\nNONE\n    -1\n" + uff_dataset("other", other, 0, 1e-4, false, true, true) +
                 uff_dataset("chosen one", v, -0.08, 1e-4, binary, doubles, little);
    for (long i = 0; i < n; ++i) {
        // The time base as the header holds it (E13.5).
        fx.t.push_back(std::strtod(fmt("%13.5E", -0.08).c_str(), nullptr) +
                       static_cast<double>(i) * std::strtod(fmt("%13.5E", 1e-4).c_str(), nullptr));
        fx.v.push_back(v[static_cast<std::size_t>(i)]);
    }
    return fx;
}

#ifdef DUNVALE_MATIO
// A MATLAB file with one matrix: two channels in thousands of g, the time in ms last.
Fixture mat(const std::string& name, mat_ft version)
{
    Fixture fx{name, "", nullptr, {"-c", "data:2", "--time", "data:3", "--time-unit", "ms", "--scale", "1000"},
               {}, {}, 650};
    const std::size_t n = 1700;
    std::vector<double> m(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        m[i] = 0.001 * shock(static_cast<long>(i), 500);
        m[n + i] = 0.001 * shock(static_cast<long>(i), 650);
        m[2 * n + i] = static_cast<double>(i) * 0.1;
        fx.t.push_back(m[2 * n + i] / 1000);
        fx.v.push_back(m[n + i] * 1000);
    }
    fx.make = [m, version, n](const std::string& path) {
        mat_t* f = Mat_CreateVer(path.c_str(), nullptr, version);
        ASSERT_NE(f, nullptr);
        std::size_t dims[2] = {n, 3};
        matvar_t* v = Mat_VarCreate("data", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, const_cast<double*>(m.data()), 0);
        Mat_VarWrite(f, v, MAT_COMPRESSION_NONE);
        Mat_VarFree(v);
        Mat_Close(f);
    };
    return fx;
}
#endif

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> all = {csv_units_cr(),
                                tab_crlf(),
                                semicolon_comma(),
                                numpy_text(),
                                lvm_headers(),
                                lvm_decimal_comma(),
                                lvm_short(),
                                uff("ascii_single.uff", "2", false, false, true),
                                uff("ascii_double.unv", "chosen one", false, true, true),
                                uff("binary_single.uff", "2", true, false, true),
                                uff("binary_double_be.uff", "2", true, true, false)};
#ifdef DUNVALE_MATIO
    all.push_back(mat("v5.mat", MAT_FT_MAT5));
    all.push_back(mat("v73.mat", MAT_FT_MAT73));
    all.push_back(mat("v4.mat", MAT_FT_MAT4));
#endif
    return all;
}

struct Table {
    std::vector<double> t, v;
    std::vector<std::string> head;
};

Table read_record(const std::string& text)
{
    Table r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (r.head.size() < 2) {
            r.head.push_back(line);
            continue;
        }
        char* end = nullptr;
        r.t.push_back(std::strtod(line.c_str(), &end));
        r.v.push_back(std::strtod(end, nullptr));
    }
    return r;
}

void write_fixture(const std::string& dir, const Fixture& fx)
{
    if (fx.make)
        fx.make(dir + "/" + fx.name);
    else
        write_file(dir + "/" + fx.name, fx.content);
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Each form: the chosen channel's values exactly as the file holds them after scaling,
// its times in seconds; with time zero at the onset, the same times shifted to a zero
// within a few samples of the shock's start; and the program takes the record.
TEST(Prep, EachFormReadExactlyAndZeroedAtTheShock)
{
    TempFolder dir;
    for (const Fixture& fx : fixtures()) {
        SCOPED_TRACE(fx.name);
        write_fixture(dir.path, fx);
        const CommandRun kept = run_command_in(dir.path, prep_exe, with(fx.args, {"--zero", "none", fx.name}));
        ASSERT_EQ(kept.status, 0) << kept.err;
        const Table a = read_record(kept.out);
        ASSERT_EQ(a.t.size(), fx.t.size());
        for (std::size_t i = 0; i < a.t.size(); ++i) {
            ASSERT_EQ(a.v[i], fx.v[i]) << "sample " << i;
            ASSERT_EQ(a.t[i], fx.t[i]) << "sample " << i;
        }

        const CommandRun zeroed = run_command_in(dir.path, prep_exe, with(fx.args, {"-o", "rec.txt", fx.name}));
        ASSERT_EQ(zeroed.status, 0) << zeroed.err;
        EXPECT_NE(zeroed.err.find("time zero at"), std::string::npos) << zeroed.err;
        const Table z = read_record(read_file(dir.path + "/rec.txt"));
        ASSERT_EQ(z.t.size(), fx.t.size());
        long at = -1;
        for (std::size_t i = 0; i < z.t.size(); ++i)
            if (z.t[i] == 0) at = static_cast<long>(i);
        ASSERT_GE(at, 0);
        EXPECT_LE(std::labs(at - fx.onset), 3) << "zero at sample " << at;
        for (std::size_t i = 0; i < z.t.size(); ++i) ASSERT_EQ(z.t[i], fx.t[i] - fx.t[static_cast<std::size_t>(at)]);

        // The program reads two header lines and every sample.
        const ProgramRun run = run_program_in(dir.path, "rec.txt sat.txt cor.txt srs.txt\n50\n1\n7\n40\n6\n100\n85\n");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(" 2 header lines detected"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(" n = " + std::to_string(fx.t.size()) + " \n"), std::string::npos) << run.output;
    }
}

// --list: one line per channel with its name, unit, count and interval.
TEST(Prep, ListShowsEveryChannel)
{
    TempFolder dir;
    struct Case {
        Fixture fx;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {csv_units_cr(), {"1\tTime\tms\t2000\t0.0001", "2\tTest 1\tg\t2000\t0.0001", "3\tTest 2\tg\t2000\t0.0001"}},
        {lvm_headers(), {"1\tX_Value\ts\t1600\t0.0001", "2\tAccel\tg\t1600\t0.0001", "3\tBridge\tV\t1200\t0.0001"}},
        {uff("l.uff", "1", true, false, true), {"1\tother\tg\t2000\t0.0001", "2\tchosen one\tg\t2000\t0.0001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fx.name);
        write_fixture(dir.path, c.fx);
        const CommandRun r = run_command_in(dir.path, prep_exe, {"--list", c.fx.name});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string want = "channel\tname\tunit\tsamples\tinterval_s\n";
        for (const std::string& l : c.lines) want += l + "\n";
        EXPECT_EQ(r.out, want);
    }
}

// Bad files and bad choices: one line on standard error, status 1, nothing written.
TEST(Prep, BadFilesRefusedWithOneLineAndNothingWritten)
{
    struct Case {
        const char* what;
        std::string name, content;
        std::vector<std::string> args;
        const char* says;
    };
    std::string trunc_uff = uff_dataset("a", std::vector<double>(400, 1.0), 0, 1e-3, true, true, true);
    trunc_uff.resize(trunc_uff.size() - 1000);
    std::string garbage;
    for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    const std::vector<Case> cases = {
        {"empty", "e.csv", "", {}, "e.csv is empty"},
        {"truncated binary UFF", "t.uff", trunc_uff, {}, "declares 3200 bytes of data"},
        {"binary garbage", "g.dat", garbage, {}, "is not a file that dunvale-prep reads"},
        {"NaN in a 58b file", "nan.uff", uff_dataset("a", {0, 1, NAN, 3, 4, 5, 6, 7}, 0, 1e-3, true, false, true),
         {"--zero", "none"}, "nan.uff: dataset 1, sample 3: the value is not a finite number"},
        {"no such channel", "n.csv", "time,left,right\n0,1,2\n0.001,1,2\n", {"-c", "middle"},
         "has no channel \"middle\"; its channels are: 1 time, 2 left, 3 right"},
        {"a units row only", "u.csv", "time,a\ns,g\n", {}, "holds no table of numbers"},
        {"all channels empty", "c.csv", "time,a,b\n,,\n,,\n", {}, "holds no table of numbers"},
        {"a word in the chosen channel", "w.csv", "t,a\n0,1\n0.001,oops\n0.002,3\n", {"-c", "a"},
         "w.csv, line 3, column 2: \"oops\" is not a number"},
        {"infinity in the data", "i.csv", "t,a\n0,1\n0.001,inf\n", {"-c", "a"}, "line 3, column 2: \"inf\" is not a finite"},
        {"no time base", "r.csv", "a,b\n5,1\n4,2\n3,3\n", {"-c", "b"}, "has no times: give --time CH"},
        {"channels named by numbers", "k.csv", "time,1,2\n0,1,2\n0.001,1,2\n", {"-c", "7"},
         "has no channel \"7\"; its channels are: 1 time, 2 1, 3 2"},
        {"no quiet start", "q.csv", "", {"-c", "a"}, "no quiet start"},
        {"output over the input", "o.csv", "t,a\n0,1\n0.001,2\n", {"-c", "a", "--zero", "none", "-o", "o.csv"},
         "is the input file"},
        {"times that do not rise", "d.csv", "t,a\n0,1\n0.002,2\n0.001,3\n0.003,4\n",
         {"-c", "a", "--time", "t", "--zero", "none"}, "the times (channel 1) do not rise"},
        {"standard input", "-", "t a\n0 1\n", {}, "standard input is not read"},
    };
    std::string noquiet = "t,a\n";
    for (int i = 0; i < 200; ++i) noquiet += std::to_string(i * 0.001) + "," + std::to_string(50 * std::sin(i * 0.3)) + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        write_file(dir.path + "/" + c.name, c.name == "q.csv" ? noquiet : c.content);
        const auto before = snapshot_tree(dir.path);
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "-o") == args.end()) args.insert(args.end(), {"-o", "out.txt"});
        args.push_back(c.name);
        const CommandRun r = run_command_in(dir.path, prep_exe, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("dunvale-prep: ", 0), 0u) << r.err;
        EXPECT_EQ(snapshot_tree(dir.path), before);
    }
}

#ifdef DUNVALE_MATIO
TEST(Prep, DamagedMatlabFilesRefused)
{
    TempFolder dir;
    Fixture fx = mat("m.mat", MAT_FT_MAT5);
    fx.make(dir.path + "/m.mat");
    std::string whole = read_file(dir.path + "/m.mat");
    write_file(dir.path + "/cut.mat", whole.substr(0, whole.size() / 2));
    for (auto version : {MAT_FT_MAT4, MAT_FT_MAT73}) {
        Fixture other = mat("v.mat", version);
        other.make(dir.path + "/v.mat");
        const std::string bytes = read_file(dir.path + "/v.mat");
        write_file(dir.path + (version == MAT_FT_MAT4 ? "/cut4.mat" : "/cut73.mat"), bytes.substr(0, bytes.size() / 2));
    }
    std::remove((dir.path + "/v.mat").c_str());
    // A dimensions tag that claims 1.5 GB inside a matrix of a few hundred bytes.
    std::string dims = whole;
    ASSERT_EQ(dims.compare(152, 4, std::string("\x05\x00\x00\x00", 4)), 0);
    dims.replace(156, 4, std::string("\x08\x00\x00\x5e", 4));
    write_file(dir.path + "/dims.mat", dims);
    // Dimensions of 50331649 by 65536 values in a matrix of a few hundred bytes: libmatio
    // would ask for 26 TB for them.
    std::string big = whole;
    big.replace(160, 8, std::string("\x01\x00\x00\x03\x00\x00\x01\x00", 8));
    write_file(dir.path + "/big.mat", big);
    // A matrix that claims 16 bytes: its dimensions lie beyond its end, where libmatio
    // would read them.
    std::string short_matrix = whole;
    ASSERT_EQ(short_matrix.compare(128, 4, std::string("\x0e\x00\x00\x00", 4)), 0);
    short_matrix.replace(132, 4, std::string("\x10\x00\x00\x00", 4));
    write_file(dir.path + "/short.mat", short_matrix);
    // A NaN: written out, its letters would make the program take the line for header.
    {
        mat_t* f = Mat_CreateVer((dir.path + "/nan.mat").c_str(), nullptr, MAT_FT_MAT5);
        std::vector<double> v = {0, 1, 2, NAN, 4, 5, 6, 7};
        std::size_t dims[2] = {8, 1};
        matvar_t* m = Mat_VarCreate("x", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, v.data(), 0);
        Mat_VarWrite(f, m, MAT_COMPRESSION_NONE);
        Mat_VarFree(m);
        Mat_Close(f);
    }
    // Two variables of one name, a text first: reading the listed one by its name gives
    // the other. (libmatio writes no two of one name: the second is renamed in the bytes.)
    {
        mat_t* f = Mat_CreateVer((dir.path + "/twice.mat").c_str(), nullptr, MAT_FT_MAT5);
        char text[] = "volts";
        std::size_t text_dims[2] = {1, 5};
        matvar_t* t = Mat_VarCreate("x", MAT_C_CHAR, MAT_T_UINT8, 2, text_dims, text, 0);
        Mat_VarWrite(f, t, MAT_COMPRESSION_NONE);
        Mat_VarFree(t);
        std::vector<double> v = {0, 1, 2, 3, 4, 5, 6, 7};
        std::size_t dims[2] = {8, 1};
        matvar_t* m = Mat_VarCreate("y", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, v.data(), 0);
        Mat_VarWrite(f, m, MAT_COMPRESSION_NONE);
        Mat_VarFree(m);
        Mat_Close(f);
        std::string bytes = read_file(dir.path + "/twice.mat");
        const std::size_t name = bytes.find(std::string("\x01\x00\x01\x00y", 5));
        ASSERT_NE(name, std::string::npos);
        bytes[name + 4] = 'x';
        write_file(dir.path + "/twice.mat", bytes);
    }
    const struct {
        const char* file;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"twice.mat", {"-c", "x", "--rate", "1000", "--zero", "none"},
         "twice.mat: the variable x read by its name is not the one listed"},
        {"cut.mat", {"-c", "data:2", "--time", "data:3"}, "cut.mat is a truncated MATLAB file"},
        {"dims.mat", {"-c", "data:2", "--time", "data:3"}, "dims.mat is a damaged MATLAB file: a data element at byte 152"},
        {"big.mat", {"-c", "data:2", "--time", "data:3"},
         "big.mat is a damaged MATLAB file: the matrix at byte 128 declares dimensions that its"},
        {"short.mat", {"-c", "data:2", "--time", "data:3"},
         "short.mat is a damaged MATLAB file: the matrix at byte 128 declares dimensions that its 16 bytes cannot hold"},
        {"cut4.mat", {"-c", "data:2", "--time", "data:3"}, "cut4.mat is a truncated MATLAB file (version 4"},
        {"cut73.mat", {"-c", "data:2", "--time", "data:3"}, "cut73.mat cannot be read as a MATLAB file: File has been truncated"},
        {"nan.mat", {"-c", "x", "--rate", "1000", "--zero", "none"}, "x, sample 4: the value is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto before = snapshot_tree(dir.path);
        const CommandRun r = run_command_in(dir.path, prep_exe, with(c.args, {"-o", "out.txt", c.file}));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(snapshot_tree(dir.path), before);
    }
}
#endif

// What the user is told about a usable file: lines skipped inside the data, uneven
// times, a rate that looks like milliseconds read as seconds.
TEST(Prep, WarningsAreNeverSilent)
{
    TempFolder dir;
    std::string mid = "t,a\n";
    for (int i = 0; i < 400; ++i) {
        mid += fmt("%.4f", i * 1e-4) + "," + fmt("%.5f", shock(i, 200)) + "\n";
        if (i == 150) mid += "# trigger at t=0\n";
    }
    std::string uneven = "t a\n";
    for (int i = 0; i < 400; ++i) uneven += fmt("%.5f", i * 1e-4 + (i == 300 ? 5e-5 : 0)) + " " + fmt("%.5f", shock(i, 200)) + "\n";
    std::string ms = "t a\n";
    for (int i = 0; i < 400; ++i) ms += fmt("%.1f", i * 0.1) + " " + fmt("%.5f", shock(i, 200)) + "\n";
    const struct {
        const char* file;
        const std::string& content;
        const char* says;
    } cases[] = {
        {"mid.csv", mid, "1 comment or text line inside the data skipped (the first is line 153)"},
        {"uneven.txt", uneven, "the times are not evenly spaced"},
        {"ms.txt", ms, "the sample rate is 10 Hz with the times taken as seconds: if they are milliseconds, give --time-unit ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(dir.path + "/" + c.file, c.content);
        const CommandRun r = run_command_in(dir.path, prep_exe, {"-c", "a", c.file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(read_record(r.out).t.size(), 400u);
    }
}

// --all: one file per channel, named after it, with every sensor on the same zero.
TEST(Prep, AllChannelsIntoAFolderShareOneZero)
{
    TempFolder dir;
    std::string s = "time,acc x,acc/x,\"Acc x\"\n";
    for (int i = 0; i < 600; ++i)
        s += fmt("%.4f", i * 1e-4) + "," + fmt("%.5f", shock(i, 300)) + "," + fmt("%.5f", 0.1 * shock(i, 310)) + "," +
             fmt("%.5f", 0.5 * shock(i, 320)) + "\n";
    write_file(dir.path + "/all.csv", s);
    const CommandRun r = run_command_in(dir.path, prep_exe, {"--all", "-o", "out", "all.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto tree = snapshot_tree(dir.path + "/out");
    std::vector<std::string> names;
    for (const auto& e : tree) names.push_back(e.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Acc_x_3.txt", "acc_x.txt", "acc_x_2.txt"}));
    const Table a = read_record(tree.at("acc_x.txt"));
    const Table b = read_record(tree.at("acc_x_2.txt"));
    EXPECT_EQ(a.t, b.t);
    EXPECT_LE(std::labs(static_cast<long>(std::find(a.t.begin(), a.t.end(), 0.0) - a.t.begin()) - 300), 3);
}

// --pre and --post keep at most so much around zero; --zero T puts zero at T.
TEST(Prep, PreAndPostCutAroundAGivenZero)
{
    TempFolder dir;
    std::string s = "t a\n";
    for (int i = 0; i < 1000; ++i) s += fmt("%.4f", i * 1e-3) + " " + fmt("%.3f", i * 0.5) + "\n";
    write_file(dir.path + "/r.txt", s);
    const CommandRun r =
        run_command_in(dir.path, prep_exe, {"--zero", "0.5", "--pre", "0.0105", "--post", "0.0205", "r.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = read_record(r.out);
    ASSERT_EQ(t.t.size(), 31u);
    EXPECT_EQ(t.v.front(), 245);
    EXPECT_EQ(t.v.back(), 260);
    EXPECT_EQ(t.t.front(), 0.49 - 0.5);
}

// Every number written reads back as the same double, and an exponent always has a
// sign: the program takes a line with an unsigned e for a header line.
TEST(Prep, NumbersReadBackExactlyWithSignedExponents)
{
    const double values[] = {0.0,     -0.0,    1.0,      0.1,     1e-4,    -2.5e-7,   1e20,    1e22,
                             1e300,   5e-324,  1.0 / 3, 123456789012345678.0, -0.030100000000000002,
                             2.2250738585072014e-308, 1.7976931348623157e308};
    for (double v : values) {
        char b[40];
        prep_format_double(v, b);
        SCOPED_TRACE(b);
        EXPECT_EQ(std::strtod(b, nullptr), v);
        EXPECT_EQ(std::signbit(std::strtod(b, nullptr)), std::signbit(v));
        const char* e = std::strchr(b, 'e');
        if (e) {
            EXPECT_TRUE(e[1] == '+' || e[1] == '-');
        }
    }
}

// The onset rule on noisy synthetic shocks of known onset.
TEST(Prep, OnsetFoundWithinAFewSamples)
{
    for (long onset : {100L, 500L, 3000L}) {
        std::vector<double> x;
        for (long i = 0; i < onset + 2000; ++i) x.push_back(shock(i, onset));
        Onset on;
        Refusal why{};
        ASSERT_TRUE(find_onset(x.data(), static_cast<long>(x.size()), on, why)) << why.line;
        EXPECT_LE(std::labs(on.index - onset), 3) << onset;
    }
}

// Fields as numbers: a sign, decimal commas where asked, fields longer than any usual
// number; words, signs alone and thousands separators are not numbers.
TEST(Prep, FieldsReadAsNumbers)
{
    const std::string long_zero = "0." + std::string(200, '0') + "1e+200";
    const struct {
        std::string text;
        bool comma;
        bool is_number;
        double value;
    } cases[] = {
        {" +1.5 ", false, true, 1.5}, {"-2.5E-03", false, true, -2.5e-3}, {"1,25", true, true, 1.25},
        {"1,25", false, false, 0},    {"1.234,5", true, false, 0},        {"+", false, false, 0},
        {"+-1", false, false, 0},     {"12 g", false, false, 0},          {long_zero, false, true, 1e-1},
        {"1e999", false, true, HUGE_VAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        double v = 0;
        EXPECT_EQ(prep_number(c.text.data(), c.text.data() + c.text.size(), c.comma, v), c.is_number);
        if (c.is_number) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// The companions read a recorder's file through the same readers and options, keeping
// the file's times unless --zero says otherwise: the same spectrum and the same report
// as on the record dunvale-prep writes.
TEST(Prep, CompanionsReadRecorderFiles)
{
    TempFolder dir;
    const struct {
        Fixture fx;
        std::vector<std::string> args;
    } cases[] = {
        {csv_units_cr(), {"-c", "test 2", "--time-unit", "ms"}},
        {lvm_headers(), {"-c", "Accel", "--zero", "auto", "--post", "0.05"}},
        {uff("c.uff", "2", true, true, true), {"-c", "2"}},
        // One dataset and no input option: told apart by its content.
        {Fixture{"one.uff", uff_dataset("solo", uff_values(1500, 600, true, true), -0.06, 1e-4, true, true, true),
                 nullptr, {}, {}, {}, 600},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fx.name);
        write_fixture(dir.path, c.fx);
        std::vector<std::string> prep_args = c.args;
        if (std::find(prep_args.begin(), prep_args.end(), "--zero") == prep_args.end())
            prep_args.insert(prep_args.end(), {"--zero", "none"});
        const CommandRun prep = run_command_in(dir.path, prep_exe, with(prep_args, {"-o", "rec.txt", c.fx.name}));
        ASSERT_EQ(prep.status, 0) << prep.err;
        const CommandRun srs_rec = run_command_in(dir.path, DUNVALE_SRS_EXE, {"rec.txt"});
        const CommandRun srs_raw = run_command_in(dir.path, DUNVALE_SRS_EXE, with(c.args, {c.fx.name}));
        EXPECT_EQ(srs_raw.status, srs_rec.status) << srs_raw.err;
        EXPECT_EQ(srs_raw.out, srs_rec.out);
        const CommandRun check_rec = run_command_in(dir.path, DUNVALE_CHECK_EXE, {"rec.txt"});
        const CommandRun check_raw = run_command_in(dir.path, DUNVALE_CHECK_EXE, with(c.args, {c.fx.name}));
        EXPECT_EQ(check_raw.status, check_rec.status) << check_raw.err;
        const std::size_t a = check_rec.out.find('\n'), b = check_raw.out.find('\n');
        ASSERT_NE(a, std::string::npos);
        EXPECT_EQ(check_raw.out.substr(b), check_rec.out.substr(a));  // all but the line naming INPUT
    }
    // Standard input stays a two-column record.
    const CommandRun piped = run_command_in(dir.path, DUNVALE_SRS_EXE, {"-c", "2", "-"}, "0 1\n1 2\n");
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("the input options need a file"), std::string::npos) << piped.err;
}

// More samples than the program reads: written all the same, with a line saying how to
// cut the record.
TEST(Prep, MoreThanTheProgramReadsIsSaid)
{
    TempFolder dir;
    std::string s = "a\n";
    s.reserve(2100000);
    for (long i = 0; i < 1000005; ++i) s += i % 7 == 0 ? "1\n" : "0\n";
    write_file(dir.path + "/long.txt", s);
    const CommandRun r =
        run_command_in(dir.path, prep_exe, {"--rate", "100000", "--zero", "none", "-o", "out.txt", "long.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1000005 samples, and the program reads only the first 1000000: cut the record with --pre "
                         "SECONDS and --post SECONDS"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_record(read_file(dir.path + "/out.txt")).t.size(), 1000005u);
}

// A header that declares more values than its file holds takes no memory for them.
TEST(Prep, DeclaredCountsBeyondTheFileRefused)
{
    TempFolder dir;
    std::string ascii = uff_dataset("big", std::vector<double>(10, 1.0), 0, 1e-3, false, true, true);
    const std::size_t at = ascii.find("        10         1");
    ASSERT_NE(at, std::string::npos);
    ascii.replace(at, 20, "1000000000         1");
    write_file(dir.path + "/big.uff", ascii);
    const CommandRun r = run_command_in(dir.path, prep_exe, {"--zero", "none", "big.uff"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("declares 1000000000 values, and its"), std::string::npos) << r.err;
}

// --zero-from takes time zero from another channel's onset; --time-unit us reads the
// times as microseconds.
TEST(Prep, ZeroFromAnotherChannelAndTimesInMicroseconds)
{
    TempFolder dir;
    std::string s = "t a b\n";
    for (int i = 0; i < 1200; ++i)
        s += fmt("%.0f", i * 100.0) + " " + fmt("%.5f", shock(i, 600)) + " " + fmt("%.5f", shock(i, 300)) + "\n";
    write_file(dir.path + "/two.txt", s);
    struct Case {
        std::vector<std::string> args;
        long zero_at;
    };
    const Case cases[] = {
        {{"-c", "a", "--time", "t", "--time-unit", "us", "two.txt"}, 600},
        {{"-c", "a", "--time", "t", "--time-unit", "us", "--zero-from", "b", "two.txt"}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 2]);
        const CommandRun r = run_command_in(dir.path, prep_exe, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Table t = read_record(r.out);
        ASSERT_EQ(t.t.size(), 1200u);
        EXPECT_NEAR(t.t[1] - t.t[0], 1e-4, 1e-12);
        const long zero = static_cast<long>(std::find(t.t.begin(), t.t.end(), 0.0) - t.t.begin());
        EXPECT_LE(std::labs(zero - c.zero_at), 3);
    }
}

// -o naming a symbolic link writes the file it points at and keeps the link, as writing
// through it would; a link to the input is the input.
TEST(Prep, OutputThroughASymbolicLink)
{
    TempFolder dir;
    write_file(dir.path + "/in.csv", "t,a\n0,1\n0.001,2\n0.002,3\n");
    ASSERT_EQ(mkdir((dir.path + "/data").c_str(), 0777), 0);
    write_file(dir.path + "/data/rec.txt", "old\n");
    ASSERT_EQ(symlink("data/rec.txt", (dir.path + "/rec.txt").c_str()), 0);
    ASSERT_EQ(symlink("data/new.txt", (dir.path + "/dangling.txt").c_str()), 0);
    ASSERT_EQ(symlink("in.csv", (dir.path + "/same.csv").c_str()), 0);
    for (const char* out : {"rec.txt", "dangling.txt"}) {
        const CommandRun r = run_command_in(dir.path, prep_exe, {"-c", "a", "--zero", "none", "-o", out, "in.csv"});
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st;
        ASSERT_EQ(lstat((dir.path + "/" + out).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << out;
    }
    EXPECT_EQ(read_record(read_file(dir.path + "/data/rec.txt")).t.size(), 3u);
    EXPECT_EQ(read_record(read_file(dir.path + "/data/new.txt")).t.size(), 3u);
    const CommandRun same = run_command_in(dir.path, prep_exe, {"-c", "a", "--zero", "none", "-o", "same.csv", "in.csv"});
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("is the input file"), std::string::npos) << same.err;
}
