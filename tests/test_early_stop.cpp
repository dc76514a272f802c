// A run that does not reach its end (a signal, a numeric guard, a failed write) leaves
// every file that existed before exactly as it was and no result or temporary file
// behind: the built program run end to end in a temporary folder without a terminal.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// A record of `count` samples from -0.02 s at 25 kHz, a decaying burst after time zero
// on a slow drift: a search has something to remove.
std::string record(int count, double (*value)(int) = nullptr)
{
    std::string text = "time accel\n";
    char line[64];
    for (int i = 0; i < count; ++i) {
        const double t = -0.02 + i * 4e-5;
        const double a = value ? value(i) : (t > 0 ? 50.0 * ((i * 37) % 11 - 5) / (1.0 + 200.0 * t) + 300.0 * t : 0.1 * (i % 5));
        std::snprintf(line, sizeof line, "%.5f %.6g\n", t, a);
        text += line;
    }
    return text;
}

// A folder holding an input and older results of the names the runs use.
struct FolderWithOlderResults : TempFolder {
    FolderWithOlderResults(const std::string& input)
    {
        write_file(path + "/in.txt", input);
        write_file(path + "/sat.txt", "an older saturation curve\n");
        write_file(path + "/sig.txt", "an older corrected signal\n");
        write_file(path + "/srs.txt", "an older spectrum\n");
        mkdir((path + "/sub").c_str(), 0755);
        write_file(path + "/sub/sig.txt", "an older corrected signal in a folder of its own\n");
    }
};

// What a stopped run may leave beside what was there: the scratch file of an accepted
// run, and the runner's own answer and console files.
::testing::AssertionResult only_scratch_added(const std::map<std::string, std::string>& before,
                                              std::map<std::string, std::string> after)
{
    for (const char* runner_file : {".answers", ".console", ".stdout", ".stderr"}) after.erase(runner_file);
    auto scratch = after.find("temp_file.out");
    if (scratch == after.end()) return ::testing::AssertionFailure() << "no temp_file.out";
    if (!scratch->second.empty()) return ::testing::AssertionFailure() << "temp_file.out is not empty";
    after.erase(scratch);
    if (after == before) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (const auto& entry : after)
        if (!before.count(entry.first) || before.at(entry.first) != entry.second)
            failure << entry.first << " was created or changed; ";
    for (const auto& entry : before)
        if (!after.count(entry.first)) failure << entry.first << " was removed; ";
    return failure;
}

const char* const names = "in.txt sat.txt sub/sig.txt srs.txt\n";

}  // namespace

// Ctrl-C, a terminal hang-up or a kill during a long search: the process ends by that
// signal (so that a shell sees it) and leaves the older results byte for byte.
TEST(EarlyStop, SignalDuringTheSearch)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const FolderWithOlderResults folder(record(2000));
        const auto before = snapshot_tree(folder.path);
        const int pid = start_program_in(folder.path, std::string(names) + "10000000\n1\n7\n40\n6\n100\n85\n");
        const bool searching = wait_for_text(folder.path + "/.console", "\n\n pass = 1 \n\n", pid, 60);
        ASSERT_EQ(kill(pid, sig), 0);
        const int status = wait_for_program(pid);
        ASSERT_TRUE(searching) << read_file(folder.path + "/.console");
        EXPECT_EQ(status, 128 + sig);
        EXPECT_TRUE(only_scratch_added(before, snapshot_tree(folder.path)));
    }
}

