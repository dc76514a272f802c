// Trials scored on several threads give exactly what one thread gives: the same console
// lines in the same order (the clock's lines left out) and the same result files, on a
// normal run, on runs that a guard stops in the middle of a pass, and over several passes.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "run/engine.h"
#include "run/state.h"
#include "state_helpers.h"

namespace {

const int thread_counts[] = {1, 2, 3, 8, 16};

struct ThreadedRun {
    int status;
    std::string console;  // without the clock's lines
    std::string sat, sig, srs;
};

// Runs the search on `threads` threads in a folder holding the record as in.txt (or the
// examples beside it, for the example's answers).
ThreadedRun run_on_threads(int threads, const std::string& record, const std::string& answers,
                           const char* engine = nullptr)
{
    const TempFolder folder;
    std::string dir = folder.path;
    if (record.empty())
        dir = make_example_layout(folder.path);
    else
        write_file(dir + "/in.txt", record);
    std::vector<std::string> args = {std::to_string(threads)};
    if (engine) args.push_back(engine);
    const CommandRun run = run_command_in(dir, DUNVALE_THREADS_EXE, args, answers, 300);
    std::istringstream names(answers);
    std::string input, sat, sig, srs;
    names >> input >> sat >> sig >> srs;
    return {run.status, without_clock(run.out + run.err), read_file(dir + "/" + sat), read_file(dir + "/" + sig),
            read_file(dir + "/" + srs)};
}

// Samples "%.6f %.9g" from -0.002 s at the interval dt, value(i, t) each.
std::string record_of(long count, double dt, double (*value)(long, double))
{
    std::string text = "time accel\n";
    char line[64];
    for (long i = 0; i < count; ++i) {
        const double t = -0.002 + static_cast<double>(i) * dt;
        std::snprintf(line, sizeof line, "%.6f %.9g\n", t, value(i, t));
        text += line;
    }
    return text;
}

// A step to a level so small that the residual of a trial whose last level comes close
// to it falls below the range guard's 1e-20: in this record, a trial between the 100th
// and the 200th of the pass.
double tiny_step(long i, double t)
{
    return t >= 0 ? 3e-19 * (1 + 0.001 * static_cast<double>(i * 37 % 11 - 5) / 5) : 0.0;
}

// A tone at half the sample rate of 1 MHz: far above every filter, so the input's own
// spectrum stays small, but a trial whose level windows hold an odd number of samples
// takes a curve of large low-frequency levels, whose spectrum overflows: here a trial
// between the 200th and the 300th of the pass.
double nyquist_tone(long i, double t)
{
    return t >= 0 ? (i % 2 == 0 ? 5.95e8 : -5.95e8) : 0.0;
}

struct Case {
    const char* what;
    std::string record;  // empty: the shipped example
    std::string answers;
    int status;
    std::string must_show;  // a line the console shows
};

std::vector<Case> cases()
{
    const std::string names = "in.txt sat.txt sig.txt srs.txt\n";
    return {
        {"the example", "", read_file(example_path("answers.txt")), 0, "\n Output Files: \n"},
        {"the example in 3 passes", "", "../examples/shock.txt sat.txt sig.txt srs.txt\n150\n3\n7\n40\n6\n100\n85\n", 0,
         "\n\n pass = 3 \n"},
        {"the range guard in the middle of a pass", record_of(2000, 1e-5, tiny_step),
         names + "300\n1\n7\n40\n6\n100\n85\n", 1, "\n rms error  ms="},
        {"an overflow in a trial", record_of(20000, 1e-6, nyquist_tone), names + "300\n1\n7\n40\n6\n100\n85\n", 1,
         "\n Error:  i="},
    };
}

}  // namespace

TEST(Threads, EveryCountGivesWhatOneThreadGives)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const ThreadedRun one = run_on_threads(1, c.record, c.answers);
        ASSERT_EQ(one.status, c.status) << one.console;
        ASSERT_NE(one.console.find(c.must_show), std::string::npos) << one.console;
        if (c.status != 0) {
            // The guard stops the run after trials that were scored and reported: the
            // first trial's improvement line and at least one progress line come first.
            EXPECT_NE(one.console.find(" 0  "), std::string::npos) << one.console;
            EXPECT_TRUE(one.sat.empty() && one.sig.empty() && one.srs.empty());
        }
        for (int threads : thread_counts) {
            if (threads == 1) continue;
            const ThreadedRun many = run_on_threads(threads, c.record, c.answers);
            EXPECT_EQ(many.status, one.status) << threads << " threads";
            EXPECT_EQ(many.console, one.console) << threads << " threads";
            EXPECT_TRUE(many.sat == one.sat) << threads << " threads: saturation files differ";
            EXPECT_TRUE(many.sig == one.sig) << threads << " threads: corrected-signal files differ";
            EXPECT_TRUE(many.srs == one.srs) << threads << " threads: spectrum files differ";
        }
    }
}

// The number of processors the process may use decides the threads (taskset -c 0 gives
// one); the state holds a trial record per thread and two more.
TEST(Threads, ProcessorsDecideTheThreadsAndTheirRecords)
{
    const int cpus = available_cpus();
    EXPECT_GE(cpus, 1);
    EXPECT_LE(cpus, max_threads);
    for (int threads : {1, 2, 16}) {
        RunStatePtr s = make_run_state(threads);
        EXPECT_EQ(s->work.threads, threads);
        EXPECT_EQ(s->work.nslots, threads == 1 ? 1 : threads + 2);
        for (int k = 0; k < s->work.nslots; ++k) {
            ASSERT_NE(s->work.slots[k], nullptr);
            ASSERT_NE(s->work.slots[k]->residual, nullptr);
            for (int j = 0; j < k; ++j) EXPECT_GE(std::abs(s->work.slots[k]->residual - s->work.slots[j]->residual), max_samples);
        }
    }
    EXPECT_EQ(make_run_state()->work.threads, cpus);
}

// Every engine gives the program's console and files, on the example, on runs that a guard
// stops, and over several passes (the reference engine runs one thread; the fast ones
// here three); an engine this processor lacks is skipped and says so.
class EngineRun : public ::testing::TestWithParam<int> {};

TEST_P(EngineRun, GivesWhatTheProgramGives)
{
    if (!engine_supported(GetParam())) GTEST_SKIP() << engine_name(GetParam()) << " is not on this processor";
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const ThreadedRun best = run_on_threads(1, c.record, c.answers);
        ASSERT_EQ(best.status, c.status) << best.console;
        const ThreadedRun run = run_on_threads(3, c.record, c.answers, engine_name(GetParam()));
        EXPECT_EQ(run.status, best.status);
        EXPECT_EQ(run.console, best.console);
        EXPECT_TRUE(run.sat == best.sat) << "saturation files differ";
        EXPECT_TRUE(run.sig == best.sig) << "corrected-signal files differ";
        EXPECT_TRUE(run.srs == best.srs) << "spectrum files differ";
    }
}


INSTANTIATE_TEST_SUITE_P(Engine, EngineRun,
                         ::testing::Values(engine_reference, engine_128, engine_avx2, engine_avx512), engine_test_name);
