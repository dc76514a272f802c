// The three result files and the closing report.
#pragma once

#include <cstdio>

struct FilterBank;
struct Record;
struct RunState;
struct SpectrumRun;

// Runs the spectrum of the corrected signal, writes the saturation, corrected-signal and
// spectrum files (to temporary files that are renamed into place once all three are
// complete) and lists them. False, with the reason in s.why and no result file
// changed, when the spectrum's guard trips or a file cannot be made, written or put in
// place.
bool write_results(RunState& s);

// The saturation file (`curve`) and the corrected-signal file (amp) of the record's
// samples: on the reference engine with the reference writer; otherwise with the block
// writer, each on a thread of its own when `threads` is above 1. The same bytes either way.
void write_time_files(const Record& r, const double* curve, FILE* sat_out, FILE* sig_out, int threads, int engine);

// The lines of the three result files, to the state's result streams: the spectrum lines
// from its spectrum run's peaks as they stand.
void write_result_lines(const RunState& s);

// The time and value lines of samples 0 to n-1 (the sample times and `values`),
// gathered in blocks and written a block at a time (a failed write sets the stream's
// error flag, as any failed write does). With a second stream, the lines of `values2`
// go there at the same time, each time formatted once for both.
void write_time_values(FILE* out, const Record& r, const double* values, FILE* out2 = nullptr,
                       const double* values2 = nullptr);

// One line of the spectrum file: natural frequency, positive peak, absolute negative peak.
void write_spectrum_values(FILE* out, double f, double pos, double neg_abs);

// The spectrum file: the run's peaks at every frequency of the bank from 10 Hz up.
void write_spectrum_lines(FILE* out, const FilterBank& b, const SpectrumRun& run);

// The reference writers, one fprintf a line: the same bytes as the block writer, and the
// reference the tests compare it with.
void write_time_value(FILE* out, double t, double v);
void write_time_values_reference(FILE* out, const Record& r, const double* values);
void write_spectrum_line(FILE* out, const FilterBank& b, const SpectrumRun& run, int j);
void write_spectrum_lines_reference(FILE* out, const FilterBank& b, const SpectrumRun& run);
