#include "spectrum/response_filters.h"

#include <cmath>

#include "run/state.h"

// Notation: w = 2π·f, ζ = damp, σ = ζ·w, wd = w·sqrt(1 − ζ²), E = exp(−σ·dt), B = wd·dt,
// C = E·cos B, S = E·sin B, S' = S/B. Every filter has the poles of the continuous system,
// e^{(−σ ± i·wd)·dt}: a1 = 2C, a2 = −E².
//
// The response of the quantity to the base acceleration y:
//   absolute acceleration  H(s) = (2σs + w²) / (s² + 2σs + w²)
//   pseudo-acceleration    H(s) = w² / (s² + 2σs + w²)        (w²·d, d the relative
//                          displacement; the pseudo-velocity is w·d = (w²·d)/w and d = (w²·d)/w²,
//                          so those two run the pseudo-acceleration filter and scale its peaks)
//
// Program filter (impulse invariance with the program's scaling): the filter's impulse
// response is dt·h(k·dt), h the impulse response of H. With the z-transforms of
// e^{−σk·dt}·cos(kB) and e^{−σk·dt}·sin(kB), over D(z) = 1 − 2C·z⁻¹ + E²·z⁻²:
//   accel: h = w·e^{−σt}·(2ζ·cos wd·t + (1 − 2ζ²)(w/wd)·sin wd·t);
//          b1 = dt·h(0) = 2ζw·dt, b2 = w·dt·E·((1 − 2ζ²)(w/wd)·sin B − 2ζ·cos B), b3 = 0
//          (the program's own bank; built here with its operations in its order).
//   pseudo-acceleration: h = (w²/wd)·e^{−σt}·sin wd·t, h(0) = 0;
//          b1 = 0, b2 = dt·h(dt) = (w·dt)(w/wd)·E·sin B, b3 = 0.
//
// Ramp-invariant filter (the record taken as straight lines between its samples, the
// response exact for such an input): H(z) = (1 − z⁻¹)²/(dt·z⁻¹) · Z{g(k·dt)}, g the
// response to the unit ramp t, g = L⁻¹[H(s)/s²]:
//   accel: H/s² = 1/s² − 1/(s² + 2σs + w²), g = t − e^{−σt}·sin(wd·t)/wd,
//          H(z) = 1 − S'·(1 − z⁻¹)²/D(z): b = [1 − S', 2(S' − C), E² − S'].
//   pseudo-acceleration: H/s² = 1/s² − (2ζ/w)/s + ((2ζ/w)·s + 4ζ² − 1)/(s² + 2σs + w²),
//          g = t − 2ζ/w + e^{−σt}·((2ζ/w)·cos wd·t − ((1 − 2ζ²)/wd)·sin wd·t); with
//          k = 2ζ/(w·dt) and m = (1 − 2ζ²)·S':
//          b = [1 − k(1 − C) − m, k(1 − E²) − 2C + 2m, E² − k(C − E²) − m].
//   Both have a static gain of 1: b1 + b2 + b3 = 1 − a1 − a2. C and E² are the same
//   doubles in the numerator as in a1 and a2; the terms in k then add up to
//   k·(1 − z⁻¹)·((C − 1) + (C − E²)·z⁻¹), which stays small near z = 1 whatever the
//   rounding of C, although k = 2ζ/(w·dt) is large for w·dt ≪ 1.
// Last, b3 is set so that a1 + a2 + b1 + b2 + b3, added in the recursion's order, is
// exactly 1: a constant input is then a fixed point of the recursion (exactly so for a
// constant whose products with the coefficients are exact, such as a power of two),
// instead of settling off by the coefficients' rounding divided by 1 − a1 − a2 ≈ (w·dt)².
// (From rest, the response to a constant settles to within the rounding of the
// recursion itself, of the order of 1e-16/(w·dt)² of the constant.)

