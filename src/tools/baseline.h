// The baseline correction that keeps a known velocity change: the error of a
// zero-shifted shock record, seen as a slowly varying velocity, is the low-passed
// difference between the record's velocity and an ideal step of the velocity change at
// the shock; its derivative is removed from the record.
#pragma once

#include <string>
#include <vector>

struct Record;
struct Refusal;

// A fourth-order Butterworth low-pass in two second-order sections (direct form II
// transposed), designed by the bilinear transform with its cut-off prewarped.
struct LowPass {
    double b0[2], b1[2], b2[2], a1[2], a2[2];
};
LowPass butterworth_low_pass(double cutoff_hz, double sample_rate);

// x low-passed forward then backward (no phase shift): each pass starts in the steady
// state of its first value, and each end is padded with `pad` copies of its end value.
void low_pass_both_ways(const LowPass& lp, const std::vector<double>& x, long pad, std::vector<double>& y);

struct BaselineSettings {
    double velocity_change;  // signed, m/s with `to_m_s2` 9.80665 (g) or 1 (m/s2); else input units x s
    double to_m_s2;          // metres per second squared in one unit of the record (1 when not known)
    double crossover_hz;     // 0: chosen from the main lobe
};

struct BaselineResult {
    bool quiet;           // a quiet stretch before time 0 was there
    long quiet_samples;
    double quiet_mean;    // subtracted
    double t_c;           // the time of the largest |a|: where the velocity steps
    double lobe_seconds;  // the main lobe's duration
    double crossover_hz;
    std::string crossover_reason;
    double end_velocity_before, end_velocity_after;  // running sums, in the velocity change's units
    double largest_removed, largest_removed_at;      // of the removed curve, in the record's units
    std::vector<std::string> warnings;
};

// Corrects the record r (times r.xa, values r.amp, n samples): `removed` (the curve taken
// out, the quiet mean included) and `corrected` (r.amp minus removed), n values each.
// Refuses a record too short to filter.
bool baseline_correct(const Record& r, const BaselineSettings& set, std::vector<double>& removed,
                      std::vector<double>& corrected, BaselineResult& res, Refusal& why);

// The duration of the main lobe around the largest |a| of the record (low-passed at 5 kHz
// when its sample rate allows): from the peak outward while the signal keeps the peak's
// sign, stays above a tenth of the peak and does not rise again (a zero shift or ringing
// cannot lengthen it).
double main_lobe_seconds(const Record& r, double quiet_mean);

// The velocity at the end of a record: the running sum of its values times dt, times
// `to_m_s2` (its values less `premean` first).
double end_velocity(const Record& r, double to_m_s2, double premean);

// The velocity change a reference sensor gives for the record `input`: the running sum of
// the reference's values (less `premean`) times its dt and `to_m_s2`, on its own samples
// as recorded, read at input's last time: its end velocity when both end together,
// linearly between its samples when its time base differs, and at its own end when it
// ends first (`note` then says so; it is empty otherwise). Refuses a reference with no
// sample up to input's end.
bool reference_velocity(const Record& input, const Record& ref, double to_m_s2, double premean, double& v,
                        std::string& note, Refusal& why);

// The mean of the samples before time 0, and their count.
double mean_before_zero(const Record& r, long& count);

// The correlation of two records over 0 to 2 ms after time 0, both low-passed at 2 kHz
// (when their sample rate allows), the second read at the first's times (linearly
// between its samples). NaN when there is nothing to correlate.
double early_correlation(const Record& a, const Record& b);
