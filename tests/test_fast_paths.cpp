// The fast spectrum run, level windows and curve evaluation against the reference
// code, bit for bit, on randomised records, and on every vector path this processor has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "program_runner.h"
#include "run/engine.h"
#include "run/state.h"
#include "search/breakpoints.h"
#include "search/curve.h"
#include "search/passes.h"
#include "spectrum/filter_bank.h"
#include "spectrum/spectrum.h"
#include "spectrum/trial_spectrum.h"
#include "state_helpers.h"

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double inf_value = std::numeric_limits<double>::infinity();

bool same_bits(const double* a, const double* b, long count)
{
    return std::memcmp(a, b, sizeof(double) * static_cast<std::size_t>(count)) == 0;
}

// Index of the first entry whose bits differ, for the failure message.
long first_difference(const double* a, const double* b, long count)
{
    for (long i = 0; i < count; ++i)
        if (std::memcmp(a + i, b + i, sizeof(double)) != 0) return i;
    return -1;
}

// Everything a spectrum run writes.
struct SpectrumTables {
    double ref_pos[max_freqs], ref_neg[max_freqs], srs_pos[max_freqs], srs_neg[max_freqs];
    double x[max_freqs], xb[max_freqs], xbb[max_freqs], yb[max_freqs], ybb[max_freqs];
    double y;
};

void keep_tables(const RunState& s, SpectrumTables& t)
{
    std::memcpy(t.ref_pos, s.tg.ref_pos, sizeof t.ref_pos);
    std::memcpy(t.ref_neg, s.tg.ref_neg, sizeof t.ref_neg);
    std::memcpy(t.srs_pos, s.spectrum.srs_pos, sizeof t.srs_pos);
    std::memcpy(t.srs_neg, s.spectrum.srs_neg, sizeof t.srs_neg);
    std::memcpy(t.x, s.spectrum.x, sizeof t.x);
    std::memcpy(t.xb, s.spectrum.xb, sizeof t.xb);
    std::memcpy(t.xbb, s.spectrum.xbb, sizeof t.xbb);
    std::memcpy(t.yb, s.spectrum.yb, sizeof t.yb);
    std::memcpy(t.ybb, s.spectrum.ybb, sizeof t.ybb);
    t.y = s.spectrum.y;
}

// Leftovers of an earlier run, which every run must clear the same way.
void dirty_tables(RunState& s)
{
    for (int j = 0; j < max_freqs; ++j) {
        s.tg.ref_pos[j] = 7.5;
        s.tg.ref_neg[j] = -7.5;
        s.spectrum.srs_pos[j] = 3.25;
        s.spectrum.srs_neg[j] = -3.25;
        s.spectrum.x[j] = s.spectrum.xb[j] = s.spectrum.xbb[j] = s.spectrum.yb[j] = s.spectrum.ybb[j] = 1.5;
    }
    s.spectrum.y = 2.5;
}

// Same bits, except that any two NaNs count as the same (their sign and payload depend on
// the order in which the compiler places the operands of a sum) and so do the two zeros
// (the fast run leaves out a product b3·ybb that is zero, which can only change the sign
// of a zero sum).
bool same_values(const double* a, const double* b, long count)
{
    for (long i = 0; i < count; ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (a[i] == 0 && b[i] == 0) continue;
        if (std::memcmp(a + i, b + i, sizeof(double)) != 0) return false;
    }
    return true;
}

// The peak tables the same bit for bit (they never hold a NaN); the filter state the
// same value for value.
void expect_same_tables(const SpectrumTables& a, const SpectrumTables& b, const std::string& what)
{
    const struct {
        const char* name;
        const double *p, *q;
        bool peaks;
    } tables[] = {{"ref_pos", a.ref_pos, b.ref_pos, true}, {"ref_neg", a.ref_neg, b.ref_neg, true},
                  {"srs_pos", a.srs_pos, b.srs_pos, true}, {"srs_neg", a.srs_neg, b.srs_neg, true},
                  {"x", a.x, b.x, false},                  {"xb", a.xb, b.xb, false},
                  {"xbb", a.xbb, b.xbb, false},            {"yb", a.yb, b.yb, false},
                  {"ybb", a.ybb, b.ybb, false}};
    for (const auto& t : tables) {
        const bool same = t.peaks ? same_bits(t.p, t.q, max_freqs) : same_values(t.p, t.q, max_freqs);
        const long d = first_difference(t.p, t.q, max_freqs);
        EXPECT_TRUE(same) << what << ": " << t.name << " differs first at " << d << " (" << t.p[d < 0 ? 0 : d]
                          << " against " << t.q[d < 0 ? 0 : d] << ")";
    }
    EXPECT_TRUE(same_values(&a.y, &b.y, 1)) << what << ": y";
}

// Each test runs once per fast engine (the 128-bit vectors, AVX2, AVX-512), named after
// it, against the reference code; an engine this processor lacks is skipped and says so.
class FastPaths : public ::testing::TestWithParam<int> {
protected:
    RunStatePtr state = make_run_state(0, GetParam());
    RunState& s = *state;
    std::mt19937_64 rng{20261211};

    void SetUp() override
    {
        s.io.con = std::fopen("/dev/null", "w");
        if (!engine_supported(GetParam())) GTEST_SKIP() << engine_name(GetParam()) << " is not on this processor";
    }
    void TearDown() override { std::fclose(s.io.con); }

