/*
 * Screens one record before correction. screen_record fills a Screening by calling the helpers in
 * a fixed order, and each helper reads fields set by the ones before it. The peak comes first
 * because zero_shift uses it. quiet_stretch sets the quiet mean and noise that find_onset and
 * zero_shift build on. low_end and suggest read the spectrum in pos/neg over the filter bank.
 * verdict then weighs clipping, shift, floor slope and velocity miss to choose a Correction with
 * its reasons, and screen_record appends warnings last.
 */
#include "tools/screen.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include "run/state.h"
#include "spectrum/band.h"
#include "tools/check.h"
#include "tools/record_file.h"
#include "tools/text.h"

namespace {


void add_reason(Screening& sc, const std::string& r)
{
    // Only six slots exist; any reason beyond the sixth is dropped without notice.
    if (sc.nreasons < 6) sc.reasons[sc.nreasons++] = r;
}

void add_warning(Screening& sc, const std::string& w)
{
    if (sc.nwarnings < 6) sc.warnings[sc.nwarnings++] = w;
}

// The quiet stretch, as the program's trend fit takes it: the samples before `onset`,
// which lies 5 % of the time before 0 ahead of 0.
void quiet_stretch(const Record& r, Screening& sc)
{
    // Example: with xone -0.2 s, before is 0.2 and end is -0.01, so the quiet samples are those
    // earlier than -0.01 s. A record starting at or after 0 gets end 0.
    const double before = r.xone < 0 ? -r.xone : 0;
    const double end = -0.05 * before;
    double sum = 0;
    long m = 0;
    while (m < r.n && r.xa[m] < end) sum += r.amp[m++];
    sc.quiet_samples = m;
    // quiet_seconds runs from the record's first time to end, not over the samples' own span.
    sc.quiet_seconds = m > 0 ? end - r.xone : 0;
    sc.quiet_mean = m > 0 ? sum / static_cast<double>(m) : 0;
    double squares = 0;
    for (long i = 0; i < m; ++i) squares += (r.amp[i] - sc.quiet_mean) * (r.amp[i] - sc.quiet_mean);
    sc.quiet_noise = m > 0 ? std::sqrt(squares / static_cast<double>(m)) : 0;
    sc.quiet_too_short = m < 20;
}

void find_onset(const Record& r, const ScreenLimits& lim, Screening& sc)
{
    double largest = 0;
    for (long i = 0; i < r.n; ++i) largest = std::fmax(largest, std::fabs(r.amp[i] - sc.quiet_mean));
    // Example: noise 0.01, largest departure 10, limits 5 and 0.02: the band is max(0.05, 0.2) =
    // 0.2.
    const double band = std::fmax(lim.onset_noise * sc.quiet_noise, lim.onset_peak * largest);
    sc.onset_index = -1;
    sc.onset_time = 0;
    sc.onset_place = 0;
    for (long i = 0; i < r.n; ++i) {
        if (std::fabs(r.amp[i] - sc.quiet_mean) > band) {
            sc.onset_index = i;
            sc.onset_time = r.xa[i];
            break;
        }
    }
    if (sc.onset_index < 0) return;
    // Example: dt 1e-5 gives 20 dt = 2e-4, so 1 ms is allowed; dt 1e-4 allows 2 ms.
    const double allowed = std::fmax(1e-3, 20 * r.dt);
    if (sc.onset_time > allowed) sc.onset_place = 1;
    if (sc.onset_time < -allowed) sc.onset_place = -1;
}

void zero_shift(const Record& r, Screening& sc)
{
    sc.tail_samples = tail_samples(r.n);
    sc.tail_mean = tail_mean(r.amp, r.n);
    sc.offset = sc.tail_mean - sc.quiet_mean;
    sc.percent_of_peak = sc.peak > 0 ? 100 * std::fabs(sc.offset) / sc.peak : 0;
    // With zero quiet noise, any nonzero offset is infinitely many noises, and no offset is zero.
    sc.noise_multiples = sc.quiet_noise > 0 ? std::fabs(sc.offset) / sc.quiet_noise
                                            : (sc.offset != 0 ? std::numeric_limits<double>::infinity() : 0);
    // The velocity, and its least-squares slope over the tail (a ski slope: a straight
    // velocity ramp after the event).
    std::vector<double> v(static_cast<std::size_t>(r.n), 0.0);
    for (long i = 1; i < r.n; ++i)
        v[i] = v[i - 1] + ((r.amp[i - 1] + r.amp[i]) * (r.xa[i] - r.xa[i - 1])) * 0.5;
    sc.velocity_end = r.n > 0 ? v[r.n - 1] : 0;
    const long first = r.n - sc.tail_samples;
    double st = 0, sv = 0, stt = 0, stv = 0;
    for (long i = first; i < r.n; ++i) {
        st += r.xa[i];
        sv += v[i];
    }
    const double k = static_cast<double>(sc.tail_samples);
    const double mt = st / k, mv = sv / k;
    for (long i = first; i < r.n; ++i) {
        stt += (r.xa[i] - mt) * (r.xa[i] - mt);
        stv += (r.xa[i] - mt) * (v[i] - mv);
    }
    // The slope is 0 when all tail times are equal.
    sc.velocity_tail_slope = stt > 0 ? stv / stt : 0;
}

void clipping(const Record& r, const ScreenLimits& lim, Screening& sc)
{
    sc.clip_runs = sc.clip_samples = 0;
    if (r.n == 0) return;
    double hi = r.amp[0], lo = r.amp[0];
    for (long i = 1; i < r.n; ++i) {
        hi = std::fmax(hi, r.amp[i]);
        lo = std::fmin(lo, r.amp[i]);
    }
    if (hi == lo) return;  // a constant record is no clipped one
    long i = 0;
    while (i < r.n) {
        long j = i + 1;
        while (j < r.n && r.amp[j] == r.amp[i]) ++j;
        // A run counts only at the record's largest or smallest value and at least clip_run long;
        // with clip_run 3, three equal maxima make one run of 3 samples.
        if ((r.amp[i] == hi || r.amp[i] == lo) && j - i >= lim.clip_run) {
            ++sc.clip_runs;
            sc.clip_samples += j - i;
        }
        i = j;
    }
}

void sampling(const Record& r, const FilterBank& b, Screening& sc)
{
    sc.ten_per_period_hz = r.sr / 10;
    sc.above_ten_per_period = sc.above_nyquist = sc.reported = 0;
    // The bank's frequencies are indexed from 1 to nf.
    for (int j = 1; j <= b.nf; ++j) {
        if (b.f[j] < band_low) continue;
        ++sc.reported;
        if (b.f[j] > sc.ten_per_period_hz) ++sc.above_ten_per_period;
        if (above_nyquist(b.f[j], r.sr)) ++sc.above_nyquist;
    }
}

double maximax(const double* pos, const double* neg, int j)
{
    return std::fmax(std::fabs(pos[j]), std::fabs(neg[j]));
}

void low_end(const Record& r, const FilterBank& b, const double* pos, const double* neg, Screening& sc)
{
    // Least squares of 20 log10(maximax) against log2(f), over the scored frequencies
    // from 10 to 40 Hz.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    sc.low_balance = 1;
    for (int j = 1; j <= b.nf; ++j) {
        if (b.f[j] < band_low || b.f[j] > 40 || b.f[j] > band_top(r.sr)) continue;
        const double m = maximax(pos, neg, j);
        // Zero or NaN maximax values are skipped, since they have no logarithm.
        if (!(m > 0)) continue;
        const double x = std::log2(b.f[j]), y = 20 * std::log10(m);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++count;
        const double p = std::fabs(pos[j]), q = std::fabs(neg[j]);
        // A side with zero peak makes the balance infinite.
        const double ratio = std::fmin(p, q) > 0 ? std::fmax(p, q) / std::fmin(p, q) : std::numeric_limits<double>::infinity();
        sc.low_balance = std::fmax(sc.low_balance, ratio);
    }
    sc.low_count = count;
    const double d = count * sxx - sx * sx;
    // Because x is log2 f, the slope is in dB per octave: a spectrum that doubles per octave gives
    // about 6.02. With fewer than two distinct frequencies, d is not positive and the slope is
    // NaN.
    sc.low_slope_db = count >= 2 && d > 0 ? (count * sxy - sx * sy) / d : std::numeric_limits<double>::quiet_NaN();
    // The zero-shift floor: going down from the largest peak of the scored band, the
    // frequency at which the spectrum is least; a floor when it lies above the lowest
    // scored frequency (below it the spectrum no longer falls).
    int top = 0;
    for (int j = 1; j <= b.nf; ++j) {
        if (b.f[j] < band_low || b.f[j] > band_top(r.sr)) continue;
        // top is the index of the largest maximax in the scored band; it stays 0 when no frequency
        // is scored.
        if (top == 0 || maximax(pos, neg, j) > maximax(pos, neg, top)) top = j;
    }
    sc.floor_hz = 0;
    int least = top, lowest = top;
    // The walk goes to lower indices until the frequency falls below band_low, tracking the least
    // value (least) and the last index reached (lowest).
    for (int j = top; j >= 1 && b.f[j] >= band_low; --j) {
        lowest = j;
        if (maximax(pos, neg, j) < maximax(pos, neg, least)) least = j;
    }
    // A minimum above the lowest scored frequency means the spectrum rises again below it.
    if (top != 0 && least != lowest) sc.floor_hz = b.f[least];
}

// From the velocity change: the ramp that ends where the record's spectrum leaves the line
// 2 pi f dV going up in frequency (the last frequency, from 10 Hz, before the spectrum
// first falls more than 1 dB below the line), with the line's value there. None when the
// spectrum lies more than 1 dB below the line already at the lowest scored frequency.
void suggest(const Record& r, const FilterBank& b, const double* pos, const double* neg, Units units, Screening& sc)
{
    sc.suggested = false;
    if (!sc.has_velocity_change) return;
    const double per_unit = units == units_g ? 1 / standard_gravity : 1;  // m/s2 in the input's units
    int end = 0;
    for (int j = 1; j <= b.nf; ++j) {
        if (b.f[j] < band_low || b.f[j] > band_top(r.sr)) continue;
        const double line = TPI * b.f[j] * sc.velocity_change * per_unit;
        const double m = maximax(pos, neg, j);
        // A non-positive spectrum or line gives a gap of minus infinity, which ends the walk.
        const double gap = m > 0 && line > 0 ? 20 * std::log10(m / line) : -std::numeric_limits<double>::infinity();
        // The gap is recorded only while end is 0, at the first scored frequency.
        if (end == 0) sc.line_gap_db = gap;  // at the lowest scored frequency
        if (gap < -1) break;
        end = j;
    }
    if (end == 0) return;
    sc.suggested = true;
    sc.suggest_slope_db = 6;
    sc.suggest_f_ramp = b.f[end];
    // Example: dV 1 m/s, input in m/s2, end at 100 Hz: the amplitude is 2 pi x 100 x 1, about
    // 628.3.
    sc.suggest_amp_ramp = TPI * b.f[end] * sc.velocity_change * per_unit;
}

void verdict(const ScreenLimits& lim, double to_m_s2, Screening& sc)
{
    // With a known velocity change, a velocity at the end that misses it by more than
    // --velocity-miss percent is the zero shift's doing, however it decays.
    const double end_velocity = std::fabs(sc.velocity_end * to_m_s2);
    // Example: velocity change 2 and end velocity 2.3 give a miss of 15 %.
    const double miss = sc.has_velocity_change ? 100 * std::fabs(end_velocity - sc.velocity_change) / sc.velocity_change : 0;
    const bool missed = sc.has_velocity_change && miss > lim.velocity_miss;
    // A shift must pass both the peak share and the noise multiple.
    const bool shifted = sc.percent_of_peak > lim.shift_percent && sc.noise_multiples > lim.shift_noise;
    const bool floor = std::isfinite(sc.low_slope_db) && sc.low_slope_db < lim.floor_slope;
    // Clipping decides first, and none of the other reasons are added.
    if (sc.clip_runs > 0) {
        sc.correction = correction_cannot_tell;
        add_reason(sc, format_text("the record is clipped (%ld runs of %ld samples at its largest or smallest value): no "
                            "correction recovers a clipped signal",
                            sc.clip_runs, sc.clip_samples));
        return;
    }
    if (shifted)
        add_reason(sc, format_text("a zero shift of %.4g after the shock (%.3g %% of the peak, %.3g times the quiet noise)",
                            sc.offset, sc.percent_of_peak, sc.noise_multiples));
    if (floor)
        add_reason(sc, format_text("from 10 to 40 Hz the spectrum climbs %+.3g dB per octave, less than %.3g: a zero-shift "
                            "floor",
                            sc.low_slope_db, lim.floor_slope));
    if (missed)
        add_reason(sc, format_text("the velocity at the end, %.4g, misses the velocity change %.4g by %.3g %%", end_velocity,
                            sc.velocity_change, miss));
    if (shifted || floor || missed) {
        sc.correction = correction_needed;
        return;
    }
    // A NaN slope means fewer than two usable frequencies from 10 to 40 Hz.
    if (!std::isfinite(sc.low_slope_db)) {
        sc.correction = correction_cannot_tell;
        add_reason(sc, "the record scores no frequency from 10 to 40 Hz, so its low end cannot be judged");
        return;
    }
    sc.correction = correction_not_needed;
    add_reason(sc, format_text("no zero shift after the shock (%.3g %% of the peak, %.3g times the quiet noise) and a low end "
                        "that falls %.3g dB per octave toward 10 Hz",
                        sc.percent_of_peak, sc.noise_multiples, sc.low_slope_db));
}

}  // namespace

