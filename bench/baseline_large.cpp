// dunvale-baseline on a record of 1,000,000 samples: the whole command, run as a child as
// a user runs it (median of five, with its peak memory), and the correction alone timed
// in this process with the same library function (median of five).
//   build/bench/bench_baseline_large
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "record_file.h"
#include "run/state.h"
#include "tools/baseline.h"
#include "tools/prep_input.h"

using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the command once in `dir`; its wall time, exit status and peak memory.
static double run_baseline(const std::string& dir, int& status, long& max_rss_kb)
{
    return run_child(dir, {DUNVALE_BASELINE_EXE, "--velocity-change", "0", "record.txt"}, status, max_rss_kb);
}

int main()
{
    char dir_template[] = "/tmp/dunvale-bench-XXXXXX";
    if (!mkdtemp(dir_template)) return 1;
    const std::string dir = dir_template;
    const std::string record = dir + "/record.txt";
    write_large_record(record);

    std::vector<double> whole;
    long rss = 0;
    for (int k = 0; k < 5; ++k) {
        int status = 0;
        whole.push_back(run_baseline(dir, status, rss));
        if (status != 0) {
            std::fprintf(stderr, "bench: dunvale-baseline ended with status %d\n", status);
            return 1;
        }
    }

    RunStatePtr s = make_run_state();
    std::vector<std::string> notes;
    if (!load_input(record.c_str(), InputOptions{}, false, s->rec, notes, s->why)) {
        std::fprintf(stderr, "bench: %s\n", s->why.line);
        return 1;
    }
    std::vector<double> alone, removed, corrected;
    const BaselineSettings set = {0, 1, 0};
    for (int k = 0; k < 5; ++k) {
        BaselineResult res;
        const auto start = Clock::now();
        if (!baseline_correct(s->rec, set, removed, corrected, res, s->why)) {
            std::fprintf(stderr, "bench: %s\n", s->why.line);
            return 1;
        }
        alone.push_back(seconds_since(start));
    }

    std::printf("dunvale-baseline on %ld samples (median of 5)\n", s->rec.n);
    std::printf("  whole command   %.3f s, peak memory %.1f MiB\n", median(whole), static_cast<double>(rss) / 1024);
    std::printf("  correction      %.3f s (baseline_correct alone)\n", median(alone));
    for (const char* name : {"/record.txt", "/saturation.txt", "/corrected.txt", "/srs.txt"})
        std::remove((dir + name).c_str());
    rmdir(dir.c_str());
    return 0;
}
