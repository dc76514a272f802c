// The 1,000,000-sample record file that the benchmarks run on.
#pragma once

#include <string>

// Writes 1,000,000 samples at 50 kHz from -0.02 s, two header lines first: decaying
// bursts after time 0, a slow drift to an offset (the saturation error) and a little
// deterministic noise. Ends the process with status 1 when the file cannot be written.
void write_large_record(const std::string& path);