Screening screen_record(const RunState& s, const double* pos, const double* neg, const ScreenLimits& lim,
                        double velocity_change, Units units)
{
    const Record& r = s.rec;
    Screening sc{};
    for (long i = 0; i < r.n; ++i) sc.peak = std::fmax(sc.peak, std::fabs(r.amp[i]));
    quiet_stretch(r, sc);
    find_onset(r, lim, sc);
    zero_shift(r, sc);
    clipping(r, lim, sc);
    sampling(r, s.bank, sc);
    low_end(r, s.bank, pos, neg, sc);
    // NaN and 0 both mean no velocity change; the sign is dropped.
    sc.has_velocity_change = std::isfinite(velocity_change) && velocity_change != 0;
    sc.velocity_change = std::fabs(velocity_change);
    suggest(r, s.bank, pos, neg, units, sc);
    // to_m_s2 is 1 when the units are the input's own, so the end velocity stays in input units.
    verdict(lim, units == units_input ? 1.0 : units_in_m_s2(units), sc);

    if (sc.quiet_too_short)
        add_warning(sc, format_text("the quiet stretch before time 0 holds %ld samples, too few for the program's trend fit "
                             "(at least 20)",
                             sc.quiet_samples));
    if (sc.onset_place > 0)
        add_warning(sc, format_text("the shock starts at %.6g s, well after time 0: the program takes the record from time 0 "
                             "on as the shock (dunvale-prep --zero auto places it)",
                             sc.onset_time));
    if (sc.onset_place < 0)
        add_warning(sc, format_text("the shock starts at %.6g s, well before time 0: the program takes the record before 0 "
                             "as quiet and fits its trend there (dunvale-prep --zero auto places it)",
                             sc.onset_time));
    return sc;
}

const char* correction_text(int correction)
{
    // Any value other than needed or not needed reads as "cannot tell".
    return correction == correction_needed       ? "needs correction"
           : correction == correction_not_needed ? "no correction needed"
                                                  : "cannot tell";
}

const char* correction_json(int correction)
{
    return correction == correction_needed       ? "needed"
           : correction == correction_not_needed ? "not needed"
                                                  : "cannot tell";
}
