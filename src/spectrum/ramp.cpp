#include "spectrum/ramp.h"

#include <cmath>

#include "run/state.h"

double loglog_slope(double db_per_octave)
{
    return std::log10(std::pow(10.0, db_per_octave / 20.0)) / std::log10(2.0);
}

double ramp_target(const RunState& s, int j)
{
    return s.amp_ramp / std::pow(s.f_ramp / s.f[j], s.slope);
}
