#include "search/curve.h"

#include <algorithm>
#include <cmath>

#include "run/engine.h"
#include "run/state.h"

// Window [lo, hi] of inner breakpoint k: centred on bp[k], half-width the larger of
// the two half-gaps, widened by 2 dt on each side when narrower than 2 dt.
static void level_window(const Record& r, const Trial& t, int k, double& lo, double& hi)
{
    lo = (t.bp[k] + t.bp[k - 1]) * 0.5;
    hi = (t.bp[k] + t.bp[k + 1]) * 0.5;
    const double dl = t.bp[k] - lo;
    const double dr = hi - t.bp[k];
    if (dl > dr) {
        lo = t.bp[k] - dl;
        hi = dl + t.bp[k];
    }
    if (dl < dr) {
        lo = t.bp[k] - dr;
        hi = dr + t.bp[k];
    }
    if (std::fabs(hi - lo) < 2 * r.dt) {
        hi = hi + 2 * r.dt;
        lo = lo - 2 * r.dt;
    }
}

void set_last_level(const Record& r, Trial& t)
{
    const double u = t.last_draw;
    const long n = r.n;
    const double sum = r.amp_base[n - 1] + r.amp_base[n - 2] + r.amp_base[n - 3] + r.amp_base[n - 4] +
                       r.amp_base[n - 5] + r.amp_base[n - 6] + r.amp_base[n - 7];
    t.level[t.nn - 1] = (u * sum) / 7.0;
}

void compute_levels_reference(const Record& r, Trial& t)
{
    for (int k = 2; k <= t.nn - 2; ++k) {
        double lo, hi;
        level_window(r, t, k, lo, hi);
        double sum = 0.0;
        uint32_t count = 0;
        for (long i = 0; i < r.n; ++i) {
            if (lo <= r.xa[i] && r.xa[i] <= hi) {
                sum = sum + r.amp_base[i];
                count = count + 1;
            }
        }
        t.level[k] = count >= 3 ? sum / count : 0.0;
    }
    t.level[0] = 0.0;
    t.level[1] = 0.0;
    set_last_level(r, t);
}

void evaluate_curve_reference(const Record& r, Trial& t)
{
    t.largest_known = 0;
    double ms = 0.0;
    const double two_dt = 2 * r.dt;
    for (long i = 0; i < r.n; ++i) {
        double c = 0.0;
        for (int j = 0; j <= t.nn - 2; ++j) {
            double L = t.bp[j], R = t.bp[j + 1];
            if (std::fabs(R - L) < two_dt) {
                R = R + two_dt;
                L = L - two_dt;
            }
            if (L <= r.xa[i] && r.xa[i] <= R) {
                const double w = (r.xa[i] - L) / (R - L);
                c = (1.0 - w) * t.level[j] + w * t.level[j + 1];
                if (t.residual) {
                    const double a = r.amp_base[i] - c;
                    t.residual[i] = a;
                    ms = ms + std::pow(a, 2.0);
                }
                break;
            }
        }
        if (t.curve) t.curve[i] = c;
    }
    t.ms = ms;
}

void check_times_rise(Record& r)
{
    r.times_rise = 1;
    for (long i = 0; i < r.n; ++i) {
        if (std::isnan(r.xa[i]) || (i > 0 && r.xa[i] < r.xa[i - 1])) {
            r.times_rise = 0;
            return;
        }
    }
}

// Among rising times: the first sample with xa[i] >= lo, or n when there is none.
static long first_sample_from(const Record& r, double lo)
{
    return std::partition_point(r.xa, r.xa + r.n, [lo](double x) { return !(x >= lo); }) - r.xa;
}

// Among rising times: the first sample with xa[i] > hi, or n when there is none (0 when
// hi is not a number, so that the window is empty).
static long first_sample_after(const Record& r, double hi)
{
    return std::partition_point(r.xa, r.xa + r.n, [hi](double x) { return x <= hi; }) - r.xa;
}

// Window sums run in four lanes side by side, so that the additions of different windows
// overlap; each lane takes its windows one after another.
constexpr int sum_lanes = 4;