namespace {

ResponseFilter program_filter(ResponseType type, double f, double dt, double damp)
{
    const double omega = TPI * f;
    const double omegad = std::sqrt(1 - std::pow(damp, 2.0)) * omega;
    const double cos_d = std::cos(omegad * dt);
    const double sin_d = std::sin(omegad * dt);
    const double e = (damp * omega) * dt;
    ResponseFilter r;
    r.a1 = (2 * std::exp(-e)) * cos_d;
    r.a2 = -std::exp(-2 * e);
    r.b3 = 0;
    if (type == response_accel) {
        r.b1 = 2 * e;
        r.b2 = (((1 - 2 * std::pow(damp, 2.0)) * (omega / omegad)) * sin_d - (2 * damp) * cos_d) *
               (std::exp(-e) * (omega * dt));
        r.scale = 1;
    } else {
        r.b1 = 0;
        r.b2 = (std::exp(-e) * sin_d) * ((omega / omegad) * (omega * dt));
        r.scale = type == response_pvss ? 1 / omega : 1 / (omega * omega);
    }
    return r;
}

// Sets b3 so that ((((a1 + a2) + b1) + b2) + b3) is 1 in double arithmetic. 1 − s is
// exact for s in [0.5, 2]; elsewhere a step or two of one unit in the last place finds it.
void make_static_gain_exact(ResponseFilter& r)
{
    const double s = ((r.a1 + r.a2) + r.b1) + r.b2;
    double b3 = 1 - s;
    for (int step = 0; step < 8 && s + b3 != 1; ++step) b3 = std::nextafter(b3, s + b3 > 1 ? -2.0 : 2.0);
    r.b3 = b3;
}

ResponseFilter ramp_filter(ResponseType type, double f, double dt, double damp)
{
    const double omega = TPI * f;
    const double omegad = std::sqrt(1 - damp * damp) * omega;
    const double u = (damp * omega) * dt;
    const double b = omegad * dt;
    const double E = std::exp(-u);
    const double E2 = std::exp(-2 * u);
    const double C = E * std::cos(b);
    const double Sp = (E * std::sin(b)) / b;
    ResponseFilter r;
    r.a1 = 2 * C;
    r.a2 = -E2;
    if (type == response_accel) {
        r.b1 = 1 - Sp;
        r.b2 = 2 * (Sp - C);
        r.b3 = E2 - Sp;
        r.scale = 1;
    } else {
        const double k = (2 * damp) / (omega * dt);
        const double m = (1 - 2 * (damp * damp)) * Sp;
        r.b1 = (1 + k * (C - 1)) - m;
        r.b2 = (k * (1 - E2) - 2 * C) + 2 * m;
        r.b3 = (E2 - k * (C - E2)) - m;
        r.scale = type == response_pvss ? 1 / omega : 1 / (omega * omega);
    }
    make_static_gain_exact(r);
    return r;
}

}  // namespace

ResponseFilter response_filter(FilterKind kind, ResponseType type, double f, double dt, double damp)
{
    return kind == filter_program ? program_filter(type, f, dt, damp) : ramp_filter(type, f, dt, damp);
}

void fill_response_filters(FilterKind kind, ResponseType type, double damp, double dt, const double* f, int nf,
                           double* a1, double* a2, double* b1, double* b2, double* b3, double* scale)
{
    for (int j = 1; j <= nf; ++j) {
        const ResponseFilter r = response_filter(kind, type, f[j], dt, damp);
        a1[j] = r.a1;
        a2[j] = r.a2;
        b1[j] = r.b1;
        b2[j] = r.b2;
        b3[j] = r.b3;
        scale[j] = r.scale;
    }
}

int octave_grid(double from, double to, double per_octave, double* f, int capacity)
{
    // The count is known before the loop, so that a grid of millions (or an endless one,
    // when per_octave is so large that from·2^(k/per_octave) stays at from) is refused
    // without running through it.
    const double span = per_octave * std::log2(to / from);
    if (!(span < capacity)) return -1;
    const double last = to * (1 + 1e-9);
    int count = 0;
    for (int k = 0;; ++k) {
        const double fk = from * std::pow(2.0, k / per_octave);
        if (!(fk <= last)) break;
        if (count == capacity) return -1;
        f[++count] = fk;
    }
    return count;
}
