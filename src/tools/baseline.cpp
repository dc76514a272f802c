#include "tools/baseline.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "run/state.h"
#include "tools/text.h"

LowPass butterworth_low_pass(double cutoff_hz, double sample_rate)
{
    // The two pole pairs of a fourth-order Butterworth filter have the quality factors
    // 1/(2 cos(pi/8)) and 1/(2 cos(3 pi/8)).
    const double q[2] = {1 / (2 * std::cos(PI / 8)), 1 / (2 * std::cos(3 * PI / 8))};
    const double k = std::tan(PI * cutoff_hz / sample_rate);
    const double k2 = k * k;
    LowPass lp;
    for (int s = 0; s < 2; ++s) {
        const double norm = 1 / (1 + k / q[s] + k2);
        lp.b0[s] = k2 * norm;
        lp.b1[s] = 2 * lp.b0[s];
        lp.b2[s] = lp.b0[s];
        lp.a1[s] = 2 * (k2 - 1) * norm;
        lp.a2[s] = (1 - k / q[s] + k2) * norm;
    }
    return lp;
}

// One pass of the two sections over x, in place, from the steady state of x[0].
static void one_pass(const LowPass& lp, std::vector<double>& x)
{
    for (int s = 0; s < 2; ++s) {
        const double c = x.empty() ? 0 : x[0];
        double z2 = (lp.b2[s] - lp.a2[s]) * c;
        double z1 = (lp.b1[s] - lp.a1[s]) * c + z2;
        for (double& v : x) {
            const double y = lp.b0[s] * v + z1;
            z1 = lp.b1[s] * v - lp.a1[s] * y + z2;
            z2 = lp.b2[s] * v - lp.a2[s] * y;
            v = y;
        }
    }
}

void low_pass_both_ways(const LowPass& lp, const std::vector<double>& x, long pad, std::vector<double>& y)
{
    const long n = static_cast<long>(x.size());
    y.assign(static_cast<std::size_t>(n + 2 * pad), 0.0);
    if (n == 0) {
        y.clear();
        return;
    }
    for (long i = 0; i < pad; ++i) y[i] = x[0];
    for (long i = 0; i < n; ++i) y[pad + i] = x[i];
    for (long i = 0; i < pad; ++i) y[pad + n + i] = x[n - 1];
    one_pass(lp, y);
    std::vector<double> back(y.rbegin(), y.rend());
    one_pass(lp, back);
    for (long i = 0; i < n; ++i) y[i] = back[back.size() - 1 - (pad + i)];
    y.resize(static_cast<std::size_t>(n));
}

double mean_before_zero(const Record& r, long& count)
{
    double sum = 0;
    count = 0;
    while (count < r.n && r.xa[count] < 0) sum += r.amp[count++];
    return count > 0 ? sum / static_cast<double>(count) : 0;
}

double end_velocity(const Record& r, double to_m_s2, double premean)
{
    double v = 0;
    for (long i = 0; i < r.n; ++i) v += (r.amp[i] - premean) * r.dt * to_m_s2;
    return v;
}

// The record's values less `mean`, low-passed at `cutoff` when the sample rate allows it
// (below 0.4 of the sample rate), else as they are.
static std::vector<double> smoothed(const Record& r, double mean, double cutoff)
{
    std::vector<double> x(static_cast<std::size_t>(r.n));
    for (long i = 0; i < r.n; ++i) x[i] = r.amp[i] - mean;
    if (cutoff < 0.4 * r.sr) {
        std::vector<double> y;
        const long pad = static_cast<long>(std::ceil(5 / (cutoff * r.dt)));
        low_pass_both_ways(butterworth_low_pass(cutoff, r.sr), x, pad, y);
        return y;
    }
    return x;
}

