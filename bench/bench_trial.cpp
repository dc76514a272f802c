// Times one trial and its parts (filter bank, level windows, curve evaluation, whole
// trial) at 10^4, 10^5 and 10^6 samples, the reference code against the fast code,
// and checks that both give the same bits. Exits with status 1 when any result differs.
//
//   ./build/bench/dunvale_bench [max_pts]      (default 40, as in the example answers)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "run/engine.h"
#include "run/state.h"
#include "search/breakpoints.h"
#include "search/curve.h"
#include "search/passes.h"
#include "spectrum/filter_bank.h"
#include "spectrum/spectrum.h"
#include "spectrum/trial_spectrum.h"

// Cleared by check_same on any mismatch and never set back, so one difference anywhere in the run
// makes main print "RESULTS DIFFER" and exit with status 1.
static bool all_same = true;

static double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

static void check_same(const char* what, long n, const void* a, const void* b, std::size_t bytes)
{
    // Compares raw bytes, so only bit-identical results pass: 0.0 against -0.0, or two NaNs with
    // different bits, count as different. A mismatch is printed and the run goes on, so every
    // difference is listed.
    if (std::memcmp(a, b, bytes) != 0) {
        std::printf("  DIFFERENT: %s at n = %ld\n", what, n);
        all_same = false;
    }
}

// A shock record of n samples at 25 kHz from -0.1 of its span: noise, decaying tones
// from time zero and a slow drift. Deterministic.
static void make_record(RunState& s, long n)
{
    s.rec.n = n;
    s.rec.dt = 1.0 / 25000.0;
    // The record starts a tenth of its span before time zero: at n = 10000 and dt = 4e-5 the span
    // is 0.4 s, so t0 = -0.04 s and the first 1000 samples are pre-trigger noise and drift only.
    const double t0 = -0.1 * static_cast<double>(n) * s.rec.dt;
    // A fixed seed for the linear congruential step, so each call with the same n rebuilds exactly
    // the same samples.
    uint32_t r = 12345;
    for (long i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        // Takes 16 bits of the state, scales them to [-0.5, 0.5) and then by 0.2, so the noise
        // lies in [-0.1, 0.1).
        const double noise = (static_cast<double>((r >> 8) & 0xffff) / 65536.0 - 0.5) * 0.2;
        const double t = t0 + static_cast<double>(i) * s.rec.dt;
        double v = noise + 0.5 * t;
        // From time zero: a 700 Hz tone decaying at 30 per second, a 90 Hz tone decaying at 8 per
        // second, and a step rising toward 2.
        if (t >= 0) v += 40.0 * std::exp(-t * 30.0) * std::sin(6.283185307179586 * 700.0 * t) +
                         15.0 * std::exp(-t * 8.0) * std::sin(6.283185307179586 * 90.0 * t) + 2.0 * (1 - std::exp(-t * 5));
        s.rec.xa[i] = t;
        s.rec.amp[i] = v;
        s.rec.amp_base[i] = v;
    }
    s.rec.xone = s.rec.xa[0];
    s.rec.t_last = s.rec.xa[n - 1];
    // dt is recomputed from the first and last stored times, so it agrees with the time table to
    // rounding rather than being exactly 1/25000; sr follows from it.
    s.rec.dt = (s.rec.t_last - s.rec.xa[0]) / static_cast<double>(n - 1);
    s.rec.sr = 1 / s.rec.dt;
    // The slope is (6/20) / log10(2), about 0.997.
    s.tg.slope = std::log10(std::pow(10.0, 6 / 20.0)) / std::log10(2.0);
    s.tg.f_ramp = 100;
    s.tg.amp_ramp = 85;
    // A fixed random state, so the trials drawn at each size repeat from run to run.
    s.search.rand_state = 7;
    // Needs the final dt above; prepare_trial_spectrum then reads the bank, so these three calls
    // keep this order.
    build_filter_bank(s.rec.dt, s.bank);
    check_times_rise(s.rec);
    prepare_trial_spectrum(s.rec, s.bank);
}

