// Times the filter bank of any grid (dunvale-srs with options): 200 ramp-invariant
// filters, 10 Hz to 10 kHz at 20 per octave, over a record of 10^6 samples at 1 MHz and
// the program's ring-out, the reference run against the fast one, and checks that
// both give the same bits. Exits with status 1 when they differ.
//
//   ./build/bench/bench_filters [samples]      (default 1000000)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "run/engine.h"
#include "spectrum/response_filters.h"
#include "spectrum/spectrum.h"

static double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char** argv)
{
    const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    const double dt = 1e-6;
    std::vector<double> y(n > 0 ? n : 1);
    for (long i = 0; i < n; ++i) {
        const double t = (i - n / 10) * dt;
        y[i] = t < 0 ? 0.01 * std::sin(1e5 * t) : 100 * std::exp(-300 * t) * std::sin(2e4 * t) + 5 * std::exp(-20 * t);
    }
    std::vector<double> f(201), a1(201), a2(201), b1(201), b2(201), b3(201), scale(201);
    const int nf = octave_grid(10, 10000, 20, f.data(), 200);
    fill_response_filters(filter_ramp, response_accel, 0.05, dt, f.data(), nf, a1.data(), a2.data(), b1.data(),
                          b2.data(), b3.data(), scale.data());
    const FilterView view = {a1.data(), a2.data(), b1.data(), b2.data(), b3.data(), nf};
    const long tail = tail_count(dt);

    std::vector<double> Pp(nf + 1), Np(nf + 1), Pf(nf + 1), Nf(nf + 1);
    double plain = 1e300, fast = 1e300;
    for (int rep = 0; rep < 3; ++rep) {
        double t0 = now_ms();
        run_filters_reference(view, y.data(), n, tail, Pp.data(), Np.data());
        plain = std::fmin(plain, now_ms() - t0);
        t0 = now_ms();
        run_filters_fast(view, y.data(), n, tail, Pf.data(), Nf.data(), best_engine());
        fast = std::fmin(fast, now_ms() - t0);
    }
    const bool same = std::memcmp(Pp.data(), Pf.data(), Pp.size() * sizeof(double)) == 0 &&
                      std::memcmp(Np.data(), Nf.data(), Np.size() * sizeof(double)) == 0;
    std::printf("filter bank, %d filters, %ld samples + %ld ring-out: plain %.1f ms, fast %.1f ms, ratio %.1f%s\n", nf,
                n, tail, plain, fast, plain / fast, same ? "" : "  DIFFERENT");
    return same ? 0 : 1;
}
