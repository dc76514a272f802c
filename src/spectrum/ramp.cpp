/*
 * Gives the fit error's log-log ramp targets and the slope they use.
 */
#include "spectrum/ramp.h"

#include <cmath>

#include "run/state.h"

double loglog_slope(double db_per_octave)
{
    return std::log10(std::pow(10.0, db_per_octave / 20.0)) / std::log10(2.0);
}

double ramp_target(const FilterBank& b, const Targets& tg, int j)
{
    // With slope 1, f[j] = f_ramp/2 gives amp_ramp/2.
    return tg.amp_ramp / std::pow(tg.f_ramp / b.f[j], tg.slope);
}

double ramp_target(const RunState& s, int j)
{
    return ramp_target(s.bank, s.tg, j);
}
