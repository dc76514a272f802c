"""dunvale.baseline: dunvale-baseline's correction on arrays gives its three files byte for
byte, its --json report and its text report, with a velocity change or a reference sensor;
its notes; and the arrays and settings it refuses."""
import json
import threading
import warnings

import numpy as np
import pytest

import dunvale
from conftest import SHOCK, half_sine_drop, notes_of, run_tool, stderr_lines, write_record

FILES = ("saturation.txt", "corrected.txt", "srs.txt")


def example_record():
    return dunvale.read(SHOCK)


def shifted_drop():
    return half_sine_drop(shift=8.0)


def slower_reference():
    # A second sensor on the shifted drop, at half the rate, ending 50 ms before it.
    return half_sine_drop(rate=25000.0, peak=480.0, after=0.15)


def upside_down_reference():
    # The same shock seen by a sensor mounted the other way round, with an offset before it.
    t, a = half_sine_drop(peak=505.0, scale=-1.0)
    return t, a + 0.4


# (id, the record, dunvale-baseline's options, baseline's keywords, the reference)
CASES = [
    ("example", example_record, ["--velocity-change", "5", "--units", "g"], dict(velocity_change=5, units="g"), None),
    ("example at rest", example_record, ["--velocity-change", "0"], dict(velocity_change=0), None),
    ("shifted drop crossover", shifted_drop, ["--velocity-change", "-0.5", "--crossover", "80"],
     dict(velocity_change=-0.5, crossover=80), None),
    ("shifted drop reference", shifted_drop, ["--reference", "reference", "--units", "g"], dict(units="g"),
     slower_reference),
    ("shifted drop reference upside down", shifted_drop, ["--reference", "reference", "--reference-premean"],
     dict(reference_premean=True), upside_down_reference),
    ("shifted drop reference sign given", shifted_drop, ["--reference", "reference", "--reference-sign", "-"],
     dict(reference_sign=-1), slower_reference),
]


def run_baseline(folder, options, record, reference, json_report):
    write_record(folder / "input.txt", *record)
    if reference is not None:
        write_record(folder / "reference", *reference)
    return run_tool("dunvale-baseline", *(["--json"] if json_report else []), *options, "input.txt", cwd=folder)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.mark.parametrize("name, make, options, kwargs, reference", CASES, ids=[c[0] for c in CASES])
def test_the_files_and_reports_of_dunvale_baseline(tmp_path, name, make, options, kwargs, reference):
    t, a = make()
    ref = reference() if reference else None
    status, text, err = run_baseline(tmp_path, options, (t, a), ref, False)
    assert status == 0, err
    status, out, err = run_baseline(tmp_path, options, (t, a), ref, True)
    assert status == 0, err
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        b = dunvale.baseline(t, a, reference=ref, name="input.txt", **kwargs)
    # The three files, byte for byte.
    mine = tmp_path / "mine"
    mine.mkdir()
    b.write_files(*(mine / f for f in FILES))
    for f in FILES:
        assert read_bytes(mine / f) == read_bytes(tmp_path / f), f
    # The JSON report, but for the files, which nothing has written yet.
    theirs = json.loads(out)
    assert theirs.pop("files") == list(FILES) and b.report.pop("files") == []
    assert b.report == theirs
    # The text report without its line of files; the reference has no file name here.
    lines = text.decode().split("\n")
    assert lines[-2] == "  files            saturation.txt corrected.txt srs.txt"
    assert b.console == "\n".join(lines[:-2] + [""]).replace("the reference reference", "the reference")
    assert notes_of(caught) == stderr_lines(err, "dunvale-baseline")
    # The arrays: the record's times, and the corrected record, whose spectrum is the
    # program's.
    np.testing.assert_array_equal(b.t, t)
    for x, y in zip(b.srs, dunvale.srs(b.corrected, dunvale.sample_interval(t))):
        np.testing.assert_array_equal(x, y)


def test_the_corrected_record_keeps_the_velocity_change():
    t, a = shifted_drop()
    b = dunvale.baseline(t, a, velocity_change=0.3)
    dt = dunvale.sample_interval(t)
    assert np.sum(b.corrected) * dt == pytest.approx(0.3, abs=1e-9)
    assert b.report["end_velocity_after"] == pytest.approx(0.3, abs=1e-9)
    np.testing.assert_allclose(b.saturation, a - b.corrected, rtol=0, atol=1e-12 * np.max(np.abs(a)))
    # The check takes the correction as the command takes baseline's files.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", dunvale.Note)
        assert dunvale.check(t, a, b.corrected)["velocity_end_corrected"] == pytest.approx(0.3, rel=1e-3)


