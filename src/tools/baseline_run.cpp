/*
 * Runs the whole correction on records already loaded and writes its plain-text report.
 * baseline_run settles the velocity change (given, or the reference's end velocity signed by the
 * early correlation or by the user), computes INPUT's own spectrum and the record check's verdict,
 * corrects the record and recomputes its spectrum. It then measures maximax changes up to four
 * times the crossover and above it. It leaves s.rec holding the corrected values, and
 * print_baseline_text reads the outcome it fills.
 */
#include "tools/baseline_run.h"

#include <cmath>

#include "run/state.h"
#include "spectrum/band.h"
#include "spectrum/filter_bank.h"
#include "spectrum/spectrum.h"
#include "tools/srs_compute.h"
#include "tools/text.h"

// The reference's words in the report and the refusal: "the reference NAME", or "the
// reference" when it has no name.
static std::string reference_words(const BaselineRequest& q)
{
    return q.reference_name.empty() ? std::string("the reference") : "the reference " + q.reference_name;
}

bool baseline_run(RunState& s, RunState* ref, const BaselineRequest& q, const NoteSink& say, BaselineOutcome& out,
                  Refusal& why)
{
    // With input units the factor is 1, so velocities stay in input units x s.
    const double to_m_s2 = q.units == units_input ? 1.0 : units_in_m_s2(q.units);

    // The velocity change: given, or from the reference with its sign.
    out.has_reference = ref != nullptr;
    out.velocity_change = q.velocity_change;
    out.correlation = NAN;
    out.sign = 0;
    if (ref) {
        long count = 0;
        // The count is not used here; without --reference-premean nothing is subtracted.
        const double premean = q.reference_premean ? mean_before_zero(ref->rec, count) : 0;
        std::string note;
        double ref_v = 0;
        if (!reference_velocity(s.rec, ref->rec, to_m_s2, premean, ref_v, note, why)) return false;
        if (!note.empty()) say(note);
        out.correlation = early_correlation(s.rec, ref->rec);
        out.sign = q.reference_sign;
        if (out.sign == 0) {
            // The negated test also refuses a NaN correlation, when there is nothing to correlate.
            // r = 0.15 is refused, while r = -0.6 gives sign -1.
            if (!(std::fabs(out.correlation) >= 0.2))
                return refuse(why, "INPUT and %s hardly correlate from 0 to 2 ms after time 0 (r = %.3g): are they the "
                                   "same shock? %s gives the sign; nothing was written",
                              reference_words(q).c_str(), out.correlation, q.sign_words);
            out.sign = out.correlation > 0 ? 1 : -1;
        }
        // A reference end velocity of 3.1 with sign -1 gives a velocity change of -3.1.
        out.velocity_change = out.sign * ref_v;
    }
    const double dv = out.velocity_change;

    // The record check's verdict on the input, for the report.
    double in_pos[max_freqs], in_neg[max_freqs];
    if (!own_spectrum(s, why)) return false;
    // INPUT's maxima are copied before the correction, because spectrum_of_signal later writes the
    // corrected spectrum into these same arrays.
    for (int j = 0; j < max_freqs; ++j) {
        in_pos[j] = s.spectrum.srs_pos[j];
        in_neg[j] = s.spectrum.srs_neg[j];
    }
    // The verdict is on the uncorrected input, with default limits.
    out.check = screen_record(s, in_pos, in_neg, ScreenLimits{}, dv, q.units);

    // The correction.
    const BaselineSettings set = {dv, to_m_s2, q.crossover};
    BaselineResult& res = out.res;
    if (!baseline_correct(s.rec, set, out.removed, out.corrected, res, why)) return false;
    // From here s.rec holds the corrected record, and its spectrum is computed from these values.
    for (long i = 0; i < s.rec.n; ++i) s.rec.amp[i] = out.corrected[i];
    if (!spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, s.work.engine, why))
        return refuse_spectrum_guard(s, why);
    // The low band runs from band_low to four times the crossover: a 100 Hz crossover compares up
    // to 400 Hz.
    out.low = maximax_change(s.bank, in_pos, in_neg, s.spectrum.srs_pos, s.spectrum.srs_neg, band_low,
                             4 * res.crossover_hz);
    // With a reference: the input's and the corrected spectrum against its own, which is
    // run through a bank built for its own sample interval (the same frequencies).
    out.gap_in = out.gap_out = MaximaxChange{0, 0, 0, 0};
    if (ref) {
        if (!own_spectrum(*ref, why)) return false;
        out.gap_in = maximax_change(s.bank, ref->spectrum.srs_pos, ref->spectrum.srs_neg, in_pos, in_neg, band_low,
                                    4 * res.crossover_hz);
        out.gap_out = maximax_change(s.bank, ref->spectrum.srs_pos, ref->spectrum.srs_neg, s.spectrum.srs_pos,
                                     s.spectrum.srs_neg, band_low, 4 * res.crossover_hz);
    }
    // nextafter starts the high band just above the low band's top, so no frequency at exactly
    // four times the crossover counts in both bands.
    out.high = maximax_change(s.bank, in_pos, in_neg, s.spectrum.srs_pos, s.spectrum.srs_neg,
                              std::nextafter(4 * res.crossover_hz, INFINITY), band_top(s.rec.sr));
    return true;
}

