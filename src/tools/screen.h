// The check of one record before any correction: its quiet stretch before time 0, where
// the shock starts, the zero shift after it, clipping, sampling, the low end of its
// spectrum, a verdict (does it need correcting?) and, from a known velocity change, the
// ramp target to give the program.
#pragma once

#include <string>

#include "tools/units.h"

struct RunState;

// The thresholds of the verdict; each is an option of dunvale-check.
struct ScreenLimits {
    double shift_percent = 1;  // a zero shift counts above this % of the peak ...
    double shift_noise = 5;    // ... and above this many times the quiet noise
    double floor_slope = 3;    // a low end rising less steeply than this (dB/octave) has a floor
    int clip_run = 3;          // this many equal samples at the largest or smallest value are clipping
    double onset_noise = 5;    // the shock starts where the signal leaves the quiet mean by this many noises ...
    double onset_peak = 0.02;  // ... and by this share of its largest departure
};

enum Correction { correction_cannot_tell = 0, correction_needed, correction_not_needed };

struct Screening {
    // the record
    double peak;  // largest |value|
    // the quiet stretch: the samples before the start of the program's trend fit span
    // (5 % of the time before 0, before 0), as the program takes them
    long quiet_samples;
    double quiet_seconds, quiet_mean, quiet_noise;  // noise: root mean square about the mean
    bool quiet_too_short;                           // fewer than 20 samples
    // where the shock starts: the first sample that leaves the quiet band
    long onset_index;  // -1 when none does
    double onset_time;
    int onset_place;  // 0 at time 0 (within 1 ms or 20 samples), +1 well after, -1 well before
    // the zero shift: the mean of the last 10 % of the samples against the quiet mean
    long tail_samples;
    double tail_mean, offset, percent_of_peak, noise_multiples;
    double velocity_end, velocity_tail_slope;  // input units x s, and per second
    // clipping: runs of equal samples at the largest or smallest value
    long clip_runs, clip_samples;
    // sampling, against the program's 66 frequencies from 10 Hz
    double ten_per_period_hz;  // a tenth of the sample rate
    int above_ten_per_period, above_nyquist, reported;
    // the low end of the input's spectrum (maximax), 10 to 40 Hz
    int low_count;
    double low_slope_db;  // dB per octave, least squares; NaN when fewer than two frequencies
    double low_balance;   // the largest ratio of positive to negative peak there (or back)
    double floor_hz;      // where the spectrum stops falling toward low frequencies; 0 when it does not
    // the verdict
    int correction;  // a Correction
    std::string reasons[6];
    int nreasons;
    std::string warnings[6];
    int nwarnings;
    // the target, from a velocity change
    bool has_velocity_change;
    double velocity_change;  // its size, in m/s with known units, else input units x s
    bool suggested;
    double suggest_slope_db, suggest_f_ramp, suggest_amp_ramp;
    double line_gap_db;  // the spectrum's closest approach to the line 2 pi f dV, dB above it
};

// The screening of the record in s.rec, whose input spectrum (the program's filter bank,
// as built for its sample interval) is in pos/neg. A velocity change (its size; 0 or
// NaN: none) gives the suggested target.
Screening screen_record(const RunState& s, const double* pos, const double* neg, const ScreenLimits& lim,
                        double velocity_change, Units units);

// "needs correction", "no correction needed" or "cannot tell"; for JSON "needed",
// "not needed" or "cannot tell".
const char* correction_text(int correction);
const char* correction_json(int correction);
