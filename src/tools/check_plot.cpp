// What dunvale-plot draws, as data files and gnuplot assignments, so that the pictures
// hold dunvale-check's numbers and compute none of their own: a finished correction
// (INPUT and CORRECTED), or the check of one record before any correction.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "spectrum/band.h"
#include "spectrum/ramp.h"
#include "tools/check_report.h"

namespace {

// A file of the plot data folder.
struct PlotFile {
    std::string path;
    FILE* out;
};

bool open_plot_file(const CheckOptions& o, const char* name, PlotFile& f, Refusal& why)
{
    f = {std::string(o.plot_data) + "/" + name, nullptr};
    f.out = std::fopen(f.path.c_str(), "w");
    if (!f.out) return refuse(why, "cannot create %s: %s", f.path.c_str(), std::strerror(errno));
    return true;
}

bool close_plot_file(PlotFile& f, Refusal& why)
{
    const bool written = !std::ferror(f.out);
    if (std::fclose(f.out) != 0 || !written) return refuse(why, "cannot write %s: %s", f.path.c_str(), std::strerror(errno));
    return true;
}

bool plot_folder_exists(const CheckOptions& o, Refusal& why)
{
    struct stat st;
    if (stat(o.plot_data, &st) != 0 || !S_ISDIR(st.st_mode))
        return refuse(why, "the plot data folder %s does not exist; nothing was written", o.plot_data);
    return true;
}

// The record's times with the values a (less b when b is not null), one sample a line.
bool write_series(const CheckOptions& o, const char* name, const Record& rec, const double* a, const double* b,
                  Refusal& why)
{
    PlotFile f;
    if (!open_plot_file(o, name, f, why)) return false;
    for (long i = 0; i < rec.n; ++i) std::fprintf(f.out, "%.9g %.9g\n", rec.xa[i], b ? a[i] - b[i] : a[i]);
    return close_plot_file(f, why);
}

// The spectrum P, N as the program's spectrum file holds it, from 10 Hz.
bool write_spectrum_data(const CheckOptions& o, const char* name, const FilterBank& bank, const double* P,
                         const double* N, Refusal& why)
{
    PlotFile f;
    if (!open_plot_file(o, name, f, why)) return false;
    for (int j = 1; j <= bank.nf; ++j)
        if (bank.f[j] >= band_low) std::fprintf(f.out, "%.9g %.9g %.9g\n", bank.f[j], P[j], std::fabs(N[j]));
    return close_plot_file(f, why);
}

// The figures both kinds of pictures share: the sample rate, the band the program scores
// (10 Hz to its highest scored frequency) and the stretch to zoom on.
void write_common_figures(FILE* out, const RunState& s)
{
    int first = 0, last = 0;
    const bool scored = scored_range(s, first, last);
    std::fprintf(out, "sample_rate = %.17g\nband_top = %.17g\nhalf_rate = %.17g\n", s.rec.sr, band_top(s.rec.sr),
                 s.rec.sr / 2);
    std::fprintf(out, "scored = %d\nscored_top = %.17g\n", scored ? 1 : 0, scored ? s.bank.f[last] : 0.0);
    double from = 0, to = 0;
    const bool zoom = shock_window(s.rec.xa, s.rec.amp_base, s.rec.n, from, to);
    std::fprintf(out, "has_zoom = %d\nzoom_from = %.17g\nzoom_to = %.17g\n", zoom ? 1 : 0, from, to);
    std::fprintf(out, "t_first = %.17g\nt_last = %.17g\n", s.rec.xa[0], s.rec.xa[s.rec.n - 1]);
}

}  // namespace

