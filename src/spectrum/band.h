// The numbers that bound a spectrum, each in one place: the frequencies the fit error
// scores and the tools write, and the response at which the program's filter stops.
#pragma once

// The lowest frequency scored, written to the spectrum file and reported (Hz).
constexpr double band_low = 10;

// The highest frequency scored: an eighth of the sample rate sr (at least eight samples
// a period, so that peaks between samples are not missed by much).
inline double band_top(double sr)
{
    return sr / 8;
}

// A response of this size or more stops the program's run: the record's values are then
// far beyond any measured shock, or its filter has become unstable.
constexpr double response_limit = 1e8;
