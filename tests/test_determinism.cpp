#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>

#include "input/reader.h"
#include "program_runner.h"
#include "run/dialogue.h"
#include "run/state.h"
#include "search/passes.h"
#include "spectrum/filter_bank.h"
#include "spectrum/spectrum.h"
#include "state_helpers.h"

namespace {

struct ExampleRun {
    int status;
    std::string console;  // without the date line and the elapsed-time lines
    std::string sat, sig, srs;
};

// Runs the README's example, examples/answers.txt as it stands, from a folder next to a
// copy of the examples folder (the answers name ../examples/shock.txt).
ExampleRun run_example(const std::string& exe)
{
    const TempFolder folder;
    const std::string run_dir = make_example_layout(folder.path);
    const ProgramRun run = run_program_in(run_dir, read_file(example_path("answers.txt")), 300, exe);
    return {run.status, without_clock(run.output), read_file(run_dir + "/saturation.txt"),
            read_file(run_dir + "/corrected.txt"), read_file(run_dir + "/srs.txt")};
}

long count_of(const std::string& text, const std::string& what)
{
    long count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

void expect_same_run(const ExampleRun& a, const ExampleRun& b)
{
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.console, b.console);
    EXPECT_TRUE(a.sat == b.sat) << "saturation files differ";
    EXPECT_TRUE(a.sig == b.sig) << "corrected-signal files differ";
    EXPECT_TRUE(a.srs == b.srs) << "spectrum files differ";
}

}  // namespace

TEST(Determinism, ClockLinesAreTheOnlyOnesLeftOut)
{
    EXPECT_EQ(without_clock("\n\n Current time and date: \n   Fri Dec 11 12:59:23 2026\n\n\n pass = 1 \n\n"
                            " 0      4002 dB \n 100  0 sec\n 1      2293 dB \n 1200  13 sec\n"),
              "\n\n Current time and date: \n\n\n pass = 1 \n\n 0      4002 dB \n 1      2293 dB \n");
}

// Two runs of the example with the same answers print the same improvements and write
// the same files, byte for byte, and so does the program built without optimisation.
// The example's saturation curve is not all zero.
TEST(Determinism, SameAnswersGiveTheSameOutputInEveryBuild)
{
    const ExampleRun first = run_example(DUNVALE_EXE);
    const ExampleRun second = run_example(DUNVALE_EXE);
    const ExampleRun unoptimised = run_example(DUNVALE_O0_EXE);
    {
        SCOPED_TRACE("two runs of the optimised program");
        expect_same_run(first, second);
    }
    {
        SCOPED_TRACE("optimised and unoptimised program");
        expect_same_run(first, unoptimised);
    }
    EXPECT_GE(count_of(first.console, " dB \n"), 2);
    EXPECT_EQ(count_of(first.sat, "\n"), 7501);
    EXPECT_EQ(count_of(first.srs, "\n"), 66);
    EXPECT_GT(count_of(first.sat, "\n") - count_of(first.sat, " 0.0000000e+00 \n"), 0);
}

#ifdef DUNVALE_HOST_EXE
// A cross build (run through the emulator) against the program built from the same
// source for the machine that runs the tests: the example gives the same console lines
// and the same result files, byte for byte.
TEST(Determinism, SameOutputAsTheBuildForThisMachine)
{
    const ExampleRun here = run_example(DUNVALE_EXE);
    const ExampleRun host = run_example(DUNVALE_HOST_EXE);
    expect_same_run(here, host);
}
#endif

// The fit error, against the example's targets, of the input and of the signal that the
// example's search leaves: the correction brings it down, and the README shows both
// figures as the program computes them now.
TEST(ExampleFit, CorrectionLowersTheFitError)
{
    RunState& s = fresh_state();
    s.io.in = std::fopen(example_path("shock.txt").c_str(), "rb");
    ASSERT_NE(s.io.in, nullptr);
    s.io.con = std::fopen("/dev/null", "w");
    count_header_lines(s.io.in, s.io.con, s.rec);
    read_samples(s.io.in, s.io.con, s.rec);
    ASSERT_TRUE(check_record(s.rec, s.io.in_name, s.why));
    std::string answers = read_file(example_path("answers.txt"));
    answers = answers.substr(answers.find('\n') + 1);  // the parameters after the file names
    s.io.ask = fmemopen(&answers[0], answers.size(), "r");
    ASSERT_TRUE(ask_parameters(s));
    std::fclose(s.io.ask);
    EXPECT_EQ(s.tg.f_ramp, 100.0);
    EXPECT_EQ(s.tg.amp_ramp, 85.0);
    build_filter_bank(s.rec.dt, s.bank);
    s.search.start_time = static_cast<long>(std::time(nullptr));
    double input_error = 0, corrected_error = 0;
    ASSERT_TRUE(run_reference_spectrum(s.rec, s.bank, s.tg, s.spectrum, s.work.engine, s.why));
    ASSERT_TRUE(run_signal_spectrum(s.rec, s.bank, s.tg, s.spectrum, s.work.engine, input_error, s.why));
    ASSERT_TRUE(run_passes(s));
    ASSERT_TRUE(run_signal_spectrum(s.rec, s.bank, s.tg, s.spectrum, s.work.engine, corrected_error, s.why));
    std::fclose(s.io.con);
    std::fclose(s.io.in);
    s.io.con = stdout;

    RecordProperty("input_fit_error", std::to_string(input_error));
    RecordProperty("corrected_fit_error", std::to_string(corrected_error));
    std::printf("fit error against the example's targets: input %.6g, corrected %.6g\n", input_error,
                corrected_error);
    EXPECT_LT(corrected_error, 0.75 * input_error);

    const std::string readme = read_file(DUNVALE_README);
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(readme, shown,
                                  std::regex(R"(input's fit\s+error is (\d+) and the corrected signal's (\d+))")));
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.0f %.0f", input_error, corrected_error);
    EXPECT_EQ(shown[1].str() + " " + shown[2].str(), figures);
}
