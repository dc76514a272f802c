// Reading and writing at 1,000,000 samples, and dunvale-srs against numpy and scipy:
//   build/bench/bench_io [repeats]        (best of `repeats` runs, 3 by default)
// 1. Reading the record (header pass and sample pass): the block reader against the
//    reference one (fgets and sscanf); the tables must be the same bits.
// 2. Writing the saturation and corrected-signal files: the block writer against fprintf;
//    the files must be the same bytes.
// 3. dunvale-srs on the record against /usr/bin/python3 with numpy.loadtxt and one
//    scipy.signal.lfilter per frequency (bench/srs_python.py), each as a whole process,
//    side by side; their peaks must agree to the 4 digits that are printed.
// Exits with status 1 when a check fails. Never run by ctest.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/reader.h"
#include "record_file.h"
#include "results/results.h"
#include "run/state.h"

namespace {

bool all_ok = true;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("  CHECK FAILED: %s\n", what);
        all_ok = false;
    }
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the record into s, the block reader or the reference one; returns seconds.
double time_reading(RunState& s, const std::string& path, bool fast)
{
    std::memset(s.rec.xa, 0, sizeof s.rec.xa);
    std::memset(s.rec.amp, 0, sizeof s.rec.amp);
    s.rec.n = 0;
    s.io.in = std::fopen(path.c_str(), "rb");
    if (!s.io.in) std::exit(1);
    const auto start = std::chrono::steady_clock::now();
    read_time_history(s.io.in, s.io.con, s.rec, !fast);
    const double took = seconds_since(start);
    std::fclose(s.io.in);
    s.io.in = nullptr;
    return took;
}

// Writes the two time files as the program does (the block writer, on as many threads as
// the program would use) or with fprintf; returns seconds (closing included).
double time_writing(const RunState& s, const std::string& sat, const std::string& sig, bool fast)
{
    FILE* a = std::fopen(sat.c_str(), "w");
    FILE* b = std::fopen(sig.c_str(), "w");
    if (!a || !b) std::exit(1);
    const auto start = std::chrono::steady_clock::now();
    if (fast) {
        write_time_files(s.rec, s.search.best_curve, a, b, available_cpus(), s.work.engine);
    } else {
        for (long i = 0; i < s.rec.n; ++i) {
            write_time_value(a, s.rec.xa[i], s.search.best_curve[i]);
            write_time_value(b, s.rec.xa[i], s.rec.amp[i]);
        }
    }
    check(std::fclose(a) == 0 && std::fclose(b) == 0, "the time files were written");
    return seconds_since(start);
}

// Runs a program with standard output to `out_path`; returns the wall seconds, or -1
// when it fails.
double time_process(const std::vector<std::string>& args, const std::string& out_path)
{
    std::fflush(stdout);  // or the child would write what is still buffered once more
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(out_path.c_str(), "w", stdout)) _exit(126);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    const double took = seconds_since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

struct SpectrumLine {
    double f, pos, neg;
};

// The numbers of spectrum lines, up to a line "full" (or the end).
std::vector<SpectrumLine> spectrum_lines(const std::string& text, bool after_full)
{
    std::istringstream in(text);
    std::vector<SpectrumLine> lines;
    std::string line;
    bool reading = !after_full;
    while (std::getline(in, line)) {
        if (line == "full") {
            if (reading) break;
            reading = true;
            continue;
        }
        SpectrumLine l;
        if (reading && std::sscanf(line.c_str(), "%lf %lf %lf", &l.f, &l.pos, &l.neg) == 3) lines.push_back(l);
    }
    return lines;
}