    // The engine under test.
    int engine() const { return GetParam(); }
    // The fast engines a test runs: the one under test.
    std::vector<int> supported_paths() const { return {GetParam()}; }

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    long pick(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); }

    // A shock-like record: noise, decaying tones after time zero and a drift.
    void make_signal(long n, double dt, double t0)
    {
        s.rec.n = n;
        for (long i = 0; i < n; ++i) {
            const double t = t0 + static_cast<double>(i) * dt;
            double v = uniform(-0.1, 0.1) + 0.3 * t;
            if (t >= 0) v += 30 * std::exp(-t * 40) * std::sin(2 * M_PI * 600 * t) + 5 * std::sin(2 * M_PI * 40 * t);
            s.rec.xa[i] = t;
            s.rec.amp[i] = v;
            s.rec.amp_base[i] = v;
        }
        s.rec.dt = dt;
        s.rec.xone = s.rec.xa[0];
        s.rec.t_last = s.rec.xa[n - 1];
        s.rec.sr = 1 / dt;
    }

    // Random coefficients for nf frequencies, small enough that no response grows without
    // bound, with zeros of both signs among them.
    void random_coefficients(int nf)
    {
        s.bank.nf = nf;
        double* tables[] = {s.bank.a1, s.bank.a2, s.bank.b1, s.bank.b2, s.bank.b3};
        for (double* t : tables) {
            for (int j = 1; j <= nf; ++j) {
                const long k = pick(0, 9);
                t[j] = k == 0 ? 0.0 : k == 1 ? -0.0 : uniform(-0.45, 0.45);
            }
        }
    }

    // Runs the reference and the fast spectrum on every path from the same
    // leftovers and checks every table they write.
    void expect_fast_spectrum_same(const std::string& what)
    {
        SpectrumTables plain, fast;
        dirty_tables(s);
        spectrum_of_signal(s.rec, s.bank, s.spectrum, s.tg.ref_pos, s.tg.ref_neg, engine_reference, s.why);
        keep_tables(s, plain);
        for (int path : supported_paths()) {
            dirty_tables(s);
            spectrum_of_signal(s.rec, s.bank, s.spectrum, s.tg.ref_pos, s.tg.ref_neg, path, s.why);
            keep_tables(s, fast);
            expect_same_tables(plain, fast, what + ", path " + engine_name(path));
        }
        // The program's own signal run.
        dirty_tables(s);
        spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, engine_reference, s.why);
        keep_tables(s, plain);
        dirty_tables(s);
        spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, s.work.engine, s.why);
        keep_tables(s, fast);
        expect_same_tables(plain, fast, what + ", run_spectrum");
    }
};

// ---------------------------------------------------------------------------------------
// Spectrum run

TEST_P(FastPaths, SpectrumOfShockRecordsIsTheSameOnEveryPath)
{
    const struct {
        long n;
        double dt;
    } cases[] = {{7, 1e-4}, {8, 1e-3}, {100, 2e-4}, {1001, 4e-5}, {20000, 1e-4}, {100000, 4e-5}};
    for (const auto& c : cases) {
        make_signal(c.n, c.dt, -0.2 * static_cast<double>(c.n) * c.dt);
        build_filter_bank(s.rec.dt, s.bank);
        expect_fast_spectrum_same("n=" + std::to_string(c.n));
    }
}

TEST_P(FastPaths, SpectrumOfAMillionSamplesIsTheSame)
{
    make_signal(1000000, 4e-5, -4.0);
    build_filter_bank(s.rec.dt, s.bank);
    SpectrumTables plain, fast;
    spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, engine_reference, s.why);
    keep_tables(s, plain);
    spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, engine(), s.why);
    keep_tables(s, fast);
    expect_same_tables(plain, fast, "n=1000000");
}

// Inputs whose responses are zeros of either sign, not a number, or subnormal, on
// coefficient sets of any size: the strict peak tests keep +0 against -0 and never take
// a NaN, and blocks of frequencies that the vectors do not fill must not matter.
TEST_P(FastPaths, SpectrumKeepsSignedZerosNaNAndOddFrequencyCounts)
{
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 4.9e-324, -4.9e-324, 2.2e-308, nan_value};
    const int nfs[] = {1, 2, 7, 8, 15, 39, 40, 41, 78, 80, 81, 124};
    for (int nf : nfs) {
        for (int kind = 0; kind < 3; ++kind) {
            random_coefficients(nf);
            const long n = pick(7, 300);
            for (long i = 0; i < n; ++i) {
                if (kind == 0) s.rec.amp[i] = values[pick(0, 6)];  // zeros and subnormals only
                if (kind == 1) s.rec.amp[i] = values[pick(0, 7)];
                if (kind == 2) s.rec.amp[i] = pick(0, 40) == 0 ? nan_value : uniform(-2, 2);
            }
            s.rec.n = n;
            s.rec.dt = 1e-3;
            expect_fast_spectrum_same("nf=" + std::to_string(nf) + " kind=" + std::to_string(kind));
        }
    }
}

