#include "spectrum/trial_spectrum.h"

#include <cmath>
#include <limits>

#include "run/engine.h"
#include "run/state.h"
#include "spectrum/band.h"
#include "spectrum/spectrum.h"

// The spectrum of a trial: the fit error reads only the frequencies from 10 Hz up to an
// eighth of the sample rate. The others count only for the overflow guard, so a trial may
// leave them out when no response of theirs can reach 1e8.

// A bound on sum |h[k]| over the impulse response h of one filter, from 4096 steps of
// the recursion and a geometric bound on the rest; infinity when no bound can be given
// (a filter that is not stable, or whose poles are real).
static double impulse_l1(double a1, double a2, double b1, double b2, double b3)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Poles r·e^(±iθ): r² = -a2 and 2·r·cos θ = a1.
    const double r2 = -a2;
    if (!(r2 > 0 && r2 < 1)) return inf;
    const double r = std::sqrt(r2);
    const double c = a1 / (2 * r);
    if (!(std::fabs(c) < 1)) return inf;
    const double sn = std::sqrt(1 - c * c);
    double sum = 0, hb = 0, hbb = 0;
    constexpr int steps = 4096;
    for (int k = 0; k < steps; ++k) {
        const double tap = k == 0 ? b1 : k == 1 ? b2 : k == 2 ? b3 : 0;
        const double h = a1 * hb + a2 * hbb + tap;
        sum += std::fabs(h);
        hbb = hb;
        hb = h;
    }
    // From here on h[steps-1+m] = r^m·(C·cos mθ + D·sin mθ), so |h| <= r^m·sqrt(C² + D²).
    const double next = a1 * hb + a2 * hbb;
    const double C = hb;
    const double D = (next / r - C * c) / sn;
    const double tail = std::sqrt(C * C + D * D) * r / (1 - r);
    const double bound = sum + tail;
    return std::isfinite(bound) ? bound : inf;
}

double response_bound(const FilterBank& b, int j)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double a1 = b.a1[j], a2 = b.a2[j], b1 = b.b1[j], b2 = b.b2[j], b3 = b.b3[j];
    // The exact filter with these coefficients answers an input of magnitude at most M
    // with responses of at most H·M. Each computed response carries a relative rounding
    // error of at most about 5 units in the last place on each of its five products; fed
    // back through the poles (gain G) that adds at most 6u·G·((|a1|+|a2|)·X + B·M) to any
    // response, X being the largest computed one. Solved for X, with a factor 2 for the
    // rounding of the bound itself.
    const double H = impulse_l1(a1, a2, b1, b2, b3);
    const double G = impulse_l1(a1, a2, 1, 0, 0);
    const double u6 = 6 * std::ldexp(1.0, -53);
    const double feedback = u6 * G * (std::fabs(a1) + std::fabs(a2));
    const double B = std::fabs(b1) + std::fabs(b2) + std::fabs(b3);
    if (!(feedback < 0.5)) return inf;
    const double bound = 2 * (H + u6 * G * B) / (1 - feedback);
    return std::isfinite(bound) ? bound : inf;
}

void prepare_trial_spectrum(const Record& r, FilterBank& b)
{
    const int nf = filter_view(b).nf;
    // The frequencies the fit error reads, found with its own tests: with the rising
    // frequency table they lie side by side. Otherwise (or when none is read) every
    // frequency runs.
    bool scored[max_freqs];
    scored_frequencies(r, b, scored);
    b.score_first = 1;
    while (b.score_first <= nf && !scored[b.score_first]) ++b.score_first;
    b.score_last = nf;
    while (b.score_last >= 1 && !scored[b.score_last]) --b.score_last;
    bool side_by_side = b.score_first <= b.score_last;
    for (int j = b.score_first; j <= b.score_last; ++j) side_by_side = side_by_side && scored[j];
    if (!side_by_side) {
        b.score_first = 1;
        b.score_last = nf;
    }
    double gain = 0;
    for (int k = 1; k <= nf; ++k) {
        if (k >= b.score_first && k <= b.score_last) continue;
        const double g = response_bound(b, k);
        if (!(g <= gain)) gain = g;
    }
    b.skip_gain = gain;
    b.trial_ready = 1;
}

// The largest magnitude of the samples, or NaN when one is not a number.
static double largest_magnitude(const double* y, long n)
{
    double m0 = 0, m1 = 0;
    bool nan = false;
    long i = 0;
    for (; i + 2 <= n; i += 2) {
        const double v0 = std::fabs(y[i]), v1 = std::fabs(y[i + 1]);
        m0 = v0 > m0 ? v0 : m0;
        m1 = v1 > m1 ? v1 : m1;
        nan |= v0 != v0 || v1 != v1;
    }
    for (; i < n; ++i) {
        const double v = std::fabs(y[i]);
        m0 = v > m0 ? v : m0;
        nan |= v != v;
    }
    if (nan) return std::numeric_limits<double>::quiet_NaN();
    return m0 > m1 ? m0 : m1;
}

bool trial_may_skip(const Record& r, const FilterBank& b, const Trial& t)
{
    if (b.trial_ready != 1) return false;
    const double m = t.largest_known ? t.largest : largest_magnitude(t.residual, r.n < 0 ? 0 : r.n);
    // Also false for an input that is not finite (m infinite or NaN).
    return m * b.skip_gain < response_limit && std::isfinite(m);
}

bool run_trial_spectrum(const Record& r, const FilterBank& b, const Targets& tg, Trial& t, int engine)
{
    if (engine == engine_reference) {
        SpectrumStop stop;
        if (!spectrum_kernel_reference(b, t.residual, r.n, r.dt, t, t.srs_pos, t.srs_neg, stop)) return false;
        t.err = std::fabs(spectrum_error(r, b, tg, t));
        return true;
    }
    // A trial that may leave frequencies out has a finite residual.
    const bool lean = trial_may_skip(r, b, t);
    const int first = lean ? b.score_first : 1, last = lean ? b.score_last : filter_view(b).nf;
    const bool finite = lean || all_finite(t.residual, r.n < 0 ? 0 : r.n);
    if (!spectrum_kernel_fast(b, t.residual, r.n, r.dt, t, t.srs_pos, t.srs_neg, first, last, engine, finite))
        return false;
    t.err = std::fabs(spectrum_error(r, b, tg, t));
    return true;
}