// True when `printed` is `exact` as %8.4g prints it, give or take a unit in its last
// digit (the two sides sum the filter terms in different orders).
bool agrees_to_rounding(double printed, double exact)
{
    if (exact == 0) return printed == 0;
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(exact))) - 3);
    return std::fabs(printed - exact) <= unit;
}

}  // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    char dir_template[] = "/tmp/dunvale-bench-io-XXXXXX";
    if (!mkdtemp(dir_template)) return 1;
    const std::string dir = dir_template;
    const std::string record = dir + "/record.txt";
    write_large_record(record);

    auto fast_state = make_run_state();
    auto plain_state = make_run_state();
    RunState& s = *fast_state;
    RunState& p = *plain_state;
    s.io.con = p.io.con = std::fopen("/dev/null", "w");

    // 1. reading
    double read_fast = 1e300, read_plain = 1e300;
    for (int k = 0; k < repeats; ++k) {
        read_fast = std::fmin(read_fast, time_reading(s, record, true));
        read_plain = std::fmin(read_plain, time_reading(p, record, false));
    }
    check(s.rec.n == 1000000 && p.rec.n == s.rec.n, "1,000,000 samples read");
    check(std::memcmp(s.rec.xa, p.rec.xa, sizeof s.rec.xa) == 0 && std::memcmp(s.rec.amp, p.rec.amp, sizeof s.rec.amp) == 0 && s.rec.dt == p.rec.dt,
          "both readers give the same tables");
    std::printf("reading 1,000,000 lines (header and sample pass), best of %d:\n", repeats);
    std::printf("  block reader     %7.3f s   (target at most 0.08 s)\n", read_fast);
    std::printf("  fgets and sscanf %7.3f s   (%.1fx)\n", read_plain, read_plain / read_fast);

    // 2. writing: the corrected signal is the record, the saturation curve a slow ramp
    for (long i = 0; i < s.rec.n; ++i) s.search.best_curve[i] = 2.0 * (1.0 - std::exp(-std::fmax(s.rec.xa[i], 0.0) / 0.3));
    const std::string sat_fast = dir + "/sat_fast.txt", sig_fast = dir + "/sig_fast.txt";
    const std::string sat_plain = dir + "/sat_plain.txt", sig_plain = dir + "/sig_plain.txt";
    double write_fast = 1e300, write_plain = 1e300;
    for (int k = 0; k < repeats; ++k) {
        write_fast = std::fmin(write_fast, time_writing(s, sat_fast, sig_fast, true));
        write_plain = std::fmin(write_plain, time_writing(s, sat_plain, sig_plain, false));
    }
    check(read_all(sat_fast) == read_all(sat_plain) && read_all(sig_fast) == read_all(sig_plain),
          "both writers give the same files");
    std::printf("writing the saturation and corrected-signal files of 1,000,000 samples, best of %d:\n", repeats);
    std::printf("  block writer     %7.3f s   (target at most 0.1 s)\n", write_fast);
    std::printf("  fprintf          %7.3f s   (%.1fx)\n", write_plain, write_plain / write_fast);

    // 3. dunvale-srs against numpy and scipy, each process timed whole
    const std::string srs_out = dir + "/srs.txt", py_out = dir + "/srs_python.txt";
    double srs_seconds = 1e300, py_seconds = 1e300;
    bool have_python = access("/usr/bin/python3", X_OK) == 0;
    for (int k = 0; k < repeats; ++k) {
        const double t = time_process({DUNVALE_SRS_EXE, "-o", srs_out, record}, dir + "/srs_console.txt");
        check(t >= 0, "dunvale-srs ran");
        srs_seconds = std::fmin(srs_seconds, t);
        if (have_python) {
            const double u = time_process({"/usr/bin/python3", SRS_PYTHON, record,
                                           std::to_string(large_record_header_lines), py_out},
                                          dir + "/py_console.txt");
            if (u < 0) have_python = false;
            py_seconds = std::fmin(py_seconds, u);
        }
    }
    std::printf("spectrum of the 1,000,000-sample record (78 frequencies), whole processes, best of %d:\n", repeats);
    std::printf("  dunvale-srs                             %7.3f s\n", srs_seconds);
    if (!have_python) {
        std::printf("  numpy.loadtxt + scipy lfilter: not run (needs /usr/bin/python3 with numpy and scipy:\n"
                    "  apt-get install python3-numpy python3-scipy)\n");
    } else {
        std::printf("  numpy.loadtxt + scipy.signal.lfilter    %7.3f s   (dunvale-srs %.1fx faster; target at least 10x)\n",
                    py_seconds, py_seconds / srs_seconds);
        const std::string ours = read_all(srs_out), theirs = read_all(py_out);
        const std::vector<SpectrumLine> c = spectrum_lines(ours, false);
        const std::vector<SpectrumLine> full = spectrum_lines(theirs, true);
        const std::vector<SpectrumLine> printed = spectrum_lines(theirs, false);
        check(c.size() == 66 && full.size() == 66 && printed.size() == 66, "66 spectrum lines on both sides");
        int same_text = 0, agree = 0;
        for (std::size_t j = 0; j < c.size() && j < full.size(); ++j) {
            if (agrees_to_rounding(c[j].pos, full[j].pos) && agrees_to_rounding(c[j].neg, full[j].neg)) ++agree;
            if (j < printed.size() && c[j].pos == printed[j].pos && c[j].neg == printed[j].neg) ++same_text;
        }
        check(agree == 66, "the peaks agree to rounding");
        std::printf("  peaks: %d of 66 lines agree to rounding, %d print the same digits\n", agree, same_text);
    }

    for (const char* name : {"record.txt", "sat_fast.txt", "sig_fast.txt", "sat_plain.txt", "sig_plain.txt",
                             "srs.txt", "srs_python.txt", "srs_console.txt", "py_console.txt"})
        unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    std::printf("%s\n", all_ok ? "all checks passed" : "SOME CHECKS FAILED");
    return all_ok ? 0 : 1;
}
