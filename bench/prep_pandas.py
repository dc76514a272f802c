#!/usr/bin/python3
"""dunvale-prep against pandas on a large CSV: 1,000,000 rows of a time column and 8
channels, one channel written as a two-column record. Each run is a process of its own,
dunvale-prep and pandas (pandas.read_csv, then numpy.savetxt of the time and the
channel with 17 significant digits) one after the other, side by side; the time of
pandas is that of the two calls alone, without starting Python and importing pandas.
Prints the medians, the ratio of each pair, peak memory and the file's size.

    bench/prep_pandas.py build/dunvale-prep [runs]
"""
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

PANDAS = r"""
import sys, time
import numpy as np, pandas as pd
t0 = time.perf_counter()
d = pd.read_csv(sys.argv[1])
np.savetxt(sys.argv[2], d[["time", "ch3"]].to_numpy(), fmt="%.17g")
print(time.perf_counter() - t0)
"""


def write_csv(path, rows, channels):
    with open(path, "w") as f:
        f.write("time," + ",".join("ch%d" % (k + 1) for k in range(channels)) + "\n")
        block = []
        for i in range(rows):
            t = i * 1e-5
            vals = ["%.6e" % (math.sin(0.001 * i * (k + 1)) * (k + 1)) for k in range(channels)]
            block.append("%.5f," % t + ",".join(vals) + "\n")
            if len(block) == 10000:
                f.write("".join(block))
                block = []
        f.write("".join(block))


def run(cmd):
    """Wall seconds, peak memory in MiB and standard output of a command."""
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    out = p.stdout.read().decode()
    err = p.stderr.read().decode()
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("%s failed: %s" % (cmd[0], err))
    return wall, usage.ru_maxrss / 1024, out


def main():
    prep = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory() as d:
        csv = os.path.join(d, "big.csv")
        write_csv(csv, 1000000, 8)
        size = os.path.getsize(csv) / 2**20
        prep_t, pandas_t, ratios, prep_mem, pandas_mem = [], [], [], [], []
        for _ in range(runs):
            w, m, _ = run([prep, "-c", "ch3", "--zero", "none", "-o", os.path.join(d, "prep.txt"), csv])
            prep_t.append(w)
            prep_mem.append(m)
            _, pm, out = run(["/usr/bin/python3", "-c", PANDAS, csv, os.path.join(d, "pandas.txt")])
            pandas_t.append(float(out))
            pandas_mem.append(pm)
            ratios.append(float(out) / w)
        # The same numbers: every value of the record read back equals the pandas one.
        with open(os.path.join(d, "prep.txt")) as f:
            lines = f.read().split("\n")[2:-1]
        with open(os.path.join(d, "pandas.txt")) as f:
            ref = f.read().split("\n")[:-1]
        same = len(lines) == len(ref) and all(
            [float(x) for x in a.split()] == [float(x) for x in b.split()] for a, b in zip(lines, ref))
        print("CSV file: %.1f MiB, 1000000 rows, time and 8 channels" % size)
        print("dunvale-prep -c ch3 (whole process): median %.3f s, peak memory %.1f MiB" %
              (statistics.median(prep_t), max(prep_mem)))
        print("pandas.read_csv + numpy.savetxt (the calls alone): median %.3f s, process peak memory %.1f MiB" %
              (statistics.median(pandas_t), max(pandas_mem)))
        print("ratio pandas / dunvale-prep, run by run: median %.1f (%s)" %
              (statistics.median(ratios), ", ".join("%.1f" % r for r in ratios)))
        print("peak memory of dunvale-prep / file size: %.2f" % (max(prep_mem) / size))
        print("the same values as pandas: %s" % ("yes" if same else "NO"))
        sys.exit(0 if same else 1)


if __name__ == "__main__":
    main()
