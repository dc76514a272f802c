#include "search/passes.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "run/random.h"
#include "run/state.h"
#include "search/breakpoints.h"
#include "search/curve.h"
#include "search/trial_pool.h"
#include "spectrum/ramp.h"
#include "spectrum/spectrum.h"
#include "spectrum/trial_spectrum.h"

void start_clock(SearchProgress& search, FILE* con)
{
    const std::time_t now = std::time(nullptr);
    search.start_time = static_cast<long>(now);
    std::fprintf(con, "\n\n Current time and date: \n   %s", std::ctime(&now));
}

void print_elapsed(const RunState& s)
{
    const long now = static_cast<long>(std::time(nullptr));
    std::fprintf(s.io.con, " %ld sec\n", now - s.search.start_time);
}

bool check_search_span(RunState& s)
{
    // A record that ends before time zero leaves no room for the breakpoints after zero:
    // their draw would never end.
    if (s.tg.npasses > 0 && s.tg.ntrials > 0 && s.rec.t_last < 0)
        return refuse(s.why, "the record ends at %g s, before time zero; the search needs samples after the shock at time 0. Check the times in the input file.",
                 s.rec.t_last);
    return true;
}

bool check_search_targets(RunState& s)
{
    if (s.tg.npasses <= 0 || s.tg.ntrials <= 0) return true;
    bool scored[max_freqs];
    const bool any = scored_frequencies(s.rec, s.bank, scored) > 0;
    double sum = 0;
    for (int j = 1; j <= s.bank.nf && j < max_freqs; ++j) {
        if (!scored[j]) continue;
        if (s.bank.f[j] <= s.tg.f_ramp) {
            const double target = ramp_target(s, j);
            if (!(std::isfinite(target) && target > 0))
                return refuse(s.why, "the ramp target at %g Hz is %g, not a finite number above 0, so no trial could be scored; nothing was written. Check the slope goal, the ending frequency and the amplitude.",
                         s.bank.f[j], target);
            sum = (target + target) + sum;
        }
    }
    if (!any)
        return refuse(s.why, "the sample rate is %g Hz, so no frequency from 10 Hz up to an eighth of it is left to score; nothing was written. The times must be in seconds.",
                 s.rec.sr);
    if (!std::isfinite(sum))
        return refuse(s.why, "the ramp targets are too large to add up to a fit error, so no trial could be scored; nothing was written. Check the amplitude.");
    return true;
}

void draw_trial(RunState& s, Trial& t)
{
    draw_breakpoints(s.search, s.rec, s.tg, t);
    t.last_draw = next_random(s.search) / 32767.0;
}

void score_trial(const Record& r, const FilterBank& b, const Targets& tg, Trial& t, int engine)
{
    compute_levels(r, t, engine);
    if (t.nn <= 2) {
        t.outcome = trial_nn_error;
        return;
    }
    evaluate_curve(r, t, engine);
    t.rms = std::sqrt(t.ms / static_cast<double>(r.n));
    if (!(t.rms >= 1e-20 && t.rms <= 1e20)) {
        t.outcome = trial_rms_error;
        return;
    }
    t.outcome = run_trial_spectrum(r, b, tg, t, engine) ? trial_scored : trial_overflow;
}

// ---------------------------------------------------------------------------------------
// The threads that score trials. Each takes the next drawn trial, scores it on its own
// trial record and marks it done; the search thread draws ahead and takes the results in
// trial order.

static void score_drawn_trials(RunState* state)
{
    RunState& s = *state;
    TrialPool& p = *s.work.pool;
    std::unique_lock<std::mutex> lk(p.lock);
    for (;;) {
        p.drawn.wait(lk, [&p] { return p.quit || p.next_claim < p.next_draw; });
        if (p.quit) return;
        const long g = p.next_claim++;
        lk.unlock();
        const Record& r = s.rec;
        const FilterBank& b = s.bank;
        const Targets& tg = s.tg;
        score_trial(r, b, tg, *s.work.slots[g % s.work.nslots], s.work.engine);
        lk.lock();
        p.done[g % s.work.nslots] = true;
        p.scored.notify_one();
    }
}

