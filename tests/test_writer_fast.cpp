// The number formatter and the block writer against printf: the same bytes for every
// value, and result files identical to the ones fprintf writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "results/format.h"
#include "results/powers_of_ten.h"
#include "results/results.h"
#include "run/state.h"
#include "spectrum/filter_bank.h"
#include "state_helpers.h"

namespace {

double from_bits(uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

std::string printed(const char* format, double v)
{
    char text[128];
    const int n = std::snprintf(text, sizeof text, format, v);
    return std::string(text, static_cast<std::size_t>(n));
}

struct Conversion {
    const char* format;
    bool exponent_form;
    int width, precision;
};

// The conversions of the result files, and a few others of the same kinds.
const Conversion conversions[] = {
    {"%14.7e", true, 14, 7}, {"%12.5g", false, 12, 5}, {"%8.4g", false, 8, 4},
    {"%1.0e", true, 1, 0},   {"%20.16e", true, 20, 16}, {"%3.1g", false, 3, 1},
    {"%0.0g", false, 0, 0},  {"%19.16g", false, 19, 16},
};

// Counts the values whose text differs from printf's, reporting the first few.
struct Mismatches {
    long count = 0;
    void check(const Conversion& c, double v)
    {
        char text[number_room];
        const std::size_t n = c.exponent_form ? format_e(text, v, c.width, c.precision)
                                              : format_g(text, v, c.width, c.precision);
        const std::string expected = printed(c.format, v);
        if (std::string(text, n) != expected && ++count <= 10)
            ADD_FAILURE() << c.format << " of " << printed("%a", v) << ": [" << std::string(text, n)
                          << "], printf gives [" << expected << "]";
    }
};

// Values exactly halfway between two numbers of `digits` significant digits: a random
// integer part and a fraction of r binary places whose last decimal digit is a 5, so
// that the (digits+1)-th significant digit is that 5 and nothing follows.
double halfway_value(std::mt19937_64& rng, int digits)
{
    const int r = static_cast<int>(rng() % 6);  // binary places of the fraction
    const int int_digits = digits + 1 - r;
    if (int_digits < 1) return 0.5;
    uint64_t whole = 1 + rng() % 9;
    for (int k = 1; k < int_digits; ++k) whole = whole * 10 + rng() % 10;
    if (r == 0) whole = whole / 10 * 10 + 5;  // the 5 is the last integer digit
    const double odd = static_cast<double>(2 * (rng() % (uint64_t{1} << (r > 0 ? r - 1 : 0))) + 1);
    const double v = static_cast<double>(whole) + (r > 0 ? std::ldexp(odd, -r) : 0.0);
    return rng() % 2 ? -v : v;
}

}  // namespace

// Each table entry c * 2^b is 10^p rounded down to 64 bits: c * 2^b <= 10^p < (c+1) * 2^b,
// checked in exact integer arithmetic.
TEST(PowersOfTen, EveryEntryIsTheRoundedDownPower)
{
    // Unsigned integers of any size, 32-bit limbs, least significant first.
    using Big = std::vector<uint32_t>;
    auto times = [](Big a, uint64_t k) {
        Big out(a.size() + 2, 0);
        for (int half = 0; half < 2; ++half) {
            const uint64_t f = half == 0 ? (k & 0xffffffffu) : (k >> 32);
            uint64_t carry = 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const uint64_t cur = static_cast<uint64_t>(a[i]) * f + out[i + half] + carry;
                out[i + half] = static_cast<uint32_t>(cur);
                carry = cur >> 32;
            }
            for (std::size_t i = a.size() + half; carry; ++i) {
                const uint64_t cur = static_cast<uint64_t>(out[i]) + carry;
                out[i] = static_cast<uint32_t>(cur);
                carry = cur >> 32;
            }
        }
        while (out.size() > 1 && out.back() == 0) out.pop_back();
        return out;
    };
    auto power = [&](uint64_t base, int count) {
        Big r{1};
        for (int i = 0; i < count; ++i) r = times(r, base);
        return r;
    };
    auto less = [](const Big& a, const Big& b) {
        if (a.size() != b.size()) return a.size() < b.size();
        for (std::size_t i = a.size(); i-- > 0;)
            if (a[i] != b[i]) return a[i] < b[i];
        return false;
    };
    auto times_power_of_two = [&](Big a, int count) {
        for (; count >= 32; count -= 32) a = times(a, uint64_t{1} << 32);
        return times(a, uint64_t{1} << count);
    };
    for (int p = power_of_ten_low; p <= power_of_ten_high; ++p) {
        const PowerOfTen& t = powers_of_ten[p - power_of_ten_low];
        ASSERT_GE(t.c, uint64_t{1} << 63) << p;
        // Compare 10^p / 2^b with c as value / unit, both integers.
        const Big value = times_power_of_two(power(10, p > 0 ? p : 0), t.b < 0 ? -t.b : 0);
        const Big unit = times_power_of_two(power(10, p < 0 ? -p : 0), t.b > 0 ? t.b : 0);
        EXPECT_FALSE(less(value, times(unit, t.c))) << "10^" << p << " is below c * 2^b";
        const Big above = t.c == UINT64_MAX ? times(times(unit, uint64_t{1} << 32), uint64_t{1} << 32)
                                            : times(unit, t.c + 1);
        EXPECT_TRUE(less(value, above)) << "10^" << p << " is not below (c+1) * 2^b";
    }
}

