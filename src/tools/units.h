// Units of a record's amplitude, as the companion tools take them (--units).
#pragma once

enum Units { units_input = 0, units_g, units_m_s2 };

// Standard gravity in m/s², the value of 1 g.
constexpr double standard_gravity = 9.80665;

// Reads the value of --units: "g" (or "G") or "m/s2" (or "m/s^2"). Returns false (and
// leaves `units` as it was) for anything else.
bool parse_units(const char* text, Units& units);

// Metres per second squared in one amplitude unit: 9.80665 for g, 1 for m/s²; 1 when
// the units are not known (amplitudes then stay in the input's units).
double units_in_m_s2(Units units);
