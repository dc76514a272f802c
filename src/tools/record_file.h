// Record files for the companion tools (dunvale-srs, dunvale-check): opening one from a
// name, a pipe or standard input, and reading it with the program's reader without the
// header echo on the terminal.
#pragma once

#include <sys/stat.h>

#include <cstdio>

struct RunState;

// Prints "TOOL: WHAT NAME: <the reason in errno>" to standard error and ends the tool with
// status 1.
[[noreturn]] void tool_fail(const char* tool, const char* what, const char* name);

// Opens a record for the reader, which goes over its input twice: a regular file as it
// is; "-" (standard input), a pipe or a device through a rewound temporary copy. Fills st
// with what the name leads to (the copy for standard input). A name that cannot be opened
// or read, or that is a folder, ends the tool with status 1.
FILE* open_record(const char* tool, const char* name, struct stat& st);

// Reads the header lines and the samples of s.in (opened by open_record) into s. The
// reader's header echo and report go to standard error when verbose, and nowhere
// otherwise; a read error ends the tool with status 1. The state's n must be 0 and its
// sample tables as make_run_state leaves them.
void read_record_file(RunState& s, const char* tool, const char* name, bool verbose);

// The line of the file (counted from 1) that the reader takes sample `index` (from 0)
// from, or 0 when the file holds fewer samples. Rewinds the stream.
long line_of_sample(FILE* in, long index);

// How the natural frequencies f[0..count) sit against a record's sample rate sr: how
// many lie at or below an eighth of it (the program's scoring limit; none means the times
// are very likely not in seconds), and how many lie above half of it (a frequency of
// half the nominal rate, up to the rounding of a sample interval derived from the
// record's times, is not above it).
struct GridAgainstRate {
    int counted;
    int within_eighth;
    int above_nyquist;
};
GridAgainstRate grid_against_rate(const double* f, int count, double sr);

// Whether frequency f lies above half the sample rate sr, as grid_against_rate counts.
bool above_nyquist(double f, double sr);
