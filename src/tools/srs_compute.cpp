/*
 * Computes shock response spectra on samples held in memory and hands any refusal back as one line
 * in a Refusal instead of printing it. The program's path builds the filter bank for the record's
 * sample interval, runs spectrum_of_signal into s.spectrum, and spectrum_file_rows then reads
 * those peaks back as rows from band_low upward. The chosen path fills per-frequency filter
 * coefficients from a SpectrumRequest, runs them on the selected engine, checks every response for
 * the limit and for overflow, and then scales and orders the peaks into rows. program_table and
 * ring_out_tail prepare a request, while check_samples and check_rows_against_rate refuse input
 * that no spectrum can be computed from.
 */
#include "tools/srs_compute.h"

#include <cmath>

#include "run/state.h"
#include "spectrum/band.h"
#include "spectrum/filter_bank.h"
#include "spectrum/spectrum.h"
#include "run/engine.h"
#include "tools/record_file.h"

// Only a refusal_spectrum refusal that carries a run is reworded. Its index j is used for both the
// bank's frequency and the run's response, so both values come from the same frequency slot.
bool refuse_spectrum_guard(const RunState& s, Refusal& why)
{
    if (why.kind == refusal_spectrum && why.run) {
        const int j = why.where.j;
        return refuse(why, "the response at %g Hz reaches %g, and dunvale's filter stops at 1e8; nothing was written",
                      s.bank.f[j], why.run->x[j]);
    }
    // Any other refusal is left untouched and false is returned, so the caller still reports the
    // original line.
    return false;
}

bool own_spectrum(RunState& s, Refusal& why)
{
    // The bank's contents come from the record's sample interval, so they are rebuilt for each
    // record before the run uses them.
    build_filter_bank(s.rec.dt, s.bank);
    // The positive and negative peaks land in s.spectrum.srs_pos and srs_neg. A failed run goes
    // through the guard, which either rewords the refusal or leaves it as it is.
    if (!spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, s.work.engine, why))
        return refuse_spectrum_guard(s, why);
    return true;
}

bool program_spectrum(RunState& s, SpectrumRows& rows)
{
    // The refusal goes into s.why, where the tool's stop reads it. On failure, rows is never
    // assigned.
    if (!own_spectrum(s, s.why)) return false;
    rows = spectrum_file_rows(s);
    return true;
}

SpectrumRows spectrum_file_rows(const RunState& s)
{
    SpectrumRows rows;
    for (int j = 1; j <= s.bank.nf; ++j) {
        // Entries below band_low still took part in the run and its guard; they are only left out
        // of the rows.
        if (s.bank.f[j] < band_low) continue;
        rows.f.push_back(s.bank.f[j]);
        rows.pos.push_back(s.spectrum.srs_pos[j]);
        // Negative peaks are stored as magnitudes, which is the form the spectrum file holds.
        rows.neg.push_back(std::fabs(s.spectrum.srs_neg[j]));
    }
    // The ring-out is recomputed from dt with tail_count rather than taken from the run.
    rows.tail = tail_count(s.rec.dt);
    return rows;
}

int program_table(std::vector<double>& f, int& first)
{
    // The zero-filled buffer of max_freqs entries lets program_frequencies write from index 1. The
    // resize then keeps only f[0..nf].
    f.assign(max_freqs, 0.0);
    const int nf = program_frequencies(f.data());
    f.resize(nf + 1);
    first = 1;
    while (first < nf && f[first] < band_low) ++first;
    return nf;
}

long ring_out_tail(double seconds, double dt, long n)
{
    const long tail = ring_out_samples(seconds, dt);
    // Comparing tail with max_run_samples - n never forms the sum n + tail, so the sum cannot
    // overflow. For example, n = 2147483000 leaves room for at most 647 ring-out samples.
    if (tail < 0 || tail > max_run_samples - n) return -1;
    return tail;
}