// One side's results (peaks, levels, sum of squares, error), kept so the reference and fast
// outcomes can be compared byte for byte.
struct Outcome {
    double pos[max_freqs], neg[max_freqs], level[max_bps], ms, err;
};

// One trial's work as the program does it (breakpoints, levels, curve, rms, spectrum and
// score), in the reference or the fast form; the acceptance is left out.
static double trial(RunState& s, Trial& t, bool fast)
{
    // Advances s.search.rand_state, so the caller resets the state before each call when both
    // forms must draw the same breakpoints.
    draw_trial(s, t);
    if (fast) compute_levels_fast(s.rec, t); else compute_levels_reference(s.rec, t);
    if (fast) evaluate_curve_fast(s.rec, t, best_engine()); else evaluate_curve_reference(s.rec, t);
    t.rms = std::sqrt(t.ms / static_cast<double>(s.rec.n));
    // The fast path takes the error that run_trial_spectrum leaves in t.err; the reference path
    // runs the reference kernel over the residual and then spectrum_error, taking its absolute
    // value.
    if (fast) {
        run_trial_spectrum(s.rec, s.bank, s.tg, t, best_engine());
        return t.err;
    }
    SpectrumStop stop;
    spectrum_kernel_reference(s.bank, t.residual, s.rec.n, s.rec.dt, t, t.srs_pos, t.srs_neg, stop);
    return std::fabs(spectrum_error(s.rec, s.bank, s.tg, t));
}

struct Times {
    double plain, fast;
};

static void row(const char* part, long n, Times t)
{
    // The ratio is plain over fast, so a value above 1 means the fast code is quicker.
    std::printf("  %-16s %9ld %12.3f %12.3f %9.1f\n", part, n, t.plain, t.fast, t.plain / t.fast);
}

