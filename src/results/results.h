// The three result files and the closing report.
#pragma once

#include <cstdio>

struct RunState;

// Runs the spectrum of the corrected signal, writes the saturation, corrected-signal and
// spectrum files (to temporary files that are renamed into place once all three are
// complete) and lists them. False, with the reason in s.why and no result file
// changed, when the spectrum's guard trips or a file cannot be made, written or put in
// place.
bool write_results(RunState& s);

// The saturation file (best_curve) and the corrected-signal file (amp) of the state's
// samples, each on a thread of its own when `threads` is above 1: the same bytes as
// write_time_values writing both.
void write_time_files(const RunState& s, FILE* sat_out, FILE* sig_out, int threads);

// The lines of the three result files, to s.sat_out, s.sig_out and s.srs_out: the
// spectrum lines from srs_pos/srs_neg as they stand.
void write_result_lines(const RunState& s);

// The time and value lines of samples 0 to n-1 (the sample times and `values`),
// gathered in blocks and written a block at a time (a failed write sets the stream's
// error flag, as any failed write does). With a second stream, the lines of `values2`
// go there at the same time, each time formatted once for both.
void write_time_values(FILE* out, const RunState& s, const double* values, FILE* out2 = nullptr,
                       const double* values2 = nullptr);

// One line of the saturation or corrected-signal file.
void write_time_value(FILE* out, double t, double v);

// One line of the spectrum file: natural frequency, positive peak, absolute negative peak.
void write_spectrum_values(FILE* out, double f, double pos, double neg_abs);

// One line of the spectrum file for frequency j.
void write_spectrum_line(FILE* out, const RunState& s, int j);

// The spectrum file: srs_pos/srs_neg at every frequency from 10 Hz up.
void write_spectrum_lines(FILE* out, const RunState& s);

// The straightforward writers, one fprintf a line: the same bytes as the block writer,
// and the reference the tests compare it with.
void write_time_value(FILE* out, double t, double v);
void write_spectrum_line(FILE* out, const RunState& s, int j);
void write_spectrum_lines_plain(FILE* out, const RunState& s);
