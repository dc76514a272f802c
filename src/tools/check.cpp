#include "tools/check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "results/powers_of_ten.h"
#include "run/state.h"
#include "spectrum/ramp.h"
#include "spectrum/spectrum.h"

double printed_time(double t)
{
    // Printed with eight significant digits, |t| becomes m * 10^-k with the integer m in
    // [1e7, 1e8] (1e8 when the digits round up into the next decade). Here y = |t| * 10^k
    // is off from the exact product by at most half a unit in its last place (under 1e-8),
    // so m = round(y) is the printed digits unless y lies within 1e-6 of a half (a tie or
    // nearly: the exact digits decide) or of the decade's ends. m and 10^k are exact, so
    // m / 10^k (or m * 10^-k) rounds once, to the double nearest the printed number, as
    // reading it back does. Anything else takes the reference way.
    const double a = std::fabs(t);
    if (a >= 1e-14 && a <= 1e14) {
        int b2;
        std::frexp(a, &b2);
        int k = 7 - static_cast<int>(std::floor((b2 - 1) * 0.3010299956639812));
        for (int tries = 0; tries < 3 && k >= -22 && k <= 22; ++tries) {
            const double y = k >= 0 ? a * exact_powers_of_ten[k] : a / exact_powers_of_ten[-k];
            if (y >= 1e8) {
                --k;
                continue;
            }
            if (y < 1e7) {
                ++k;
                continue;
            }
            const double whole = std::floor(y);
            const double frac = y - whole;
            if (std::fabs(frac - 0.5) < 1e-6 || y - 1e7 < 1e-6 || 1e8 - y < 1e-6) break;
            const double m = frac > 0.5 ? whole + 1 : whole;
            const double back = k >= 0 ? m / exact_powers_of_ten[k] : m * exact_powers_of_ten[-k];
            return t < 0 ? -back : back;
        }
    }
    return printed_time_reference(t);
}

double printed_time_reference(double t)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%14.7e", t);
    return std::strtod(buf, nullptr);
}

long first_time_mismatch(const double* input_times, const double* times, long n)
{
    for (long i = 0; i < n; ++i) {
        // Equal doubles compare unequal only as NaN, which no accepted record holds.
        if (times[i] != printed_time(input_times[i])) return i;
    }
    return -1;
}

static double trapezoid(double v, const double* t, const double* a, long i)
{
    return v + ((a[i - 1] + a[i]) * (t[i] - t[i - 1])) * 0.5;
}

VelocityFigures velocity_figures(const double* t, const double* a, long n)
{
    VelocityFigures fig{0, 0, n > 0 ? t[0] : 0};
    double v = 0;
    for (long i = 1; i < n; ++i) {
        v = trapezoid(v, t, a, i);
        if (std::fabs(v) > std::fabs(fig.largest)) {
            fig.largest = v;
            fig.largest_time = t[i];
        }
    }
    fig.end = v;
    return fig;
}

void write_velocity_series(FILE* out, const double* t, const double* a_in, const double* a_out, long n, double scale)
{
    double v_in = 0, v_out = 0;
    for (long i = 0; i < n; ++i) {
        if (i > 0) {
            v_in = trapezoid(v_in, t, a_in, i);
            v_out = trapezoid(v_out, t, a_out, i);
        }
        std::fprintf(out, "%.9g %.9g %.9g %.9g\n", t[i], v_in * scale, v_out * scale, (v_in - v_out) * scale);
    }
}

long tail_samples(long n)
{
    const long k = (n + 9) / 10;
    return k < 1 ? 1 : k;
}

double tail_mean(const double* a, long n)
{
    const long k = tail_samples(n);
    double sum = 0;
    for (long i = n - k; i < n; ++i) sum += a[i];
    return sum / static_cast<double>(k);
}

bool scored_range(const RunState& s, int& first, int& last)
{
    bool scored[max_freqs];
    scored_frequencies(s.rec, s.bank, scored);
    first = 0;
    last = 0;
    for (int j = 1; j < max_freqs; ++j) {
        if (!scored[j]) continue;
        if (first == 0) first = j;
        last = j;
    }
    return first != 0;
}

// Adds one deviation in dB to the figures.
static void add_db(DbFigures& fig, double db, double f, int sign)
{
    if (fig.count == 0 || std::fabs(db) > std::fabs(fig.largest)) {
        fig.largest = db;
        fig.largest_f = f;
        fig.largest_sign = sign;
    }
    fig.mean += db;
    fig.mean_size += std::fabs(db);
    fig.count += 1;
}

static void finish_db(DbFigures& fig)
{
    if (fig.count > 0) {
        fig.mean /= fig.count;
        fig.mean_size /= fig.count;
    }
}

