// The three result files and the closing report.
#pragma once

#include <cstdio>

struct RunState;

// Writes the saturation, corrected-signal and spectrum files and lists them.
void write_results(RunState& s);

// Closes the three result streams.
void close_results(RunState& s);

// The time and value lines of samples 0 to n-1 (the sample times and `values`),
// gathered in blocks and written a block at a time (a failed write sets the stream's
// error flag, as any failed write does). With a second stream, the lines of `values2`
// go there at the same time, each time formatted once for both.
void write_time_values(FILE* out, const RunState& s, const double* values, FILE* out2 = nullptr,
                       const double* values2 = nullptr);

// The spectrum file: srs_pos/srs_neg at every frequency from 10 Hz up.
void write_spectrum_lines(FILE* out, const RunState& s);

// The straightforward writers, one fprintf a line: the same bytes as the block writer,
// and the reference the tests compare it with.
void write_time_value(FILE* out, double t, double v);
void write_spectrum_line(FILE* out, const RunState& s, int j);
void write_spectrum_lines_plain(FILE* out, const RunState& s);