double main_lobe_seconds(const Record& r, double quiet_mean)
{
    if (r.n < 2) return 0;
    const std::vector<double> x = smoothed(r, quiet_mean, 5000);
    long top = 0;
    for (long i = 1; i < r.n; ++i)
        if (std::fabs(x[i]) > std::fabs(x[top])) top = i;
    const double peak = std::fabs(x[top]);
    const double sign = x[top] < 0 ? -1 : 1;
    if (peak == 0) return 0;
    // Outward while the signal keeps the peak's sign, stays above a tenth of it and does
    // not rise again by more than 1 % of the peak above the least it has come to.
    long first = top, last = top;
    for (double least = peak; first > 0;) {
        const double v = sign * x[first - 1];
        if (v <= 0.1 * peak || v > least + 0.01 * peak) break;
        least = std::fmin(least, v);
        --first;
    }
    for (double least = peak; last + 1 < r.n;) {
        const double v = sign * x[last + 1];
        if (v <= 0.1 * peak || v > least + 0.01 * peak) break;
        least = std::fmin(least, v);
        ++last;
    }
    return static_cast<double>(last - first + 1) * r.dt;
}

bool baseline_correct(const Record& r, const BaselineSettings& set, std::vector<double>& removed,
                      std::vector<double>& corrected, BaselineResult& res, Refusal& why)
{
    const long n = r.n;
    if (n < 7) return refuse(why, "the record holds %ld samples; at least 7 are needed", n);
    res = BaselineResult{};
    // 1. The quiet stretch's mean.
    res.quiet_mean = mean_before_zero(r, res.quiet_samples);
    res.quiet = res.quiet_samples > 0;
    if (!res.quiet) res.warnings.push_back("no sample lies before time 0, so no quiet mean was subtracted");
    // The crossover.
    res.lobe_seconds = main_lobe_seconds(r, res.quiet_mean);
    const double lobe_limit = res.lobe_seconds > 0 ? 1 / (8 * res.lobe_seconds) : std::numeric_limits<double>::infinity();
    if (set.crossover_hz > 0) {
        res.crossover_hz = set.crossover_hz;
        res.crossover_reason = "given";
        if (set.crossover_hz > lobe_limit) {
            char w[200];
            std::snprintf(w, sizeof w, "the crossover %g Hz is too high for a main lobe of %.3g ms: at most %.3g Hz keeps "
                                       "the shock's velocity step",
                          set.crossover_hz, 1e3 * res.lobe_seconds, lobe_limit);
            res.warnings.push_back(w);
        }
    } else if (set.velocity_change == 0) {
        res.crossover_hz = 250;
        res.crossover_reason = "250 Hz: no velocity change";
    } else if (lobe_limit < 250) {
        res.crossover_hz = lobe_limit;
        res.crossover_reason = "an eighth of the inverse of the main lobe's duration";
    } else {
        res.crossover_hz = 250;
        res.crossover_reason = "250 Hz, below an eighth of the inverse of the main lobe's duration";
    }
    if (set.velocity_change == 0) {
        // Measured on zero-shifted pyroshock bursts: their low end ends up farther from the
        // clean burst's than the uncorrected record's.
        res.warnings.push_back("with no velocity change (a pyroshock) this correction can leave the low end farther "
                               "from the true spectrum than the uncorrected record: compare both with dunvale-check, "
                               "or use the search");
    }
    if (!(res.crossover_hz < 0.4 * r.sr))
        return refuse(why, "the crossover %g Hz is too high for the sample rate of %g Hz", res.crossover_hz, r.sr);
    const double span = r.xa[n - 1] - r.xa[0];
    if (span < 1 / res.crossover_hz) {
        char w[200];
        std::snprintf(w, sizeof w, "the record lasts %.3g s, less than one period of the crossover (%.3g s): its ends "
                                   "weigh much in the removed curve",
                      span, 1 / res.crossover_hz);
        res.warnings.push_back(w);
    }
    // 2. The velocity, less an ideal step of the velocity change at the largest |a|.
    long top = 0;
    for (long i = 1; i < n; ++i)
        if (std::fabs(r.amp[i] - res.quiet_mean) > std::fabs(r.amp[top] - res.quiet_mean)) top = i;
    res.t_c = r.xa[top];
    std::vector<double> d(static_cast<std::size_t>(n));
    double v = 0;
    for (long i = 0; i < n; ++i) {
        v += (r.amp[i] - res.quiet_mean) * r.dt * set.to_m_s2;
        d[i] = r.xa[i] >= res.t_c ? v - set.velocity_change : v;
    }
    res.end_velocity_before = v;
    // 3. Low-passed both ways, each end padded for five periods of the crossover.
    const long pad = static_cast<long>(std::ceil(5 / (res.crossover_hz * r.dt)));
    std::vector<double> s;
    low_pass_both_ways(butterworth_low_pass(res.crossover_hz, r.sr), d, pad, s);
    // 4. From 0 at the start, and a straight line so that it ends at d's end value.
    const double s0 = s[0];
    for (double& x : s) x -= s0;
    const double gap = d[n - 1] - s[n - 1];
    for (long i = 0; i < n; ++i) s[i] += gap * ((r.xa[i] - r.xa[0]) / span);
    // 5. Its sample-to-sample difference over dt is the removed curve.
    removed.assign(static_cast<std::size_t>(n), 0.0);
    corrected.assign(static_cast<std::size_t>(n), 0.0);
    double after = 0;
    for (long i = 0; i < n; ++i) {
        const double c = ((i == 0 ? s[0] : s[i] - s[i - 1]) / r.dt) / set.to_m_s2;
        corrected[i] = (r.amp[i] - res.quiet_mean) - c;
        removed[i] = r.amp[i] - corrected[i];
        after += corrected[i] * r.dt * set.to_m_s2;
        if (std::fabs(c) > std::fabs(res.largest_removed)) {
            res.largest_removed = c;
            res.largest_removed_at = r.xa[i];
        }
    }
    res.end_velocity_after = after;
    return true;
}