DbFigures ramp_deviation(const RunState& s, const double* P, const double* N)
{
    DbFigures fig{};
    bool scored[max_freqs];
    scored_frequencies(s.rec, s.bank, scored);
    for (int j = 1; j < max_freqs; ++j) {
        if (!scored[j] || !(s.bank.f[j] <= s.tg.f_ramp)) continue;
        const double target = ramp_target(s, j);
        if (!(target > 0) || !std::isfinite(target)) return DbFigures{};
        const double peaks[2] = {std::fabs(P[j]), std::fabs(N[j])};
        for (int k = 0; k < 2; ++k) {
            if (peaks[k] == 0)
                fig.zero_peaks += 1;
            else
                add_db(fig, 20 * std::log10(peaks[k] / target), s.bank.f[j], k == 0 ? 1 : -1);
        }
    }
    finish_db(fig);
    return fig;
}

DbFigures change_from_reference(const RunState& s, const double* P, const double* N)
{
    DbFigures fig{};
    bool scored[max_freqs];
    scored_frequencies(s.rec, s.bank, scored);
    for (int j = 1; j < max_freqs; ++j) {
        if (!scored[j] || s.bank.f[j] <= s.tg.f_ramp) continue;
        const double peaks[2] = {std::fabs(P[j]), std::fabs(N[j])};
        const double refs[2] = {std::fabs(s.tg.ref_pos[j]), std::fabs(s.tg.ref_neg[j])};
        for (int k = 0; k < 2; ++k) {
            const int sign = k == 0 ? 1 : -1;
            if (peaks[k] == 0 && refs[k] == 0)
                add_db(fig, 0.0, s.bank.f[j], sign);
            else if (peaks[k] == 0 || refs[k] == 0)
                fig.zero_peaks += 1;
            else
                add_db(fig, 20 * std::log10(peaks[k] / refs[k]), s.bank.f[j], sign);
        }
    }
    finish_db(fig);
    return fig;
}

SignBalance lowest_octave_balance(const RunState& s, const double* P, const double* N)
{
    SignBalance b{0, 1, 0, 0, 0};
    int first, last;
    if (!scored_range(s, first, last)) return b;
    for (int j = first; j <= last && s.bank.f[j] <= 2 * s.bank.f[first]; ++j) {
        const double pos = std::fabs(P[j]), neg = std::fabs(N[j]);
        const double big = pos > neg ? pos : neg, small = pos > neg ? neg : pos;
        double ratio = 1;
        if (small > 0)
            ratio = big / small;
        else if (big > 0)
            ratio = std::numeric_limits<double>::infinity();
        if (b.count == 0 || ratio > b.ratio) {
            b.ratio = ratio;
            b.f = s.bank.f[j];
            b.pos = pos;
            b.neg = neg;
        }
        b.count += 1;
    }
    return b;
}

long count_bends(const double* t, const double* v, long n)
{
    // A value printed with eight significant digits is off by at most 5e-8 of itself, so
    // a straight line through three printed points misses the middle one by at most
    // 5e-8 (|v0| + |v1| + |v2|); twice that is allowed.
    long bends = 0;
    for (long i = 1; i + 1 < n; ++i) {
        const double w = (t[i] - t[i - 1]) / (t[i + 1] - t[i - 1]);
        const double line = v[i - 1] + (v[i + 1] - v[i - 1]) * w;
        const double allowed = 1e-7 * (std::fabs(v[i - 1]) + std::fabs(v[i]) + std::fabs(v[i + 1]));
        if (std::fabs(v[i] - line) > allowed) ++bends;
    }
    return bends;
}

MaximaxChange maximax_change(const FilterBank& bank, const double* from_pos, const double* from_neg,
                             const double* to_pos, const double* to_neg, double lo, double hi)
{
    MaximaxChange c{0, 0, 0, 0};
    for (int j = 1; j <= bank.nf; ++j) {
        if (bank.f[j] < lo || bank.f[j] > hi) continue;
        const double a = std::fmax(std::fabs(from_pos[j]), std::fabs(from_neg[j]));
        const double b = std::fmax(std::fabs(to_pos[j]), std::fabs(to_neg[j]));
        if (!(a > 0 && b > 0)) continue;
        const double db = 20 * std::log10(b / a);
        c.mean += std::fabs(db);
        if (c.count == 0 || std::fabs(db) > std::fabs(c.largest)) {
            c.largest = db;
            c.largest_f = bank.f[j];
        }
        ++c.count;
    }
    if (c.count > 0) c.mean /= c.count;
    return c;
}
