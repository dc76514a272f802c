#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "results/results.h"
#include "run/state.h"
#include "spectrum/filter_bank.h"
#include "spectrum/spectrum.h"
#include "state_helpers.h"

static int count_entries(const std::string& dir)
{
    int count = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) count += e->d_name[0] != '.';
        closedir(d);
    }
    return count;
}

static std::vector<std::string> lines_with_ends(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

TEST(ResultFiles, TimeValueLine)
{
    ConsoleCapture out;
    write_time_value(out.stream, 0.001, -2.5);
    write_time_value(out.stream, -0.02, 1234567.891);
    EXPECT_EQ(out.text(),
              " 1.0000000e-03 \t -2.5000000e+00 \n"
              "-2.0000000e-02 \t  1.2345679e+06 \n");
}

TEST(ResultFiles, SpectrumLine)
{
    RunState& s = fresh_state();
    s.rec.dt = 0.001;
    build_filter_bank(s.rec.dt, s.bank);
    s.spectrum.srs_pos[13] = 1.5;
    s.spectrum.srs_neg[13] = -2.25;
    s.spectrum.srs_pos[78] = 123456;
    s.spectrum.srs_neg[78] = 0.0;
    ConsoleCapture out;
    write_spectrum_line(out.stream, s.bank, s.spectrum, 13);
    write_spectrum_line(out.stream, s.bank, s.spectrum, 78);
    EXPECT_EQ(out.text(),
              "           10 \t      1.5 \t     2.25 \n"
              "        17889 \t 1.235e+05 \t        0 \n");
}

// A small record with a curve, an amplitude and a filter bank, its three results named
// into `dir`.
static RunState& small_result_state(const std::string& dir)
{
    RunState& s = fresh_state();
    make_record_decimal(s, -2, 1000.0, 8, nullptr);
    const double amp[8] = {0.5, -1, 2, 40, -30, 10, 0, 0.25};
    for (long i = 0; i < 8; ++i) {
        s.rec.amp[i] = amp[i];
        s.search.best_curve[i] = 0.125 * i;
    }
    build_filter_bank(s.rec.dt, s.bank);
    std::strcpy(s.io.sat_name, "sat.txt");
    std::strcpy(s.io.sig_name, "corrected signal.txt");
    std::strcpy(s.io.srs_name, "srs.txt");
    std::snprintf(s.io.sat_path, path_size, "%s/sat.txt", dir.c_str());
    std::snprintf(s.io.sig_path, path_size, "%s/corrected signal.txt", dir.c_str());
    std::snprintf(s.io.srs_path, path_size, "%s/srs.txt", dir.c_str());
    return s;
}

static mode_t mode_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// write_results on a small record: the two time files line by line, the spectrum of amp
// (not of the curve) from 10 Hz to f[78] whatever the sample rate, and the report. A file
// it replaces keeps its permissions; a new one gets those of fopen (0666 less the umask).
TEST(ResultFiles, WriteResultsWritesTheThreeFilesAndListsThem)
{
    const TempFolder folder;
    RunState& s = small_result_state(folder.path);
    write_file(folder.path + "/sat.txt", "older\n");
    ASSERT_EQ(chmod((folder.path + "/sat.txt").c_str(), 0604), 0);
    ConsoleCapture con;
    s.io.con = con.stream;
    ASSERT_TRUE(write_results(s));

    EXPECT_EQ(con.text(),
              "\n ref 1 \n\n ref 2 \n\n ref 3 \n\n\n Output Files: \n\n"
              " sat.txt \n corrected signal.txt \n srs.txt \n");
    EXPECT_EQ(s.io.sat_out, nullptr);
    EXPECT_EQ(mode_of(folder.path + "/sat.txt"), 0604u);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(mode_of(folder.path + "/srs.txt"), 0666u & ~mask);

    const std::vector<std::string> sat_lines = lines_with_ends(read_file(folder.path + "/sat.txt"));
    const std::vector<std::string> sig_lines = lines_with_ends(read_file(folder.path + "/corrected signal.txt"));
    ASSERT_EQ(sat_lines.size(), 8u);
    ASSERT_EQ(sig_lines.size(), 8u);
    EXPECT_EQ(sat_lines[0], "-2.0000000e-03 \t  0.0000000e+00 \n");
    EXPECT_EQ(sat_lines[5], " 3.0000000e-03 \t  6.2500000e-01 \n");
    EXPECT_EQ(sig_lines[0], "-2.0000000e-03 \t  5.0000000e-01 \n");
    EXPECT_EQ(sig_lines[3], " 1.0000000e-03 \t  4.0000000e+01 \n");

    const std::vector<std::string> srs_lines = lines_with_ends(read_file(folder.path + "/srs.txt"));
    ASSERT_EQ(srs_lines.size(), 66u);
    // The peaks are those of amp, which the final run left in srs_pos/srs_neg.
    double written_pos[max_freqs];
    std::copy(s.spectrum.srs_pos, s.spectrum.srs_pos + max_freqs, written_pos);
    double err = 0;
    ASSERT_TRUE(run_signal_spectrum(s.rec, s.bank, s.tg, s.spectrum, s.work.engine, err, s.why));
    for (int j = 13; j <= 78; ++j) {
        ConsoleCapture line;
        write_spectrum_line(line.stream, s.bank, s.spectrum, j);
        EXPECT_EQ(srs_lines[j - 13], line.text()) << j;
        EXPECT_EQ(written_pos[j], s.spectrum.srs_pos[j]) << j;
    }
    EXPECT_EQ(srs_lines.front().substr(0, 15), "           10 \t");
    EXPECT_EQ(srs_lines.back().substr(0, 15), "        17889 \t");
    EXPECT_NE(s.spectrum.srs_pos[40], 0.0);
    EXPECT_EQ(count_entries(folder.path), 3);  // no temporary file left
}

// When the spectrum of the corrected signal overflows, the run stops after its
// diagnostics and puts no result in place: not even the two time files.
TEST(ResultFiles, OverflowInTheFinalSpectrumPutsNothingInPlace)
{
    const TempFolder folder;
    RunState& s = small_result_state(folder.path);
    s.rec.amp[3] = 1e12;
    write_file(folder.path + "/sat.txt", "older\n");
    ConsoleCapture con;
    s.io.con = con.stream;
    EXPECT_FALSE(write_results(s));
    EXPECT_EQ(con.text(), "\n ref 1 \n\n ref 2 \n");
    EXPECT_EQ(s.why.kind, refusal_spectrum);
    EXPECT_EQ(s.why.where.i, 3);
    EXPECT_EQ(read_file(folder.path + "/sat.txt"), "older\n");
    EXPECT_EQ(count_entries(folder.path), 1);
}

// End to end with no pass: a saturation file of zeros, the input unchanged and the
// spectrum of the input, 66 lines at a sample rate of 1 kHz too.
TEST(ResultFiles, RunWithoutPassesWritesTheInputAndAZeroCurve)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    std::string input = "time  accel\n";
    for (int i = 0; i < 20; ++i) input += std::to_string(i - 5) + "e-3  " + std::to_string(i % 7 - 2.5) + "\n";
    write_file(dir + "/in.txt", input);
    const ProgramRun run = run_program_in(dir, "in.txt sat.txt sig.txt srs.txt\n10\n0\n7\n22\n6\n100\n85\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("pass ="), std::string::npos);
    EXPECT_NE(run.output.find("\n\n Output Files: \n\n sat.txt \n sig.txt \n srs.txt \n"), std::string::npos);

    const std::vector<std::string> sat = lines_with_ends(read_file(dir + "/sat.txt"));
    const std::vector<std::string> sig = lines_with_ends(read_file(dir + "/sig.txt"));
    ASSERT_EQ(sat.size(), 20u);
    ASSERT_EQ(sig.size(), 20u);
    EXPECT_EQ(sat[0], "-5.0000000e-03 \t  0.0000000e+00 \n");
    EXPECT_EQ(sig[0], "-5.0000000e-03 \t -2.5000000e+00 \n");
    EXPECT_EQ(sig[6], " 1.0000000e-03 \t  3.5000000e+00 \n");
    for (const std::string& line : sat) EXPECT_EQ(line.substr(14), " \t  0.0000000e+00 \n");
    const std::vector<std::string> srs = lines_with_ends(read_file(dir + "/srs.txt"));
    ASSERT_EQ(srs.size(), 66u);
    EXPECT_EQ(srs.front().substr(0, 15), "           10 \t");
    EXPECT_EQ(srs.back().substr(0, 15), "        17889 \t");
}