bool reference_velocity(const Record& input, const Record& ref, double to_m_s2, double premean, double& v,
                        std::string& note, Refusal& why)
{
    note.clear();
    if (input.n < 1 || ref.n < 1) return refuse(why, "a record without samples has no velocity");
    const double end = input.xa[input.n - 1];
    if (ref.xa[0] > end)
        return refuse(why, "the reference starts at %g s, after the record ends (%g s): their times cannot be matched",
                      ref.xa[0], end);
    // The same sum as end_velocity, stopped at the sample before `end`.
    double sum = 0;
    long i = 0;
    for (; i < ref.n; ++i) {
        if (ref.xa[i] > end) break;
        sum += (ref.amp[i] - premean) * ref.dt * to_m_s2;
    }
    v = sum;
    if (i == ref.n) {
        // A reference that ends more than half a sample before the record is read at its end.
        if (end - ref.xa[ref.n - 1] > 0.5 * input.dt)
            note = format_text("the reference ends at %g s, before INPUT (%g s): its velocity there is taken",
                               ref.xa[ref.n - 1], end);
        return true;
    }
    const double t0 = ref.xa[i - 1], t1 = ref.xa[i];
    if (end > t0) {
        const double next = sum + (ref.amp[i] - premean) * ref.dt * to_m_s2;
        v = sum + (end - t0) / (t1 - t0) * (next - sum);
    }
    return true;
}

double early_correlation(const Record& a, const Record& b)
{
    if (a.n < 2 || b.n < 2) return std::numeric_limits<double>::quiet_NaN();
    long ca = 0, cb = 0;
    const double ma = mean_before_zero(a, ca), mb = mean_before_zero(b, cb);
    const std::vector<double> xa = smoothed(a, ma, 2000), xb = smoothed(b, mb, 2000);
    double sab = 0, saa = 0, sbb = 0;
    long j = 0;
    for (long i = 0; i < a.n; ++i) {
        const double t = a.xa[i];
        if (t < 0 || t > 2e-3) continue;
        while (j + 1 < b.n && b.xa[j + 1] < t) ++j;
        if (j + 1 >= b.n || b.xa[j] > t) continue;
        const double w = (t - b.xa[j]) / (b.xa[j + 1] - b.xa[j]);
        const double y = (1 - w) * xb[j] + w * xb[j + 1];
        sab += xa[i] * y;
        saa += xa[i] * xa[i];
        sbb += y * y;
    }
    if (!(saa > 0 && sbb > 0)) return std::numeric_limits<double>::quiet_NaN();
    return sab / std::sqrt(saa * sbb);
}
