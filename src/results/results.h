// The three result files and the closing report.
#pragma once

#include <cstdio>

struct RunState;

// Runs the spectrum of the corrected signal, writes the saturation, corrected-signal and
// spectrum files (to temporary files that are renamed into place once all three are
// complete) and lists them.
void write_results(RunState& s);

// The lines of the three result files, to s.sat_out, s.sig_out and s.srs_out: the
// spectrum lines from srs_pos/srs_neg as they stand.
void write_result_lines(const RunState& s);

// One line of the saturation or corrected-signal file.
void write_time_value(FILE* out, double t, double v);

// One line of the spectrum file for frequency j.
void write_spectrum_line(FILE* out, const RunState& s, int j);

// The spectrum file: srs_pos/srs_neg at every frequency from 10 Hz up.
void write_spectrum_lines(FILE* out, const RunState& s);