void print_baseline_text(FILE* out, const BaselineOutcome& b, const BaselineRequest& q, const char* input,
                         const std::vector<std::string>& files)
{
    const BaselineResult& res = b.res;
    const double dv = b.velocity_change;
    const char* vunit = q.units == units_input ? "input units x s" : "m/s";
    // The check's first reason is shown, or an empty one when it gives none.
    if (b.check.correction == correction_not_needed)
        std::fprintf(out, "The record check finds no correction needed (%s); corrected all the same.\n",
                     b.check.nreasons > 0 ? b.check.reasons[0].c_str() : "");
    std::fprintf(out, "dunvale-baseline: INPUT %s\n", input);
    if (b.has_reference)
        std::fprintf(out, "  velocity change  %.6g %s from %s (its end velocity, sign %c: correlation %.3g)\n", dv, vunit,
                     reference_words(q).c_str(), b.sign > 0 ? '+' : '-', b.correlation);
    else
        std::fprintf(out, "  velocity change  %.6g %s, given\n", dv, vunit);
    std::fprintf(out, "  quiet mean       %.6g removed (%ld samples before time 0)\n", res.quiet_mean, res.quiet_samples);
    std::fprintf(out, "  velocity step    at %.6g s, the largest |a|\n", res.t_c);
    std::fprintf(out, "  crossover        %.4g Hz: %s (main lobe %.3g ms)\n", res.crossover_hz,
                 res.crossover_reason.c_str(), 1e3 * res.lobe_seconds);
    std::fprintf(out, "  end velocity     %.6g before, %.6g after (%s)\n", res.end_velocity_before,
                 res.end_velocity_after, vunit);
    std::fprintf(out, "  removed          largest %.6g at %.6g s\n", res.largest_removed, res.largest_removed_at);
    std::fprintf(out, "  spectrum change  maximax, corrected against input: 10 Hz to %.4g Hz mean %.3g dB (largest %+.3g "
                      "dB at %.4g Hz); above, mean %.3g dB (largest %+.3g dB)\n",
                 4 * res.crossover_hz, b.low.mean, b.low.largest, b.low.largest_f, b.high.mean, b.high.largest);
    if (b.has_reference)
        std::fprintf(out, "  reference gap    maximax against the reference, 10 Hz to %.4g Hz: corrected mean %.3g dB "
                          "(largest %+.3g dB at %.4g Hz), input mean %.3g dB\n",
                     4 * res.crossover_hz, b.gap_out.mean, b.gap_out.largest, b.gap_out.largest_f, b.gap_in.mean);
    std::fprintf(out, "  check verdict    %s (on INPUT)\n", correction_text(b.check.correction));
    // %% prints a single percent sign.
    std::fprintf(out, "  note             the low end scales with the velocity change: 20 %% off moves it 1.6 dB\n");
    for (const std::string& w : res.warnings) std::fprintf(out, "  warning          %s\n", w.c_str());
    // The file line is printed only when exactly three names are given.
    if (files.size() == 3)
        std::fprintf(out, "  files            %s %s %s\n", files[0].c_str(), files[1].c_str(), files[2].c_str());
}
