/*
 * Builds dunvale-check's JSON reports with nlohmann's ordered_json, so keys come out in the order
 * they are set. print_json writes the two-file comparison from a Report, and print_screening_json
 * writes the one-record screening from a Screening. Both use put_record for the units, samples and
 * times, and use num to turn NaN or infinite figures into null. Figures with nothing to report
 * become null, and each object is printed with a line feed after it, either on one line or
 * indented by two.
 */
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "spectrum/band.h"
#include "tools/check_report.h"

namespace {

nlohmann::ordered_json db_json(const DbFigures& d)
{
    // Null only when nothing was compared and no peak was zero. With zero peaks alone the object
    // holds just the two counts, because mean and largest have no value then: four zero peaks and
    // nothing else give {"count":0,"zero_peaks":4}.
    if (d.count == 0 && d.zero_peaks == 0) return nullptr;
    nlohmann::ordered_json j = {{"count", d.count}, {"zero_peaks", d.zero_peaks}};
    if (d.count > 0) {
        j["mean_db"] = d.mean;
        j["mean_size_db"] = d.mean_size;
        j["largest_db"] = d.largest;
        j["largest_hz"] = d.largest_f;
        // Only +1 reads as positive; any other sign is reported as a negative peak.
        j["largest_peak"] = d.largest_sign > 0 ? "positive" : "negative";
    }
    return j;
}

nlohmann::ordered_json low_json(const SignBalance& b)
{
    // A count of 0 comes from lowest_octave_balance when no frequency is scored.
    if (b.count == 0) return nullptr;
    nlohmann::ordered_json j = {{"frequencies", b.count}, {"hz", b.f}, {"positive", b.pos}, {"negative", b.neg}};
    // The ratio is infinite when exactly one peak is 0 (both 0 give 1), and JSON has no infinity,
    // so it is written as null.
    j["ratio"] = std::isinf(b.ratio) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(b.ratio);
    return j;
}

// A number for JSON: NaN and infinities become null.
nlohmann::ordered_json num(double v)
{
    return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json limits_json(const LimitVerdict& v)
{
    nlohmann::ordered_json j = {{"judged", v.judged}, {"inside", v.inside}, {"share_percent", num(v.share_percent)},
                                {"meets", v.meets}};
    // The four largest-above and largest-below keys are always present; they are null when no
    // frequency lies outside that side of the band.
    j["largest_above_db"] = v.above.any ? num(v.above.db) : nlohmann::ordered_json(nullptr);
    j["largest_above_hz"] = v.above.any ? num(v.above.f) : nlohmann::ordered_json(nullptr);
    j["largest_below_db"] = v.below.any ? num(v.below.db) : nlohmann::ordered_json(nullptr);
    j["largest_below_hz"] = v.below.any ? num(v.below.f) : nlohmann::ordered_json(nullptr);
    return j;
}

// The units and the record's samples and times.
void put_record(nlohmann::ordered_json& j, const Record& rec, Units units)
{
    j["units"] = units_name(units);
    j["samples"] = rec.n;
    j["sample_rate"] = rec.sr;
    j["sample_interval"] = rec.dt;
    j["time_first"] = rec.xone;
    j["time_last"] = rec.t_last;
}

}  // namespace

// Reads both o.files entries, so it is only for the two-file run.
void print_json(FILE* out, const RunState& s, const CheckOptions& o, const Report& r, bool one_line)
{
    nlohmann::ordered_json j;
    j["input"] = o.files[0];
    j["corrected"] = o.files[1];
    j["slope_db"] = r.slope_db;
    j["slope"] = s.tg.slope;
    j["f_ramp"] = s.tg.f_ramp;
    j["amp_ramp"] = s.tg.amp_ramp;
    put_record(j, s.rec, o.units);
    // The span before 0 and after 0, each at least 0. A record from -0.01 s to 0.5 s gives 0.01
    // and 0.5; one starting at 0.02 s gives 0 before zero.
    j["time_before_zero"] = s.rec.xone < 0 ? -s.rec.xone : 0.0;
    j["time_after_zero"] = s.rec.t_last > 0 ? s.rec.t_last : 0.0;
    j["scored_band_hz"] = {band_low, band_top(s.rec.sr)};
    // scored_range leaves first at 0 when nothing is scored, since index 0 is never scored.
    // Otherwise the count is inclusive: first 3 and last 40 give 38.
    j["scored_frequencies"] = r.first == 0 ? 0 : r.last - r.first + 1;
    j["ring_out_s"] = r.ring_out;
    j["ring_out_samples"] = r.ring_out_samples;
    // Without targets there is no fit error. The ratio is also null when err_in is 0 rather than
    // dividing by it: err_in 2 and err_out 0.5 give 0.25.
    j["fit_error_input"] = r.has_targets ? num(r.err_in) : nlohmann::ordered_json(nullptr);
    j["fit_error_corrected"] = r.has_targets ? num(r.err_out) : nlohmann::ordered_json(nullptr);
    j["fit_error_ratio"] = r.has_targets && r.err_in > 0 ? num(r.err_out / r.err_in) : nlohmann::ordered_json(nullptr);
    j["verdict"] = r.verdict;
    j["ramp_db_input"] = db_json(r.ramp_in);
    j["ramp_db_corrected"] = db_json(r.ramp_out);
    j["change_db_above_ramp"] = db_json(r.change_out);
    // The change over all frequencies is given only without targets; with targets it is null, and
    // the change appears only above F_RAMP.
    j["change_db"] = r.has_targets ? nlohmann::ordered_json(nullptr) : db_json(r.change_all);
    j["lowest_octave_input"] = low_json(r.low_in);
    j["lowest_octave_corrected"] = low_json(r.low_out);
    j["velocity_end_input"] = r.vel_in.end;
    j["velocity_end_corrected"] = r.vel_out.end;
    j["velocity_largest_input"] = r.vel_in.largest;
    j["velocity_largest_corrected"] = r.vel_out.largest;
    j["velocity_removed"] = r.removed;
    j["velocity_removed_fraction"] = num(r.removed_fraction);
    j["velocity_to_m_s"] = num(to_m_s(o.units));
    j["tail_samples"] = r.tail;
    j["offset_tail_input"] = r.tail_in;
    j["offset_tail_corrected"] = r.tail_out;
    if (r.reference_given) {
        const auto gap = [](const MaximaxChange& c) {
            return nlohmann::ordered_json{{"mean", c.mean}, {"largest", c.largest}, {"hz", c.largest_f}};
        };
        j["reference_gap_db"] = {{"to_hz", r.reference_hz}, {"input", gap(r.reference_in)},
                                 {"corrected", gap(r.reference_out)}};
    } else {
        j["reference_gap_db"] = nullptr;
    }
    // Unlike reference_gap_db, the "limits" key is left out entirely without --limits.
    if (r.limits_given) {
        nlohmann::ordered_json l;
        l["requirement"] = o.limits;
        l["tolerance_db"] = {r.limit_set.low_db, r.limit_set.high_db};
        l["required_percent"] = r.limit_set.inside_percent;
        l["filter"] = "ramp";
        l["covered"] = r.limits_in.covered;
        l["left_out_above_tenth_of_rate"] = r.limits_in.too_high;
        l["input"] = limits_json(r.limits_in);
        l["corrected"] = limits_json(r.limits_out);
        j["limits"] = l;
    }
    // An empty array when there are no warnings, never null.
    j["warnings"] = nlohmann::ordered_json::array();
    for (int k = 0; k < r.nwarnings; ++k) j["warnings"].push_back(r.warnings[k]);
    // File names need not be UTF-8: bytes that are not are shown as U+FFFD.
    std::fprintf(out, "%s\n", j.dump(one_line ? -1 : 2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}


void print_screening_json(FILE* out, const RunState& s, const CheckOptions& o, const Screening& sc, bool has_targets,
                          double err_in)
{
    nlohmann::ordered_json j;
    j["input"] = o.files[0];
    put_record(j, s.rec, o.units);
    j["peak"] = sc.peak;
    j["quiet"] = {{"samples", sc.quiet_samples}, {"seconds", sc.quiet_seconds}, {"mean", sc.quiet_mean},
                  {"noise", sc.quiet_noise}, {"too_short", sc.quiet_too_short}};
    // A negative onset_index means no onset was found, so the time is null.
    j["onset_time"] = sc.onset_index >= 0 ? nlohmann::ordered_json(sc.onset_time) : nlohmann::ordered_json(nullptr);
    j["onset_at_zero"] = sc.onset_place == 0;
    j["zero_shift"] = {{"offset", sc.offset}, {"percent_of_peak", sc.percent_of_peak},
                       {"noise_multiples", num(sc.noise_multiples)}, {"tail_samples", sc.tail_samples}};
    j["velocity_end"] = sc.velocity_end;
    j["velocity_tail_slope"] = sc.velocity_tail_slope;
    j["clipping"] = {{"runs", sc.clip_runs}, {"samples", sc.clip_samples}};
    j["sampling"] = {{"ten_per_period_hz", sc.ten_per_period_hz}, {"reported", sc.reported},
                     {"above_ten_per_period", sc.above_ten_per_period}, {"above_nyquist", sc.above_nyquist}};
    j["low_end"] = {{"slope_db_per_octave", num(sc.low_slope_db)}, {"frequencies", sc.low_count},
                    {"balance", num(sc.low_balance)}, {"floor_hz", sc.floor_hz > 0 ? nlohmann::ordered_json(sc.floor_hz)
                                                                                 : nlohmann::ordered_json(nullptr)}};
    // Without targets the key is absent rather than null.
    if (has_targets) j["fit_error_input"] = err_in;
    j["correction"] = correction_json(sc.correction);
    j["reasons"] = nlohmann::ordered_json::array();
    for (int k = 0; k < sc.nreasons; ++k) j["reasons"].push_back(sc.reasons[k]);
    if (sc.suggested)
        j["suggested"] = {{"slope_db_per_octave", sc.suggest_slope_db}, {"ending_frequency_hz", sc.suggest_f_ramp},
                          {"amplitude", sc.suggest_amp_ramp}};
    else
        j["suggested"] = nullptr;
    const std::string advice = baseline_advice(o, sc);
    // An empty advice string becomes null.
    j["baseline_advice"] = advice.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(advice);
    if (sc.has_velocity_change)
        j["reference"] = {{"file", o.reference           ? nlohmann::ordered_json(o.reference)
                                   : o.reference_channel ? nlohmann::ordered_json(o.files[0])
                                                         : nlohmann::ordered_json(nullptr)},
                          {"channel", o.reference_channel ? nlohmann::ordered_json(o.reference_channel)
                                                          : nlohmann::ordered_json(nullptr)},
                          {"velocity_change", sc.velocity_change}};
    else
        j["reference"] = nullptr;
    j["warnings"] = nlohmann::ordered_json::array();
    for (int k = 0; k < sc.nwarnings; ++k) j["warnings"].push_back(sc.warnings[k]);
    const auto replace = nlohmann::ordered_json::error_handler_t::replace;
    // --json-lines gives the object on one line; otherwise it is indented by two. Invalid UTF-8 is
    // replaced, as in print_json.
    std::fprintf(out, "%s\n", o.json_lines ? j.dump(-1, ' ', false, replace).c_str() : j.dump(2, ' ', false, replace).c_str());
}
