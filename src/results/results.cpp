#include "results/results.h"

#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "results/format.h"
#include "results/staging.h"
#include "run/engine.h"
#include "run/state.h"
#include "spectrum/band.h"
#include "spectrum/spectrum.h"

void write_time_value(FILE* out, double t, double v)
{
    std::fprintf(out, "%14.7e \t %14.7e \n", t, v);
}

void write_spectrum_values(FILE* out, double f, double pos, double neg_abs)
{
    std::fprintf(out, " %12.5g \t %8.4g \t %8.4g \n", f, pos, neg_abs);
}

void write_spectrum_line(FILE* out, const FilterBank& b, const SpectrumRun& run, int j)
{
    write_spectrum_values(out, b.f[j], run.srs_pos[j], std::fabs(run.srs_neg[j]));
}

void write_time_values_reference(FILE* out, const Record& r, const double* values)
{
    for (long i = 0; i < r.n; ++i) write_time_value(out, r.xa[i], values[i]);
}

void write_spectrum_lines_reference(FILE* out, const FilterBank& b, const SpectrumRun& run)
{
    for (int j = 1; j <= b.nf; ++j) {
        if (b.f[j] < band_low) continue;
        write_spectrum_line(out, b, run, j);
    }
}

namespace {

// Result lines gathered in a block and written to the stream a block at a time.
struct LineBlock {
    FILE* out;
    std::size_t used;
    char buf[1 << 15];
};

void start_lines(LineBlock& b, FILE* out)
{
    b.out = out;
    b.used = 0;
}

// Hands the block to the stream.
void write_block(LineBlock& b)
{
    if (b.used > 0) std::fwrite(b.buf, 1, b.used, b.out);
    b.used = 0;
}

// Hands over the rest, its last bytes on their own: like printed lines, they stay in the
// stream's buffer until the close, so that a write that fails (a full disk) is reported
// by the close with its reason, also when the whole file fits in one block.
void finish_lines(LineBlock& b)
{
    const std::size_t tail = b.used < 256 ? b.used : 256;
    if (b.used > tail) std::fwrite(b.buf, 1, b.used - tail, b.out);
    if (tail > 0) std::fwrite(b.buf + b.used - tail, 1, tail, b.out);
    b.used = 0;
}

// Room for one more line of any kind.
char* line_space(LineBlock& b)
{
    if (sizeof b.buf - b.used < line_room) write_block(b);
    return b.buf + b.used;
}

}  // namespace

void write_time_values(FILE* out, const Record& r, const double* values, FILE* out2, const double* values2)
{
    LineBlock b, b2;
    start_lines(b, out);
    start_lines(b2, out2);
    char time_text[number_room];
    for (long i = 0; i < r.n; ++i) {
        const std::size_t time_len = format_e(time_text, r.xa[i], 14, 7);
        b.used += format_time_value_with(line_space(b), time_text, time_len, values[i]);
        if (out2) b2.used += format_time_value_with(line_space(b2), time_text, time_len, values2[i]);
    }
    finish_lines(b);
    if (out2) finish_lines(b2);
}

void write_spectrum_lines(FILE* out, const FilterBank& bank, const SpectrumRun& run)
{
    LineBlock b;
    start_lines(b, out);
    for (int j = 1; j <= bank.nf; ++j) {
        if (bank.f[j] < band_low) continue;
        b.used += format_spectrum_values(line_space(b), bank.f[j], run.srs_pos[j], std::fabs(run.srs_neg[j]));
    }
    finish_lines(b);
}

void write_time_files(const Record& r, const double* curve, FILE* sat_out, FILE* sig_out, int threads, int engine)
{
    if (engine == engine_reference) {
        write_time_values_reference(sat_out, r, curve);
        write_time_values_reference(sig_out, r, r.amp);
        return;
    }
    if (threads > 1) {
        // The corrected signal on a thread of its own while this one writes the curve.
        try {
            std::thread sig([&r, sig_out] { write_time_values(sig_out, r, r.amp); });
            write_time_values(sat_out, r, curve);
            sig.join();
            return;
        } catch (const std::system_error&) {
            // no thread to be had: both here, as below
        }
    }
    write_time_values(sat_out, r, curve, sig_out, r.amp);
}

void write_result_lines(const RunState& s)
{
    write_time_files(s.rec, s.search.best_curve, s.io.sat_out, s.io.sig_out, s.work.threads, s.work.engine);
    if (s.work.engine == engine_reference)
        write_spectrum_lines_reference(s.io.srs_out, s.bank, s.spectrum);
    else
        write_spectrum_lines(s.io.srs_out, s.bank, s.spectrum);
}

bool write_results(RunState& s)
{
    // The final spectrum comes first, so that its overflow guard stops the run before
    // any file is made: a corrected signal whose spectrum overflows is no result.
    std::fprintf(s.io.con, "\n ref 1 \n");
    std::fprintf(s.io.con, "\n ref 2 \n");
    double err = 0;
    if (!run_signal_spectrum(s.rec, s.bank, s.tg, s.spectrum, s.work.engine, err, s.why)) return false;
    std::fprintf(s.io.con, "\n ref 3 \n");
    if (!stage_results(s, s.why)) return false;
    write_result_lines(s);
    if (!put_results_in_place(s, s.why)) return false;
    std::fprintf(s.io.con, "\n\n Output Files: \n\n");
    std::fprintf(s.io.con, " %s \n", s.io.sat_name);
    std::fprintf(s.io.con, " %s \n", s.io.sig_name);
    std::fprintf(s.io.con, " %s \n", s.io.srs_name);
    return true;
}
