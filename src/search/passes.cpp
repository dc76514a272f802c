#include "search/passes.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "run/process.h"
#include "run/state.h"
#include "search/breakpoints.h"
#include "search/curve.h"
#include "spectrum/ramp.h"
#include "spectrum/spectrum.h"

void print_elapsed(const RunState& s)
{
    const long now = static_cast<long>(std::time(nullptr));
    std::fprintf(s.con, " %ld sec\n", now - s.start_time);
}

void check_search_span(const RunState& s)
{
    // A record that ends before time zero leaves no room for the breakpoints after zero:
    // their draw would never end.
    if (s.npasses > 0 && s.ntrials > 0 && s.t_last < 0)
        stop_run(s, "the record ends at %g s, before time zero; the search needs samples after the shock at time 0. Check the times in the input file.",
                 s.t_last);
}

void check_search_targets(const RunState& s)
{
    if (s.npasses <= 0 || s.ntrials <= 0) return;
    // The frequencies that spectrum_error scores, found with its own comparisons.
    bool scored = false;
    double sum = 0;
    for (int j = 1; j <= s.nf; ++j) {
        if (s.sr / 8 < s.f[j]) break;
        if (s.f[j] < 10) continue;
        scored = true;
        if (s.f[j] <= s.f_ramp) {
            const double target = ramp_target(s, j);
            if (!(std::isfinite(target) && target > 0))
                stop_run(s, "the ramp target at %g Hz is %g, not a finite number above 0, so no trial could be scored; nothing was written. Check the slope goal, the ending frequency and the amplitude.",
                         s.f[j], target);
            sum = (target + target) + sum;
        }
    }
    if (!scored)
        stop_run(s, "the sample rate is %g Hz, so no frequency from 10 Hz up to an eighth of it is left to score; nothing was written. The times must be in seconds.",
                 s.sr);
    if (!std::isfinite(sum))
        stop_run(s, "the ramp targets are too large to add up to a fit error, so no trial could be scored; nothing was written. Check the amplitude.");
}

void run_passes(RunState& s)
{
    check_times_rise(s);
    prepare_trial_spectrum(s);
    for (s.pass = 0; s.pass < s.npasses; ++s.pass) {
        for (long i = 0; i < s.n; ++i) {
            s.best_curve[i] = 0;
            s.curve[i] = 0;
        }
        std::fprintf(s.con, "\n\n pass = %d \n\n", s.pass + 1);
        std::fflush(s.con);  // so that a console read from a file or a pipe shows the progress
        run_trials(s);
        finish_pass(s);
    }
}

void run_trials(RunState& s)
{
    for (s.trial = 0; s.trial < s.ntrials; ++s.trial) run_one_trial(s);
}

void run_one_trial(RunState& s)
{
    s.progress = s.progress + 1;
    if (s.progress == 100) {
        std::fprintf(s.con, " %ld ", static_cast<long>(s.trial) + 1);
        print_elapsed(s);
        std::fflush(s.con);
        s.progress = 0;
    }

    draw_breakpoints(s);
    compute_levels(s);
    if (s.nn <= 2) {
        std::fprintf(s.con, "\n nn error \n");
        end_process(s, 1);
    }
    evaluate_curve(s);

    s.rms = std::sqrt(s.ms / static_cast<double>(s.n));
    if (!(s.rms >= 1e-20 && s.rms <= 1e20)) {
        std::fprintf(s.con, "\n rms=%8.4g \n\n", s.rms);
        std::fprintf(s.con, "\n rms error  ms=%8.4g  n=%ld  nn=%ld\n", s.ms, s.n, static_cast<long>(s.nn));
        for (int k = 0; k < s.nn; ++k) std::fprintf(s.con, " %12.6g \t %12.6g \n", s.bp[k], s.level[k]);
        end_process(s, 1);
    }

    s.err = std::fabs(run_trial_spectrum(s));
    if (s.trial == 0 && s.pass == 0 && !std::isfinite(s.err))
        stop_run(s, "the fit error of the first trial is %g, not a finite number, so no trial could be compared; nothing was written. Check the record and the targets.",
                 s.err);
    if (s.trial == 0 && s.pass == 0) s.best_err = 2 * s.err;
    if (s.err < s.best_err) {
        s.best_err = s.err;
        std::fprintf(s.con, " %ld  %8.4g dB \n", static_cast<long>(s.trial), s.best_err);
        for (long i = 0; i < s.n; ++i) s.best_curve[i] = s.curve[i];
    }
}

void finish_pass(RunState& s)
{
    for (long i = 0; i < s.n; ++i) {
        s.amp[i] = s.amp_base[i] - s.best_curve[i];
        s.amp_base[i] = s.amp[i];
    }
    std::fprintf(s.con, "\n xa[0]=%8.4g   onset=%8.4g \n", s.xa[0], s.onset);

    double st = 0, stt = 0, sa = 0, sta = 0;
    uint32_t m = 0;
    while (m < static_cast<uint64_t>(s.n) && s.xa[m] < s.onset) {
        st = st + s.xa[m];
        stt = stt + std::pow(s.xa[m], 2.0);
        sa = sa + s.amp[m];
        sta = sta + s.xa[m] * s.amp[m];
        m = m + 1;
    }
    const double c1 = m;
    const int32_t number = static_cast<int32_t>(m) - 1;
    std::fprintf(s.con, "\n  c1=%lf ", c1);

    double trend_intercept = 0, trend_slope = 0;
    if (c1 < 1) {
        std::fprintf(s.con, "\n warning:  c1=%lf ", c1);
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
            std::fprintf(s.con, "\n warning:  trend line not finite, no line removed ");
        }
    }
    for (int32_t i = 0; i < number; ++i) {
        const double line = trend_slope * s.xa[i] + trend_intercept;
        s.amp[i] = s.amp[i] - line;
        s.best_curve[i] = line + s.best_curve[i];
    }
    std::fprintf(s.con, "\n ref 1 \n");
    std::fprintf(s.con, "\n  a0=%8.4g  a1=%8.4g \n", trend_intercept, trend_slope);
    std::fprintf(s.con, "\n  number=%ld  onset=%8.4g \n", static_cast<long>(number), s.onset);
}