struct SumLane {
    int next;   // position in the lane's queue of windows
    int k;      // the window being summed, -1 when the lane is done
    long i;     // next sample
    long end;   // one past the window's last sample
    double sum;
};

static void open_next_window(SumLane& lane, const int* queue, int queued, const long* first, const long* count)
{
    if (lane.next == queued) {
        lane.k = -1;
        return;
    }
    lane.k = queue[lane.next++];
    lane.i = first[lane.k];
    lane.end = first[lane.k] + count[lane.k];
    lane.sum = 0.0;
}

static void close_window(Trial& t, const SumLane& lane, const long* count)
{
    const uint32_t c = static_cast<uint32_t>(count[lane.k]);
    t.level[lane.k] = c >= 3 ? lane.sum / c : 0.0;
}

void compute_levels_fast(const Record& r, Trial& t)
{
    if (r.times_rise != 1) {
        compute_levels_reference(r, t);
        return;
    }
    // Rising times put each window's samples side by side: from the first sample at or
    // after lo to the last one at or before hi. Its sum adds them one after another from
    // 0.0, as the full scan does.
    long first[max_bps], count[max_bps];
    int order[max_bps];  // windows, longest first
    int m = 0;
    for (int k = 2; k <= t.nn - 2 && k < max_bps; ++k) {
        double lo, hi;
        level_window(r, t, k, lo, hi);
        first[k] = first_sample_from(r, lo);
        const long end = first_sample_after(r, hi);
        count[k] = end > first[k] ? end - first[k] : 0;
        int p = m++;
        while (p > 0 && count[order[p - 1]] < count[k]) {
            order[p] = order[p - 1];
            --p;
        }
        order[p] = k;
    }

    // Deal the windows to the lanes, longest first, each to the lane with the least work.
    int queue[sum_lanes][max_bps];
    int queued[sum_lanes] = {};
    long work[sum_lanes] = {};
    for (int q = 0; q < m; ++q) {
        int g = 0;
        for (int h = 1; h < sum_lanes; ++h)
            if (work[h] < work[g]) g = h;
        queue[g][queued[g]++] = order[q];
        work[g] += count[order[q]];
    }
    SumLane lane[sum_lanes];
    for (int g = 0; g < sum_lanes; ++g) {
        lane[g].next = 0;
        open_next_window(lane[g], queue[g], queued[g], first, count);
    }

    const double* a = r.amp_base;
    for (;;) {
        // Close the windows that are complete and open the next ones.
        int open = 0;
        for (int g = 0; g < sum_lanes; ++g) {
            while (lane[g].k >= 0 && lane[g].i == lane[g].end) {
                close_window(t, lane[g], count);
                open_next_window(lane[g], queue[g], queued[g], first, count);
            }
            if (lane[g].k >= 0) ++open;
        }
        if (open < sum_lanes) break;
        // All four lanes advance until the first of their windows is complete.
        long step = lane[0].end - lane[0].i;
        for (int g = 1; g < sum_lanes; ++g)
            if (lane[g].end - lane[g].i < step) step = lane[g].end - lane[g].i;
        const double *p0 = a + lane[0].i, *p1 = a + lane[1].i, *p2 = a + lane[2].i, *p3 = a + lane[3].i;
        double s0 = lane[0].sum, s1 = lane[1].sum, s2 = lane[2].sum, s3 = lane[3].sum;
        for (long i = 0; i < step; ++i) {
            s0 = s0 + p0[i];
            s1 = s1 + p1[i];
            s2 = s2 + p2[i];
            s3 = s3 + p3[i];
        }
        lane[0].sum = s0;
        lane[1].sum = s1;
        lane[2].sum = s2;
        lane[3].sum = s3;
        for (int g = 0; g < sum_lanes; ++g) lane[g].i += step;
    }
    // What the lanes still hold, one window after another.
    for (int g = 0; g < sum_lanes; ++g) {
        while (lane[g].k >= 0) {
            double sum = lane[g].sum;
            for (long i = lane[g].i; i < lane[g].end; ++i) sum = sum + a[i];
            lane[g].sum = sum;
            close_window(t, lane[g], count);
            open_next_window(lane[g], queue[g], queued[g], first, count);
        }
    }
    t.level[0] = 0.0;
    t.level[1] = 0.0;
    set_last_level(r, t);
}

