/*
 * Fills the spectrum's natural-frequency table and filter coefficients: the third-octave values go
 * into the odd slots, their geometric means into the even ones, and each of the 78 entries gets a
 * 5%-damped program acceleration filter.
 */
#include "spectrum/filter_bank.h"

#include <cmath>

#include "run/state.h"
#include "spectrum/response_filters.h"

// The preferred one-third-octave frequencies from 2.5 Hz to 20 kHz, as exact decimals.
static const double third_octaves[40] = {
    2.5,   3.15,  4,     5,     6.3,   8,     10,    12.5,  16,    20,
    25,    31.5,  40,    50,    63,    80,    100,   125,   160,   200,
    250,   315,   400,   500,   630,   800,   1000,  1250,  1600,  2000,
    2500,  3150,  4000,  5000,  6300,  8000,  10000, 12500, 16000, 20000};

int program_frequencies(double* f)
{
    for (int k = 0; k < 40; ++k) f[2 * k + 1] = third_octaves[k];
    // f[2] = sqrt(2.5·3.15) ≈ 2.806; f[79] = 20000 is written but not counted, so f[78] ≈ 17888.54
    // is the top.
    for (int i = 2; i <= 78; i += 2) f[i] = std::sqrt(f[i - 1] * f[i + 1]);
    return 78;
}

void fill_frequencies(FilterBank& b)
{
    b.nf = program_frequencies(b.f);
}

void build_filter_bank(double dt, FilterBank& b)
{
    fill_frequencies(b);
    b.damp = 0.05;
    for (int j = 1; j <= b.nf; ++j) {
        const ResponseFilter r = response_filter(filter_program, response_accel, b.f[j], dt, b.damp);
        b.a1[j] = r.a1;
        b.a2[j] = r.a2;
        b.b1[j] = r.b1;
        b.b2[j] = r.b2;
        b.b3[j] = r.b3;
    }
}
