// The exact response of a single-degree-of-freedom system, at rest, to a half-sine base
// acceleration pulse P·sin(π·t/T) on 0 ≤ t ≤ T (zero before and after), in closed form,
// for the three spectrum quantities.
#pragma once

#include "spectrum/response_filters.h"

struct HalfSineCase {
    double fn;    // natural frequency, Hz
    double zeta;  // damping ratio
    double P;     // pulse amplitude
    double T;     // pulse duration, s
};

struct ExactPeaks {
    double pos, neg;  // largest and smallest value, both starting from 0
};

// The quantity at time t (0 for t ≤ 0): absolute acceleration, pseudo-velocity w·d or
// relative displacement d = base − mass.
double half_sine_response(ResponseType type, const HalfSineCase& c, double t);

// The peaks over all t ≥ 0: the extremes during the pulse (where the derivative of the
// response, in closed form, changes sign, found by bisection to full precision), at the
// end of the pulse, and in the free vibration after it (a damped sinusoid whose first
// extreme of each sign is its largest, placed in closed form).
ExactPeaks half_sine_peaks(ResponseType type, const HalfSineCase& c);

// The peaks over the instants k·dt, k = 0 .. count − 1 (what a recursive filter that is
// exact at the samples would give).
ExactPeaks half_sine_sampled_peaks(ResponseType type, const HalfSineCase& c, double dt, long count);
