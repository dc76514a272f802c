// The fast spectrum run. The reference run updates all frequencies at every sample;
// here each block of frequencies runs through all samples on its own, its state kept in
// vector registers. Every response is formed exactly as in the reference run: five
// products added from left to right, separate multiplies and adds (no fused multiply-add,
// the build forbids contraction), and the peaks updated with strict comparisons.
#include <cmath>
#include <cstring>
#include <limits>

#include "run/engine.h"
#include "run/state.h"
#include "spectrum/band.h"
#include "spectrum/spectrum.h"

// The AVX-512 and AVX2 engines exist on x86-64 only; every processor has the 128-bit one
// (SSE2 on x86-64, NEON on arm64, whatever the compiler makes of the vectors elsewhere).
#if defined(__x86_64__)
#define DUNVALE_X86_PATHS 1
typedef double v8d __attribute__((vector_size(64)));
typedef double v4d __attribute__((vector_size(32)));
#endif
typedef double v2d __attribute__((vector_size(16)));

// Up to chunk_lanes frequencies copied into lanes, padded with zero coefficients up to a
// whole number of vectors on every path. The padding lanes respond 0 (or NaN) and are
// never read. A bank of more frequencies runs chunk by chunk.
constexpr int chunk_lanes = 160;

struct FilterLanes {
    alignas(64) double a1[chunk_lanes];
    alignas(64) double a2[chunk_lanes];
    alignas(64) double b1[chunk_lanes];
    alignas(64) double b2[chunk_lanes];
    alignas(64) double b3[chunk_lanes];
    alignas(64) double pos[chunk_lanes];     // positive peak
    alignas(64) double neg[chunk_lanes];     // negative peak
    alignas(64) double last[chunk_lanes];    // last response
    alignas(64) double before[chunk_lanes];  // the response before it
    int lanes;                               // lanes in use
};

// Runs K vectors of frequencies through `count` samples (the first n_in from amp, then
// zeros). Written for any vector width; compiled inside each target's function.
// Without B3 the fifth product is left out: only for blocks whose b3 are all zero and an
// input that is finite, where that product is a zero and adding it could only change the
// sign of a zero sum, which no peak test can see.
template <typename V, int K, bool B3>
static inline __attribute__((always_inline)) void run_block(FilterLanes& fl, int first, const double* amp,
                                                            long n_in, long count)
{
    constexpr int W = sizeof(V) / sizeof(double);
    V c1[K], c2[K], c3[K], c4[K], c5[K], xb[K], xbb[K], p[K], q[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        const int l = first + k * W;
        std::memcpy(&c1[k], fl.a1 + l, sizeof(V));
        std::memcpy(&c2[k], fl.a2 + l, sizeof(V));
        std::memcpy(&c3[k], fl.b1 + l, sizeof(V));
        std::memcpy(&c4[k], fl.b2 + l, sizeof(V));
        std::memcpy(&c5[k], fl.b3 + l, sizeof(V));
        xb[k] = V{};
        xbb[k] = V{};
        p[k] = V{};
        q[k] = V{};
    }
    double yb = 0, ybb = 0;
    for (long i = 0; i < count; ++i) {
        const double y = i < n_in ? amp[i] : 0;
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            V x;
            if (B3)
                x = c1[k] * xb[k] + c2[k] * xbb[k] + c3[k] * y + c4[k] * yb + c5[k] * ybb;
            else
                x = c1[k] * xb[k] + c2[k] * xbb[k] + c3[k] * y + c4[k] * yb;
            // Strict tests with the new response first: a NaN never replaces a peak, and
            // -0 never replaces +0 (a max with the operands the other way round would).
            p[k] = x > p[k] ? x : p[k];
            q[k] = x < q[k] ? x : q[k];
            xbb[k] = xb[k];
            xb[k] = x;
        }
        ybb = yb;
        yb = y;
    }
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        const int l = first + k * W;
        std::memcpy(fl.pos + l, &p[k], sizeof(V));
        std::memcpy(fl.neg + l, &q[k], sizeof(V));
        std::memcpy(fl.last + l, &xb[k], sizeof(V));
        std::memcpy(fl.before + l, &xbb[k], sizeof(V));
    }
}

// All lanes of a chunk in blocks of at most `Kmax` vectors, the vectors shared out evenly
// among the blocks. A block's responses form one chain of dependent operations per
// sample, so a block of one or two vectors waits on that chain; blocks of three vectors
// and more keep the processor busy.
template <typename V, int Kmax, bool B3>
static inline __attribute__((always_inline)) void run_blocks(FilterLanes& fl, const double* amp, long n_in,
                                                             long count)
{
    constexpr int W = sizeof(V) / sizeof(double);
    const int vectors = (fl.lanes + W - 1) / W;
    const int blocks = (vectors + Kmax - 1) / Kmax;
    int first = 0;
    for (int b = 0; b < blocks; ++b) {
        const int k = vectors / blocks + (b < vectors % blocks ? 1 : 0);
        switch (k) {
        case 1: run_block<V, 1, B3>(fl, first, amp, n_in, count); break;
        case 2: run_block<V, 2, B3>(fl, first, amp, n_in, count); break;
        case 3: run_block<V, 3, B3>(fl, first, amp, n_in, count); break;
        case 4: run_block<V, 4, B3>(fl, first, amp, n_in, count); break;
        case 5:
            if constexpr (Kmax >= 5) run_block<V, 5, B3>(fl, first, amp, n_in, count);
            break;
        case 6:
            if constexpr (Kmax >= 6) run_block<V, 6, B3>(fl, first, amp, n_in, count);
            break;
        case 7:
            if constexpr (Kmax >= 7) run_block<V, 7, B3>(fl, first, amp, n_in, count);
            break;
        default: break;
        }
        first += k * W;
    }
}

