// dunvale-check on a record of 1,000,000 samples and its corrected signal: the whole
// command, run as a child as a user runs it (best of three, with its peak memory), and
// its parts timed in this process with the same library functions.
//   build/bench/bench_check_large
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "input/reader.h"
#include "tools/record_file.h"
#include "record_file.h"
#include "results/results.h"
#include "run/engine.h"
#include "run/state.h"
#include "spectrum/filter_bank.h"
#include "spectrum/ramp.h"
#include "spectrum/spectrum.h"
#include "tools/check.h"

using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

static RunStatePtr read_file(const std::string& path)
{
    RunStatePtr s = make_run_state();
    // On a failed open or read the reason is printed and the whole process exits with status 1, so
    // callers never get a partial state.
    struct stat st;
    s->io.in = open_record(path.c_str(), st, s->why);
    if (!s->io.in || !read_record_file(s->io.in, s->rec, path.c_str(), false, s->why)) {
        std::fprintf(stderr, "bench: %s\n", s->why.line);
        std::exit(1);
    }
    std::fclose(s->io.in);
    s->io.in = nullptr;
    return s;
}

// Runs the command once in `dir`; its wall time, exit status and peak memory.
static double run_check(const std::string& dir, int& status, long& max_rss_kb)
{
    // These options give a slope of 6, a ramp frequency of 100 and a ramp amplitude of 85, the
    // same values main sets on s.tg before timing the spectra.
    return run_child(dir, {DUNVALE_CHECK_EXE, "-s", "6", "-f", "100", "-a", "85", "record.txt", "corrected.txt"},
                     status, max_rss_kb);
}

int main()
{
    char dir_template[] = "/tmp/dunvale-bench-XXXXXX";
    if (!mkdtemp(dir_template)) return 1;
    const std::string dir = dir_template;
    const std::string record = dir + "/record.txt";
    const std::string corrected = dir + "/corrected.txt";
    write_large_record(record);

    // The corrected signal: the record less a ramp after time 0, times as dunvale writes them.
    {
        // Scoped so this state is freed once the corrected file is written, before the timings
        // start.
        const RunStatePtr s = read_file(record);
        FILE* out = std::fopen(corrected.c_str(), "w");
        if (!out) return 1;
        // Only times after zero lose the ramp: at t = 0.5 the value drops by 0.05, and at t <= 0
        // it is written unchanged.
        for (long i = 0; i < s->rec.n; ++i) write_time_value(out, s->rec.xa[i], s->rec.amp[i] - (s->rec.xa[i] > 0 ? 0.1 * s->rec.xa[i] : 0));
        std::fclose(out);
    }

    double best = 1e300;
    int status = 0;
    // Overwritten by each child run, so the printed peak memory is that of the last run, not the
    // best one.
    long rss = 0;
    for (int k = 0; k < 3; ++k) {
        const double took = run_check(dir, status, rss);
        if (status != 0) {
            std::printf("dunvale-check failed with status %d\n", status);
            return 1;
        }
        if (took < best) best = took;
    }

    // Its parts, once each.
    auto start = Clock::now();
    const RunStatePtr in = read_file(record);
    const double t_read_input = seconds_since(start);
    start = Clock::now();
    const RunStatePtr out = read_file(corrected);
    const double t_read_corrected = seconds_since(start);
    start = Clock::now();
    // A negative result means every time matches; this alone decides the exit status at the end.
    const long bad = first_time_mismatch(in->rec.xa, out->rec.xa, in->rec.n);
    const double t_times = seconds_since(start);
    RunState& s = *in;
    s.tg.slope = loglog_slope(6);
    s.tg.f_ramp = 100;
    s.tg.amp_ramp = 85;
    start = Clock::now();
    build_filter_bank(s.rec.dt, s.bank);
    // The first call fills the reference peaks and the second computes the record's own spectrum,
    // so the first fit error compares the record with itself; && skips the later runs once one
    // fails.
    bool ran = spectrum_of_signal(s.rec, s.bank, s.spectrum, s.tg.ref_pos, s.tg.ref_neg, s.work.engine, s.why) && spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, s.work.engine, s.why);
    double err = spectrum_error(s.rec, s.bank, s.tg, s.spectrum);
    // s.rec.amp now holds the corrected signal, so the third spectrum and v_out below read the
    // corrected values while v_in reads amp_base.
    for (long i = 0; i < s.rec.n; ++i) s.rec.amp[i] = out->rec.amp[i];
    ran = ran && spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, s.work.engine, s.why);
    if (!ran) {
        std::fprintf(stderr, "bench: a spectrum run stopped at 1e8\n");
        std::exit(1);
    }
    // The printed "fit errors" figure is the sum of both errors, not either one alone.
    err += spectrum_error(s.rec, s.bank, s.tg, s.spectrum);
    const double t_spectra = seconds_since(start);
    start = Clock::now();
    const VelocityFigures v_in = velocity_figures(s.rec.xa, s.rec.amp_base, s.rec.n);
    const VelocityFigures v_out = velocity_figures(s.rec.xa, s.rec.amp, s.rec.n);
    const double tails = tail_mean(s.rec.amp_base, s.rec.n) + tail_mean(s.rec.amp, s.rec.n);
    const double t_velocity = seconds_since(start);

    std::printf("samples:                         %ld (times %s)\n", s.rec.n, bad < 0 ? "match" : "DIFFER");
    std::printf("dunvale-check, whole command:    %.3f s (best of 3), peak memory %.1f MB\n", best,
                static_cast<double>(rss) / 1024.0);
    std::printf("  reading the input:             %.3f s\n", t_read_input);
    std::printf("  reading the corrected signal:  %.3f s\n", t_read_corrected);
    std::printf("  comparing the times:           %.3f s\n", t_times);
    std::printf("  filter bank and 3 spectra:     %.3f s (fit errors %.6g)\n", t_spectra, err);
    std::printf("  velocities and tail means:     %.3f s (%.4g, %.4g, %.4g)\n", t_velocity, v_in.end, v_out.end, tails);

    unlink(record.c_str());
    unlink(corrected.c_str());
    rmdir(dir.c_str());
    // Status 1 only when the times differ; a failed child run or read has already exited with 1
    // above.
    return bad < 0 ? 0 : 1;
}