static void bench_size(RunState& s, long n, int reps, std::unique_ptr<double[]>& keep)
{
    make_record(s, n);
    // Fills s.tg.ref_pos and ref_neg from this record before any section reads s.tg.
    spectrum_of_signal(s.rec, s.bank, s.spectrum, s.tg.ref_pos, s.tg.ref_neg, best_engine(), s.why);
    // keep holds three buffers of max_samples doubles each: the reference curve, a copy of the
    // reference residual, and the fast curve.
    Trial& tr = *s.work.slots[0];
    double* curve_plain = keep.get();
    double* amp_plain = keep.get() + max_samples;
    double* curve_fast = keep.get() + 2 * max_samples;
    // The random state before the first draw; the whole-trial section resets to it so both forms
    // replay this same trial.
    const uint32_t draw = s.search.rand_state;
    draw_trial(s, tr);
    // The residual is set to the record itself, so the trial spectrum below runs on the same
    // signal as spectrum_of_signal and their peaks can be compared.
    std::memcpy(tr.residual, s.rec.amp, sizeof(double) * n);
    Times t;
    Outcome plain, fast;

    // filter bank
    t = {1e300, 1e300};
    for (int r = 0; r < reps; ++r) {
        double a = now_ms();
        spectrum_of_signal(s.rec, s.bank, s.spectrum, plain.pos, plain.neg, engine_reference, s.why);
        double b = now_ms();
        spectrum_of_signal(s.rec, s.bank, s.spectrum, fast.pos, fast.neg, best_engine(), s.why);
        double c = now_ms();
        t.plain = std::fmin(t.plain, b - a);
        t.fast = std::fmin(t.fast, c - b);
    }
    check_same("filter bank peaks", n, plain.pos, fast.pos, sizeof plain.pos);
    check_same("filter bank peaks", n, plain.neg, fast.neg, sizeof plain.neg);
    row("filter bank", n, t);

    // a trial's spectrum: only the frequencies the fit error reads when that is proven
    // safe; against the fast run of every frequency
    t = {1e300, 1e300};
    // Scored frequencies run from score_first to score_last inclusive: with 5 and 70, read is 66
    // values starting at index 5.
    const long first = s.bank.score_first, read = s.bank.score_last - s.bank.score_first + 1;
    for (int r = 0; r < reps; ++r) {
        double a = now_ms();
        spectrum_of_signal(s.rec, s.bank, s.spectrum, plain.pos, plain.neg, best_engine(), s.why);
        double b = now_ms();
        run_trial_spectrum(s.rec, s.bank, s.tg, tr, best_engine());
        double c = now_ms();
        t.plain = std::fmin(t.plain, b - a);
        t.fast = std::fmin(t.fast, c - b);
    }
    // Only the read range is compared, since run_trial_spectrum may leave the other frequencies
    // uncomputed.
    check_same("trial spectrum peaks", n, plain.pos + first, tr.srs_pos + first, sizeof(double) * read);
    check_same("trial spectrum peaks", n, plain.neg + first, tr.srs_neg + first, sizeof(double) * read);
    std::printf("  %-16s %9ld %12.3f %12.3f %9.1f   (all %d frequencies against the %ld read)\n", "trial spectrum", n,
                t.plain, t.fast, t.plain / t.fast, s.bank.nf, read);

    // level windows
    t = {1e300, 1e300};
    for (int r = 0; r < reps; ++r) {
        double a = now_ms();
        compute_levels_reference(s.rec, tr);
        double b = now_ms();
        // The copy sits between the timing points, so it is not counted; both level calls write
        // tr.level, and the reference result must be saved before the fast call overwrites it.
        std::memcpy(plain.level, tr.level, sizeof plain.level);
        double c = now_ms();
        compute_levels_fast(s.rec, tr);
        double d = now_ms();
        std::memcpy(fast.level, tr.level, sizeof fast.level);
        t.plain = std::fmin(t.plain, b - a);
        t.fast = std::fmin(t.fast, d - c);
    }
    check_same("levels", n, plain.level, fast.level, sizeof plain.level);
    row("level windows", n, t);

    // curve evaluation
    t = {1e300, 1e300};
    for (int r = 0; r < reps; ++r) {
        // Each form writes its curve into its own buffer, and the reference residual is copied
        // right after its call, because the fast call writes tr.residual again.
        tr.curve = curve_plain;
        double a = now_ms();
        evaluate_curve_reference(s.rec, tr);
        double b = now_ms();
        plain.ms = tr.ms;
        std::memcpy(amp_plain, tr.residual, sizeof(double) * n);
        tr.curve = curve_fast;
        double c = now_ms();
        evaluate_curve_fast(s.rec, tr, best_engine());
        double d = now_ms();
        fast.ms = tr.ms;
        t.plain = std::fmin(t.plain, b - a);
        t.fast = std::fmin(t.fast, d - c);
    }
    check_same("curve", n, curve_plain, curve_fast, sizeof(double) * n);
    check_same("residual", n, amp_plain, tr.residual, sizeof(double) * n);
    check_same("sum of squares", n, &plain.ms, &fast.ms, sizeof plain.ms);
    row("curve evaluation", n, t);

    // whole trial, from the same point of the random stream
    t = {1e300, 1e300};
    for (int r = 0; r < reps; ++r) {
        // Same start of the random stream for both forms, so draw_trial yields the same
        // breakpoints and the outputs can be compared bit for bit.
        s.search.rand_state = draw;
        tr.curve = curve_plain;
        double a = now_ms();
        plain.err = trial(s, tr, false);
        double b = now_ms();
        plain.ms = tr.ms;
        std::memcpy(plain.pos, tr.srs_pos, sizeof plain.pos);
        std::memcpy(plain.neg, tr.srs_neg, sizeof plain.neg);
        std::memcpy(amp_plain, tr.residual, sizeof(double) * n);
        s.search.rand_state = draw;
        tr.curve = curve_fast;
        double c = now_ms();
        fast.err = trial(s, tr, true);
        double d = now_ms();
        fast.ms = tr.ms;
        t.plain = std::fmin(t.plain, b - a);
        t.fast = std::fmin(t.fast, d - c);
    }
    check_same("trial error", n, &plain.err, &fast.err, sizeof plain.err);
    check_same("trial sum of squares", n, &plain.ms, &fast.ms, sizeof plain.ms);
    // tr still holds the fast run's peaks, residual and curve pointer here, compared against the
    // saved reference copies.
    check_same("trial peaks", n, plain.pos + first, tr.srs_pos + first, sizeof(double) * read);
    check_same("trial peaks", n, plain.neg + first, tr.srs_neg + first, sizeof(double) * read);
    check_same("trial curve", n, curve_plain, curve_fast, sizeof(double) * n);
    check_same("trial residual", n, amp_plain, tr.residual, sizeof(double) * n);
    // Leaves the slot without a pointer into keep once this size is done.
    tr.curve = nullptr;
    row("whole trial", n, t);
}