TEST(NumberFormat, SpecialValuesAsPrintf)
{
    const double specials[] = {0.0, -0.0, NAN, -NAN, INFINITY, -INFINITY, from_bits(0x7ff0000000000001u),
                               from_bits(0xfff8000000000123u), DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN,
                               DBL_TRUE_MIN, -DBL_TRUE_MIN, 1.0, -1.0, 0.1, 9.99999995, 9.999999949999999,
                               99999.5, 9999.5, 0.00099995, 0.0001, 0.00001, 123456.5, 1e100, 1e-100, 1e-99,
                               5e-324, 2.5e-308, 17888.543819998317, 1.5, 2.25, 0.001, -2.5, 1234567.891};
    for (const Conversion& c : conversions) {
        Mismatches m;
        for (double v : specials) m.check(c, v);
        EXPECT_EQ(m.count, 0) << c.format;
    }
}

// Every power of ten in range, its neighbours, and the values just below a power where
// the rounding carries into the next exponent.
TEST(NumberFormat, PowersOfTenAndTheirNeighboursAsPrintf)
{
    Mismatches m;
    for (int k = -323; k <= 308; ++k) {
        const double p = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
        const double nines = std::strtod(("9.9999999501e" + std::to_string(k)).c_str(), nullptr);
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), nines, -nines,
                         std::nextafter(nines, 0.0), -p})
            for (const Conversion& c : conversions) m.check(c, v);
    }
    EXPECT_EQ(m.count, 0);
}

// More than a million values for each conversion of the result files: random bit patterns
// (every exponent, subnormals, nan payloads), random subnormals, record-like values, values
// halfway in the last digit and their neighbours.
TEST(NumberFormat, MillionsOfValuesAsPrintf)
{
    std::mt19937_64 rng(12345);
    Mismatches m;
    for (long k = 0; k < 1100000; ++k) {
        double v;
        switch (k % 6) {
        case 0:
        case 1: v = from_bits(rng()); break;
        case 2: v = from_bits((rng() & 0x800fffffffffffffu)); break;  // subnormal or zero
        case 3: v = std::ldexp(static_cast<double>(static_cast<int64_t>(rng() >> 11)) / 9007199254740992.0,
                               static_cast<int>(rng() % 60) - 30);
            break;
        default: {
            const Conversion& c = conversions[rng() % 3];
            const int digits = c.exponent_form ? c.precision + 1 : c.precision;
            v = halfway_value(rng, digits);
            if (k % 6 == 5) v = std::nextafter(v, rng() % 2 ? INFINITY : -INFINITY);
        }
        }
        for (int c = 0; c < 3; ++c) m.check(conversions[c], v);
    }
    EXPECT_EQ(m.count, 0);
}

TEST(NumberFormat, OtherPrecisionsAsPrintf)
{
    std::mt19937_64 rng(99);
    Mismatches m;
    for (long k = 0; k < 200000; ++k) {
        const double v = k % 2 ? from_bits(rng()) : halfway_value(rng, static_cast<int>(1 + rng() % 15));
        for (int c = 3; c < 8; ++c) m.check(conversions[c], v);
    }
    EXPECT_EQ(m.count, 0);
}

TEST(NumberFormat, ResultLinesAsPrintf)
{
    std::mt19937_64 rng(5);
    long differ = 0;
    for (long k = 0; k < 100000; ++k) {
        const double a = from_bits(rng()), b = k % 3 ? from_bits(rng()) : -0.0, c = std::fabs(from_bits(rng()));
        char line[line_room];
        const std::string time_value(line, format_time_value(line, a, b));
        const std::string spectrum(line, format_spectrum_values(line, a, b, c));
        char expected[line_room];
        std::snprintf(expected, sizeof expected, "%14.7e \t %14.7e \n", a, b);
        if (time_value != expected && ++differ <= 5) ADD_FAILURE() << "[" << time_value << "] [" << expected << "]";
        std::snprintf(expected, sizeof expected, " %12.5g \t %8.4g \t %8.4g \n", a, b, c);
        if (spectrum != expected && ++differ <= 5) ADD_FAILURE() << "[" << spectrum << "] [" << expected << "]";
    }
    EXPECT_EQ(differ, 0);
}