// The peaks of a fixed record through fixed filters, as recorded. With every product and
// sum rounded to double in the order of the recursion these are the bits on any
// processor, with any compiler and build type; a fused multiply-add (which compilers for
// arm64 make by default) or a wider intermediate changes them, in the reference
// run and the fast one alike. No mathematical function is involved: the record comes
// from integer arithmetic and one division, the coefficients are decimal constants.
TEST_P(FastPaths, SpectrumPeaksAreTheRecordedBitsOnEveryProcessor)
{
    const struct {
        double a1, a2, b1, b2, b3;
        double pos, neg;
    } filters[] = {
        {1.999332, -0.9993719, 6.283185e-4, -5.888404e-4, 0, 0x1.9c9f3f0e03f3ap+0, -0x1.db47c1674ea92p+0},
        {1.989802, -0.9937365, 6.283185e-3, -2.337937e-3, 0, 0x1.1c4d8435c9148p+3, -0x1.3548ae88c15bdp+3},
        {1.568887, -0.9391014, 0.06283185, 0.306877, 0, 0x1.07bd64c46360ep+5, -0x1.1a8634cb467b6p+5},
        {-0.7153383, -0.8204352, 0.1979203, 1.711642, 0, 0x1.d55afab2e4c88p+5, -0x1.d3584fefe51bcp+5},
        {1.568887, -0.9391014, 0.06283185, 0.306877, -0.3, 0x1.71506c891fd8ep+4, -0x1.7a47b1b243bf7p+4},
    };
    s.bank.nf = 5;
    for (int j = 1; j <= s.bank.nf; ++j) {
        s.bank.a1[j] = filters[j - 1].a1;
        s.bank.a2[j] = filters[j - 1].a2;
        s.bank.b1[j] = filters[j - 1].b1;
        s.bank.b2[j] = filters[j - 1].b2;
        s.bank.b3[j] = filters[j - 1].b3;
    }
    s.rec.n = 3000;
    s.rec.dt = 1e-4;  // 375 samples of ring-out
    uint32_t r = 1;
    for (long i = 0; i < s.rec.n; ++i) {
        r = r * 1664525u + 1013904223u;
        s.rec.amp[i] = static_cast<double>(static_cast<int>((r >> 8) % 20001) - 10000) / 1000.0;
    }
    std::vector<int> runs = supported_paths();
    runs.insert(runs.begin(), -1);  // the reference run
    for (int path : runs) {
        if (path < 0)
            spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, engine_reference, s.why);
        else
            spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, path, s.why);
        const std::string what = path < 0 ? "reference run" : std::string("path ") + engine_name(path);
        for (int j = 1; j <= s.bank.nf; ++j) {
            const auto& f = filters[j - 1];
            EXPECT_TRUE(same_bits(&s.spectrum.srs_pos[j], &f.pos, 1))
                << what << ", filter " << j << ": " << std::hexfloat << s.spectrum.srs_pos[j] << " against " << f.pos;
            EXPECT_TRUE(same_bits(&s.spectrum.srs_neg[j], &f.neg, 1))
                << what << ", filter " << j << ": " << std::hexfloat << s.spectrum.srs_neg[j] << " against " << f.neg;
        }
    }
}

// The loop runs n + tail_count samples, and at least one, whatever the sample interval.
TEST_P(FastPaths, SpectrumRunsTheSameNumberOfSamples)
{
    const double dts[] = {1e-3, 0.0, -1e-3, -0.01, -1.0, nan_value, 0.25};
    for (double dt : dts) {
        random_coefficients(78);
        s.rec.n = 7;
        for (long i = 0; i < s.rec.n; ++i) s.rec.amp[i] = uniform(-1, 1);
        s.rec.dt = dt;
        expect_fast_spectrum_same("dt=" + std::to_string(dt));
    }
}

// A NaN response never trips the guard, so an infinite input that only meets filters
// that are already NaN runs to the end.
TEST_P(FastPaths, NaNBeforeInfinityDoesNotTripTheGuard)
{
    make_signal(2000, 1e-4, -0.05);
    build_filter_bank(s.rec.dt, s.bank);
    s.rec.amp[100] = nan_value;
    s.rec.amp[500] = inf_value;
    s.rec.amp[501] = -inf_value;
    expect_fast_spectrum_same("NaN then inf");
    for (int j = 1; j <= s.bank.nf; ++j) EXPECT_LT(s.spectrum.srs_pos[j], 1e8);
}

// ---------------------------------------------------------------------------------------
// Overflow guard: the fast run must report exactly what the reference run reports.

class FastGuard : public FastPaths {
protected:
    TempFolder folder;
    std::string dir = folder.path;

    // Console text of a spectrum run that must stop the run (path -1: reference).
    std::string guard_report(int path)
    {
        return refused_console(s, [&] {
            return path < 0 ? spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, engine_reference, s.why)
                            : spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, path, s.why);
        });
    }

    void expect_same_report(const std::string& what)
    {
        const std::string plain = guard_report(-1);
        EXPECT_EQ(plain.rfind("\n Error:  i=", 0), 0u) << what << ": " << plain;
        for (int path : supported_paths())
            EXPECT_EQ(guard_report(path), plain) << what << ", path " << engine_name(path);
    }
};

TEST_P(FastGuard, ReportsTheFirstSampleAndLowestFrequency)
{
    const struct {
        const char* what;
        long at;
        double value;
    } cases[] = {
        {"1e9 at sample 5", 5, 1e9},  {"-3e10 at sample 0", 0, -3e10}, {"inf at the last sample", 199, inf_value},
        {"-inf at sample 17", 17, -inf_value}, {"1e300 at sample 60", 60, 1e300},
    };
    for (const auto& c : cases) {
        make_signal(200, 1e-4, -0.01);
        build_filter_bank(s.rec.dt, s.bank);
        s.rec.amp[c.at] = c.value;
        expect_same_report(c.what);
    }
}

// A response of exactly 1e8 in either direction trips the guard; one just below does not.
TEST_P(FastGuard, TripsAtExactly1e8)
{
    const double values[] = {1e8, -1e8, std::nextafter(1e8, 0.0), std::nextafter(-1e8, 0.0)};
    for (double v : values) {
        random_coefficients(5);
        s.bank.a1[3] = s.bank.a2[3] = s.bank.b2[3] = s.bank.b3[3] = 0.0;
        s.bank.b1[3] = 1.0;  // the response of frequency 3 is the input itself
        s.rec.n = 30;
        s.rec.dt = 1e-3;
        for (long i = 0; i < s.rec.n; ++i) s.rec.amp[i] = uniform(-1, 1);
        s.rec.amp[20] = v;
        if (std::fabs(v) >= 1e8)
            expect_same_report("input " + std::to_string(v));
        else
            expect_fast_spectrum_same("input " + std::to_string(v));
    }
}