int main(int argc, char** argv)
{
    RunStatePtr s = make_run_state(1);
    // Program messages go to /dev/null so they do not mix into the printed table.
    s->io.con = std::fopen("/dev/null", "w");
    // max_pts is held to [22, max_bps]: an argument of 10, or text that atoi reads as 0, becomes
    // 22.
    s->tg.max_pts = argc > 1 ? std::atoi(argv[1]) : 40;
    if (s->tg.max_pts < 22) s->tg.max_pts = 22;
    if (s->tg.max_pts > max_bps) s->tg.max_pts = max_bps;
    // Allocated once and reused for every size, so no size may exceed max_samples.
    std::unique_ptr<double[]> keep(new double[3 * max_samples]);

    std::printf("dunvale_bench: one trial, reference against fast; max_pts = %d; vector path %s\n",
                s->tg.max_pts, engine_name(best_engine()));
    std::printf("  times in ms per call, the best of several runs\n\n");
    std::printf("  %-16s %9s %12s %12s %9s\n", "part", "samples", "plain", "fast", "ratio");
    const long sizes[] = {10000, 100000, 1000000};
    // Fewer repetitions at larger sizes: 30, 10 and 3.
    const int reps[] = {30, 10, 3};
    for (int k = 0; k < 3; ++k) {
        bench_size(*s, sizes[k], reps[k], keep);
        std::printf("\n");
    }

    // The filter bank on every vector path this processor has, at 10^5 samples.
    std::printf("  filter bank per vector path, 100000 samples\n");
    // The last bench_size left the 10^6-sample record; it is rebuilt at 10^5 for the per-path
    // comparison.
    make_record(*s, 100000);
    Outcome plain, fast;
    double best = 1e300;
    for (int r = 0; r < 3; ++r) {
        const double a = now_ms();
        spectrum_of_signal(s->rec, s->bank, s->spectrum, plain.pos, plain.neg, engine_reference, s->why);
        best = std::fmin(best, now_ms() - a);
    }
    std::printf("  %-16s %12.3f\n", "plain", best);
    // Tries every engine value from engine_128 to engine_avx512; each supported one is timed and
    // its peaks are checked against the reference run above.
    for (int path = engine_128; path <= engine_avx512; ++path) {
        if (!engine_supported(path)) {
            std::printf("  %-16s %12s\n", engine_name(path), "not on this processor");
            continue;
        }
        double b = 1e300;
        for (int r = 0; r < 3; ++r) {
            const double a = now_ms();
            spectrum_of_signal(s->rec, s->bank, s->spectrum, fast.pos, fast.neg, path, s->why);
            b = std::fmin(b, now_ms() - a);
        }
        check_same(engine_name(path), 100000, plain.pos, fast.pos, sizeof plain.pos);
        check_same(engine_name(path), 100000, plain.neg, fast.neg, sizeof plain.neg);
        std::printf("  %-16s %12.3f %9.1f\n", engine_name(path), b, best / b);
    }

    std::printf("\n%s\n", all_same ? "all results identical" : "RESULTS DIFFER");
    return all_same ? 0 : 1;
}