def test_the_record_the_command_refuses_raises_its_line(tmp_path):
    # A reference that does not correlate with the record (a cycle of 1 kHz against its
    # 1 ms half-sine; the words for the sign are the keyword's), and a spike of 1e9 that
    # stops the program's filter at 1e8.
    t, a = shifted_drop()
    other = np.where((t > 0) & (t < 0.001), 300 * np.sin(2 * np.pi * 1000 * t), 0.0)
    spiked = a + np.where(np.abs(t - 0.01) < 1e-5, 1e9, 0.0)
    for record, ref, options in [((t, a), (t, other), ["--reference", "reference"]),
                                 ((t, spiked), None, ["--velocity-change", "1"])]:
        status, out, err = run_baseline(tmp_path, options, record, ref, False)
        assert status == 1
        line = stderr_lines(err, "dunvale-baseline")[-1]
        line = line.replace("the reference reference", "the reference")
        line = line.replace("--reference-sign + or -", "reference_sign=+1 or -1")
        with pytest.raises(ValueError) as raised:
            dunvale.baseline(*record, reference=ref, velocity_change=None if ref is not None else 1)
        assert str(raised.value) == line


def test_an_int_array_is_taken_as_its_float64_values():
    t, a = shifted_drop()
    ints = np.round(a * 100).astype(np.int64)
    x = dunvale.baseline(t, ints, velocity_change=20)
    y = dunvale.baseline(t, ints.astype(np.float64), velocity_change=20)
    np.testing.assert_array_equal(x.corrected, y.corrected)
    assert x.report == y.report


T, A = half_sine_drop()


@pytest.mark.parametrize("args, kwargs, message", [
    ((np.array([]), np.array([])), dict(velocity_change=1), "the record holds 0 samples; at least 7 are needed"),
    ((T, np.where(T > 0.1, np.nan, A)), dict(velocity_change=1), r"sample 6002 of the record holds a number too large"),
    ((np.arange(1000001) * 1e-5, np.zeros(1000001)), dict(velocity_change=1),
     r"the record holds 1000001 samples; the program takes at most 1000000\. Cut it to the shock\."),
    ((T, A[:-1]), dict(velocity_change=1), r"t and a must hold the same number of samples"),
    ((T, A), {}, r"give the velocity change: velocity_change=V, or reference=\(t, a\) \(one of them\)"),
    ((T, A), dict(velocity_change=1, reference=(T, A)), r"give the velocity change"),
    ((T, A), dict(velocity_change=float("nan")), "velocity_change=nan: give a finite number"),
    ((T, A), dict(velocity_change=1, reference_sign=1), "reference_sign and reference_premean go with a reference"),
    ((T, A), dict(reference=(T, A), reference_sign=2), r"reference_sign=2: give \+1 or -1"),
    ((T, A), dict(velocity_change=1, crossover=0), "crossover=0: give a frequency above 0 Hz"),
    ((T, A), dict(velocity_change=1, units="G s"), "units='G s': give 'g' or 'm/s2'"),
    ((T, A), dict(reference=(T[:3], A[:3])), "the record holds 3 samples; at least 7 are needed"),
])
def test_arrays_and_settings_it_refuses(args, kwargs, message):
    with pytest.raises(ValueError, match=message):
        dunvale.baseline(*args, **kwargs)


def test_calls_from_several_threads_at_once_give_their_own_corrections():
    t, a = shifted_drop()
    changes = [0.1, -0.2, 0.3, 0.0]
    alone = [dunvale.baseline(t, a, velocity_change=v) for v in changes]
    together = [None] * len(changes)

    def run(k):
        together[k] = dunvale.baseline(t, a, velocity_change=changes[k])

    workers = [threading.Thread(target=run, args=(k,)) for k in range(len(changes))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for x, y in zip(alone, together):
        np.testing.assert_array_equal(x.corrected, y.corrected)
        assert x.report == y.report and x.console == y.console
    assert not np.array_equal(alone[0].corrected, alone[1].corrected)


def test_another_python_thread_runs_during_a_long_correction():
    t, a = half_sine_drop(rate=3125000.0, shift=8.0, after=0.3)  # 1,000,001 samples
    t, a = t[:-1], a[:-1]
    correcting = threading.Event()
    result = {}

    def correct():
        correcting.set()
        result["b"] = dunvale.baseline(t, a, reference=(t, a * 0.9))

    worker = threading.Thread(target=correct)
    worker.start()
    correcting.wait()
    steps_while_correcting = 0
    while worker.is_alive():
        steps_while_correcting += 1  # pure Python: needs the GIL
        sum(range(1000))
    worker.join()
    assert len(result["b"].corrected) == 1000000
    # With the GIL held for the whole correction this loop would see it only once or twice.
    assert steps_while_correcting > 100
