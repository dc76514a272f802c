#include "results/format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "results/powers_of_ten.h"

__extension__ typedef unsigned __int128 uint128;

static const uint64_t ten_to[18] = {1u,
                                    10u,
                                    100u,
                                    1000u,
                                    10000u,
                                    100000u,
                                    1000000u,
                                    10000000u,
                                    100000000u,
                                    1000000000u,
                                    10000000000u,
                                    100000000000u,
                                    1000000000000u,
                                    10000000000000u,
                                    100000000000000u,
                                    1000000000000000u,
                                    10000000000000000u,
                                    100000000000000000u};

bool round_to_digits(double a, int digits, uint64_t& digits_out, int& exponent)
{
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    // a = m * 2^q exactly
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    int q = -1074;
    if (biased != 0) {
        m |= uint64_t{1} << 52;
        q = biased - 1075;
    }
    if (m == 0 || biased == 0x7ff || digits < 1 || digits > 17) return false;
    // a lies in [2^k, 2^(k+1)), so its decimal exponent is floor(k log10 2) or one more.
    const int k = q + 63 - __builtin_clzll(m);
    int e = (k * 78913) >> 18;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int p = digits - 1 - e;  // a * 10^p has `digits` digits before the point
        if (p < power_of_ten_low || p > power_of_ten_high) return false;
        const PowerOfTen& t = powers_of_ten[p - power_of_ten_low];
        // a * 10^p = (m * c + d) / 2^s with 0 <= d < m, since c is 10^p / 2^b rounded down.
        const int s = -(q + t.b);
        if (s < 1 || s > 127) return false;
        const uint128 product = static_cast<uint128>(m) * t.c;
        const uint128 whole = product >> s;
        const uint128 fraction = product & ((static_cast<uint128>(1) << s) - 1);
        const uint128 half = static_cast<uint128>(1) << (s - 1);
        uint128 rounded;
        if (fraction + m <= half)
            rounded = whole;  // below halfway, however large d is
        else if (fraction > half)
            rounded = whole + 1;  // above halfway
        else
            return false;  // at halfway or too close to tell
        if (rounded >= ten_to[digits]) {
            ++e;  // the exponent estimate was one low, or the rounding carried
            continue;
        }
        if (rounded < ten_to[digits - 1]) {
            --e;
            continue;
        }
        digits_out = static_cast<uint64_t>(rounded);
        exponent = e;
        return true;
    }
    return false;
}

static const char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the four digits of v (below 10000) at out.
static inline void put_four_digits(char* out, uint32_t v)
{
    std::memcpy(out, digit_pairs + 2 * (v / 100), 2);
    std::memcpy(out + 2, digit_pairs + 2 * (v % 100), 2);
}

// Writes the `count` digits of d (with leading zeros) at out: groups of eight from the
// right, each made of two independent groups of four.
static void put_digits(char* out, uint64_t d, int count)
{
    while (count >= 8) {
        const uint32_t group = static_cast<uint32_t>(d % 100000000u);
        d /= 100000000u;
        count -= 8;
        put_four_digits(out + count, group / 10000);
        put_four_digits(out + count + 4, group % 10000);
    }
    uint32_t w = static_cast<uint32_t>(d);
    for (; count >= 2; count -= 2) {
        std::memcpy(out + count - 2, digit_pairs + 2 * (w % 100), 2);
        w /= 100;
    }
    if (count == 1) out[0] = static_cast<char>('0' + w);
}

// "e+05", "e-100": the exponent with its sign and at least two digits.
static std::size_t put_exponent(char* out, int e)
{
    std::size_t n = 0;
    out[n++] = 'e';
    out[n++] = e < 0 ? '-' : '+';
    const unsigned u = static_cast<unsigned>(e < 0 ? -e : e);
    if (u >= 100) out[n++] = static_cast<char>('0' + u / 100);
    out[n++] = static_cast<char>('0' + u / 10 % 10);
    out[n++] = static_cast<char>('0' + u % 10);
    return n;
}

// Moves the `len` bytes at out to the right so that they end at `width`, blanks in front.
static std::size_t pad_left(char* out, std::size_t len, int width)
{
    const std::size_t w = static_cast<std::size_t>(width);
    if (len >= w) return len;
    std::memmove(out + (w - len), out, len);
    std::memset(out, ' ', w - len);
    return w;
}

// nan and inf as printf writes them, with the sign of negative ones; 0 for other values.
static std::size_t put_special(char* out, double v)
{
    if (!std::isnan(v) && !std::isinf(v)) return 0;
    std::size_t n = 0;
    if (std::signbit(v)) out[n++] = '-';
    std::memcpy(out + n, std::isnan(v) ? "nan" : "inf", 3);
    return n + 3;
}

