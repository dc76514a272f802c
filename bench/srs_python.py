#!/usr/bin/python3
"""The shock response spectrum of a two-column record the way a Python user would get it:
numpy.loadtxt, then one scipy.signal.lfilter per natural frequency for the positive and
negative peaks (as pyYeti does). The filters are those of dunvale-srs: the same 78
frequencies, damping 0.05, the same coefficients, and the same ring-out of zeros after
the record. Writes the spectrum file lines of dunvale-srs, then, after a line "full",
the same peaks in full precision for the comparison.

    srs_python.py RECORD HEADER_LINES OUTPUT
"""
import math
import sys

import numpy as np
from scipy.signal import lfilter

THIRD_OCTAVES = [2.5, 3.15, 4, 5, 6.3, 8, 10, 12.5, 16, 20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160,
                 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000,
                 6300, 8000, 10000, 12500, 16000, 20000]


def main():
    path, header_lines, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    data = np.loadtxt(path, skiprows=header_lines)
    t, y = data[:, 0], data[:, 1]
    n = len(t)
    dt = (t[-1] - t[0]) / (n - 1)

    f = [0.0] * 80  # f[79] = 20 kHz only completes f[78]
    for k, v in enumerate(THIRD_OCTAVES):
        f[2 * k + 1] = v
    for i in range(2, 79, 2):
        f[i] = math.sqrt(f[i - 1] * f[i + 1])
    damp = 0.05
    tpi = 2.0 * math.atan2(0.0, -1.0)
    tail = int((0.05 / dt) * 0.75)
    signal = np.concatenate([y, np.zeros(tail)])

    lines, full = [], []
    for j in range(1, 79):
        omega = tpi * f[j]
        omegad = math.sqrt(1 - damp ** 2.0) * omega
        cos_d = math.cos(omegad * dt)
        sin_d = math.sin(omegad * dt)
        e = (damp * omega) * dt
        a1 = (2 * math.exp(-e)) * cos_d
        a2 = -math.exp(-2 * e)
        b1 = 2 * e
        b2 = (((1 - 2 * damp ** 2.0) * (omega / omegad)) * sin_d - (2 * damp) * cos_d) * (math.exp(-e) * (omega * dt))
        x = lfilter([b1, b2, 0.0], [1.0, -a1, -a2], signal)
        pos = max(0.0, float(x.max()))
        neg = min(0.0, float(x.min()))
        if f[j] < 10:
            continue
        lines.append(" %12.5g \t %8.4g \t %8.4g \n" % (f[j], pos, abs(neg)))
        full.append("%.17g %.17g %.17g\n" % (f[j], pos, abs(neg)))
    with open(output, "w") as out:
        out.writelines(lines)
        out.write("full\n")
        out.writelines(full)


if __name__ == "__main__":
    main()