// Unstable filters that grow until they trip, in the signal or in the ring-out tail, one
// or several at once (the lowest frequency among those failing at the same sample).
TEST_P(FastGuard, ReportsGrowingResponsesInSignalAndTail)
{
    const struct {
        const char* what;
        long n;
        int j1, j2;
        double g1, g2;
    } cases[] = {
        {"one filter grows in the signal", 400, 37, 0, 1.2, 0},
        {"one filter grows in the tail", 7, 61, 0, 1.1, 0},
        {"two filters grow alike", 300, 70, 30, 1.1, 1.1},
        {"the later frequency fails first", 300, 12, 75, 1.05, 1.3},
        {"first and last frequency", 150, 1, 78, 1.2, 1.2},
    };
    for (const auto& c : cases) {
        make_signal(c.n, 1e-4, -0.01);
        build_filter_bank(s.rec.dt, s.bank);
        s.bank.a1[c.j1] = c.g1;
        s.bank.a2[c.j1] = 0;
        if (c.j2 > 0) {
            s.bank.a1[c.j2] = c.g2;
            s.bank.a2[c.j2] = 0;
        }
        expect_same_report(c.what);
    }
}

// ---------------------------------------------------------------------------------------
// Level windows and curve

// Sample times of a record.
enum TimeKind { times_rising, times_repeated, times_last_falls, times_jittered, times_with_nan, times_all_equal };

class FastSearch : public FastPaths {
protected:
    Trial& t = *s.work.slots[0];
    std::vector<double> curve = std::vector<double>(max_samples);

    void SetUp() override
    {
        FastPaths::SetUp();
        t.curve = curve.data();
    }

    void make_times(long n, TimeKind kind, double dt) { make_times_from(-0.25 * static_cast<double>(n) * dt, n, kind, dt); }

    void make_times_from(double t0, long n, TimeKind kind, double dt)
    {
        s.rec.n = n;
        for (long i = 0; i < n; ++i) {
            double ti = t0 + static_cast<double>(i) * dt;
            if (kind == times_repeated) ti = t0 + static_cast<double>(i / 3) * dt;
            if (kind == times_jittered) ti += uniform(-1.5, 1.5) * dt;
            if (kind == times_all_equal) ti = 0.0;
            s.rec.xa[i] = ti;
            s.rec.amp_base[i] = pick(0, 200) == 0 ? -0.0 : uniform(-3, 3);
            t.residual[i] = uniform(-1, 1);  // what a sample held by no segment keeps
        }
        if (kind == times_last_falls) s.rec.xa[n - 1] = s.rec.xa[n / 2];
        if (kind == times_with_nan) s.rec.xa[pick(0, n - 1)] = nan_value;
        s.rec.dt = dt;
        s.rec.xone = s.rec.xa[0];
        s.rec.t_last = s.rec.xa[n - 1];
        check_times_rise(s.rec);
    }

    // Breakpoints: drawn as the program draws them, or tables with repeats, narrow gaps,
    // breakpoints on sample times, or out of order.
    void make_breakpoints(int kind)
    {
        if (kind == 0) {
            s.tg.max_pts = static_cast<int32_t>(pick(22, 1000));
            if (std::isnan(s.rec.t_last) || s.rec.t_last < 0) s.rec.t_last = 1.0;
            draw_breakpoints(s.search, s.rec, s.tg, t);
            return;
        }
        t.nn = static_cast<int32_t>(pick(20, 200));
        const double span = static_cast<double>(s.rec.n) * s.rec.dt;
        for (int k = 0; k < t.nn; ++k) {
            if (kind == 1) t.bp[k] = s.rec.xa[pick(0, s.rec.n - 1)];                           // on samples
            if (kind == 2) t.bp[k] = s.rec.xone + span * uniform(0, 1.1);                 // reaching past
            if (kind == 3) t.bp[k] = k > 0 && pick(0, 2) == 0 ? t.bp[k - 1] : s.rec.xone + span * uniform(0, 1);
            if (kind == 4) t.bp[k] = k > 0 && pick(0, 1) == 0 ? t.bp[k - 1] + s.rec.dt * pick(0, 4) * 0.5
                                                              : s.rec.xone + span * uniform(0, 1);
        }
        if (kind != 5) {
            for (int k = 1; k < t.nn; ++k)  // insertion sort, NaN left where it falls
                for (int i = k; i > 0 && t.bp[i] < t.bp[i - 1]; --i) std::swap(t.bp[i], t.bp[i - 1]);
        } else {
            for (int k = 0; k < t.nn; ++k) t.bp[k] = s.rec.xone + span * uniform(-0.1, 1.1);  // unsorted
            t.bp[pick(0, t.nn - 1)] = nan_value;
        }
    }

    void expect_same_levels(const std::string& what)
    {
        t.last_draw = pick(0, 32767) / 32767.0;
        for (int k = 0; k < max_bps; ++k) t.level[k] = -9.0;
        compute_levels_reference(s.rec, t);
        std::vector<double> plain(t.level, t.level + max_bps);
        for (int k = 0; k < max_bps; ++k) t.level[k] = -9.0;
        compute_levels(s.rec, t, engine());
        EXPECT_TRUE(same_bits(plain.data(), t.level, max_bps))
            << what << ": level differs first at " << first_difference(plain.data(), t.level, max_bps);
    }

    void expect_same_curve(const std::string& what)
    {
        const std::vector<double> amp_before(t.residual, t.residual + s.rec.n);
        for (long i = 0; i < s.rec.n; ++i) t.curve[i] = 5.0;
        evaluate_curve_reference(s.rec, t);
        const std::vector<double> plain_curve(t.curve, t.curve + s.rec.n), amp(t.residual, t.residual + s.rec.n);
        const double ms = t.ms;
        std::copy(amp_before.begin(), amp_before.end(), t.residual);
        for (long i = 0; i < s.rec.n; ++i) t.curve[i] = 5.0;
        t.ms = -1;
        evaluate_curve(s.rec, t, engine());
        EXPECT_TRUE(same_bits(plain_curve.data(), t.curve, s.rec.n))
            << what << ": curve differs first at " << first_difference(plain_curve.data(), t.curve, s.rec.n);
        EXPECT_TRUE(same_bits(amp.data(), t.residual, s.rec.n))
            << what << ": residual differs first at " << first_difference(amp.data(), t.residual, s.rec.n);
        EXPECT_TRUE(same_bits(&ms, &t.ms, 1)) << what << ": ms " << ms << " against " << t.ms;
        // The largest |residual| it finds on the way, for the spectrum run, is the scan's.
        if (t.largest_known) {
            double largest = 0;
            bool nan = false;
            for (long i = 0; i < s.rec.n; ++i) {
                largest = std::max(largest, std::fabs(t.residual[i]));
                nan = nan || std::isnan(t.residual[i]);
            }
            if (nan)
                EXPECT_TRUE(std::isnan(t.largest)) << what;
            else
                EXPECT_EQ(t.largest, largest) << what;
        }
    }
};