bool shock_window(const double* t, const double* a, long n, double& from, double& to)
{
    from = to = 0;
    if (n < 2) return false;
    // The shock is where the record changes fast: sample-to-sample changes, which a slow
    // zero shift hardly has, so that it cannot stretch the window over the whole record.
    double peak = 0;
    for (long i = 1; i < n; ++i) peak = std::fmax(peak, std::fabs(a[i] - a[i - 1]));
    if (!(peak > 0)) return false;
    long first = -1, last = -1;
    for (long i = 1; i < n; ++i) {
        if (std::fabs(a[i] - a[i - 1]) >= 0.1 * peak) {
            if (first < 0) first = i;
            last = i;
        }
    }
    // Half the shock's length before it and its length after it, and at least 20 samples
    // either side.
    const long len = last - first;
    long lo = first - (len / 2 > 20 ? len / 2 : 20), hi = last + (len > 20 ? len : 20);
    if (lo < 0) lo = 0;
    if (hi > n - 1) hi = n - 1;
    from = t[lo];
    to = t[hi];
    return (to - from) < 0.5 * (t[n - 1] - t[0]);
}

bool write_plot_data(const RunState& s, const CheckOptions& o, const Report& r, const double* in_pos,
                     const double* in_neg, Refusal& why)
{
    if (!plot_folder_exists(o, why)) return false;
    const double scale = o.units == units_input ? 1.0 : to_m_s(o.units);

    PlotFile f;
    if (!write_series(o, "input.txt", s.rec, s.rec.amp_base, nullptr, why)) return false;

    if (!write_series(o, "removed.txt", s.rec, s.rec.amp_base, s.rec.amp, why)) return false;

    if (!open_plot_file(o, "velocity.txt", f, why)) return false;
    write_velocity_series(f.out, s.rec.xa, s.rec.amp_base, s.rec.amp, s.rec.n, scale);
    if (!close_plot_file(f, why)) return false;

    if (!write_spectrum_data(o, "input_srs.txt", s.bank, in_pos, in_neg, why)) return false;

    // The ramp target at the program's frequencies from 10 Hz up to the ending
    // frequency, and at the ending frequency itself; nothing when the ramp ends below
    // 10 Hz or its amplitude is not above 0 (no point of it could be drawn on log axes).
    if (!open_plot_file(o, "ramp.txt", f, why)) return false;
    const bool ramp_drawn = s.tg.f_ramp >= band_low && s.tg.amp_ramp > 0;
    if (ramp_drawn) {
        for (int j = 1; j <= s.bank.nf; ++j)
            if (s.bank.f[j] >= band_low && s.bank.f[j] < s.tg.f_ramp) std::fprintf(f.out, "%.9g %.9g\n", s.bank.f[j], ramp_target(s, j));
        std::fprintf(f.out, "%.9g %.9g\n", s.tg.f_ramp, s.tg.amp_ramp);
    }
    if (!close_plot_file(f, why)) return false;

    if (!open_plot_file(o, "figures.gp", f, why)) return false;
    std::fprintf(f.out, "# dunvale-check's figures for dunvale-plot\n");
    std::fprintf(f.out, "db_oct = %.17g\nf_ramp = %.17g\namp_ramp = %.17g\nramp_drawn = %d\n", r.slope_db, s.tg.f_ramp,
                 s.tg.amp_ramp, ramp_drawn ? 1 : 0);
    std::fprintf(f.out, "fit_input = %.17g\nfit_corrected = %.17g\nhas_targets = %d\n", r.err_in, r.err_out,
                 r.has_targets ? 1 : 0);
    write_common_figures(f.out, s);
    std::fprintf(f.out, "v_end_input = %.17g\nv_end_corrected = %.17g\nv_removed = %.17g\n",
                 r.vel_in.end * scale, r.vel_out.end * scale, r.removed * scale);
    std::fprintf(f.out, "limits_drawn = %d\n", r.limits_given ? 1 : 0);
    if (r.limits_given) {
        std::fprintf(f.out, "limits_low_db = %.17g\nlimits_high_db = %.17g\nlimits_required_percent = %.17g\n",
                     r.limit_set.low_db, r.limit_set.high_db, r.limit_set.inside_percent);
        std::fprintf(f.out, "limits_judged_top = %.17g\n", s.rec.sr / 10);
        std::fprintf(f.out, "limits_input_percent = %.17g\nlimits_input_meets = %d\n", r.limits_in.share_percent,
                     r.limits_in.meets ? 1 : 0);
        std::fprintf(f.out, "limits_corrected_percent = %.17g\nlimits_corrected_meets = %d\n",
                     r.limits_out.share_percent, r.limits_out.meets ? 1 : 0);
    }
    if (!close_plot_file(f, why)) return false;

    // The required spectrum and its band at the breakpoints: straight lines between them
    // on log-log axes, as the verdict reads them.
    if (!r.limits_given) return true;
    if (!open_plot_file(o, "limits.txt", f, why)) return false;
    const double low_factor = std::pow(10.0, r.limit_set.low_db / 20);
    const double high_factor = std::pow(10.0, r.limit_set.high_db / 20);
    for (std::size_t k = 0; k < r.req.f.size(); ++k)
        std::fprintf(f.out, "%.9g %.9g %.9g %.9g\n", r.req.f[k], r.req.amp[k], r.req.amp[k] * low_factor,
                     r.req.amp[k] * high_factor);
    return close_plot_file(f, why);
}

