#!/usr/bin/python3
"""Writes two files as acquisition systems write them, for the README's section "Your own
records": drop.csv, a spreadsheet export of a drop test (a names row and a units row,
times in milliseconds, two accelerometers and a load cell, the shock 10 ms after the
start, lines ending in a lone CR), and pyro.lvm, a LabVIEW measurement file of a
pyroshock (file and channel headers, X0 and Delta_X, two channels of different lengths,
the shock 20 ms after the start). Both are synthetic and the same on every run.

    python3 make_own_records.py      (writes them into the current folder)
"""
import math


def noise(i, k):
    return 0.01 * math.sin(1.3 * i + k) * math.cos(0.71 * i * (k + 1))


def drop_csv():
    rate = 20000.0
    lines = ["Time,Accel A,Accel B,Load", "ms,g,g,kN"]
    for i in range(6000):
        t = i / rate
        k = (t - 0.01) / 0.003  # a 3 ms half-sine from 10 ms
        pulse = math.sin(math.pi * k) if 0 <= k <= 1 else 0.0
        a = 400 * pulse + noise(i, 1) + (2.0 if t > 0.013 else 0.0)  # a zero shift after the shock
        b = 380 * pulse + noise(i, 2)
        load = 12 * pulse + noise(i, 3)
        lines.append("%.3f,%.6E,%.4f,%.4f" % (t * 1000, a, b, load))
    with open("drop.csv", "w", newline="") as f:
        f.write("\r".join(lines) + "\r")


def pyro_lvm():
    rate = 50000.0
    head = [
        "LabVIEW Measurement\t", "Writer_Version\t2", "Reader_Version\t2", "Separator\tTab",
        "Decimal_Separator\t.", "Multi_Headings\tNo", "X_Columns\tOne", "Time_Pref\tRelative",
        "Operator\tlab", "Date\t2026/12/01", "Time\t10:00:00", "***End_of_Header***\t", "",
        "Channels\t2\t\t", "Samples\t15000\t10000\t", "Date\t2026/12/01\t2026/12/01\t",
        "Time\t10:00:00\t10:00:00\t", "Y_Unit_Label\tg\tg\t", "X_Dimension\tTime\tTime\t",
        "X0\t0.0000000000000000E+0\t0.0000000000000000E+0\t", "Delta_X\t2.000000E-5\t2.000000E-5\t",
        "***End_of_Header***\t\t\t", "X_Value\tNear\tFar\tComment",
    ]
    rows = []
    for i in range(15000):
        t = i / rate
        s = t - 0.02
        near = noise(i, 4)
        far = noise(i, 5)
        if s >= 0:
            near += sum(a * math.sin(2 * math.pi * f * s) * math.exp(-s / d)
                        for a, f, d in ((900, 1800, 0.004), (500, 4200, 0.002), (150, 300, 0.03)))
            near += 40 if s > 0.002 else 0  # a saturation offset
            far += 0.3 * sum(a * math.sin(2 * math.pi * f * s) * math.exp(-s / d)
                             for a, f, d in ((900, 1500, 0.004), (150, 300, 0.03)))
        row = "%.6f\t%.5f" % (t, near)
        if i < 10000:
            row += "\t%.5f" % far
        rows.append(row)
    with open("pyro.lvm", "w") as f:
        f.write("\n".join(head + rows) + "\n")


drop_csv()
pyro_lvm()
