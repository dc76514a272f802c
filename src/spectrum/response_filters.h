// Single-degree-of-freedom filters for shock response spectra of three kinds (absolute
// acceleration, pseudo-velocity, relative displacement) by two discretisations (the
// program's filter and the ramp-invariant filter), on natural-frequency grids.
//
// Each filter is the recursion x = a1·xb + a2·xbb + b1·y + b2·yb + b3·ybb of the spectrum
// run, with the base acceleration y as input; the spectrum value is scale × the peak of x.
//
// Sign convention: the relative displacement is d = (base displacement) − (mass
// displacement), so that w²·d, the spring force per unit mass, has the sign of the base
// acceleration that drives it (d'' + 2ζw·d' + w²·d = y). The positive relative
// displacement and pseudo-velocity (w·d) spectra are thus the ones that go with the
// positive acceleration spectrum: for light damping the absolute acceleration is about
// w²·d at every instant. dunvale-srs writes its spectra for the other sign, z = −d
// (mass minus base), as other shock spectrum tools do: its positive peak is the negative
// peak of these filters' response.
#pragma once

enum FilterKind { filter_program = 0, filter_ramp = 1 };
enum ResponseType { response_accel = 0, response_pvss = 1, response_reldisp = 2 };

struct ResponseFilter {
    double a1, a2, b1, b2, b3;
    double scale;  // spectrum value = scale × peak response of the recursion
};

// The filter of one natural frequency f (Hz) for the sample interval dt (s) and the
// damping ratio damp = 1/(2Q), 0 < damp < 1.
ResponseFilter response_filter(FilterKind kind, ResponseType type, double f, double dt, double damp);

// The same for f[1..nf], into entries 1..nf of the six tables.
void fill_response_filters(FilterKind kind, ResponseType type, double damp, double dt, const double* f, int nf,
                           double* a1, double* a2, double* b1, double* b2, double* b3, double* scale);

// Natural frequencies from·2^(k/per_octave), k = 0, 1, 2, …, up to `to` (a frequency
// above `to` by less than one part in 10^9 counts as `to`), into f[1..count]. Returns
// count, or −1 when there would be more than `capacity`. Needs 0 < from, finite `to`
// and per_octave > 0.
int octave_grid(double from, double to, double per_octave, double* f, int capacity);