TEST_P(FastSearch, TimesRiseOnlyWithoutFallsAndNaN)
{
    const struct {
        TimeKind kind;
        int rise;
    } cases[] = {{times_rising, 1},     {times_repeated, 1}, {times_all_equal, 1},
                 {times_last_falls, 0}, {times_with_nan, 0}, {times_jittered, 0}};
    for (const auto& c : cases) {
        make_times(1000, c.kind, 1e-3);
        EXPECT_EQ(s.rec.times_rise, c.rise) << "kind " << c.kind;
    }
    s.rec.xa[0] = 0.0;  // -0 after +0 does not fall
    s.rec.xa[1] = -0.0;
    s.rec.n = 2;
    check_times_rise(s.rec);
    EXPECT_EQ(s.rec.times_rise, 1);
}

TEST_P(FastSearch, LevelsAndCurveAreTheSameOnRandomRecords)
{
    const TimeKind kinds[] = {times_rising,   times_repeated, times_last_falls,
                              times_jittered, times_with_nan, times_all_equal};
    const long sizes[] = {7, 8, 50, 1000, 20000};
    const double dts[] = {1e-3, 0.125, 4e-5};
    int cases = 0;
    for (TimeKind kind : kinds) {
        for (long n : sizes) {
            for (int bp_kind = 0; bp_kind <= 5; ++bp_kind) {
                make_times(n, kind, dts[cases % 3]);
                if (n < 100 && pick(0, 1) == 0) s.rec.amp_base[pick(0, n - 1)] = pick(0, 1) ? nan_value : inf_value;
                make_breakpoints(bp_kind);
                const std::string what = "times " + std::to_string(kind) + " n=" + std::to_string(n) + " bp " +
                                         std::to_string(bp_kind);
                expect_same_levels(what);
                for (int k = 0; k < t.nn; ++k) t.level[k] = uniform(-2, 2);
                expect_same_curve(what);
                ++cases;
            }
        }
    }
}

// Segments narrower than 2 dt reach past both their breakpoints; a sample in that reach
// stays with the earlier widened segment, a sample on a breakpoint with the earlier
// segment, and a sample that no segment holds keeps its amp and adds nothing.
TEST_P(FastSearch, CurveKeepsTheRulesOfWidenedSegments)
{
    const struct {
        const char* what;
        std::vector<double> bp;
        double dt;
    } cases[] = {
        {"zero-width segment", {0.0, 0.25, 0.5, 0.5, 1.0}, 0.0625},
        {"three equal breakpoints", {0.0, 0.5, 0.5, 0.5, 0.5, 1.0}, 0.0625},
        {"narrow segments in a row", {0.0, 0.4, 0.45, 0.5, 0.55, 1.0}, 0.0625},
        {"table ends before the record", {0.0, 0.2, 0.3, 0.3, 0.5}, 0.0625},
        {"table starts after the record", {0.3, 0.5, 0.5, 0.9, 1.0}, 0.0625},
        {"two breakpoints", {0.0, 1.0}, 0.0625},
        {"one breakpoint", {0.5}, 0.0625},
        {"no breakpoint", {}, 0.0625},
        {"no widening with dt 0", {0.0, 0.5, 0.5, 1.0}, 0.0},
        {"no widening with negative dt", {0.0, 0.5, 0.5, 1.0}, -0.0625},
        {"NaN dt", {0.0, 0.5, 0.5, 1.0}, nan_value},
        {"infinite breakpoints", {-inf_value, 0.0, 0.5, inf_value}, 0.0625},
        {"unsorted", {0.0, 0.8, 0.2, 0.6, 0.4, 1.0}, 0.0625},
    };
    for (const auto& c : cases) {
        for (TimeKind kind : {times_rising, times_jittered, times_last_falls, times_with_nan}) {
            make_times_from(0.0, 97, kind, 1.0 / 96);  // from 0 to 1
            s.rec.xa[40] = 0.5;  // on a breakpoint
            s.rec.dt = c.dt;
            t.nn = static_cast<int32_t>(c.bp.size());
            std::copy(c.bp.begin(), c.bp.end(), t.bp);
            for (int k = 0; k < t.nn; ++k) t.level[k] = uniform(-2, 2);
            expect_same_curve(std::string(c.what) + ", times " + std::to_string(kind));
        }
    }
}

TEST_P(FastSearch, LevelsAndCurveOfAMillionSamples)
{
    make_times(1000000, times_rising, 4e-5);
    for (int trial = 0; trial < 2; ++trial) {
        s.tg.max_pts = trial == 0 ? 40 : 1000;
        draw_breakpoints(s.search, s.rec, s.tg, t);
        expect_same_levels("n=1000000");
        expect_same_curve("n=1000000");
    }
}

