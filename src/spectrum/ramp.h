// The ramp target of the fit error: a straight line on log-log axes through
// (f_ramp, amp_ramp).
#pragma once

struct FilterBank;
struct RunState;
struct Targets;

// The log-log slope of a slope goal in dB per octave, formed as the dialogue has always
// formed it: the goal over 20, 10 to that power, its base-10 logarithm, over the base-10
// logarithm of 2 (6 dB per octave gives 0.99658).
double loglog_slope(double db_per_octave);

// The ramp's amplitude at frequency f[j], as the fit error takes it.
double ramp_target(const FilterBank& b, const Targets& tg, int j);
double ramp_target(const RunState& s, int j);
