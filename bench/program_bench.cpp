// The whole program, timed from outside as a user runs it:
//   1. the reference engine (the reference trial code, reader and writer, one
//      thread, as make_run_state(1, engine_reference) runs it) against the program, side by side, on a
//      record of 100,000 samples, 2 passes of 150 trials, with the console (clock lines
//      left out) and the three result files compared;
//   2. the scaling table: a record of 1,000,000 samples, 120 trials, on 1 thread (held to
//      one processor, as taskset -c 0 holds the program), 2, ... threads up to the
//      processors this process may use, and on all of them as the program picks;
//   3. the peak memory of such a run on 1, 2 and 16 threads.
// Each figure is the median of several runs.
//   ./build/bench/program_bench [runs]      (default 5)
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "record_file.h"
#include "run/engine.h"
#include "run/process.h"
#include "run/run.h"
#include "run/state.h"

namespace {

struct Figures {
    double seconds;   // wall clock
    double peak_mb;   // peak resident memory
    int status;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The console without the date line and the elapsed seconds.
std::string without_clock(const std::string& console)
{
    static const std::regex date(R"(\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n)");
    static const std::regex seconds(R"( \d+ sec\n)");
    return std::regex_replace(std::regex_replace(console, date, "<date>\n"), seconds, " <n> sec\n");
}

// Runs one child in `dir` with `answers` on standard input and the console to
// console.txt, without a controlling terminal: `exe` when given, else the program in
// this process's copy with `threads` threads (0: as many as the processors; with `pin`
// the child may use the first processor only) on `engine` (-1: the best one).
Figures run_child(const std::string& dir, const std::string& answers, const char* exe, int threads, bool pin,
                  int engine = -1)
{
    std::fflush(nullptr);  // the child must not write this process's buffered lines again
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open(answers.c_str(), O_RDONLY);
        const int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        if (pin) {
#ifdef __linux__
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(0, &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
#else
            threads = 1;  // no way to hold a process to one processor here: one thread
#endif
        }
        if (exe) {
            execl(exe, exe, static_cast<char*>(nullptr));
            _exit(127);
        }
        prepare_process();
        RunStatePtr s = make_run_state(threads, engine);
        if (!s) _exit(125);
        std::exit(run_program(*s));
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return {0, 0, -1};
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// 64-bit FNV-1a of some bytes: the outputs are compared by their hashes, so that this
// process stays small (a child starts as a copy of it, and its peak memory is measured).
unsigned long long fnv(const std::string& bytes)
{
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

struct Output {
    unsigned long long console, sat, sig, srs;
};

Output output_of(const std::string& dir)
{
    return {fnv(without_clock(slurp(dir + "/console.txt"))), fnv(slurp(dir + "/sat.txt")), fnv(slurp(dir + "/sig.txt")),
            fnv(slurp(dir + "/srs.txt"))};
}

bool same(const Output& a, const Output& b)
{
    const bool equal = a.console == b.console && a.sat == b.sat && a.sig == b.sig && a.srs == b.srs;
    if (!equal)
        std::printf("  differs: console %d, saturation %d, corrected %d, spectrum %d\n", a.console != b.console,
                    a.sat != b.sat, a.sig != b.sig, a.srs != b.srs);
    return equal;
}

void write_answers(const std::string& path, int trials, int passes)
{
    FILE* a = std::fopen(path.c_str(), "w");
    std::fprintf(a, "record.txt sat.txt sig.txt srs.txt\n%d\n%d\n7\n40\n6\n100\n85\n", trials, passes);
    std::fclose(a);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char dir_template[] = "/tmp/dunvale-bench-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string answers = dir + "/answers.txt";
    bool all_same = true;
    std::printf("program_bench: whole runs, median of %d each; %d processors here\n\n", runs, available_cpus());

    // 1. the reference build against the program
    write_large_record(dir + "/record.txt", 100000);
    write_answers(answers, 150, 2);
    std::vector<double> plain_s, fast_s, ratio;
    Output plain_out, fast_out;
    for (int r = 0; r < runs; ++r) {
        const Figures p = run_child(dir, answers, nullptr, 1, false, engine_reference);
        plain_out = output_of(dir);
        const Figures f = run_child(dir, answers, DUNVALE_EXE, 0, false);
        fast_out = output_of(dir);
        if (p.status != 0 || f.status != 0 || !same(plain_out, fast_out)) all_same = false;
        plain_s.push_back(p.seconds);
        fast_s.push_back(f.seconds);
        ratio.push_back(p.seconds / f.seconds);
    }
    std::printf("100,000 samples, 2 passes of 150 trials\n");
    std::printf("  reference build  %8.3f s\n", median(plain_s));
    std::printf("  program                %8.3f s\n", median(fast_s));
    std::printf("  ratio                  %8.1f (median of the runs side by side)\n", median(ratio));
    std::printf("  console and files      %s\n\n", all_same ? "the same" : "DIFFER");

    // 2. the scaling table and 3. memory
    write_large_record(dir + "/record.txt");
    write_answers(answers, 120, 1);
    const int cpus = available_cpus();
    std::vector<int> counts;
    for (int k = 1; k <= cpus; ++k) counts.push_back(k);
    std::printf("1,000,000 samples, 120 trials\n");
    std::printf("  %-26s %10s %10s %10s %12s\n", "threads", "seconds", "speed-up", "efficiency", "peak MB");
    double one = 0;
    Output first;
    for (std::size_t c = 0; c <= counts.size(); ++c) {
        const bool all = c == counts.size();
        const int k = all ? 0 : counts[c];
        std::vector<double> secs, mb;
        for (int r = 0; r < runs; ++r) {
            const Figures f = run_child(dir, answers, nullptr, k, k == 1);
            const Output o = output_of(dir);
            if (c == 0 && r == 0) first = o;
            if (f.status != 0 || !same(o, first)) all_same = false;
            secs.push_back(f.seconds);
            mb.push_back(f.peak_mb);
        }
        const double t = median(secs);
        if (c == 0) one = t;
        const int threads = all ? cpus : k;
        char label[64];
        if (all)
            std::snprintf(label, sizeof label, "all processors (%d)", cpus);
        else
            std::snprintf(label, sizeof label, k == 1 ? "1 (one processor)" : "%d", k);
        std::printf("  %-26s %10.3f %10.2f %9.0f %% %12.1f\n", label, t, one / t, 100 * one / t / threads, median(mb));
    }
    for (int k : {16}) {
        if (k <= cpus) continue;
        const Figures f = run_child(dir, answers, nullptr, k, false);
        const Output o = output_of(dir);
        if (f.status != 0 || !same(o, first)) all_same = false;
        std::printf("  %-26d %10.3f %10s %10s %12.1f   (more threads than processors: one run)\n", k, f.seconds, "", "",
                    f.peak_mb);
    }

    for (const char* name : {"record.txt", "answers.txt", "console.txt", "sat.txt", "sig.txt", "srs.txt", "temp_file.out"})
        unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    std::printf("\n%s\n", all_same ? "every run gave the same console and files" : "RESULTS DIFFER");
    return all_same ? 0 : 1;
}
