#include "tools/check_run.h"

#include <algorithm>

#include "spectrum/band.h"
#include "spectrum/filter_bank.h"
#include "spectrum/spectrum.h"
#include "tools/baseline.h"
#include "tools/check.h"
#include "tools/srs_compute.h"
#include "tools/text.h"
#include "tools/units.h"

namespace {

// The frequencies above half the sample rate, once the files have been accepted (the
// report's spectra there mean little).
void say_above_nyquist(const RunState& s, const GridAgainstRate& g, const NoteSink& say)
{
    if (g.above_nyquist > 0)
        say(format_text("%d of the %d frequencies lie above half the sample rate (%g Hz), where the peaks mean little",
                        g.above_nyquist, g.counted, s.rec.sr / 2));
}

// The input's spectrum, run once: its peaks in s.spectrum and, as the reference of the
// fit error, in s.tg; a copy in in_pos/in_neg; its fit error with targets.
bool input_spectrum(RunState& s, bool has_targets, double* in_pos, double* in_neg, double& err_in, Refusal& why)
{
    if (!spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, s.work.engine, why))
        return refuse_spectrum_guard(s, why);
    std::copy(s.spectrum.srs_pos, s.spectrum.srs_pos + max_freqs, s.tg.ref_pos);
    std::copy(s.spectrum.srs_neg, s.spectrum.srs_neg + max_freqs, s.tg.ref_neg);
    err_in = has_targets ? spectrum_error(s.rec, s.bank, s.tg, s.spectrum) : 0;
    std::copy(s.spectrum.srs_pos, s.spectrum.srs_pos + max_freqs, in_pos);
    std::copy(s.spectrum.srs_neg, s.spectrum.srs_neg + max_freqs, in_neg);
    return true;
}

// The reference sensor: read, its velocity at the input's end as dunvale-baseline takes
// it (in m/s with known units, else in its units x s) in dv, and its spectrum through a
// bank for its own sample interval.
bool load_reference(const CheckOptions& o, const RunState& s, const RecordSource& source, const NoteSink& say,
                    RunStatePtr& ref, double& dv, Refusal& why)
{
    ref = make_run_state(1);
    if (!ref) return refuse(why, "not enough memory for a record");
    if (!source(*ref, why)) return false;
    std::string note;
    const double to_m_s2 = o.units == units_input ? 1.0 : units_in_m_s2(o.units);
    if (!reference_velocity(s.rec, ref->rec, to_m_s2, 0, dv, note, why)) return false;
    if (!note.empty()) say(note);
    return own_spectrum(*ref, why);
}

}  // namespace

bool check_start(RunState& s, const CheckTargets& targets, GridAgainstRate& rate, Refusal& why)
{
    s.tg.slope = targets.slope;
    s.tg.f_ramp = targets.f_ramp;
    s.tg.amp_ramp = targets.amp_ramp;
    build_filter_bank(s.rec.dt, s.bank);
    return check_rate(s, rate, why);
}

bool check_one_record(RunState& s, const CheckOptions& o, const GridAgainstRate& rate, const RecordSource& reference,
                      const NoteSink& say, CheckScreening& out, Refusal& why)
{
    out.has_targets = o.slope != nullptr;
    double in_pos[max_freqs], in_neg[max_freqs];
    if (!input_spectrum(s, out.has_targets, in_pos, in_neg, out.err_in, why)) return false;
    double dv = o.velocity_change;
    RunStatePtr ref;
    if (reference && !load_reference(o, s, reference, say, ref, dv, why)) return false;
    out.sc = screen_record(s, in_pos, in_neg, o.screen, dv, o.units);
    say_above_nyquist(s, rate, say);
    if (o.answers) {
        if (!write_answers_file(o, out.sc, why)) return false;
        if (out.sc.correction == correction_not_needed)
            say(format_text("the check advises against the search (no correction needed); %s holds the answers all "
                            "the same",
                            o.answers));
    }
    return !o.plot_data || write_screening_plot_data(s, o, out.sc, in_pos, in_neg, ref.get(), why);
}

bool check_correction(RunState& s, const CheckOptions& o, const GridAgainstRate& rate, const RecordSource& reference,
                      const CorrectedSource& corrected, const Requirement& req, const LimitSettings& set,
                      const NoteSink& say, CheckComparison& out, Refusal& why)
{
    const bool has_targets = o.slope != nullptr;
    double err_in = 0;
    if (!input_spectrum(s, has_targets, out.in_pos, out.in_neg, err_in, why)) return false;

    // A reference: its spectrum, and the band to compare it over, found on the input.
    RunStatePtr ref;
    double ref_hz = 0;
    if (reference) {
        double dv = 0;
        if (!load_reference(o, s, reference, say, ref, dv, why)) return false;
        const Screening sc = screen_record(s, out.in_pos, out.in_neg, o.screen, dv, o.units);
        ref_hz = has_targets ? s.tg.f_ramp : sc.suggested ? sc.suggest_f_ramp : band_top(s.rec.sr);
    }

    // The corrected signal takes the place of amp (the input stays in amp_base, as the
    // reader left it) and is run through the same filter bank, on the input's sample
    // interval.
    if (!corrected(s, why)) return false;
    if (!spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, s.work.engine, why))
        return refuse_spectrum_guard(s, why);

    Report& r = out.r;
    r = make_report(s, o, err_in, out.in_pos, out.in_neg);
    if (ref) {
        r.reference_given = true;
        r.reference_hz = ref_hz;
        r.reference_in = maximax_change(s.bank, ref->spectrum.srs_pos, ref->spectrum.srs_neg, out.in_pos, out.in_neg,
                                        band_low, ref_hz);
        r.reference_out = maximax_change(s.bank, ref->spectrum.srs_pos, ref->spectrum.srs_neg, s.spectrum.srs_pos,
                                         s.spectrum.srs_neg, band_low, ref_hz);
    }
    if (o.limits && !judge_input_and_corrected(s, o, req, set, r, why)) return false;
    say_above_nyquist(s, rate, say);
    if (o.velocity && !write_velocity_file(s, o, why)) return false;
    if (o.plot_data && !write_plot_data(s, o, r, out.in_pos, out.in_neg, why)) return false;
    return true;
}
