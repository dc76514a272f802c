/*
 * Builds the tool's JSON report from a finished baseline outcome: one ordered object whose keys
 * keep the order they are set in. It holds the velocity change and where it came from, the
 * correction's figures, the spectrum changes in dB, the check's verdict, the warnings and the
 * three result file names, dumped with two-space indents and a closing newline.
 */
#include <cmath>

#include <nlohmann/json.hpp>

#include "tools/baseline_run.h"

std::string baseline_json_text(const BaselineOutcome& b, const char* input, const std::vector<std::string>& files)
{
    const BaselineResult& res = b.res;
    const double dv = b.velocity_change;
    nlohmann::ordered_json j;
    j["input"] = input;
    j["velocity_change"] = dv;
    j["velocity_source"] = b.has_reference ? "reference" : "given";
    // A velocity change of exactly 0 counts as sign +1 here.
    j["sign"] = dv < 0 ? -1 : 1;
    // A NaN correlation (no reference, or nothing to correlate) is written as null, since JSON has
    // no NaN.
    j["correlation"] = std::isfinite(b.correlation) ? nlohmann::ordered_json(b.correlation) : nlohmann::ordered_json(nullptr);
    j["t_c"] = res.t_c;
    j["crossover_hz"] = res.crossover_hz;
    j["crossover_reason"] = res.crossover_reason;
    j["main_lobe_s"] = res.lobe_seconds;
    j["quiet_mean"] = res.quiet_mean;
    j["end_velocity_before"] = res.end_velocity_before;
    j["end_velocity_after"] = res.end_velocity_after;
    j["largest_removed"] = res.largest_removed;
    j["largest_removed_at"] = res.largest_removed_at;
    j["low_end_change_db"] = {{"mean", b.low.mean}, {"largest", b.low.largest}, {"hz", b.low.largest_f}};
    j["high_end_change_db"] = {{"mean", b.high.mean}, {"largest", b.high.largest}, {"hz", b.high.largest_f}};
    // Without a reference the key is still written, as null, so the object has the same keys in
    // both cases.
    if (b.has_reference)
        j["reference_gap_db"] = {{"to_hz", 4 * res.crossover_hz},
                                 {"input", {{"mean", b.gap_in.mean}, {"largest", b.gap_in.largest}, {"hz", b.gap_in.largest_f}}},
                                 {"corrected", {{"mean", b.gap_out.mean}, {"largest", b.gap_out.largest},
                                                {"hz", b.gap_out.largest_f}}}};
    else
        j["reference_gap_db"] = nullptr;
    j["verdict"] = correction_json(b.check.correction);
    j["warnings"] = res.warnings;
    j["files"] = files;
    // The replace handler puts the Unicode replacement character in place of invalid UTF-8 bytes
    // (a file name, say) instead of throwing.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