bool chosen_spectrum(const double* y, long n, double dt, int engine, const SpectrumRequest& r, SpectrumRows& rows,
                     Refusal& why)
{
    const int nf = r.nf;
    // Q is turned into a damping ratio: Q = 10 gives 0.05.
    const double damp = 1 / (2 * r.q);
    // Every array is 1-based like r.f, so index 0 is unused. Coefficients are filled for all nf
    // frequencies, including those below first.
    std::vector<double> a1(nf + 1), a2(nf + 1), b1(nf + 1), b2(nf + 1), b3(nf + 1), scale(nf + 1);
    fill_response_filters(r.filter, r.type, damp, dt, r.f, nf, a1.data(), a2.data(), b1.data(), b2.data(), b3.data(),
                          scale.data());
    std::vector<double> P(nf + 1), N(nf + 1);
    const FilterView view = {a1.data(), a2.data(), b1.data(), b2.data(), b3.data(), nf};
    // engine_reference selects the reference runner. Any other engine value goes to the fast
    // runner together with the engine number.
    if (engine == engine_reference)
        run_filters_reference(view, y, n, r.tail, P.data(), N.data());
    else
        run_filters_fast(view, y, n, r.tail, P.data(), N.data(), engine);

    // The check covers 1..nf, not first..nf, so a frequency that is never written can still refuse
    // the run. The limit test comes before the finiteness test, so an oversized program-filter
    // acceleration reports the limit line.
    for (int j = 1; j <= nf; ++j) {
        // The program stops its run when a response of its filter reaches 1e8 in size.
        if (r.filter == filter_program && r.type == response_accel && (P[j] >= response_limit || N[j] <= -response_limit))
            return refuse(why,
                          "the response at %g Hz reaches %g, and dunvale's filter stops at 1e8; nothing was written "
                          "(--filter ramp has no such limit)",
                          r.f[j], P[j] >= response_limit ? P[j] : N[j]);
        if (!std::isfinite(P[j]) || !std::isfinite(N[j]))
            return refuse(why, "the response at %g Hz overflows: the record's values are too large", r.f[j]);
    }

    // The filters give the relative displacement as base minus mass; it is written as
    // mass minus base (z = x - y, z'' + 2ζw·z' + w²·z = -y''), the way the other shock
    // spectrum tools count it: the positive peak of z is the negative peak of the
    // filters' response, exactly, and the other way round.
    const double unit = r.type == response_accel ? 1.0 : r.unit;
    // For acceleration, the filters' signs are kept and the unit factor is 1. For pvss and
    // reldisp, P and N swap columns: P = 2 and N = -5 give pos 5 and neg 2.
    const bool mass_minus_base = r.type != response_accel;
    // Rows are reset so that nothing from an earlier call stays in them.
    rows = SpectrumRows();
    for (int j = r.first; j <= nf; ++j) {
        const double sc = scale[j] * unit;
        rows.f.push_back(r.f[j]);
        rows.pos.push_back((mass_minus_base ? std::fabs(N[j]) : P[j]) * sc);
        rows.neg.push_back(std::fabs(mass_minus_base ? P[j] : N[j]) * sc);
    }
    rows.tail = r.tail;
    return true;
}

bool check_rows_against_rate(const SpectrumRows& rows, double sr, Refusal& why)
{
    // An empty grid refuses before grid_against_rate is handed a count of zero.
    if (rows.f.empty()) return refuse(why, "no natural frequency was asked for; nothing was computed.");
    const GridAgainstRate g = grid_against_rate(rows.f.data(), static_cast<int>(rows.f.size()), sr);
    // A single frequency at or below sr/8 is enough. If times in milliseconds are read as seconds,
    // sr can come out as 1 Hz; then nothing from 10 Hz lies at or below 0.125 Hz, and the rows are
    // refused.
    if (g.within_eighth > 0) return true;
    return refuse(why,
                  "the sample rate is %g Hz, so no natural frequency from %g Hz to %g Hz lies at or below an eighth of "
                  "it, where a spectrum can be trusted; nothing was written: are the times in seconds?",
                  sr, rows.f.front(), rows.f.back());
}

bool check_samples(const double* y, long n, double dt, Refusal& why)
{
    // The checks run in this order: too many samples, too few samples, non-finite values, then the
    // interval.
    if (n > max_samples)
        return refuse(why, "the record holds %ld samples; the program takes at most %ld. Cut it to the shock.", n,
                      max_samples);
    if (n < 7) return refuse(why, "the record holds %ld samples; at least 7 are needed. Check the input file.", n);
    // The first non-finite sample is reported with a 1-based number.
    for (long i = 0; i < n; ++i)
        if (!std::isfinite(y[i]))
            return refuse(why, "sample %ld of the record holds a number too large to use (%g). Check the input file.",
                          i + 1, y[i]);
    // Writing the test as !(dt > 0.0) also refuses NaN.
    if (!(dt > 0.0) || !std::isfinite(dt))
        return refuse(why, "the sample interval is not a positive number; the last time must be above the first. "
                           "Check the times in the input file.");
    // The product must fit in a 32-bit int. For example, dt = 1e-11 gives 3.75e9, which is above
    // 2147483647, so the record is refused.
    if ((0.05 / dt) * 0.75 > 2147483647.0)
        return refuse(why, "the sample interval %g s is too small to compute a spectrum. Check the times in the input "
                           "file.",
                      dt);
    return true;
}
