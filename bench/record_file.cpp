#include "record_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void write_large_record(const std::string& path, long count)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(out, "large record for the benchmark\ntime(sec) accel(G)\n");
    const double dt = 2e-5;
    unsigned noise = 1;
    for (long i = 0; i < count; ++i) {
        const double t = -0.02 + static_cast<double>(i) * dt;
        noise = noise * 1103515245u + 12345u;
        double a = (static_cast<double>((noise >> 16) & 0x7FFF) / 32767.0 - 0.5) * 0.02;
        if (t >= 0) {
            a += 40.0 * std::exp(-t / 0.05) * std::sin(2 * 3.141592653589793 * 800.0 * t);
            a += 15.0 * std::exp(-t / 0.08) * std::sin(2 * 3.141592653589793 * 230.0 * t);
            a += 2.0 * (1.0 - std::exp(-t / 0.3));
        }
        std::fprintf(out, "%.6f %.6f\n", t, a);
    }
    if (std::fclose(out) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}
