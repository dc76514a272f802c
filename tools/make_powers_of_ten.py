#!/usr/bin/env python3
"""Writes src/results/powers_of_ten.h: 10^p for p from -320 to 350 as c * 2^b with
c a 64-bit integer in [2^63, 2^64), rounded down (c <= 10^p / 2^b < c + 1).
The number formatter scales a double by these to find its decimal digits.
Run from the top folder: tools/make_powers_of_ten.py > src/results/powers_of_ten.h"""

LOW, HIGH = -320, 350

print("// Powers of ten for converting decimal numbers: the exact ones, and 10^p = c * 2^b with c")
print("// rounded down to 64 bits, for p from %d to %d." % (LOW, HIGH))
print("// Written by tools/make_powers_of_ten.py; checked entry by entry by the tests.")
print("#pragma once")
print()
print("#include <cstdint>")
print()
print("// The powers of ten that a double holds exactly, 10^0 to 10^22.")
print("inline constexpr double exact_powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,")
print("                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,")
print("                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};")
print()
print("struct PowerOfTen {")
print("    uint64_t c;")
print("    int b;")
print("};")
print()
print("constexpr int power_of_ten_low = %d;" % LOW)
print("constexpr int power_of_ten_high = %d;" % HIGH)
print()
print("inline constexpr PowerOfTen powers_of_ten[%d] = {" % (HIGH - LOW + 1))
for p in range(LOW, HIGH + 1):
    if p >= 0:
        n = 10 ** p
        b = n.bit_length() - 64
        c = n >> b if b >= 0 else n << -b
    else:
        d = 10 ** -p
        k = d.bit_length() + 63
        c = (1 << k) // d
        if c >= 1 << 64:
            k -= 1
            c = (1 << k) // d
        b = -k
    assert (1 << 63) <= c < (1 << 64)
    print("    {0x%016xu, %d},  // 10^%d" % (c, b, p))
print("};")
