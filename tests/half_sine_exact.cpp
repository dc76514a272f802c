#include "half_sine_exact.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

// d'' + 2σ·d' + w²·d = a(t), d(0) = d'(0) = 0, with a = P·sin(W·t) during the pulse:
// d = Cp·sin Wt + Dp·cos Wt + e^{−σt}·(Eh·cos wd·t + Fh·sin wd·t).
struct Motion {
    double w, sig, wd, W, P, T;
    double Cp, Dp, Eh, Fh;
};

Motion motion(const HalfSineCase& c)
{
    Motion m;
    m.w = 2 * M_PI * c.fn;
    m.sig = c.zeta * m.w;
    m.wd = m.w * std::sqrt(1 - c.zeta * c.zeta);
    m.W = M_PI / c.T;
    m.P = c.P;
    m.T = c.T;
    const double k = m.w * m.w - m.W * m.W;
    const double cc = 2 * m.sig * m.W;
    const double delta = k * k + cc * cc;
    m.Cp = c.P * k / delta;
    m.Dp = -c.P * cc / delta;
    m.Eh = -m.Dp;                                  // d(0) = 0
    m.Fh = (m.sig * m.Eh - m.W * m.Cp) / m.wd;     // d'(0) = 0
    return m;
}

// d, d', d'' and d''' during the pulse (0 ≤ t ≤ T).
void during(const Motion& m, double t, double* d)
{
    const double e = std::exp(-m.sig * t), co = std::cos(m.wd * t), si = std::sin(m.wd * t);
    const double sW = std::sin(m.W * t), cW = std::cos(m.W * t);
    d[0] = m.Cp * sW + m.Dp * cW + e * (m.Eh * co + m.Fh * si);
    d[1] = m.Cp * m.W * cW - m.Dp * m.W * sW +
           e * ((-m.sig * m.Eh + m.wd * m.Fh) * co + (-m.sig * m.Fh - m.wd * m.Eh) * si);
    d[2] = m.P * sW - 2 * m.sig * d[1] - m.w * m.w * d[0];
    d[3] = m.P * m.W * cW - 2 * m.sig * d[2] - m.w * m.w * d[1];
}

// The quantity and its rate from d, d', d'' and d'''.
void quantity(ResponseType type, const Motion& m, const double* d, double& q, double& rate)
{
    if (type == response_accel) {
        q = m.w * m.w * d[0] + 2 * m.sig * d[1];
        rate = m.w * m.w * d[1] + 2 * m.sig * d[2];
    } else {
        const double g = type == response_pvss ? m.w : 1.0;
        q = g * d[0];
        rate = g * d[1];
    }
}

// After the pulse every quantity is a damped sinusoid e^{−σu}·(al·cos wd·u + be·sin wd·u)
// in u = t − T; al and be from its value and rate at the end of the pulse (a = 0 there).
void free_part(ResponseType type, const Motion& m, double& al, double& be)
{
    double d[4];
    during(m, m.T, d);
    d[2] = -2 * m.sig * d[1] - m.w * m.w * d[0];
    d[3] = -2 * m.sig * d[2] - m.w * m.w * d[1];
    double rate;
    quantity(type, m, d, al, rate);
    be = (rate + m.sig * al) / m.wd;
}

double value_at(ResponseType type, const Motion& m, double t)
{
    if (t <= 0) return 0;
    if (t <= m.T) {
        double d[4], q, rate;
        during(m, t, d);
        quantity(type, m, d, q, rate);
        return q;
    }
    double al, be;
    free_part(type, m, al, be);
    const double u = t - m.T;
    return std::exp(-m.sig * u) * (al * std::cos(m.wd * u) + be * std::sin(m.wd * u));
}

double rate_during(ResponseType type, const Motion& m, double t)
{
    double d[4], q, rate;
    during(m, t, d);
    quantity(type, m, d, q, rate);
    return rate;
}

}  // namespace

double half_sine_response(ResponseType type, const HalfSineCase& c, double t)
{
    return value_at(type, motion(c), t);
}

ExactPeaks half_sine_peaks(ResponseType type, const HalfSineCase& c)
{
    const Motion m = motion(c);
    ExactPeaks p{0, 0};
    auto take = [&](double v) {
        p.pos = std::max(p.pos, v);
        p.neg = std::min(p.neg, v);
    };

    // During the pulse: a grid fine enough that no step holds two sign changes of the
    // rate (a sixteenth of the shorter of the two periods), then bisection.
    const double shortest = std::min(2 * M_PI / m.wd, 2 * M_PI / m.W);
    const int steps = std::max(64, static_cast<int>(std::ceil(16 * m.T / shortest)));
    double t0 = 0, r0 = rate_during(type, m, 0);
    for (int k = 1; k <= steps; ++k) {
        const double t1 = m.T * k / steps;
        const double r1 = rate_during(type, m, t1);
        if ((r0 < 0) != (r1 < 0)) {
            double lo = t0, hi = t1;
            for (int it = 0; it < 200 && lo < hi; ++it) {
                const double mid = 0.5 * (lo + hi);
                if (mid <= lo || mid >= hi) break;
                if ((rate_during(type, m, mid) < 0) == (r0 < 0))
                    lo = mid;
                else
                    hi = mid;
            }
            take(value_at(type, m, lo));
            take(value_at(type, m, hi));
        }
        t0 = t1;
        r0 = r1;
    }
    take(value_at(type, m, m.T));

    // After it: the rate e^{−σu}·(cr·cos θ + sr·sin θ), θ = wd·u, is zero at
    // θ = φ + π/2 + jπ with φ = atan2(sr, cr); the first two zeros after the end give
    // the largest extreme of each sign.
    double al, be;
    free_part(type, m, al, be);
    const double cr = -m.sig * al + m.wd * be;
    const double sr = -m.sig * be - m.wd * al;
    double theta = std::fmod(std::atan2(sr, cr) + M_PI / 2, M_PI);
    if (theta < 0) theta += M_PI;
    for (int j = 0; j < 2; ++j) take(value_at(type, m, m.T + (theta + j * M_PI) / m.wd));
    return p;
}

ExactPeaks half_sine_sampled_peaks(ResponseType type, const HalfSineCase& c, double dt, long count)
{
    const Motion m = motion(c);
    ExactPeaks p{0, 0};
    auto take = [&](double v) {
        p.pos = std::max(p.pos, v);
        p.neg = std::min(p.neg, v);
    };
    long k = 0;
    for (; k < count && k * dt <= m.T; ++k) take(value_at(type, m, k * dt));
    // After the pulse the value is Re(Z·e^{λu}), λ = −σ + i·wd, Z = al − i·be: one
    // complex product per sample, started afresh from the closed form every 1024.
    double al, be;
    free_part(type, m, al, be);
    const std::complex<double> lambda(-m.sig, m.wd), Z(al, -be), step = std::exp(lambda * dt);
    std::complex<double> z;
    for (long run = 0; k < count; ++k, ++run) {
        if (run % 1024 == 0) z = Z * std::exp(lambda * (k * dt - m.T));
        take(z.real());
        z *= step;
    }
    return p;
}