bool write_screening_plot_data(const RunState& s, const CheckOptions& o, const Screening& sc, const double* in_pos,
                               const double* in_neg, const RunState* ref, Refusal& why)
{
    if (!plot_folder_exists(o, why)) return false;
    const double scale = o.units == units_input ? 1.0 : to_m_s(o.units);

    PlotFile f;
    if (!write_series(o, "input.txt", s.rec, s.rec.amp_base, nullptr, why)) return false;

    if (!open_plot_file(o, "velocity.txt", f, why)) return false;
    write_velocity_series(f.out, s.rec.xa, s.rec.amp_base, s.rec.amp_base, s.rec.n, scale);
    if (!close_plot_file(f, why)) return false;

    if (!write_spectrum_data(o, "input_srs.txt", s.bank, in_pos, in_neg, why)) return false;
    if (ref && !write_spectrum_data(o, "reference_srs.txt", ref->bank, ref->spectrum.srs_pos, ref->spectrum.srs_neg, why))
        return false;

    // The line 2 pi f dV, in the input's units, at the program's frequencies from 10 Hz.
    if (!open_plot_file(o, "line.txt", f, why)) return false;
    const double per_unit = o.units == units_g ? 1 / standard_gravity : 1;
    if (sc.has_velocity_change)
        for (int j = 1; j <= s.bank.nf; ++j)
            if (s.bank.f[j] >= band_low)
                std::fprintf(f.out, "%.9g %.9g\n", s.bank.f[j], 2 * M_PI * s.bank.f[j] * sc.velocity_change * per_unit);
    if (!close_plot_file(f, why)) return false;

    if (!open_plot_file(o, "figures.gp", f, why)) return false;
    std::fprintf(f.out, "# dunvale-check's figures of one record for dunvale-plot --check\n");
    write_common_figures(f.out, s);
    std::fprintf(f.out, "verdict = \"%s\"\n", correction_text(sc.correction));
    std::fprintf(f.out, "has_line = %d\nvelocity_change = %.17g\n", sc.has_velocity_change ? 1 : 0, sc.velocity_change);
    std::fprintf(f.out, "suggested = %d\nsuggest_f_ramp = %.17g\nsuggest_amp_ramp = %.17g\n", sc.suggested ? 1 : 0,
                 sc.suggest_f_ramp, sc.suggest_amp_ramp);
    std::fprintf(f.out, "has_reference = %d\n", ref ? 1 : 0);
    std::fprintf(f.out, "v_end_input = %.17g\nonset_found = %d\nonset_time = %.17g\n", sc.velocity_end * scale,
                 sc.onset_index >= 0 ? 1 : 0, sc.onset_time);
    std::fprintf(f.out, "floor_hz = %.17g\n", sc.floor_hz);
    return close_plot_file(f, why);
}
