// Numbers and result lines in the bytes that printf gives, without printf: the result
// files are written through these.
//
// Written by hand on purpose: std::to_chars with a precision gives the same bytes, but
// measured with bench_io on 1,000,000 samples it wrote the two time files in 0.110 s
// against 0.067-0.072 s with this code, missing the writer's target of 0.1 s.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest text that format_e and format_g write for a width of at most 20.
constexpr std::size_t number_room = 64;

// Rounds a (finite and above zero) to `digits` significant decimal digits (1 to 17), to
// nearest as printf does: a = digits_out * 10^(exponent - digits + 1) after rounding, with
// digits_out of exactly `digits` digits. False when a lies so close to halfway between two
// such numbers that the estimate cannot tell (exact ties among them); the caller then
// asks printf.
bool round_to_digits(double a, int digits, uint64_t& digits_out, int& exponent);

// The bytes of printf "%W.Pe" and "%W.Pg" for v (width W at most 20, precision P at most
// 16), nan and inf included ("nan", "-nan", "inf", "-inf"); no terminator. Returns the
// number of bytes written, at most number_room.
std::size_t format_e(char* out, double v, int width, int precision);
std::size_t format_g(char* out, double v, int width, int precision);

// One line of the saturation or corrected-signal file, "%14.7e \t %14.7e \n".
std::size_t format_time_value(char* out, double t, double v);
// The same line with the time's text given (format_e(..., t, 14, 7)), for lines of two
// files that share their times.
std::size_t format_time_value_with(char* out, const char* time_text, std::size_t time_len, double v);

// One line of the spectrum file, " %12.5g \t %8.4g \t %8.4g \n".
std::size_t format_spectrum_values(char* out, double f, double pos, double neg_abs);

// The longest line that the two functions above write.
constexpr std::size_t line_room = 3 * number_room + 16;