// The first segment j < m with reach[j] >= t, or m when there is none.
static int first_reaching(const double* reach, int m, double t)
{
    return static_cast<int>(std::partition_point(reach, reach + m, [t](double x) { return !(x >= t); }) - reach);
}

// The curve and residual of the samples first..end-1, which one segment [L, R] holds,
// between the levels l0 and l1: each sample as the full search forms it, with no
// dependence between samples, so that the compiler may run several at once on the
// vectors of the engine it is compiled for.
static inline __attribute__((always_inline)) void segment_samples_body(const double* xa, const double* base,
                                                                       long first, long end, double L, double R,
                                                                       double l0, double l1, double* curve,
                                                                       double* residual)
{
    const double span = R - L;
    if (curve) {
        for (long i = first; i < end; ++i) {
            const double w = (xa[i] - L) / span;
            const double c = (1.0 - w) * l0 + w * l1;
            curve[i] = c;
            residual[i] = base[i] - c;
        }
    } else {
        for (long i = first; i < end; ++i) {
            const double w = (xa[i] - L) / span;
            residual[i] = base[i] - ((1.0 - w) * l0 + w * l1);
        }
    }
}

static void segment_samples_128(const double* xa, const double* base, long first, long end, double L, double R,
                                double l0, double l1, double* curve, double* residual)
{
    segment_samples_body(xa, base, first, end, L, R, l0, l1, curve, residual);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) static void segment_samples_avx2(const double* xa, const double* base, long first,
                                                                 long end, double L, double R, double l0, double l1,
                                                                 double* curve, double* residual)
{
    segment_samples_body(xa, base, first, end, L, R, l0, l1, curve, residual);
}

__attribute__((target("avx512f"))) static void segment_samples_avx512(const double* xa, const double* base,
                                                                      long first, long end, double L, double R,
                                                                      double l0, double l1, double* curve,
                                                                      double* residual)
{
    segment_samples_body(xa, base, first, end, L, R, l0, l1, curve, residual);
}
#endif

typedef void (*SegmentSamples)(const double*, const double*, long, long, double, double, double, double, double*,
                               double*);

static SegmentSamples segment_samples_for(int engine)
{
#if defined(__x86_64__)
    if (engine == engine_avx512) return segment_samples_avx512;
    if (engine == engine_avx2) return segment_samples_avx2;
#endif
    (void)engine;
    return segment_samples_128;
}

// Segment bounds of a trial: widened as the full search widens them, with the latest time
// that any of segments 0..j holds (reach) and the earliest that any of j..m-1 holds (low).
struct Segments {
    int m;  // number of segments
    double lo[max_bps], hi[max_bps], reach[max_bps], low[max_bps];
};

static void find_segments(const Record& r, const Trial& t, Segments& sg)
{
    int m = t.nn - 1;
    if (m < 0) m = 0;
    if (m > max_bps - 1) m = max_bps - 1;
    sg.m = m;
    const double two_dt = 2 * r.dt;
    for (int j = 0; j < m; ++j) {
        double L = t.bp[j], R = t.bp[j + 1];
        if (std::fabs(R - L) < two_dt) {
            R = R + two_dt;
            L = L - two_dt;
        }
        sg.lo[j] = L;
        sg.hi[j] = R;
    }
    // A segment with L > R (or a bound that is not a number) holds nothing and counts in
    // neither reach nor low.
    double latest = -INFINITY;
    for (int j = 0; j < m; ++j) {
        if (sg.lo[j] <= sg.hi[j] && sg.hi[j] > latest) latest = sg.hi[j];
        sg.reach[j] = latest;
    }
    double e = INFINITY;
    for (int j = m - 1; j >= 0; --j) {
        if (sg.lo[j] <= sg.hi[j] && sg.lo[j] < e) e = sg.lo[j];
        sg.low[j] = e;
    }
}

