/*
 * Writes the synthetic record the benchmarks read, and runs a program as a timed child.
 * write_large_record streams one formatted line per sample, so memory stays flat for any count;
 * run_child forks, execs, and collects the status and peak memory with wait4.
 */
#include "record_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void write_large_record(const std::string& path, long count)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(out, "large record for the benchmark\ntime(sec) accel(G)\n");
    const double dt = 2e-5;
    unsigned noise = 1;
    for (long i = 0; i < count; ++i) {
        // Time comes from the index rather than a running sum, so rounding does not build up; with
        // dt = 2e-5, sample 1000 falls at about t = 0, where the bursts begin.
        const double t = -0.02 + static_cast<double>(i) * dt;
        noise = noise * 1103515245u + 12345u;
        // Bits 16 to 30 of the congruential state are scaled to 0..1, centred and shrunk, which
        // keeps the noise within ±0.01; the fixed seed makes every file the same.
        double a = (static_cast<double>((noise >> 16) & 0x7FFF) / 32767.0 - 0.5) * 0.02;
        if (t >= 0) {
            a += 40.0 * std::exp(-t / 0.05) * std::sin(2 * 3.141592653589793 * 800.0 * t);
            a += 15.0 * std::exp(-t / 0.08) * std::sin(2 * 3.141592653589793 * 230.0 * t);
            a += 2.0 * (1.0 - std::exp(-t / 0.3));
        }
        std::fprintf(out, "%.6f %.6f\n", t, a);
    }
    if (std::fclose(out) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

double run_child(const std::string& dir, const std::vector<const char*>& argv, int& status, long& max_rss_kb)
{
    std::vector<char*> args;
    for (const char* a : argv) args.push_back(const_cast<char*>(a));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int out = open("/dev/null", O_WRONLY);
        if (out < 0) _exit(126);
        dup2(out, 1);
        // Exit codes 126 (chdir or open failed) and 127 (exec failed) reach the caller through
        // status.
        execv(args[0], args.data());
        _exit(127);
    }
    int wstatus = 0;
    struct rusage usage;
    if (wait4(pid, &wstatus, 0, &usage) != pid) std::exit(1);
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    max_rss_kb = usage.ru_maxrss;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
