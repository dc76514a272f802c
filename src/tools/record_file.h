// Record files for the companion tools (dunvale-srs, dunvale-check): opening one from a
// name, a pipe or standard input, and reading it with the program's reader without the
// header echo on the terminal. Nothing here prints an error or ends the process: what
// went wrong comes back in a Refusal for the tool to report.
#pragma once

#include <sys/stat.h>

#include <cstdio>

struct Record;
struct Refusal;

// Opens a record for the reader, which goes over its input twice: a regular file as it
// is; "-" (standard input), a pipe or a device through a rewound temporary copy. Fills st
// with what the name leads to (the copy for standard input). A name that cannot be opened
// or read, or that is a folder, gives null with "cannot open NAME: reason" (or "cannot
// read", "cannot copy") in `why`.
FILE* open_record(const char* name, struct stat& st, Refusal& why);

// Reads the header lines and the samples of `in` (opened by open_record) into rec. The
// reader's header echo and report go to standard error when verbose, and nowhere
// otherwise. False with the reason in `why` when the file cannot be read to its end.
// The record's n must be 0 and its sample tables as make_run_state leaves them.
bool read_record_file(FILE* in, Record& rec, const char* name, bool verbose, Refusal& why);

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
