// Reads the time history: header detection and echo, then the samples.
#pragma once

#include <cstdio>

struct Record;
struct Refusal;

constexpr int line_size = 300;  // a read takes at most 299 bytes

// True when the line holds a character that marks a header line.
bool is_header_line(const char* line);

// True when the line holds nothing but blanks, tabs and its line ending.
bool is_blank_line(const char* line);

// Skips a UTF-8 byte-order mark (EF BB BF, which spreadsheet exports write) at the
// start of the stream, which must be at the start of the file; a stream that does not
// begin with one is left at its start.
void skip_utf8_bom(FILE* in);

// The reader reads the stream `in` into the record `rec`; its report (the header count
// and echo, the first time, the sample interval and count) goes to `con`.

// Counts the header lines of the whole input stream, rewinds it, prints the count
// and echoes the header lines, leaving the stream at the first sample line.
// The stream is read in large blocks and cut into the lines that fgets with a
// line_size buffer gives. A read that fails (not the end of the file) sets read_error
// and ends the reading there, with nothing more printed; read_samples then reads
// nothing.
void count_header_lines(FILE* in, FILE* con, Record& rec);

// Reads the sample lines and sets xa, amp, amp_base, n, dt, sr, xone and t_last, with
// the values that sscanf gives for each line (see parse_sample_line). The stream is
// left after the last line read, as fgets leaves it.
void read_samples(FILE* in, FILE* con, Record& rec);

// A record of n samples given as tables of times and values, set as read_samples sets
// a record it read (times, values, the signal the passes start from, the sample
// interval and rate), with its report to `con`; more than max_samples samples are
// refused. The record check then applies as to a record read from a file.
bool record_from_samples(const double* t, const double* a, long n, FILE* con, Record& rec, Refusal& why);

// The reference reader, one fgets line and one sscanf at a time: the same results as
// count_header_lines and read_samples, and the reference the tests compare them with.
void count_header_lines_reference(FILE* in, FILE* con, Record& rec);
void read_samples_reference(FILE* in, FILE* con, Record& rec);

// count_header_lines and read_samples, or with `plain` their reference forms.
void read_time_history(FILE* in, FILE* con, Record& rec, bool plain);

// One sample line, a C string: "%lf, %lf" when it holds a comma, else "%lf %lf", into
// t and a. A value that is not parsed is not stored. Returns what sscanf returns.
int scan_sample_line(const char* line, double* t, double* a);

// The same for the line [begin, end) (which ends at its first zero byte if it has one):
// plain decimal numbers are converted here, with the correctly rounded values that
// sscanf gives; any other form goes to scan_sample_line. Stores exactly the values that
// scan_sample_line stores.
void parse_sample_line(const char* begin, const char* end, double* t, double* a);

// is_header_line and is_blank_line for the line [begin, end) (which ends at its first
// zero byte if it has one), in one pass each.
bool piece_is_header(const char* begin, const char* end);
bool piece_is_blank(const char* begin, const char* end);

// Refuses (false, with the line in `why`) a record that the later stages cannot use:
// one whose reading failed (read_error, named with the reason and the file `in_name`),
// fewer than seven samples, a time or amplitude that is not finite, or a sample interval
// that is not a usable positive number.
bool check_record(const Record& rec, const char* in_name, Refusal& why);