// The first segment at or after j0 that holds time ti (j0 such that none before it does),
// or -1; moves j0 on as far as rising times allow.
static int holding_segment(const Segments& sg, int& j0, double ti)
{
    // Rising times only move j0 forward; a time that falls (or is not a number) searches
    // again from the first segment.
    if (j0 > 0 && !(sg.reach[j0 - 1] < ti)) j0 = first_reaching(sg.reach, sg.m, ti);
    while (j0 < sg.m && sg.reach[j0] < ti) ++j0;
    // None from j on can hold it once they all begin after it.
    for (int j = j0; j < sg.m && !(sg.low[j] > ti); ++j)
        if (sg.lo[j] <= ti && ti <= sg.hi[j]) return j;
    return -1;
}

// True when the breakpoints are finite and in rising order, as the draw leaves them.
static bool breakpoints_sorted(const Trial& t)
{
    for (int k = 0; k < t.nn && k < max_bps; ++k) {
        if (!std::isfinite(t.bp[k])) return false;
        if (k > 0 && t.bp[k] < t.bp[k - 1]) return false;
    }
    return true;
}

void evaluate_curve_fast(const Record& r, Trial& t, int engine)
{
    const SegmentSamples segment_samples = segment_samples_for(engine);
    Segments sg;
    find_segments(r, t, sg);

    double ms = 0.0;
    double largest = 0.0;  // of |residual|, for the spectrum run
    bool nan = false;
    long held = 0;
    int j0 = 0;  // no segment before j0 holds the current sample
    // With rising times and sorted breakpoints the samples come in runs that one segment
    // holds: from a sample that segment j holds first, the following ones up to R_j,
    // until one reaches a segment before j (which then holds it first). Such a segment
    // begins after this sample, so its breakpoint lies after it: only the few breakpoints
    // between the sample and bp[j] need a look.
    const bool runs = r.times_rise == 1 && t.residual && breakpoints_sorted(t);
    long i = 0;
    while (i < r.n) {
        const double ti = r.xa[i];
        const int j = holding_segment(sg, j0, ti);
        long end = i + 1;
        if (j < 0) {
            if (t.curve) t.curve[i] = 0.0;  // no segment holds it: it keeps its residual
            i = end;
            continue;
        }
        if (runs) {
            double barrier = INFINITY;
            for (int k = j - 1; k >= 0 && t.bp[k] > ti; --k)
                if (sg.lo[k] <= sg.hi[k] && sg.lo[k] > ti && sg.lo[k] < barrier) barrier = sg.lo[k];
            const double R = sg.hi[j];
            while (end < r.n && r.xa[end] <= R && r.xa[end] < barrier) ++end;
        }
        if (t.residual) {
            segment_samples(r.xa, r.amp_base, i, end, sg.lo[j], sg.hi[j], t.level[j], t.level[j + 1], t.curve,
                            t.residual);
            for (long k = i; k < end; ++k) {
                const double a = t.residual[k];
                ms = ms + std::pow(a, 2.0);
                const double size = std::fabs(a);
                largest = size > largest ? size : largest;
                nan |= size != size;
            }
            held += end - i;
        } else if (t.curve) {
            const double w = (ti - sg.lo[j]) / (sg.hi[j] - sg.lo[j]);
            t.curve[i] = (1.0 - w) * t.level[j] + w * t.level[j + 1];
        }
        i = end;
    }
    t.ms = ms;
    t.largest = nan ? NAN : largest;
    t.largest_known = t.residual && held == r.n;
}

void compute_levels(const Record& r, Trial& t, int engine)
{
    if (engine == engine_reference)
        compute_levels_reference(r, t);
    else
        compute_levels_fast(r, t);
}

void evaluate_curve(const Record& r, Trial& t, int engine)
{
    if (engine == engine_reference)
        evaluate_curve_reference(r, t);
    else
        evaluate_curve_fast(r, t, engine);
}
