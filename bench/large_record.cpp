// A record of 1,000,000 samples, end to end: how long reading it takes, and how much
// memory the program needs for a whole run of a few trials.
//   build/bench/bench_large_record [trials]
// Reading is timed in this process with the program's own reader (best of three);
// the whole run is the built program, run as a child with its answers on standard
// input, whose peak resident memory the kernel reports when it ends.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/reader.h"
#include "record_file.h"
#include "run/state.h"

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static double time_reading(const std::string& path, long& n)
{
    double best = 1e300;
    auto state = make_run_state();
    RunState& s = *state;
    s.io.con = std::fopen("/dev/null", "w");
    for (int k = 0; k < 3; ++k) {
        s.rec.n = 0;
        s.io.in = std::fopen(path.c_str(), "rb");
        const auto start = std::chrono::steady_clock::now();
        count_header_lines(s.io.in, s.io.con, s.rec);
        read_samples(s.io.in, s.io.con, s.rec);
        const double took = seconds_since(start);
        if (took < best) best = took;
        std::fclose(s.io.in);
    }
    std::fclose(s.io.con);
    n = s.rec.n;
    return best;
}

int main(int argc, char** argv)
{
    const int trials = argc > 1 ? std::atoi(argv[1]) : 3;
    char dir_template[] = "/tmp/dunvale-bench-XXXXXX";
    if (!mkdtemp(dir_template)) return 1;
    const std::string dir = dir_template;
    const std::string record = dir + "/record.txt";
    write_large_record(record);

    long n = 0;
    const double read_seconds = time_reading(record, n);

    const std::string answers = dir + "/answers.txt";
    FILE* a = std::fopen(answers.c_str(), "w");
    std::fprintf(a, "record.txt sat.txt sig.txt srs.txt\n%d\n1\n7\n40\n6\n100\n85\n", trials);
    std::fclose(a);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal: the program does not wait for a key
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open(answers.c_str(), O_RDONLY);
        const int out = open((dir + "/console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        execl(DUNVALE_EXE, DUNVALE_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return 1;
    const double run_seconds = seconds_since(start);

    std::printf("samples read:            %ld\n", n);
    std::printf("reading the file:        %.3f s (header pass and sample pass, best of 3)\n", read_seconds);
    std::printf("whole run, %d trial(s):   %.2f s, exit status %d\n", trials, run_seconds,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
#ifdef __APPLE__
    const double peak_kb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // bytes on macOS
#else
    const double peak_kb = static_cast<double>(usage.ru_maxrss);  // kilobytes on Linux
#endif
    std::printf("peak resident memory:    %.1f MB\n", peak_kb / 1024.0);
    std::printf("fixed tables (RunState): %.1f MB\n", static_cast<double>(sizeof(RunState)) / (1024.0 * 1024.0));

    for (const char* name : {"record.txt", "answers.txt", "console.txt", "sat.txt", "sig.txt", "srs.txt", "temp_file.out"})
        unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