// Starts the threads that score trials, when there is more than one and the trials do
// not depend on one another: with rising times every sample lies in a segment of every
// trial, so a trial's residual is its own. (A sample that no segment holds keeps the
// residual of the trial before, so those records run their trials one after another.)
static void start_workers(RunState& s)
{
    TrialPool& p = *s.work.pool;
    p.nworkers = 0;
    p.quit = false;
    p.next_draw = 0;
    p.next_claim = 0;
    if (s.work.threads < 2 || s.rec.times_rise != 1) return;
    for (int k = 0; k < s.work.threads; ++k) {
        try {
            p.workers[k] = std::thread(score_drawn_trials, &s);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those started do the work
        }
        ++p.nworkers;
    }
}

void stop_workers(RunState& s)
{
    TrialPool& p = *s.work.pool;
    if (p.nworkers == 0) return;
    {
        std::lock_guard<std::mutex> lk(p.lock);
        p.quit = true;
    }
    p.drawn.notify_all();
    for (int k = 0; k < p.nworkers; ++k) p.workers[k].join();
    p.nworkers = 0;
}

// Flushes the console so that a console read from a file or a pipe shows the progress;
// false when nothing reads it any more (its write failed with EPIPE, a pipe into `head`):
// the search would otherwise go on for nobody.
static bool flush_progress(RunState& s)
{
    errno = 0;
    if (std::fflush(s.io.con) == 0 || errno != EPIPE) return true;
    s.why.kind = refusal_console_gone;
    return false;
}

bool take_trial(RunState& s, Trial& t)
{
    if (s.work.stop_asked.load(std::memory_order_relaxed) != 0) {
        s.why.kind = refusal_stopped;
        return false;
    }
    s.search.progress = s.search.progress + 1;
    if (s.search.progress == 100) {
        std::fprintf(s.io.con, " %ld ", static_cast<long>(s.search.trial) + 1);
        print_elapsed(s);
        if (!flush_progress(s)) return false;
        s.search.progress = 0;
    }
    for (int k = 0; k < t.redraws; ++k) std::fprintf(s.io.con, "\n warning 2 \n");

    if (t.outcome == trial_nn_error || t.outcome == trial_rms_error) {
        s.why.kind = t.outcome == trial_nn_error ? refusal_nn : refusal_rms;
        s.why.trial = &t;
        return false;
    }
    if (t.outcome == trial_overflow) {
        // The reference run of the trial's residual finds where.
        SpectrumStop stop = {0, 0};
        spectrum_kernel_reference(s.bank, t.residual, s.rec.n, s.rec.dt, t, t.srs_pos, t.srs_neg, stop);
        s.why.kind = refusal_spectrum;
        s.why.where = stop;
        s.why.run = &t;
        return false;
    }

    if (s.search.trial == 0 && s.search.pass == 0 && !std::isfinite(t.err)) {
        return refuse(s.why, "the fit error of the first trial is %g, not a finite number, so no trial could be compared; nothing was written. Check the record and the targets.",
                 t.err);
    }
    if (s.search.trial == 0 && s.search.pass == 0) s.search.best_err = 2 * t.err;
    if (t.err < s.search.best_err) {
        s.search.best_err = t.err;
        std::fprintf(s.io.con, " %ld  %8.4g dB \n", static_cast<long>(s.search.trial), s.search.best_err);
        // Its curve becomes best_curve at the end of the pass, unless a later trial's does.
        s.search.best.nn = t.nn;
        const int count = t.nn < 0 ? 0 : t.nn < max_bps ? t.nn : max_bps;
        std::memcpy(s.search.best.bp, t.bp, sizeof(double) * static_cast<std::size_t>(count));
        std::memcpy(s.search.best.level, t.level, sizeof(double) * static_cast<std::size_t>(count));
        s.search.accepted = 1;
    }
    return true;
}

bool run_one_trial(RunState& s)
{
    Trial& t = *s.work.slots[0];
    draw_trial(s, t);
    score_trial(s.rec, s.bank, s.tg, t, s.work.engine);
    return take_trial(s, t);
}

