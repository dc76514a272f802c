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
//   Both have a static gain of 1: b1 + b2 + b3 = 1 − a1 − a2.
// For w·dt ≪ 1 these are small differences of numbers near 1 (the pseudo-acceleration
// ones multiplied by k ≫ 1), so they are formed from c1 = 1 − C, s1 = 1 − S' and
// e2 = 1 − E², each computed without cancellation:
//   accel:  b = [s1, 2(c1 − s1), s1 − e2]
//   pseudo: b = [2ζ² − k·c1 + (1 − 2ζ²)·s1, 2c1 + k·e2 − 4ζ² − 2(1 − 2ζ²)·s1,
//                2ζ² − e2 − k·(e2 − c1) + (1 − 2ζ²)·s1]
// Last, b3 is set so that a1 + a2 + b1 + b2 + b3, added in the recursion's order, is
// exactly 1: a constant input is then a fixed point of the recursion (exactly so for a
// constant whose products with the coefficients are exact, such as a power of two),
// instead of settling off by the coefficients' rounding divided by 1 − a1 − a2 ≈ (w·dt)².

namespace {

// 1 − sin(b)/b, by its series where the direct form would cancel.
double one_minus_sinc(double b)
{
    const double q = b * b;
    if (q < 0.25)
        return q / 6 * (1 - q / 20 * (1 - q / 42 * (1 - q / 72 * (1 - q / 110 * (1 - q / 156 * (1 - q / 210))))));
    return 1 - std::sin(b) / b;
}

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
    const double one_minus_e = -std::expm1(-u);
    const double half_sin = std::sin(b / 2);
    const double c1 = one_minus_e + E * (2 * (half_sin * half_sin));  // 1 − E·cos B
    const double s1 = one_minus_e + E * one_minus_sinc(b);             // 1 − E·sin(B)/B
    const double e2 = -std::expm1(-2 * u);                             // 1 − E²
    ResponseFilter r;
    r.a1 = 2 * (E * std::cos(b));
    r.a2 = -std::exp(-2 * u);
    if (type == response_accel) {
        r.b1 = s1;
        r.b2 = 2 * (c1 - s1);
        r.b3 = s1 - e2;
        r.scale = 1;
    } else {
        const double z2 = 2 * (damp * damp);
        const double k = (2 * damp) / (omega * dt);
        const double m1 = (1 - z2) * s1;
        r.b1 = (z2 - k * c1) + m1;
        r.b2 = ((2 * c1 + k * e2) - 2 * z2) - 2 * m1;
        r.b3 = ((z2 - e2) - k * (e2 - c1)) + m1;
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