// The block writer gives the files of the reference writer, byte for byte, over
// many blocks.
TEST(BlockWriter, FilesAsFprintf)
{
    RunState& s = fresh_state();
    s.rec.dt = 1e-5;
    build_filter_bank(s.rec.dt, s.bank);
    std::mt19937_64 rng(3);
    s.rec.n = 20000;
    for (long i = 0; i < s.rec.n; ++i) {
        s.rec.xa[i] = -0.02 + static_cast<double>(i) * 1e-5;
        s.rec.amp[i] = i % 97 == 0 ? from_bits(rng()) : std::ldexp(static_cast<double>(rng() >> 11), -45) - 64.0;
    }
    for (int j = 1; j <= s.bank.nf; ++j) {
        s.spectrum.srs_pos[j] = std::ldexp(static_cast<double>(rng() >> 11), -50);
        s.spectrum.srs_neg[j] = j % 11 == 0 ? -0.0 : -std::ldexp(static_cast<double>(rng() >> 11), -40);
    }
    s.spectrum.srs_pos[20] = NAN;
    s.spectrum.srs_neg[21] = -INFINITY;
    for (long i = 0; i < s.rec.n; ++i) s.search.best_curve[i] = i % 89 == 0 ? -from_bits(rng()) : std::ldexp(static_cast<double>(i), -12);
    ConsoleCapture fast, plain, fast2, plain2, fast_one;
    write_time_values(fast.stream, s.rec, s.rec.amp, fast2.stream, s.search.best_curve);
    write_time_values(fast_one.stream, s.rec, s.rec.amp);
    for (long i = 0; i < s.rec.n; ++i) {
        write_time_value(plain.stream, s.rec.xa[i], s.rec.amp[i]);
        write_time_value(plain2.stream, s.rec.xa[i], s.search.best_curve[i]);
    }
    write_spectrum_lines(fast.stream, s.bank, s.spectrum);
    write_spectrum_lines(fast_one.stream, s.bank, s.spectrum);
    write_spectrum_lines_reference(plain.stream, s.bank, s.spectrum);
    const std::string plain_text = plain.text();
    EXPECT_GT(plain_text.size(), 20000u * 33);
    for (ConsoleCapture* written : {&fast, &fast_one}) {
        const std::string text = written->text();
        EXPECT_TRUE(text == plain_text) << "the block writer's file differs from fprintf's at byte "
                                        << std::mismatch(text.begin(), text.end(), plain_text.begin(), plain_text.end()).first - text.begin();
    }
    EXPECT_TRUE(fast2.text() == plain2.text()) << "the second file differs from fprintf's";

    // The program's two time files, each written on a thread of its own or both on one.
    ConsoleCapture plain_sig;
    for (long i = 0; i < s.rec.n; ++i) write_time_value(plain_sig.stream, s.rec.xa[i], s.rec.amp[i]);
    for (int threads : {1, 2}) {
        ConsoleCapture sat, sig;
        write_time_files(s.rec, s.search.best_curve, sat.stream, sig.stream, threads, s.work.engine);
        EXPECT_TRUE(sat.text() == plain2.text()) << threads << " threads: the saturation file differs";
        EXPECT_TRUE(sig.text() == plain_sig.text()) << threads << " threads: the corrected-signal file differs";
    }
}

// A write that fails (a full disk) shows at the close with its reason, whether the file
// fits in one block or takes many, as it does for printed lines.
TEST(BlockWriter, FailedWriteShowsOnTheStreamAndAtTheClose)
{
    RunState& s = fresh_state();
    for (long n : {1L, 200L, 5000L}) {
        FILE* out = std::fopen("/dev/full", "w");
        if (!out) GTEST_SKIP() << "/dev/full is not available here";
        s.rec.n = n;
        write_time_values(out, s.rec, s.rec.amp);
        write_spectrum_lines(out, s.bank, s.spectrum);
        errno = 0;
        EXPECT_NE(std::fclose(out), 0) << n << " lines";
        EXPECT_EQ(errno, ENOSPC) << n << " lines";
    }
}