// The program's trial (fast forms) against the same trial done with the reference
// forms, over a run of trials that each start where the previous one left the stream.
TEST_P(FastPaths, ProgramTrialsGiveTheReferenceResults)
{
    make_signal(20000, 4e-5, -0.2);
    build_filter_bank(s.rec.dt, s.bank);
    s.tg.max_pts = 40;
    s.tg.slope = 1.0;
    s.tg.f_ramp = 100;
    s.tg.amp_ramp = 85;
    spectrum_of_signal(s.rec, s.bank, s.spectrum, s.tg.ref_pos, s.tg.ref_neg, engine_reference, s.why);
    check_times_rise(s.rec);
    ASSERT_EQ(s.rec.times_rise, 1);
    prepare_trial_spectrum(s.rec, s.bank);
    const long first = s.bank.score_first, read = s.bank.score_last - s.bank.score_first + 1;
    ASSERT_LT(read, s.bank.nf) << "at 25 kHz the trials leave frequencies out";

    // The reference trial on a record of its own.
    std::unique_ptr<Trial> plain(new Trial());
    std::vector<double> plain_curve(static_cast<std::size_t>(s.rec.n)), plain_residual(static_cast<std::size_t>(s.rec.n));
    plain->curve = plain_curve.data();
    plain->residual = plain_residual.data();
    Trial& t = *s.work.slots[0];
    std::vector<double> curve(static_cast<std::size_t>(s.rec.n));
    t.curve = curve.data();
    s.search.pass = 0;
    for (s.search.trial = 0; s.search.trial < 12; ++s.search.trial) {
        const uint32_t draw = s.search.rand_state;
        draw_trial(s, *plain);
        compute_levels_reference(s.rec, *plain);
        evaluate_curve_reference(s.rec, *plain);
        SpectrumStop stop;
        ASSERT_TRUE(spectrum_kernel_reference(s.bank, plain->residual, s.rec.n, s.rec.dt, *plain, plain->srs_pos, plain->srs_neg, stop));
        const double err = std::fabs(spectrum_error(s.rec, s.bank, s.tg, *plain));
        const uint32_t after = s.search.rand_state;

        s.search.rand_state = draw;
        run_one_trial(s);
        EXPECT_TRUE(same_bits(&err, &t.err, 1)) << "trial " << s.search.trial;
        EXPECT_TRUE(same_bits(&plain->ms, &t.ms, 1)) << "trial " << s.search.trial;
        EXPECT_TRUE(same_bits(plain->curve, t.curve, s.rec.n)) << "trial " << s.search.trial;
        EXPECT_TRUE(same_bits(plain->residual, t.residual, s.rec.n)) << "trial " << s.search.trial;
        EXPECT_TRUE(same_bits(plain->srs_pos + first, t.srs_pos + first, read)) << "trial " << s.search.trial;
        EXPECT_TRUE(same_bits(plain->srs_neg + first, t.srs_neg + first, read)) << "trial " << s.search.trial;
        EXPECT_EQ(s.search.rand_state, after) << "trial " << s.search.trial;
    }
    t.curve = nullptr;
}

// ---------------------------------------------------------------------------------------
// Trials leave out the frequencies that the fit error does not read, when no response of
// theirs can reach the overflow guard.

class LeanTrial : public FastGuard {
protected:
    // The trial whose residual is the state's amp.
    Trial& t = *s.work.slots[0];
    double* own_residual = t.residual;

    void SetUp() override
    {
        FastGuard::SetUp();
        t.residual = s.rec.amp;
        t.largest_known = 0;  // its largest |amp| is found by a scan
    }
    void TearDown() override
    {
        t.residual = own_residual;
        FastGuard::TearDown();
    }

    void set_targets()
    {
        s.tg.slope = 0.9966;
        s.tg.f_ramp = 100;
        s.tg.amp_ramp = 85;
        for (int j = 0; j < max_freqs; ++j) {
            s.tg.ref_pos[j] = 40 + j;
            s.tg.ref_neg[j] = -30 - j;
        }
    }

    // The trial's run on every path against the reference full run: the peaks of
    // every frequency the fit error reads and the fit error itself, bit for bit; with
    // `all`, the peaks of every frequency (a trial that may not leave any out).
    void expect_trial_same(const std::string& what, bool all)
    {
        spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, engine_reference, s.why);
        const std::vector<double> pos(s.spectrum.srs_pos, s.spectrum.srs_pos + max_freqs), neg(s.spectrum.srs_neg, s.spectrum.srs_neg + max_freqs);
        const double err = spectrum_error(s.rec, s.bank, s.tg, s.spectrum);
        const long first = all ? 0 : s.bank.score_first, count = all ? max_freqs : s.bank.score_last - s.bank.score_first + 1;
        for (int path : supported_paths()) {
            for (int j = 0; j < max_freqs; ++j) {  // leftovers of an earlier trial
                t.srs_pos[j] = 3.25;
                t.srs_neg[j] = -3.25;
            }
            ASSERT_TRUE(run_trial_spectrum(s.rec, s.bank, s.tg, t, path)) << what;
            const double fast_err = t.err;
            const std::string where = what + ", path " + std::to_string(path);
            EXPECT_TRUE(same_bits(pos.data() + first, t.srs_pos + first, count)) << where;
            EXPECT_TRUE(same_bits(neg.data() + first, t.srs_neg + first, count)) << where;
            EXPECT_TRUE(same_bits(&err, &fast_err, 1)) << where << ": " << err << " against " << fast_err;
        }
    }

    // Console text of a trial that must stop the run when the search takes it (path -1:
    // the reference full run).
    std::string trial_guard_report(int path)
    {
        return refused_console(s, [&] {
            if (path < 0) return spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, engine_reference, s.why);
            t.outcome = run_trial_spectrum(s.rec, s.bank, s.tg, t, path) ? trial_scored : trial_overflow;
            return take_trial(s, t);
        });
    }
};

