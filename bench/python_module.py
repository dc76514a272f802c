#!/usr/bin/python3
"""The Python module against what a Python user has without it, in one process.

1. dunvale.srs on a 1,000,000-sample array, the program's 66 frequencies, positive and
   negative peaks, ring_out=0, ramp-invariant filter, against pyYeti's srs.srs with the
   same settings (ramp-invariant filter, rolloff="none", time="primary", a positive and
   a negative call). pyYeti is not packaged in Debian: its implementation for these
   options is one scipy.signal.lfilter call per frequency on the ramp-invariant
   (Smallwood) coefficients, which is what is timed here. The peaks must agree to 1e-9
   relative.
2. dunvale.correct on the example (the README's answers, trials as given), timed inside
   Python, against the program's own run of the same search (its whole process).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_module.py [BUILD_DIR] [TRIALS]
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.signal import lfilter

import dunvale

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
TRIALS = int(sys.argv[2]) if len(sys.argv) > 2 else 4000


def lfilter_srs(y, dt, freqs, q):
    """pyYeti's absolute-acceleration SRS with the ramp-invariant filter, rolloff none,
    the primary response only: one lfilter per frequency, then its largest and smallest
    value (the positive and the negative call each take one of them)."""
    damp = 1 / (2 * q)
    pos, neg = np.empty(len(freqs)), np.empty(len(freqs))
    for k, f in enumerate(freqs):
        w = 2 * math.pi * f
        wd = w * math.sqrt(1 - damp * damp)
        E = math.exp(-damp * w * dt)
        C = E * math.cos(wd * dt)
        S1 = E * math.sin(wd * dt) / (wd * dt)
        x = lfilter([1 - S1, 2 * (S1 - C), E * E - S1], [1, -2 * C, E * E], y)
        pos[k] = max(x.max(), 0.0)
        neg[k] = abs(min(x.min(), 0.0))
    return pos, neg


def best_of(runs, fn):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - start)
    return min(times), out


def bench_srs():
    n, dt = 1000000, 1e-5
    rng = np.random.default_rng(1)
    t = np.arange(n) * dt
    y = np.sin(2 * math.pi * 1000 * t) * np.exp(-t * 20) * 500 + rng.normal(0, 10, n)
    freqs = dunvale.srs(y[:100], dt)[0]  # the program's 66 frequencies
    mine_s, (f, pos, neg) = best_of(5, lambda: dunvale.srs(y, dt, filter="ramp", ring_out=0))
    theirs_s, (p2, n2) = best_of(2, lambda: lfilter_srs(y, dt, freqs, 10))
    worst = max(np.max(np.abs(pos - p2) / p2), np.max(np.abs(neg - n2) / n2))
    print("srs, 1e6 samples, 66 frequencies, ramp filter, ring_out=0 (engine %s):" % dunvale.engine)
    print("  dunvale.srs         %8.1f ms" % (mine_s * 1e3))
    print("  lfilter per freq    %8.1f ms   (pyYeti's srs.srs computation for these options)" % (theirs_s * 1e3))
    print("  speed-up            %8.1f x" % (theirs_s / mine_s))
    print("  largest relative difference of the peaks: %.2e (must be below 1e-9)" % worst)


def bench_correct():
    shock = os.path.join(HERE, "..", "examples", "shock.txt")
    t, a = dunvale.read(shock)
    answers = dict(trials=TRIALS, passes=1, seed=7, max_pts=40, slope_db=6, f_ramp=100, amp_ramp=85)
    folder = tempfile.mkdtemp()
    try:
        shutil.copy(shock, folder)
        text = "shock.txt sat.txt cor.txt srs.txt\n%d\n1\n7\n40\n6\n100\n85\n" % TRIALS

        def program():
            subprocess.run([os.path.join(BUILD, "dunvale")], input=text.encode(), cwd=folder,
                           stdout=subprocess.DEVNULL, stdin=None, check=True)

        # Alternated, so that the load of a shared machine falls on both alike; medians.
        mine, theirs = [], []
        for _ in range(5):
            seconds, r = best_of(1, lambda: dunvale.correct(t, a, **answers))
            mine.append(seconds)
            theirs.append(best_of(1, program)[0])
        mine_s, theirs_s = sorted(mine)[2], sorted(theirs)[2]
        with open(os.path.join(folder, "cor.txt")) as f:
            same = f.read() == dunvale._dunvale.time_values_text(r.t, r.corrected)
    finally:
        shutil.rmtree(folder)
    print("correct, the example, %d trials, 1 pass, every processor (medians of 5, alternated):" % TRIALS)
    print("  dunvale.correct     %8.1f ms   (inside Python)" % (mine_s * 1e3))
    print("  dunvale program     %8.1f ms   (its whole process, reading and writing its files)" % (theirs_s * 1e3))
    print("  ratio               %8.3f      corrected file identical: %s" % (mine_s / theirs_s, same))


if __name__ == "__main__":
    bench_srs()
    bench_correct()