#ifdef DUNVALE_X86_PATHS
__attribute__((target("avx512f"))) static void run_lanes_avx512(FilterLanes& fl, const double* amp, long n_in,
                                                                 long count, bool b3)
{
    if (b3)
        run_blocks<v8d, 7, true>(fl, amp, n_in, count);
    else
        run_blocks<v8d, 7, false>(fl, amp, n_in, count);
}

__attribute__((target("avx2"))) static void run_lanes_avx2(FilterLanes& fl, const double* amp, long n_in,
                                                           long count, bool b3)
{
    if (b3)
        run_blocks<v4d, 4, true>(fl, amp, n_in, count);
    else
        run_blocks<v4d, 4, false>(fl, amp, n_in, count);
}
#endif

static void run_lanes_default(FilterLanes& fl, const double* amp, long n_in, long count, bool b3)
{
    if (b3)
        run_blocks<v2d, 4, true>(fl, amp, n_in, count);
    else
        run_blocks<v2d, 4, false>(fl, amp, n_in, count);
}

bool all_finite(const double* y, long n)
{
    // A sum of x - x is 0 for finite x and NaN otherwise; four sums keep the loop short.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    long i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += y[i] - y[i];
        s1 += y[i + 1] - y[i + 1];
        s2 += y[i + 2] - y[i + 2];
        s3 += y[i + 3] - y[i + 3];
    }
    for (; i < n; ++i) s0 += y[i] - y[i];
    return (s0 + s1) + (s2 + s3) == 0;
}

// Runs the filters j = first .. last of the bank (their peaks into fl.pos/fl.neg and the
// last two responses into fl.last/fl.before, lane l for filter first + l), at most
// chunk_lanes of them, over `count` samples: the first n_in from y, then zeros.
// `finite` tells that y[0..n_in-1] are all finite numbers.
static void run_chunk(FilterLanes& fl, const FilterView& fv, int first, int last, const double* y, long n_in,
                      long count, bool finite, int engine)
{
    const int used = last - first + 1;
    constexpr int widest = 8;  // lanes of the widest vector
    const int padded = (used + widest - 1) / widest * widest;
    bool b3_zero = true;
    for (int l = 0; l < padded; ++l) {
        const bool in_use = l < used;
        const int j = first + l;
        fl.a1[l] = in_use ? fv.a1[j] : 0;
        fl.a2[l] = in_use ? fv.a2[j] : 0;
        fl.b1[l] = in_use ? fv.b1[j] : 0;
        fl.b2[l] = in_use ? fv.b2[j] : 0;
        fl.b3[l] = in_use ? fv.b3[j] : 0;
        if (fl.b3[l] != 0) b3_zero = false;
    }
    fl.lanes = used;
    const bool b3 = !(b3_zero && finite);
#ifdef DUNVALE_X86_PATHS
    if (engine == engine_avx512)
        run_lanes_avx512(fl, y, n_in, count, b3);
    else if (engine == engine_avx2)
        run_lanes_avx2(fl, y, n_in, count, b3);
    else
#else
    (void)engine;  // the 128-bit vectors are the only ones
#endif
        run_lanes_default(fl, y, n_in, count, b3);
}

void run_filters_fast(const FilterView& fv, const double* y, long n, long tail, double* P, double* N, int engine)
{
    const long total = n + tail;
    const long count = total > 1 ? total : 1;  // the reference loop runs at least once
    const bool finite = all_finite(y, n);
    FilterLanes fl;
    for (int first = 1; first <= fv.nf; first += chunk_lanes) {
        const int last = first + chunk_lanes - 1 < fv.nf ? first + chunk_lanes - 1 : fv.nf;
        run_chunk(fl, fv, first, last, y, n, count, finite, engine);
        for (int j = first; j <= last; ++j) {
            P[j] = fl.pos[j - first];
            N[j] = fl.neg[j - first];
        }
    }
}

FilterView filter_view(const FilterBank& b)
{
    const int nf = b.nf < 0 ? 0 : b.nf < max_freqs ? b.nf : max_freqs - 1;
    return {b.a1, b.a2, b.b1, b.b2, b.b3, nf};
}

bool spectrum_kernel_fast(const FilterBank& b, const double* y, long n, double dt, SpectrumRun& r, double* P,
                          double* N, int first, int last, int engine, bool finite)
{
    const long total = n + tail_count(dt);
    const long count = total > 1 ? total : 1;  // the reference loop runs at least once
    clear_spectrum_run(r, P, N);
    if (last < first) return true;

    FilterLanes fl;
    run_chunk(fl, filter_view(b), first, last, y, n, count, finite, engine);
    for (int l = 0; l < fl.lanes; ++l)
        if (fl.pos[l] >= response_limit || fl.neg[l] <= -response_limit) return false;

    const double y_last = count - 1 < n ? y[count - 1] : 0;
    const double y_before = count >= 2 && count - 2 < n ? y[count - 2] : 0;
    for (int l = 0; l < fl.lanes; ++l) {
        const int j = first + l;
        P[j] = fl.pos[l];
        N[j] = fl.neg[l];
        r.x[j] = fl.last[l];
        r.xb[j] = fl.last[l];
        r.xbb[j] = fl.before[l];
        r.yb[j] = y_last;
        r.ybb[j] = y_before;
    }
    r.y = y_last;
    return true;
}

bool spectrum_kernel_fast(const FilterBank& b, const double* y, long n, double dt, SpectrumRun& r, double* P,
                          double* N, int first, int last, int engine)
{
    return spectrum_kernel_fast(b, y, n, dt, r, P, N, first, last, engine, all_finite(y, n < 0 ? 0 : n));
}
