#include "results/results.h"

#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "results/format.h"
#include "results/staging.h"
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

void write_spectrum_line(FILE* out, const RunState& s, int j)
{
    write_spectrum_values(out, s.bank.f[j], s.spec.srs_pos[j], std::fabs(s.spec.srs_neg[j]));
}

void write_spectrum_lines_plain(FILE* out, const RunState& s)
{
    for (int j = 1; j <= s.bank.nf; ++j) {
        if (s.bank.f[j] < band_low) continue;
        write_spectrum_line(out, s, j);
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

// A build with DUNVALE_PLAIN uses the straightforward code throughout.
#ifdef DUNVALE_PLAIN
constexpr bool plain_build = true;
#else
constexpr bool plain_build = false;
#endif

void write_time_values(FILE* out, const RunState& s, const double* values, FILE* out2, const double* values2)
{
    if (plain_build) {
        for (long i = 0; i < s.rec.n; ++i) {
            write_time_value(out, s.rec.xa[i], values[i]);
            if (out2) write_time_value(out2, s.rec.xa[i], values2[i]);
        }
        return;
    }
    LineBlock b, b2;
    start_lines(b, out);
    start_lines(b2, out2);
    char time_text[number_room];
    for (long i = 0; i < s.rec.n; ++i) {
        const std::size_t time_len = format_e(time_text, s.rec.xa[i], 14, 7);
        b.used += format_time_value_with(line_space(b), time_text, time_len, values[i]);
        if (out2) b2.used += format_time_value_with(line_space(b2), time_text, time_len, values2[i]);
    }
    finish_lines(b);
    if (out2) finish_lines(b2);
}

void write_spectrum_lines(FILE* out, const RunState& s)
{
    if (plain_build) {
        write_spectrum_lines_plain(out, s);
        return;
    }
    LineBlock b;
    start_lines(b, out);
    for (int j = 1; j <= s.bank.nf; ++j) {
        if (s.bank.f[j] < band_low) continue;
        b.used += format_spectrum_values(line_space(b), s.bank.f[j], s.spec.srs_pos[j], std::fabs(s.spec.srs_neg[j]));
    }
    finish_lines(b);
}

void write_time_files(const RunState& s, FILE* sat_out, FILE* sig_out, int threads)
{
    if (threads > 1 && !plain_build) {
        // The corrected signal on a thread of its own while this one writes the curve.
        try {
            std::thread sig([&s, sig_out] { write_time_values(sig_out, s, s.rec.amp); });
            write_time_values(sat_out, s, s.search.best_curve);
            sig.join();
            return;
        } catch (const std::system_error&) {
            // no thread to be had: both here, as below
        }
    }
    write_time_values(sat_out, s, s.search.best_curve, sig_out, s.rec.amp);
}

void write_result_lines(const RunState& s)
{
    write_time_files(s, s.io.sat_out, s.io.sig_out, s.work.threads);
    write_spectrum_lines(s.io.srs_out, s);
}

bool write_results(RunState& s)
{
    // The final spectrum comes first, so that its overflow guard stops the run before
    // any file is made: a corrected signal whose spectrum overflows is no result.
    std::fprintf(s.io.con, "\n ref 1 \n");
    std::fprintf(s.io.con, "\n ref 2 \n");
    double err = 0;
    if (!run_signal_spectrum(s, err)) return false;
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
