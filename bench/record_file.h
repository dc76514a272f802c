// The 1,000,000-sample record file that the benchmarks read.
#pragma once

#include <string>
#include <vector>

// Writes the record to `path`: two header lines, then `count` samples (1,000,000 by
// default) at 50 kHz from -0.02 s ("%.6f %.6f"): decaying bursts after time 0, a slow
// drift to an offset (the saturation error) and a little deterministic noise. Ends the
// process if it cannot.
void write_large_record(const std::string& path, long count = 1000000);

// Number of header lines that write_large_record puts at the top.
constexpr int large_record_header_lines = 2;

// Runs the program `argv[0]` with the arguments argv in the folder `dir`, its standard
// output thrown away, and waits for it: its wall time in seconds, its exit status (-1
// when it did not exit) and its peak memory in KiB.
double run_child(const std::string& dir, const std::vector<const char*>& argv, int& status, long& max_rss_kb);