TEST_P(LeanTrial, ReadsTheSameFrequenciesAsTheFitErrorAtEverySampleRate)
{
    const struct {
        double dt;
        int first, last;  // frequencies read: 10 Hz up to an eighth of the sample rate
    } cases[] = {
        {4e-5, 13, 62},      // 25 kHz: 10 Hz to 2806 Hz
        {1e-5, 13, 74},      // 100 kHz: 1 / 1e-5 is a little below 100000, so 12500 Hz is not read
        {1e-3, 13, 35},      // 1 kHz: up to 125 Hz, an eighth exactly
        {1.0 / 80, 13, 13},  // 80 Hz: 10 Hz alone
        {1e-6, 13, 78},      // 1 MHz: every frequency from 10 Hz
    };
    for (const auto& c : cases) {
        make_signal(3000, c.dt, -0.2 * 3000 * c.dt);
        build_filter_bank(s.rec.dt, s.bank);
        set_targets();
        prepare_trial_spectrum(s.rec, s.bank);
        EXPECT_EQ(s.bank.score_first, c.first) << "dt " << c.dt;
        EXPECT_EQ(s.bank.score_last, c.last) << "dt " << c.dt;
        EXPECT_TRUE(trial_may_skip(s.rec, s.bank, t)) << "dt " << c.dt << ": skip_gain " << s.bank.skip_gain;
        expect_trial_same("dt " + std::to_string(c.dt), false);
    }
    // Below 80 Hz nothing is read: every frequency runs.
    make_signal(3000, 1.0 / 79, -10);
    build_filter_bank(s.rec.dt, s.bank);
    prepare_trial_spectrum(s.rec, s.bank);
    EXPECT_EQ(s.bank.score_first, 1);
    EXPECT_EQ(s.bank.score_last, 78);
    expect_trial_same("79 Hz", true);
}

// Without a proof every frequency runs: a trial prepared for no run, an input too large
// for the bound, an input that is not a number.
TEST_P(LeanTrial, RunsEveryFrequencyWhenTheBoundCannotRuleOutTheGuard)
{
    make_signal(5000, 4e-5, -0.04);
    build_filter_bank(s.rec.dt, s.bank);
    set_targets();
    EXPECT_FALSE(trial_may_skip(s.rec, s.bank, t)) << "not prepared";
    expect_trial_same("not prepared", true);

    prepare_trial_spectrum(s.rec, s.bank);
    ASSERT_TRUE(trial_may_skip(s.rec, s.bank, t));
    const double limit = 1e8 / s.bank.skip_gain;
    for (long i = 0; i < s.rec.n; ++i) s.rec.amp[i] = s.rec.amp[i] / 40 * limit;  // largest |amp| near the limit
    s.rec.amp[1234] = limit;
    EXPECT_FALSE(trial_may_skip(s.rec, s.bank, t));
    s.rec.amp[1234] = std::nextafter(limit, 0.0) * (1 - 1e-12);
    EXPECT_TRUE(trial_may_skip(s.rec, s.bank, t));
    s.rec.amp[1234] = 2 * limit;
    expect_trial_same("bound not met", true);

    make_signal(5000, 4e-5, -0.04);
    s.rec.amp[77] = nan_value;
    EXPECT_FALSE(trial_may_skip(s.rec, s.bank, t));
    expect_trial_same("NaN input", true);
    s.rec.amp[77] = inf_value;
    EXPECT_FALSE(trial_may_skip(s.rec, s.bank, t));
}

// An input large enough to trip the guard: the trial reports what the full run reports,
// whether the first failing frequency is one the fit error reads or not.
TEST_P(LeanTrial, GuardReportIsTheFullRunsWhereverItTrips)
{
    const struct {
        const char* what;
        double freq, amplitude;  // a sine of that frequency and amplitude from time 0
    } cases[] = {
        {"below 10 Hz", 4.0, 2e7},
        {"read frequencies", 300.0, 2e7},
        {"above an eighth of the sample rate", 9000.0, 2e7},
        {"all of them", 50.0, 5e8},
    };
    for (const auto& c : cases) {
        make_signal(20000, 4e-5, -0.1);
        for (long i = 0; i < s.rec.n; ++i)
            s.rec.amp[i] = s.rec.xa[i] < 0 ? 0 : c.amplitude * std::sin(2 * M_PI * c.freq * s.rec.xa[i]);
        build_filter_bank(s.rec.dt, s.bank);
        set_targets();
        prepare_trial_spectrum(s.rec, s.bank);
        const std::string plain = trial_guard_report(-1);
        ASSERT_EQ(plain.rfind("\n Error:  i=", 0), 0u) << c.what << ": " << plain;
        for (int path : supported_paths()) EXPECT_EQ(trial_guard_report(path), plain) << c.what << ", path " << path;
    }
    // A small input that lets the trial leave frequencies out, and a filter it reads that
    // grows without bound: found in the lean run's peaks, reported by the full run.
    make_signal(2000, 4e-5, -0.01);
    build_filter_bank(s.rec.dt, s.bank);
    set_targets();
    s.bank.a1[40] = 1.05;
    s.bank.a2[40] = 0;
    prepare_trial_spectrum(s.rec, s.bank);
    ASSERT_TRUE(trial_may_skip(s.rec, s.bank, t));
    const std::string plain = trial_guard_report(-1);
    ASSERT_NE(plain.find("f[40]="), std::string::npos) << plain;
    for (int path : supported_paths()) EXPECT_EQ(trial_guard_report(path), plain) << "unstable filter, path " << path;
}