static bool run_trials_in_parallel(RunState& s)
{
    TrialPool& p = *s.work.pool;
    const long base = p.next_draw;  // trials are numbered over the whole run
    long drawn = 0;
    for (s.search.trial = 0; s.search.trial < s.tg.ntrials; ++s.search.trial) {
        // Draw ahead, in trial order, into the slots whose trials have been taken.
        while (drawn < s.tg.ntrials && drawn - s.search.trial < s.work.nslots) {
            const long g = base + drawn;
            draw_trial(s, *s.work.slots[g % s.work.nslots]);
            {
                std::lock_guard<std::mutex> lk(p.lock);
                p.done[g % s.work.nslots] = false;
                p.next_draw = g + 1;
            }
            p.drawn.notify_one();
            ++drawn;
        }
        const long g = base + s.search.trial;
        {
            std::unique_lock<std::mutex> lk(p.lock);
            p.scored.wait(lk, [&p, &s, g] { return p.done[g % s.work.nslots]; });
        }
        if (!take_trial(s, *s.work.slots[g % s.work.nslots])) return false;
    }
    return true;
}

bool run_trials(RunState& s)
{
    if (s.work.pool->nworkers > 0) return run_trials_in_parallel(s);
    for (s.search.trial = 0; s.search.trial < s.tg.ntrials; ++s.search.trial)
        if (!run_one_trial(s)) return false;
    return true;
}

bool run_passes(RunState& s)
{
    check_times_rise(s.rec);
    prepare_trial_spectrum(s.rec, s.bank);
    start_workers(s);
    for (s.search.pass = 0; s.search.pass < s.tg.npasses; ++s.search.pass) {
        for (long i = 0; i < s.rec.n; ++i) s.search.best_curve[i] = 0;
        s.search.accepted = 0;
        // Trials run one after another keep, for a sample that no segment holds, the
        // residual the trial before left there; the pass starts from the signal.
        if (s.work.pool->nworkers == 0) std::memcpy(s.work.slots[0]->residual, s.rec.amp, sizeof(double) * static_cast<std::size_t>(s.rec.n));
        std::fprintf(s.io.con, "\n\n pass = %d \n\n", s.search.pass + 1);
        if (!flush_progress(s) || !run_trials(s)) {
            stop_workers(s);
            return false;
        }
        if (s.search.accepted) evaluate_curve(s.rec, s.search.best, s.work.engine);
        finish_pass(s);
    }
    stop_workers(s);
    return true;
}

void finish_pass(RunState& s)
{
    for (long i = 0; i < s.rec.n; ++i) {
        s.rec.amp[i] = s.rec.amp_base[i] - s.search.best_curve[i];
        s.rec.amp_base[i] = s.rec.amp[i];
    }
    std::fprintf(s.io.con, "\n xa[0]=%8.4g   onset=%8.4g \n", s.rec.xa[0], s.search.onset);

    double st = 0, stt = 0, sa = 0, sta = 0;
    uint32_t m = 0;
    while (m < static_cast<uint64_t>(s.rec.n) && s.rec.xa[m] < s.search.onset) {
        st = st + s.rec.xa[m];
        stt = stt + std::pow(s.rec.xa[m], 2.0);
        sa = sa + s.rec.amp[m];
        sta = sta + s.rec.xa[m] * s.rec.amp[m];
        m = m + 1;
    }
    const double c1 = m;
    const int32_t number = static_cast<int32_t>(m) - 1;
    std::fprintf(s.io.con, "\n  c1=%lf ", c1);

    double trend_intercept = 0, trend_slope = 0;
    if (c1 < 1) {
        std::fprintf(s.io.con, "\n warning:  c1=%lf ", c1);
    } else {
        const double mt = st / c1;
        const double ma = sa / c1;
        const double q = stt / st - mt;
        const double p = sta / st - ma;
        trend_slope = p / q;
        trend_intercept = ma - mt * trend_slope;
        // Samples before onset that share one time (q = 0) give no line: remove none.
        if (!std::isfinite(trend_slope) || !std::isfinite(trend_intercept)) {
            trend_slope = 0;
            trend_intercept = 0;
            std::fprintf(s.io.con, "\n warning:  trend line not finite, no line removed ");
        }
    }
    for (int32_t i = 0; i < number; ++i) {
        const double line = trend_slope * s.rec.xa[i] + trend_intercept;
        s.rec.amp[i] = s.rec.amp[i] - line;
        s.search.best_curve[i] = line + s.search.best_curve[i];
    }
    std::fprintf(s.io.con, "\n ref 1 \n");
    std::fprintf(s.io.con, "\n  a0=%8.4g  a1=%8.4g \n", trend_intercept, trend_slope);
    std::fprintf(s.io.con, "\n  number=%ld  onset=%8.4g \n", static_cast<long>(number), s.search.onset);
}