// What printf writes, for the values the estimate leaves undecided.
static std::size_t by_printf(char* out, const char* format, double v, int width, int precision)
{
    char text[number_room];
    const int len = std::snprintf(text, sizeof text, format, width, precision, v);
    const std::size_t n = len < 0 ? 0 : static_cast<std::size_t>(len) < sizeof text ? static_cast<std::size_t>(len) : sizeof text - 1;
    std::memcpy(out, text, n);
    return n;
}

std::size_t format_e(char* out, double v, int width, int precision)
{
    std::size_t n = put_special(out, v);
    if (n > 0) return pad_left(out, n, width);
    const int digits = precision + 1;
    uint64_t d = 0;
    int e = 0;
    if (v != 0 && !round_to_digits(std::fabs(v), digits, d, e)) return by_printf(out, "%*.*e", v, width, precision);
    // The length is known before the text: the blanks go first.
    const bool negative = std::signbit(v);
    const int len = (negative ? 1 : 0) + 1 + (precision > 0 ? 1 + precision : 0) + (e <= -100 || e >= 100 ? 5 : 4);
    for (; static_cast<int>(n) < width - len; ++n) out[n] = ' ';
    if (negative) out[n++] = '-';
    // The digits one place to the right, then the first moved in front of the point.
    put_digits(out + n + 1, d, digits);
    out[n] = out[n + 1];
    if (precision > 0) {
        out[n + 1] = '.';
        n += static_cast<std::size_t>(precision) + 2;
    } else {
        n += 1;
    }
    return n + put_exponent(out + n, e);
}

std::size_t format_g(char* out, double v, int width, int precision)
{
    std::size_t n = put_special(out, v);
    if (n > 0) return pad_left(out, n, width);
    const int digits = precision == 0 ? 1 : precision;
    uint64_t d = 0;
    int e = 0;
    if (v != 0 && !round_to_digits(std::fabs(v), digits, d, e)) return by_printf(out, "%*.*g", v, width, precision);
    if (std::signbit(v)) out[n++] = '-';
    char text[20] = {};
    put_digits(text, d, digits);
    // The digits after the point, before the trailing zeros are dropped.
    const char* fraction;
    int fraction_len;
    char shifted[24];
    if (e < digits && e >= -4) {
        if (e >= 0) {
            std::memcpy(out + n, text, static_cast<std::size_t>(e + 1));
            n += static_cast<std::size_t>(e + 1);
            fraction = text + e + 1;
            fraction_len = digits - (e + 1);
        } else {
            out[n++] = '0';
            const int zeros = -e - 1;
            std::memset(shifted, '0', static_cast<std::size_t>(zeros));
            std::memcpy(shifted + zeros, text, static_cast<std::size_t>(digits));
            fraction = shifted;
            fraction_len = zeros + digits;
        }
    } else {
        out[n++] = text[0];
        fraction = text + 1;
        fraction_len = digits - 1;
    }
    while (fraction_len > 0 && fraction[fraction_len - 1] == '0') --fraction_len;
    if (fraction_len > 0) {
        out[n++] = '.';
        std::memcpy(out + n, fraction, static_cast<std::size_t>(fraction_len));
        n += static_cast<std::size_t>(fraction_len);
    }
    if (!(e < digits && e >= -4)) n += put_exponent(out + n, e);
    return pad_left(out, n, width);
}

std::size_t format_time_value(char* out, double t, double v)
{
    char time_text[number_room];
    return format_time_value_with(out, time_text, format_e(time_text, t, 14, 7), v);
}

std::size_t format_time_value_with(char* out, const char* time_text, std::size_t time_len, double v)
{
    std::memcpy(out, time_text, time_len);
    std::size_t n = time_len;
    std::memcpy(out + n, " \t ", 3);
    n += 3;
    n += format_e(out + n, v, 14, 7);
    std::memcpy(out + n, " \n", 2);
    return n + 2;
}

std::size_t format_spectrum_values(char* out, double f, double pos, double neg_abs)
{
    std::size_t n = 0;
    out[n++] = ' ';
    n += format_g(out + n, f, 12, 5);
    std::memcpy(out + n, " \t ", 3);
    n += 3;
    n += format_g(out + n, pos, 8, 4);
    std::memcpy(out + n, " \t ", 3);
    n += 3;
    n += format_g(out + n, neg_abs, 8, 4);
    std::memcpy(out + n, " \n", 2);
    return n + 2;
}
