// Spectrum filters of every kind: the filter bank of any size, the coefficients against
// exact solutions, the ramp filter's static gain, ring-out counts, frequency grids, units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "half_sine_exact.h"
#include "tools/units.h"
#include "run/engine.h"
#include "run/state.h"
#include "spectrum/filter_bank.h"
#include "spectrum/response_filters.h"
#include "spectrum/spectrum.h"
#include "state_helpers.h"

namespace {

const char* const kind_names[] = {"program", "ramp"};
const char* const type_names[] = {"accel", "pvss", "reldisp"};

// The six tables of a bank of nf filters, index 1..nf.
struct Bank {
    std::vector<double> f, a1, a2, b1, b2, b3, scale;
    int nf = 0;

    Bank(FilterKind kind, ResponseType type, double damp, double dt, const std::vector<double>& freqs)
        : f(freqs), a1(f.size()), a2(f.size()), b1(f.size()), b2(f.size()), b3(f.size()), scale(f.size()),
          nf(static_cast<int>(f.size()) - 1)
    {
        fill_response_filters(kind, type, damp, dt, f.data(), nf, a1.data(), a2.data(), b1.data(), b2.data(),
                              b3.data(), scale.data());
    }
    FilterView view() const { return {a1.data(), a2.data(), b1.data(), b2.data(), b3.data(), nf}; }
};

// f[1..] on an octave grid (f[0] unused).
std::vector<double> grid(double from, double to, double per_octave)
{
    std::vector<double> f(5001);
    const int nf = octave_grid(from, to, per_octave, f.data(), 5000);
    f.resize(nf + 1);
    return f;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The filter bank of any size.
// ---------------------------------------------------------------------------------

// The program's filter for absolute acceleration with Q = 10 is the program's bank, and
// the bank run gives the program's spectrum run's peaks, bit for bit.
TEST(FilterBankRun, ProgramFilterAndRunAreTheProgramsBitForBit)
{
    EXPECT_EQ(1 / (2 * 10.0), 0.05);  // damp = 1/(2Q) is the program's 0.05 exactly
    for (double dt : {1e-3, 1e-4, 4e-5, 1e-6}) {
        SCOPED_TRACE(testing::Message() << "dt=" << dt);
        RunState& s = fresh_state();
        make_record(s, -0.01, dt, 400, [](double t) { return t < 0 ? 0.2 : 50 * std::exp(-300 * t) * std::sin(4e3 * t); });
        build_filter_bank(s.rec.dt, s.bank);
        const std::vector<double> f(s.bank.f, s.bank.f + s.bank.nf + 1);
        const Bank bank(filter_program, response_accel, 1 / (2 * 10.0), s.rec.dt, f);
        for (int j = 1; j <= s.bank.nf; ++j) {
            EXPECT_EQ(bank.a1[j], s.bank.a1[j]) << j;
            EXPECT_EQ(bank.a2[j], s.bank.a2[j]) << j;
            EXPECT_EQ(bank.b1[j], s.bank.b1[j]) << j;
            EXPECT_EQ(bank.b2[j], s.bank.b2[j]) << j;
            EXPECT_EQ(bank.b3[j], s.bank.b3[j]) << j;
            EXPECT_EQ(bank.scale[j], 1.0) << j;
        }
        spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, engine_reference, s.why);
        std::vector<double> P(s.bank.nf + 1), N(s.bank.nf + 1);
        run_filters_reference(bank.view(), s.rec.amp, s.rec.n, tail_count(s.rec.dt), P.data(), N.data());
        for (int j = 1; j <= s.bank.nf; ++j) {
            EXPECT_EQ(P[j], s.spectrum.srs_pos[j]) << j;
            EXPECT_EQ(N[j], s.spectrum.srs_neg[j]) << j;
        }
    }
}

// The fast bank against the reference run, bit for bit, on banks of every kind and
// of sizes that are not whole vector widths, up to thousands of filters; the peak tables
// outside 1..nf stay as they were. A record of random values, one that is not a number
// (which never becomes a peak) and huge ones (responses beyond 1e8, which have no guard).
TEST(FilterBankRun, FastBankGivesThePlainRunsBits)
{
    std::mt19937_64 gen(14);
    std::normal_distribution<double> normal(0.0, 30.0);
    std::vector<double> y(700);
    for (double& v : y) v = normal(gen);
    y[333] = std::numeric_limits<double>::quiet_NaN();
    y[500] = 3e12;
    const struct {
        int nf;
        long n, tail;
    } cases[] = {{1, 700, 50}, {7, 700, 0}, {66, 300, 937}, {125, 700, 3}, {3001, 120, 40}, {5, 0, 0}};
    const double sentinel = -1234.5;
    for (const auto& c : cases) {
        for (int kind = 0; kind < 2; ++kind) {
            for (int type = 0; type < 3; ++type) {
                SCOPED_TRACE(testing::Message() << "nf=" << c.nf << " n=" << c.n << " tail=" << c.tail << " "
                                                << kind_names[kind] << " " << type_names[type]);
                std::vector<double> f(c.nf + 1);
                for (int j = 1; j <= c.nf; ++j) f[j] = 10 * std::pow(2.0, j / 97.0);
                const Bank bank(FilterKind(kind), ResponseType(type), 0.04, 2e-5, f);
                std::vector<double> Pp(c.nf + 2, sentinel), Np(c.nf + 2, sentinel);
                std::vector<double> Pf(c.nf + 2, sentinel), Nf(c.nf + 2, sentinel);
                run_filters_reference(bank.view(), y.data(), c.n, c.tail, Pp.data(), Np.data());
                run_filters_fast(bank.view(), y.data(), c.n, c.tail, Pf.data(), Nf.data(), best_engine());
                EXPECT_TRUE(same_bits(Pp, Pf));
                EXPECT_TRUE(same_bits(Np, Nf));
                EXPECT_EQ(Pf[0], sentinel);
                EXPECT_EQ(Nf[c.nf + 1], sentinel);
                EXPECT_EQ(Pp[0], sentinel);
                EXPECT_EQ(Np[c.nf + 1], sentinel);
            }
        }
    }
}

// ---------------------------------------------------------------------------------
// Against the exact response to a half-sine pulse.
// ---------------------------------------------------------------------------------

namespace {

struct PulseRecord {
    double dt;
    int width;    // pulse length in samples
    double damp;  // damping ratio
    double fmin;  // lowest natural frequency
};

// Error of a peak against the exact one, relative to the larger of its own size and a
// tenth of the larger exact peak: the smaller sign of a spectrum can come near zero (the
// residual of a half-sine vanishes at 1.5/T), where a plain relative error means little.
double peak_error(double got, double exact, const ExactPeaks& e)
{
    return std::fabs(got - exact) / std::max(std::fabs(exact), 0.1 * std::max(e.pos, -e.neg));
}

}  // namespace

// A pulse of 100 units sampled from its start, followed by zeros and a ring-out of two
// periods of the lowest frequency, so that every residual peak is reached; the spectrum
// from fmin up to a tenth of the sample rate, 12 frequencies per octave, positive and
// negative peaks of the three types.
// The ramp filter is exact for the record drawn as straight lines between its samples,
// so against the exact response of the pulse at the same instants it is off only by
// that drawing: measured 8.3e-5 at most (100 samples per pulse); tolerance 2e-4.
// Against the continuous exact peaks a peak read at the samples can also miss the top
// that falls between two samples, by up to (π·f·dt)²/2 of the response (4.9 % at a
// tenth of the sample rate, measured 2.6 %); tolerance 0.5 % plus that.
// The program's filter is an impulse-invariant filter; measured at Q = 10 against the
// response at the samples: absolute acceleration 0.27 % up to sr/100 and 1.4 % up to
// sr/10, pseudo-velocity and relative displacement 0.030 % and 3.1 %; tolerances 0.3 %
// and 2 %, 0.05 % and 4 %.
TEST(SpectrumFilters, HalfSinePulseAgainstItsExactResponse)
{
    const PulseRecord records[] = {
        {1e-5, 100, 0.05, 10},    // 1 ms at 100 kHz, Q = 10
        {1e-4, 110, 0.05, 10},    // 11 ms at 10 kHz
        {1e-5, 100, 0.01, 10},    // Q = 50
        {1e-5, 100, 0.5, 10},     // Q = 1
        {1e-6, 1000, 0.05, 10},   // 1 ms at 1 MHz: w·dt down to 6.3e-5
    };
    for (const PulseRecord& r : records) {
        const double P = 100, T = r.width * r.dt;
        const long n = r.width + 100;
        std::vector<double> y(n, 0.0);
        for (int i = 0; i < r.width; ++i) y[i] = P * std::sin(M_PI * i / r.width);
        const double sr = 1 / r.dt;
        const std::vector<double> f = grid(r.fmin, sr / 10, 12);
        const long tail = ring_out_samples(2 / r.fmin, r.dt);
        for (int kind = 0; kind < 2; ++kind) {
            if (kind == filter_program && r.damp != 0.05) continue;  // measured at the program's Q only
            for (int type = 0; type < 3; ++type) {
                SCOPED_TRACE(testing::Message() << "dt=" << r.dt << " pulse=" << T << " damp=" << r.damp << " "
                                                << kind_names[kind] << " " << type_names[type]);
                const Bank bank(FilterKind(kind), ResponseType(type), r.damp, r.dt, f);
                std::vector<double> Pk(bank.nf + 1), Nk(bank.nf + 1);
                run_filters_reference(bank.view(), y.data(), n, tail, Pk.data(), Nk.data());
                double worst_sampled = 0, worst_continuous = 0;
                for (int j = 1; j <= bank.nf; ++j) {
                    const HalfSineCase c{f[j], r.damp, P, T};
                    const ExactPeaks at_samples = half_sine_sampled_peaks(ResponseType(type), c, r.dt, n + tail);
                    const ExactPeaks exact = half_sine_peaks(ResponseType(type), c);
                    const double pos = Pk[j] * bank.scale[j], neg = Nk[j] * bank.scale[j];
                    const double e_sampled =
                        std::max(peak_error(pos, at_samples.pos, at_samples), peak_error(neg, at_samples.neg, at_samples));
                    const double e_continuous =
                        std::max(peak_error(pos, exact.pos, exact), peak_error(neg, exact.neg, exact));
                    worst_sampled = std::max(worst_sampled, e_sampled);
                    worst_continuous = std::max(worst_continuous, e_continuous);
                    const double between_samples = std::pow(M_PI * f[j] * r.dt, 2) / 2;
                    double tol_sampled;
                    if (kind == filter_ramp)
                        tol_sampled = 2e-4;
                    else if (type == response_accel)
                        tol_sampled = f[j] <= sr / 100 ? 3e-3 : 0.02;
                    else
                        tol_sampled = f[j] <= sr / 100 ? 5e-4 : 0.04;
                    EXPECT_LE(e_sampled, tol_sampled)
                        << "f=" << f[j] << ": " << pos << ", " << neg << " against " << at_samples.pos << ", "
                        << at_samples.neg;
                    if (kind == filter_ramp) {
                        EXPECT_LE(e_continuous, 0.005 + between_samples)
                            << "f=" << f[j] << ": " << pos << ", " << neg << " against " << exact.pos << ", "
                            << exact.neg;
                    }
                }
                if (std::getenv("DUNVALE_SHOW_ERRORS"))
                    std::printf("dt=%g pulse=%g damp=%g %s %s: worst %.2e at the samples, %.2e continuous\n", r.dt, T,
                                r.damp, kind_names[kind], type_names[type], worst_sampled, worst_continuous);
            }
        }
    }
}

// The exact solution's peaks lie where the closed form says: the largest of a fine
// sampling of the response never exceeds them, and comes within the sampling's reach.
TEST(SpectrumFilters, ExactPeaksAreTheResponsesExtremes)
{
    const HalfSineCase cases[] = {{10, 0.05, 100, 1e-3}, {500, 0.05, 100, 1e-3}, {1500, 0.02, 100, 1e-3},
                                  {7000, 0.05, 100, 1e-3}, {200, 0.5, 3, 0.011}};
    for (const HalfSineCase& c : cases) {
        for (int type = 0; type < 3; ++type) {
            SCOPED_TRACE(testing::Message() << "fn=" << c.fn << " " << type_names[type]);
            const ExactPeaks exact = half_sine_peaks(ResponseType(type), c);
            const double span = c.T + 2 / c.fn;
            const long count = 200000;
            const ExactPeaks fine = half_sine_sampled_peaks(ResponseType(type), c, span / count, count + 1);
            const double size = std::max(exact.pos, -exact.neg);
            EXPECT_LE(fine.pos, exact.pos + 1e-12 * size);
            EXPECT_GE(fine.neg, exact.neg - 1e-12 * size);
            EXPECT_GE(fine.pos, exact.pos - 1e-6 * size);
            EXPECT_LE(fine.neg, exact.neg + 1e-6 * size);
        }
    }
}

// ---------------------------------------------------------------------------------
// The ramp filter's static gain.
// ---------------------------------------------------------------------------------

// A constant input at rest at that constant stays exactly there: the five coefficients
// add up to exactly 1 in the recursion's order, for every type (the pseudo-velocity and
// relative displacement filters run w²·d, whose static gain is 1 as well).
TEST(SpectrumFilters, RampFilterHoldsAConstantExactly)
{
    int cases = 0;
    for (double dt : {1e-3, 1e-4, 4e-5, 3e-5, 1e-5, 1e-6}) {
        for (double f = 1; f < 1e5; f *= 1.37) {
            for (double q : {0.6, 2.0, 10.0, 50.0}) {
                for (int type = 0; type < 3; ++type) {
                    const ResponseFilter r = response_filter(filter_ramp, ResponseType(type), f, dt, 1 / (2 * q));
                    EXPECT_EQ(((((r.a1 + r.a2) + r.b1) + r.b2) + r.b3), 1.0)
                        << "dt=" << dt << " f=" << f << " Q=" << q << " " << type_names[type];
                    for (double c : {1.0, -0.5, 0x1p-30, 0x1p40}) {
                        const double x = r.a1 * c + r.a2 * c + r.b1 * c + r.b2 * c + r.b3 * c;
                        EXPECT_EQ(x, c) << "dt=" << dt << " f=" << f << " Q=" << q << " " << type_names[type];
                        ++cases;
                    }
                }
            }
        }
    }
    EXPECT_GT(cases, 10000);
}

// From rest, a constant record rings and settles at the constant, to within the
// rounding of the recursion (of the order of 1e-16/(w·dt)² of the constant; bound
// 2.2e-16·2/(w·dt)² + 1e-14). The program's filter has a static gain of its own, off 1
// by the order of w·dt.
TEST(SpectrumFilters, RampFilterSettlesAtAConstantInput)
{
    const struct {
        double f, dt;
    } cases[] = {{10, 1e-4}, {100, 4e-5}, {1000, 1e-5}, {3000, 1e-4}, {30, 1e-5}};
    for (const auto& c : cases) {
        for (int type = 0; type < 3; ++type) {
            for (double v : {1.0, 3.7, -0.1}) {
                const ResponseFilter r = response_filter(filter_ramp, ResponseType(type), c.f, c.dt, 0.05);
                double x = 0, xb = 0, xbb = 0, yb = 0, ybb = 0;
                const long steps = static_cast<long>(200 / (c.f * c.dt));  // decays by e^-63
                for (long i = 0; i < steps; ++i) {
                    x = r.a1 * xb + r.a2 * xbb + r.b1 * v + r.b2 * yb + r.b3 * ybb;
                    xbb = xb;
                    xb = x;
                    ybb = yb;
                    yb = v;
                }
                const double wdt = 2 * M_PI * c.f * c.dt;
                EXPECT_LE(std::fabs(x - v), (4.4e-16 / (wdt * wdt) + 1e-14) * std::fabs(v))
                    << "f=" << c.f << " dt=" << c.dt << " " << type_names[type] << " constant " << v;
            }
        }
        const ResponseFilter p = response_filter(filter_program, response_accel, c.f, c.dt, 0.05);
        const double program_gain = (p.b1 + p.b2) / (1 - p.a1 - p.a2);
        EXPECT_GT(std::fabs(program_gain - 1), 0.01 * 2 * M_PI * c.f * c.dt) << "f=" << c.f << " dt=" << c.dt;
    }
}

// ---------------------------------------------------------------------------------
// Ring-out counts.
// ---------------------------------------------------------------------------------

// 37.5 ms is counted as the program counts its ring-out, at every sample interval, also
// where 0.0375/dt in doubles falls just below the whole number (1e-4: 374.99999999999994).
TEST(RingOut, ProgramsRingOutIsCountedAsTheProgramCountsIt)
{
    std::vector<double> dts = {4e-5,   1e-4,     2e-4,     1e-6,      3e-5,      1e-5,        5e-5,
                               2e-5,   2.5e-5,   5e-6,     1.25e-5,   6.25e-5,   1.0 / 51200, 1.0 / 48000,
                               1e-3,   0.02,     1e-9,     2.5e-7,    0.0375,    0.05,        0.1};
    // and the neighbours of every interval at which 37.5 ms holds a whole number of samples
    for (int whole = 1; whole <= 40000; whole += 7) {
        const double d = 0.0375 / whole;
        dts.push_back(std::nextafter(d, 0.0));
        dts.push_back(d);
        dts.push_back(std::nextafter(d, 1.0));
    }
    int naive_differs = 0;
    for (double dt : dts) {
        EXPECT_EQ(ring_out_samples(0.0375, dt), tail_count(dt)) << "dt=" << dt;
        if (static_cast<long>(0.0375 / dt) != tail_count(dt)) ++naive_differs;
    }
    EXPECT_GT(naive_differs, 100);  // the table holds the intervals where trunc(0.0375/dt) is one short
    EXPECT_EQ(static_cast<long>(0.0375 / 1e-4), 374);
    EXPECT_EQ(ring_out_samples(0.0375, 1e-4), 375);
}

TEST(RingOut, OtherTimesAreWholeSamples)
{
    const struct {
        double seconds, dt;
        long samples;
    } cases[] = {
        {0.1, 1e-4, 1000}, {0.1, 1e-5, 10000}, {0.2, 4e-5, 5000}, {0.1, 1e-6, 100000},
        {0, 1e-4, 0},      {3e-5, 1e-5, 3},    {1e-6, 1e-5, 0},   {2.5, 1e-3, 2500},
    };
    for (const auto& c : cases) EXPECT_EQ(ring_out_samples(c.seconds, c.dt), c.samples) << c.seconds << " " << c.dt;
    for (double seconds : {0.0013, 0.0371, 0.25, 1.7, 12.0}) {
        for (double dt : {1e-6, 3e-5, 4e-5, 1.0 / 51200}) {
            const long got = ring_out_samples(seconds, dt);
            EXPECT_LE(std::fabs(static_cast<double>(got) - seconds / dt), 1.0) << seconds << " " << dt;
            EXPECT_LE(static_cast<double>(got), seconds / dt * (1 + 1e-15)) << seconds << " " << dt;
        }
    }
    // beyond counting
    EXPECT_LT(ring_out_samples(1e300, 1e-6), 0);
    EXPECT_LT(ring_out_samples(std::numeric_limits<double>::infinity(), 1e-6), 0);
    EXPECT_LT(ring_out_samples(std::numeric_limits<double>::quiet_NaN(), 1e-6), 0);
    EXPECT_LT(ring_out_samples(-1, 1e-6), 0);
}

// ---------------------------------------------------------------------------------
// Frequency grids.
// ---------------------------------------------------------------------------------

TEST(OctaveGrid, FrequenciesUpToTheEnd)
{
    const struct {
        double from, to, per_octave;
        int count;
        double last;
    } cases[] = {
        {10, 640, 1, 7, 640},                          // 10, 20, ... 640: the end itself
        {10, 639.9, 1, 6, 320},                        //
        {10, 1000, 3, 20, 10 * std::pow(2.0, 19 / 3.0)},
        {100, 125.9921049, 3, 2, 100 * std::cbrt(2.0)}, // 7e-10 below 100·2^(1/3): counts
        {100, 125.99, 3, 1, 100},
        {10, 10000, 6, 60, 10 * std::pow(2.0, 59 / 6.0)},
        {1, 2, 0.5, 1, 1},                             // a step of two octaves
        {0.5, 1000, 12, 132, 0.5 * std::pow(2.0, 131 / 12.0)},
    };
    for (const auto& c : cases) {
        std::vector<double> f(5001);
        const int count = octave_grid(c.from, c.to, c.per_octave, f.data(), 5000);
        EXPECT_EQ(count, c.count) << c.from << ":" << c.to << ":" << c.per_octave;
        if (count != c.count) continue;
        EXPECT_EQ(f[1], c.from);
        EXPECT_DOUBLE_EQ(f[count], c.last);
        for (int j = 2; j <= count; ++j) EXPECT_NEAR(f[j] / f[j - 1], std::pow(2.0, 1 / c.per_octave), 1e-12);
    }
}

TEST(OctaveGrid, RefusesMoreThanItsCapacity)
{
    std::vector<double> f(5001, -1.0);
    EXPECT_EQ(octave_grid(1, 4096, 416.6, f.data(), 5000), 5000);       // 12 octaves, just fits
    EXPECT_EQ(octave_grid(1, 4096, 417, f.data(), 5000), -1);           // one more
    EXPECT_EQ(octave_grid(1, 1e6, 1e300, f.data(), 5000), -1);          // would never end
    EXPECT_EQ(octave_grid(1e-300, 1e300, 24, f.data(), 5000), -1);
    // 10, 20, 40 and (within the rounding allowance of the end) 80, with room for 3
    std::vector<double> small(5, -1.0);
    EXPECT_EQ(octave_grid(10, 80 * (1 - 1e-12), 1, small.data(), 3), -1);
    EXPECT_EQ(small[4], -1.0);  // nothing written past the table
}

// ---------------------------------------------------------------------------------
// Units.
// ---------------------------------------------------------------------------------

TEST(Units, ParsedAsTheCompanionsTakeThem)
{
    const struct {
        const char* text;
        bool ok;
        Units units;
        double m_s2;
    } cases[] = {
        {"g", true, units_g, 9.80665}, {"m/s2", true, units_m_s2, 1.0}, {"G", true, units_g, 9.80665},
        {"m/s^2", true, units_m_s2, 1.0}, {"", false, units_input, 1.0}, {"g ", false, units_input, 1.0},
        {"ms2", false, units_input, 1.0}, {"gs", false, units_input, 1.0},
    };
    for (const auto& c : cases) {
        Units u = units_input;
        EXPECT_EQ(parse_units(c.text, u), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(u, c.units) << "'" << c.text << "'";
        EXPECT_EQ(units_in_m_s2(u), c.m_s2) << "'" << c.text << "'";
    }
}
