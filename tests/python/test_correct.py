"""dunvale.correct: the program's search on arrays gives the program's files and console,
on any number of threads and from several Python threads at once; it refuses what the
program refuses, releases the GIL and stops on Ctrl-C."""
import os
import shutil
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import dunvale
from conftest import EXAMPLE_ANSWERS, error_line, run_program, without_clock, write_record


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.mark.parametrize("threads", [1, 3, None])
def test_gives_the_programs_files_and_console(example, example_program_run, tmp_path, threads):
    t, a = example
    folder, console = example_program_run
    r = dunvale.correct(t, a, threads=threads, **EXAMPLE_ANSWERS)
    r.write_files(tmp_path / "saturation.txt", tmp_path / "corrected.txt", tmp_path / "srs.txt")
    for name in ("saturation.txt", "corrected.txt", "srs.txt"):
        assert read_bytes(tmp_path / name) == read_bytes(folder / name), name
    np.testing.assert_array_equal(r.t, t)
    # The console from the date line on is the program's, but for the date and seconds.
    date = " Current time and date:"
    mine, theirs = without_clock(r.console), without_clock(console)
    assert date in mine
    end = theirs.index(" ref 3 \n") + len(" ref 3 \n")
    assert mine[mine.index(date):] == theirs[theirs.index(date):end]
    assert mine.startswith("\n R2 xone =    -0.02  xa[0]=   -0.02 \n")
    assert "\n log-log slope =   0.9966 \n" in mine
    # The spectrum is that of the corrected signal.
    f, pos, neg = dunvale.srs(r.corrected, dunvale.sample_interval(t))
    for x, y in zip(r.srs, (f, pos, neg)):
        np.testing.assert_array_equal(x, y)


def test_calls_from_several_threads_at_once_give_their_own_answers(example):
    t, a = example
    settings = [dict(EXAMPLE_ANSWERS, amp_ramp=amp, threads=k) for amp, k in ((85, 1), (60, 2), (120, 1), (85, 2))]
    alone = [dunvale.correct(t, a, **s) for s in settings]
    together = [None] * len(settings)

    def run(k):
        together[k] = dunvale.correct(t, a, **settings[k])

    workers = [threading.Thread(target=run, args=(k,)) for k in range(len(settings))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for x, y in zip(alone, together):
        np.testing.assert_array_equal(x.saturation, y.saturation)
        np.testing.assert_array_equal(x.corrected, y.corrected)
        assert without_clock(x.console) == without_clock(y.console)
    assert not np.array_equal(alone[0].saturation, alone[1].saturation)


def test_arrays_are_copied_and_left_as_they_were(example):
    t, a = example
    t_kept, a_kept = t.copy(), a.copy()
    r = dunvale.correct(t.tolist(), a[::1], **dict(EXAMPLE_ANSWERS, trials=20))
    np.testing.assert_array_equal(t, t_kept)
    np.testing.assert_array_equal(a, a_kept)
    assert not np.shares_memory(r.corrected, a)
    # An int array is taken as the float64 values it holds.
    ints = np.round(a).astype(np.int64)
    x = dunvale.correct(t, ints, **dict(EXAMPLE_ANSWERS, trials=20))
    y = dunvale.correct(t, ints.astype(np.float64), **dict(EXAMPLE_ANSWERS, trials=20))
    np.testing.assert_array_equal(x.corrected, y.corrected)


def short_record():
    return np.arange(5) * 1e-4, np.ones(5)


def infinite_record():
    t = np.arange(-100, 400) * 1e-4
    a = np.sin(t * 300)
    a[17] = -np.inf
    return t, a


def times_in_milliseconds():
    t = np.arange(-100, 400) * 0.1
    return t, np.sin(t)


def ends_before_zero():
    t = np.arange(-500, -10) * 1e-4
    return t, np.sin(t * 3000)


@pytest.mark.parametrize("make", [short_record, infinite_record, times_in_milliseconds, ends_before_zero])
def test_refuses_a_record_with_the_programs_words(tmp_path, make):
    t, a = make()
    write_record(tmp_path / "record.txt", t, a)
    status, console = run_program(tmp_path, "record.txt", [10, 1, 0, 40, 6, 100, 85])
    assert status == 1
    with pytest.raises(ValueError) as raised:
        dunvale.correct(t, a, trials=10, passes=1, f_ramp=100, amp_ramp=85)
    assert str(raised.value) == error_line(console)


@pytest.mark.parametrize("t, a, message", [
    (np.array([]), np.array([]), "the record holds 0 samples; at least 7 are needed"),
    (np.arange(10.0), np.arange(9.0), r"t and a must hold the same number of samples \(they hold 10 and 9\)"),
    (np.zeros(1000001), np.zeros(1000001), "the record holds 1000001 samples; the program takes at most 1000000"),
    (np.zeros((2, 10)), np.zeros((2, 10)), "t must be a one-dimensional array"),
    (np.arange(-50, 50) * 1e-4, np.r_[np.zeros(99), np.nan], r"sample 100 of the record holds a number too large to use \(0\.0049, nan\)"),
])
def test_refuses_arrays_it_cannot_use(t, a, message):
    with pytest.raises(ValueError, match=message):
        dunvale.correct(t, a, trials=10, passes=1, f_ramp=100, amp_ramp=85)


@pytest.mark.parametrize("answers, message", [
    (dict(slope_db=1e308), r"the slope goal is not a usable number \(inf\)"),
    (dict(f_ramp=float("nan")), r"the ending frequency is not a usable number \(nan\)"),
    (dict(amp_ramp=float("inf")), r"the amplitude is not a usable number \(inf\)"),
    (dict(threads=0), "threads=0: give 1 or more"),
])
def test_refuses_answers_the_program_refuses(example, answers, message):
    t, a = example
    with pytest.raises(ValueError, match=message):
        dunvale.correct(t, a, **dict(EXAMPLE_ANSWERS, **answers))


def test_another_python_thread_runs_during_a_long_search(example):
    t, a = example
    searching = threading.Event()
    result = {}

    def search():
        searching.set()
        result["r"] = dunvale.correct(t, a, **dict(EXAMPLE_ANSWERS, trials=3000, threads=1))

    worker = threading.Thread(target=search)
    worker.start()
    searching.wait()
    steps_while_searching = 0
    while worker.is_alive():
        steps_while_searching += 1  # pure Python: needs the GIL
        sum(range(1000))
    worker.join()
    assert "r" in result
    # With the GIL held for the whole search this loop would see it only once or twice.
    assert steps_while_searching > 100


def test_ctrl_c_stops_the_search_between_trials(tmp_path):
    # A search of two billion trials, interrupted by SIGINT after a moment: the call raises
    # KeyboardInterrupt once the search's threads have ended, and the process goes on.
    script = """
import os, signal, threading, sys
import dunvale
t, a = dunvale.read(sys.argv[1])
threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
try:
    dunvale.correct(t, a, trials=2000000000, passes=1, f_ramp=100, amp_ramp=85, threads=2)
    print("finished")
except KeyboardInterrupt:
    print("interrupted", threading.active_count())
"""
    from conftest import SHOCK
    done = subprocess.run([sys.executable, "-c", script, SHOCK], capture_output=True, timeout=120,
                          env=dict(os.environ))
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout.decode().split() == ["interrupted", "1"]
