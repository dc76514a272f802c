/*
 * Prepares and runs the spectrum arithmetic: ring-out lengths in samples, clearing a run to rest,
 * the sample-by-sample reference kernel with its 1e8 guard, a per-filter reference run with no
 * guard, and the fit error over the frequencies it scores. clear_spectrum_run must precede each
 * kernel run, and scored_frequencies applies the same frequency tests as spectrum_error.
 */
#include "spectrum/spectrum.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "run/state.h"
#include "spectrum/band.h"
#include "spectrum/ramp.h"

long tail_count(double dt)
{
    // For dt = 1e-4 this is about 500 · 0.75 = 375 samples; a dt of 0 makes q infinite, which
    // gives 0.
    const double q = (0.05 / dt) * 0.75;
    if (!std::isfinite(q)) return 0;
    return static_cast<long>(q);  // the record check keeps this within 32 bits
}

long ring_out_samples(double seconds, double dt)
{
    // For seconds = 0.0375 the quotient is exactly 1 and the product exactly 0.05, so
    // the count below is formed by the same operations as tail_count's.
    const double q = (((seconds / 0.0375) * 0.05) / dt) * 0.75;
    // Written as a negated range test so that a NaN quotient also fails, as does a negative one
    // from a negative dt.
    if (!(q >= 0 && q < 9.2e18)) return -1;
    return static_cast<long>(q);
}

void clear_spectrum_run(SpectrumRun& r, double* P, double* N)
{
    for (int j = 0; j < max_freqs; ++j) {
        r.srs_pos[j] = 0;
        r.srs_neg[j] = 0;
        r.x[j] = 0;
        r.xb[j] = 0;
        r.xbb[j] = 0;
        r.yb[j] = 0;
        r.ybb[j] = 0;
        P[j] = 0;
        N[j] = 0;
    }
}

bool spectrum_kernel_reference(const FilterBank& b, const double* y, long n, double dt, SpectrumRun& r, double* P,
                               double* N, SpectrumStop& stop)
{
    const long total = n + tail_count(dt);
    clear_spectrum_run(r, P, N);
    long i = 0;
    // A do-while, so at least one step runs even when total is 0; samples past n feed zeros during
    // the ring-out.
    do {
        r.y = i < n ? y[i] : 0;
        for (int j = 1; j <= b.nf; ++j) {
            r.x[j] = b.a1[j] * r.xb[j] + b.a2[j] * r.xbb[j] + b.b1[j] * r.y + b.b2[j] * r.yb[j] +
                     b.b3[j] * r.ybb[j];
            // Tested before the peaks and the state shift, so on a trip the frequencies after j
            // still hold their state from sample i-1.
            if (std::fabs(r.x[j]) >= response_limit) {
                stop = {i, j};
                return false;
            }
            // Strict tests against peaks that start at 0: P stays at or above 0, N at or below 0,
            // and a NaN response never replaces either.
            if (r.x[j] > P[j]) P[j] = r.x[j];
            if (r.x[j] < N[j]) N[j] = r.x[j];
            r.xbb[j] = r.xb[j];
            r.xb[j] = r.x[j];
            r.ybb[j] = r.yb[j];
            r.yb[j] = r.y;
        }
        ++i;
    } while (i < total);
    return true;
}


void run_filters_reference(const FilterView& fv, const double* y, long n, long tail, double* P, double* N)
{
    for (int j = 1; j <= fv.nf; ++j) {
        P[j] = 0;
        N[j] = 0;
        double xb = 0, xbb = 0, yb = 0, ybb = 0;
        long i = 0;
        do {
            const double yi = i < n ? y[i] : 0;
            const double x = fv.a1[j] * xb + fv.a2[j] * xbb + fv.b1[j] * yi + fv.b2[j] * yb + fv.b3[j] * ybb;
            if (x > P[j]) P[j] = x;
            if (x < N[j]) N[j] = x;
            xbb = xb;
            xb = x;
            ybb = yb;
            yb = yi;
            ++i;
        } while (i < n + tail);
    }
}

int scored_frequencies(const Record& r, const FilterBank& b, bool* scored)
{
    // Clamped to 0..max_freqs-1 so that entries 1..nf stay within the tables.
    const int nf = b.nf < 0 ? 0 : b.nf < max_freqs ? b.nf : max_freqs - 1;
    int count = 0;
    bool above = false;
    for (int j = 0; j < max_freqs; ++j) {
        // Once one frequency lies above band_top, every later one is unscored, which matches the
        // break in spectrum_error.
        if (j >= 1 && j <= nf && !above && band_top(r.sr) < b.f[j]) above = true;
        scored[j] = j >= 1 && j <= nf && !above && !(b.f[j] < band_low);
        count += scored[j];
    }
    return count;
}

double spectrum_error(const Record& r, const FilterBank& b, const Targets& tg, const SpectrumRun& run)
{
    double err = 0;
    for (int j = 1; j <= b.nf; ++j) {
        if (band_top(r.sr) < b.f[j]) break;
        if (b.f[j] < band_low) continue;
        double e_pos, e_neg;
        // At or below f_ramp each peak magnitude is measured against the ramp; above it, against
        // the reference spectrum's peaks.
        if (b.f[j] <= tg.f_ramp) {
            const double target = ramp_target(b, tg, j);
            e_pos = std::fabs(std::fabs(run.srs_pos[j]) - target);
            e_neg = std::fabs(std::fabs(run.srs_neg[j]) - target);
        } else {
            e_pos = std::fabs(std::fabs(tg.ref_pos[j]) - std::fabs(run.srs_pos[j]));
            e_neg = std::fabs(std::fabs(tg.ref_neg[j]) - std::fabs(run.srs_neg[j]));
        }
        err = (e_neg + e_pos) + err;
    }
    return err;
}