// A signal while the results are being written: the temporary files, made in the
// folder of each result, are removed and nothing is put in place.
TEST(EarlyStop, SignalWhileTheResultsAreWritten)
{
    const FolderWithOlderResults folder(record(300000));
    const auto before = snapshot_tree(folder.path);
    const auto temporaries = [](const std::string& dir) {
        int count = 0;
        if (DIR* d = opendir(dir.c_str())) {
            while (const dirent* e = readdir(d)) count += std::string(e->d_name).rfind("dunvale-writing-", 0) == 0;
            closedir(d);
        }
        return count;
    };
    const int pid = start_program_in(folder.path, std::string(names) + "0\n0\n7\n40\n6\n100\n85\n");
    bool seen = false;
    for (int k = 0; k < 60000000 && !seen; ++k) {
        seen = temporaries(folder.path) == 2 && temporaries(folder.path + "/sub") == 1;
        siginfo_t info{};
        if (!seen && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = wait_for_program(pid);
    ASSERT_TRUE(seen) << "the run ended before its three temporary files were seen: " << status;
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_TRUE(only_scratch_added(before, snapshot_tree(folder.path)));
}

static double zero(int)
{
    return 0.0;
}

static double spike(int i)
{
    return i == 100 ? 1e200 : 0.1 * (i % 5);
}

// The numeric guards and a write that fails (beyond the file-size limit, which no
// longer kills the program) keep their lines and leave the older results as they were.
TEST(EarlyStop, GuardsAndFailedWrites)
{
    const std::string answers = std::string(names) + "20\n1\n7\n40\n6\n100\n85\n";
    const struct {
        const char* name;
        std::string input;
        long file_size_limit;
        const char* line;
    } cases[] = {
        {"overflow guard", record(1000, spike), 0, "\n Error:  i=100 \n"},
        {"rms guard", record(1000, zero), 0, "\n rms error  ms=       0  n=1000  nn="},
        {"file-size limit", record(4000), 100000,
         "\n Error: the saturation file sat.txt could not be written in full (File too large); no result file was "
         "changed. Check the free space and the file-size limit, and run again. \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderWithOlderResults folder(c.input);
        const auto before = snapshot_tree(folder.path);
        RunSetting setting;
        setting.file_size_limit = c.file_size_limit;
        const CommandRun run = run_program_with(folder.path, answers, setting);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(only_scratch_added(before, snapshot_tree(folder.path)));
    }
}

// A console that nobody reads any more (`dunvale < answers | head -c 200`) ends a long
// search at its next progress line, as an interrupt would: status 1, one line on
// standard error, the older results as they were and no temporary file left. On the
// threads that score trials and on one thread, with trials that run side by side and
// one after another (a record whose times fall back once).
TEST(EarlyStop, ConsoleWhoseReaderHasGone)
{
    static const auto falls_back = [](const std::string& text) {
        std::string changed = text;
        const std::size_t at = changed.find("\n0.00000 ");  // time zero, written before its sample
        changed.replace(at + 1, 7, "-0.0300");
        return changed;
    };
    const struct {
        const char* name;
        std::string exe;
        std::vector<std::string> args;
        bool rising;
    } cases[] = {
        {"program", DUNVALE_EXE, {}, true},
        {"one thread", DUNVALE_THREADS_EXE, {"1"}, true},
        {"three threads", DUNVALE_THREADS_EXE, {"3"}, true},
        {"times that fall back", DUNVALE_THREADS_EXE, {"3"}, false},
    };
    const std::string answers = std::string(names) + "2147483647\n1\n7\n40\n6\n100\n85\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderWithOlderResults folder(c.rising ? record(2000) : falls_back(record(2000)));
        const auto before = snapshot_tree(folder.path);
        const CommandRun run = run_program_into_closed_pipe(folder.path, answers, 200, 60, c.exe, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.size(), 200u);
        EXPECT_EQ(run.out.rfind("\n dunvale, ver 1.3, September 30, 2008", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "dunvale: nothing reads the console output any more (Broken pipe); the run stopped, and no "
                           "result file was changed.\n");
        EXPECT_TRUE(only_scratch_added(before, snapshot_tree(folder.path)));
    }
}

// Any other console that cannot be written, here standard output on a full device, lets
// the run go on through its progress lines to its end: the three results are those of a
// run with a console, in place, and the status is 1 with one line on standard error.
TEST(EarlyStop, ConsoleOnAFullDeviceLetsTheRunEnd)
{
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::string answers = std::string(names) + "250\n2\n7\n40\n6\n100\n85\n";  // progress lines in both passes
    const FolderWithOlderResults reference(record(2000));
    const ProgramRun normal = run_program_in(reference.path, answers);
    ASSERT_EQ(normal.status, 0) << normal.output;
    ASSERT_NE(normal.output.find("\n\n pass = 2 \n\n"), std::string::npos);
    ASSERT_NE(normal.output.find(" 150  "), std::string::npos);  // a progress line of pass 2

    const FolderWithOlderResults folder(record(2000));
    RunSetting setting;
    setting.stdout_path = "/dev/full";
    const CommandRun run = run_program_with(folder.path, answers, setting);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "dunvale: the console output could not be written (write error); the three result files were "
                       "written in full and are in place.\n");
    for (const char* f : {"/sat.txt", "/sub/sig.txt", "/srs.txt"})
        EXPECT_EQ(read_file(folder.path + f), read_file(reference.path + f)) << f;
}