// The bound holds for the worst input of each filter (the signs of its impulse response
// reversed in time, which drives the response to the sum of its magnitudes) and is not
// so loose that trials could seldom use it.
TEST_P(LeanTrial, ResponseBoundHoldsForTheWorstInputAndIsTight)
{
    const double dts[] = {1e-4, 4e-5, 1e-5};
    std::vector<double> h, y;
    for (double dt : dts) {
        s.rec.dt = dt;
        build_filter_bank(s.rec.dt, s.bank);
        for (int j = 1; j <= s.bank.nf; ++j) {
            const double bound = response_bound(s.bank, j);
            ASSERT_TRUE(std::isfinite(bound)) << "dt " << dt << " j " << j;
            // Impulse response until it has died away.
            const double decay = 1 / (0.05 * 2 * M_PI * s.bank.f[j] * dt);
            const long len = static_cast<long>(40 * decay) + 10;
            h.assign(static_cast<std::size_t>(len), 0.0);
            double xb = 0, xbb = 0;
            for (long k = 0; k < len; ++k) {
                const double x = s.bank.a1[j] * xb + s.bank.a2[j] * xbb + (k == 0 ? s.bank.b1[j] : k == 1 ? s.bank.b2[j] : 0.0);
                h[static_cast<std::size_t>(k)] = x;
                xbb = xb;
                xb = x;
            }
            y.assign(static_cast<std::size_t>(len), 0.0);
            for (long k = 0; k < len; ++k) y[static_cast<std::size_t>(k)] = h[static_cast<std::size_t>(len - 1 - k)] < 0 ? -1.0 : 1.0;
            const FilterView one = {s.bank.a1 + j - 1, s.bank.a2 + j - 1, s.bank.b1 + j - 1, s.bank.b2 + j - 1, s.bank.b3 + j - 1, 1};
            double P[2], N[2];
            run_filters_reference(one, y.data(), len, 0, P, N);
            const double worst = std::max(P[1], -N[1]);
            EXPECT_LE(worst, bound) << "dt " << dt << " f " << s.bank.f[j];
            // Twice the sum, and for slowly decaying filters a tail counted as if every
            // swing reached its envelope (pi/2 times its mean): at most about pi.
            EXPECT_LE(bound, 3.3 * worst) << "dt " << dt << " f " << s.bank.f[j];
        }
    }
}

// With every b3 zero and a finite input the fast run leaves the fifth product out; the
// peaks stay the reference run's, bit for bit, and an input that is not finite
// still gives the reference run's NaNs.
TEST_P(FastPaths, ZeroB3IsLeftOutOnlyForFiniteInputs)
{
    // (An infinite input trips the overflow guard, whose report the guard tests compare.)
    const double values[] = {0.0, -0.0, 1.0, -1.0, 4.9e-324, nan_value};
    for (int kind = 0; kind < 3; ++kind) {
        for (int nf : {1, 9, 78, 124}) {
            random_coefficients(nf);
            for (int j = 1; j <= nf; ++j) s.bank.b3[j] = pick(0, 1) ? 0.0 : -0.0;
            s.rec.n = pick(7, 400);
            for (long i = 0; i < s.rec.n; ++i)
                s.rec.amp[i] = kind == 0 ? values[pick(0, 4)] : kind == 1 ? uniform(-3, 3) : values[pick(0, 5)];
            s.rec.dt = 1e-3;
            expect_fast_spectrum_same("kind " + std::to_string(kind) + " nf " + std::to_string(nf));
        }
    }
}

// Banks of any size (more than one chunk of lanes), with b3 zero or not, against the
// reference run of the same bank.
TEST_P(FastPaths, FilterBanksOfAnySizeGiveTheReferencePeaks)
{
    for (int nf : {1, 5, 159, 160, 161, 333, 3000}) {
        std::vector<double> t[5];
        for (auto& v : t) {
            v.assign(static_cast<std::size_t>(nf) + 1, 0.0);
            for (int j = 1; j <= nf; ++j) v[static_cast<std::size_t>(j)] = uniform(-0.45, 0.45);
        }
        if (nf % 2 == 1) std::fill(t[4].begin(), t[4].end(), 0.0);
        const FilterView fv = {t[0].data(), t[1].data(), t[2].data(), t[3].data(), t[4].data(), nf};
        const long n = pick(7, 3000), tail = pick(0, 50);
        std::vector<double> y(static_cast<std::size_t>(n));
        for (double& v : y) v = uniform(-2, 2);
        std::vector<double> P1(static_cast<std::size_t>(nf) + 1, 9.0), N1(P1), P2(P1), N2(P1);
        run_filters_reference(fv, y.data(), n, tail, P1.data(), N1.data());
        run_filters_fast(fv, y.data(), n, tail, P2.data(), N2.data(), engine());
        EXPECT_TRUE(same_bits(P1.data() + 1, P2.data() + 1, nf)) << "nf " << nf;
        EXPECT_TRUE(same_bits(N1.data() + 1, N2.data() + 1, nf)) << "nf " << nf;
    }
}

// The bank-view form of the program's own bank gives the program's spectrum.
TEST_P(FastPaths, ProgramBankThroughTheViewGivesTheProgramsPeaks)
{
    make_signal(4000, 4e-5, -0.05);
    build_filter_bank(s.rec.dt, s.bank);
    spectrum_of_signal(s.rec, s.bank, s.spectrum, s.spectrum.srs_pos, s.spectrum.srs_neg, engine_reference, s.why);
    double P[max_freqs] = {}, N[max_freqs] = {};
    run_filters_fast(filter_view(s.bank), s.rec.amp, s.rec.n, tail_count(s.rec.dt), P, N, engine());
    EXPECT_TRUE(same_bits(s.spectrum.srs_pos + 1, P + 1, s.bank.nf));
    EXPECT_TRUE(same_bits(s.spectrum.srs_neg + 1, N + 1, s.bank.nf));
}

}  // namespace


INSTANTIATE_TEST_SUITE_P(Engine, FastPaths, ::testing::Values(engine_128, engine_avx2, engine_avx512), engine_test_name);
INSTANTIATE_TEST_SUITE_P(Engine, FastGuard, ::testing::Values(engine_128, engine_avx2, engine_avx512), engine_test_name);
INSTANTIATE_TEST_SUITE_P(Engine, FastSearch, ::testing::Values(engine_128, engine_avx2, engine_avx512), engine_test_name);
INSTANTIATE_TEST_SUITE_P(Engine, LeanTrial, ::testing::Values(engine_128, engine_avx2, engine_avx512), engine_test_name);
