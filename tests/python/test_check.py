"""dunvale.check: the report of dunvale-check --json on arrays, byte for byte, for one
record and for a record with its corrected signal, with a velocity change or a reference
sensor; its notes; and the arrays and settings it refuses."""
import json
import shutil
import threading
import warnings

import numpy as np
import pytest

import dunvale
from conftest import SHOCK, half_sine_drop, notes_of, run_tool, stderr_lines, write_record


def example_record():
    return dunvale.read(SHOCK)


def shifted_drop():
    return half_sine_drop(shift=8.0)


def clean_drop():
    return half_sine_drop(width=0.011, peak=100.0, after=0.3)


def clipped_drop():
    return half_sine_drop(peak=900.0, clip=600.0, shift=3.0)


def slower_reference():
    # A second sensor on the shifted drop, at half the rate, ending 50 ms before it.
    t, a = half_sine_drop(rate=25000.0, peak=480.0, after=0.15)
    return t, a


def corrected_by_ramp(t, a):
    """A stand-in for a correction: the record less its mean after the shock, faded in."""
    after = t > 0.002
    return a - np.where(after, np.mean(a[after]), 0.0) * np.clip((t - 0.002) / 0.01, 0, 1)


# (id, the record, dunvale-check's options, check's keywords, the corrected signal, the reference)
CASES = [
    ("example", example_record, [], {}, None, None),
    ("example velocity", example_record, ["--units", "g", "--velocity-change", "5"], dict(units="g", velocity_change=5),
     None, None),
    ("example targets", example_record, ["-s", "6", "-f", "100", "-a", "85"],
     dict(slope_db=6, f_ramp=100, amp_ramp=85), None, None),
    ("example corrected", example_record, ["-s", "6", "-f", "100", "-a", "85", "--units", "g"],
     dict(slope_db=6, f_ramp=100, amp_ramp=85, units="g"), "program", None),
    ("example corrected without targets", example_record, [], {}, "program", None),
    ("shifted drop", shifted_drop, ["--units", "m/s2", "--velocity-change", "-0.31"],
     dict(units="m/s2", velocity_change=-0.31), None, None),
    ("shifted drop reference", shifted_drop, ["--units", "g", "--reference", "reference"], dict(units="g"), None,
     slower_reference),
    ("shifted drop corrected reference", shifted_drop, ["--reference", "reference"], {}, "ramp", slower_reference),
    ("shifted drop corrected targets", shifted_drop, ["-s", "6", "-f", "400", "-a", "12.5"],
     dict(slope_db=6, f_ramp=400, amp_ramp=12.5), "ramp", None),
    ("clean drop", clean_drop, [], {}, None, None),
    ("clipped drop", clipped_drop, ["--velocity-change", "0.5"], dict(velocity_change=0.5), None, None),
]


@pytest.fixture(scope="module")
def program_corrected(example_program_run):
    """The corrected-signal file of the program's run on the example."""
    folder, console = example_program_run
    return folder / "corrected.txt"


def run_check(folder, options, record, corrected, reference):
    """dunvale-check --json on input.txt (and the files `corrected` and `reference`) in
    `folder`, written from the arrays; the corrected values as the command reads them."""
    write_record(folder / "input.txt", *record)
    files = ["input.txt"]
    if reference is not None:
        write_record(folder / "reference", *reference)
    if corrected is not None:
        with open(folder / "corrected", "w") as out:
            out.write(dunvale._dunvale.time_values_text(record[0], corrected))
        files.append("corrected")
        corrected = dunvale.read(folder / "corrected")[1]
    status, out, err = run_tool("dunvale-check", "--json", *options, *files, cwd=folder)
    return status, out, err, corrected


@pytest.mark.parametrize("name, make, options, kwargs, corrected, reference", CASES, ids=[c[0] for c in CASES])
def test_the_report_of_dunvale_check_json(tmp_path, program_corrected, name, make, options, kwargs, corrected,
                                          reference):
    t, a = make()
    ref = reference() if reference else None
    if corrected == "program":
        shutil.copy(program_corrected, tmp_path / "program.txt")
        corrected = dunvale.read(tmp_path / "program.txt")[1]
    elif corrected == "ramp":
        corrected = corrected_by_ramp(t, a)
    status, out, err, corrected = run_check(tmp_path, options, (t, a), corrected, ref)
    assert status == 0, err
    # The compiled core prints the same JSON text; its notes are the command's lines on
    # standard error.
    text, notes = dunvale._dunvale.check(t, a, corrected, reference=ref, name="input.txt", **kwargs)
    assert text.encode() == out
    assert notes == stderr_lines(err, "dunvale-check")
    # The package gives the object, with the notes as warnings.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        report = dunvale.check(t, a, corrected, reference=ref, name="input.txt", **kwargs)
    assert report == json.loads(out)
    assert notes_of(caught) == notes


def test_the_verdicts_of_the_synthetic_records():
    # What the synthetic cases above stand for: a shift that needs correcting, a clean
    # record that does not, a clipped one that cannot be told.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", dunvale.Note)
        assert dunvale.check(*shifted_drop())["correction"] == "needed"
        assert dunvale.check(*clean_drop())["correction"] == "not needed"
        clipped = dunvale.check(*clipped_drop(), velocity_change=0.5)
        assert clipped["correction"] == "cannot tell" and clipped["clipping"]["runs"] > 0
        report = dunvale.check(*shifted_drop(), reference=slower_reference(), units="g")
        assert report["reference"]["file"] == "reference" and report["suggested"] is not None


def test_the_record_the_command_refuses_raises_its_line(tmp_path):
    # Times in milliseconds leave no frequency at or below an eighth of the sample rate; a
    # spike of 1e9 stops the program's filter at 1e8, in the input and in the reference.
    t, a = half_sine_drop()
    spiked = a + np.where(np.abs(t - 0.01) < 1e-5, 1e9, 0.0)
    cases = [((t * 1000, a), None, []), ((t, spiked), None, []), ((t, a), (t, spiked), ["--reference", "reference"])]
    for record, ref, options in cases:
        write_record(tmp_path / "input.txt", *record)
        if ref is not None:
            write_record(tmp_path / "reference", *ref)
        status, out, err = run_tool("dunvale-check", *options, "input.txt", cwd=tmp_path)
        assert status == 1
        with pytest.raises(ValueError) as raised:
            dunvale.check(*record, reference=ref)
        assert str(raised.value) == stderr_lines(err, "dunvale-check")[-1]


def test_an_int_array_is_taken_as_its_float64_values():
    t, a = shifted_drop()
    ints = np.round(a * 100).astype(np.int32)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", dunvale.Note)
        assert dunvale.check(t, ints) == dunvale.check(t, ints.astype(np.float64))
        assert dunvale.check(t.tolist(), a, corrected_by_ramp(t, a).tolist()) == \
            dunvale.check(t, a, corrected_by_ramp(t, a))


T, A = half_sine_drop()


@pytest.mark.parametrize("args, kwargs, error, message", [
    ((np.array([]), np.array([])), {}, ValueError, "the record holds 0 samples; at least 7 are needed"),
    ((T[:6], A[:6]), {}, ValueError, "the record holds 6 samples; at least 7 are needed"),
    ((T, np.where(T > 0.1, np.nan, A)), {}, ValueError, r"sample 6002 of the record holds a number too large to use"),
    ((np.arange(1000001) * 1e-5, np.zeros(1000001)), {}, ValueError,
     r"the record holds 1000001 samples; the program takes at most 1000000\. Cut it to the shock\."),
    ((T, A[:-1]), {}, ValueError, r"t and a must hold the same number of samples \(they hold 11001 and 11000\)"),
    ((T.reshape(-1, 1), A), {}, ValueError, "t must be a one-dimensional array"),
    ((T, A, A[:-1]), {}, ValueError, "corrected holds 11000 samples where the record holds 11001"),
    ((T, A, np.where(T > 0.1, np.inf, A)), {}, ValueError, r"corrected\[6001\] is not a finite number \(inf\)"),
    ((T, A), dict(slope_db=6, amp_ramp=85), ValueError, "slope_db, f_ramp and amp_ramp go together: f_ramp is missing"),
    ((T, A), dict(slope_db=1e308, f_ramp=100, amp_ramp=85), ValueError, "slope_db=1e.308: the slope goal is too large"),
    ((T, A), dict(slope_db=6, f_ramp=float("nan"), amp_ramp=85), ValueError, "f_ramp=nan: give a finite number"),
    ((T, A), dict(velocity_change=1, reference=(T, A)), ValueError, "give velocity_change or reference, not both"),
    ((T, A), dict(units="kg"), ValueError, "units='kg': give 'g' or 'm/s2'"),
    ((T, A), dict(reference=A), TypeError, r"reference must be a tuple \(t, a\)"),
    ((T, A), dict(reference=(T, A, A)), TypeError, r"reference must be a tuple \(t, a\) of two arrays"),
    ((T, A), dict(reference=(T, A[:9])), ValueError, "the reference's t and the reference's a must hold the same"),
])
def test_arrays_and_settings_it_refuses(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        dunvale.check(*args, **kwargs)


def test_calls_from_several_threads_at_once_give_their_own_reports():
    records = [shifted_drop(), clean_drop(), clipped_drop(), half_sine_drop(peak=50.0, shift=1.0)]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", dunvale.Note)
        alone = [dunvale.check(t, a, corrected_by_ramp(t, a), slope_db=6, f_ramp=300, amp_ramp=10) for t, a in records]
        together = [None] * len(records)

        def run(k):
            t, a = records[k]
            together[k] = dunvale.check(t, a, corrected_by_ramp(t, a), slope_db=6, f_ramp=300, amp_ramp=10)

        workers = [threading.Thread(target=run, args=(k,)) for k in range(len(records))]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
    assert together == alone
    assert alone[0] != alone[1]


def test_another_python_thread_runs_during_a_long_check():
    t, a = half_sine_drop(rate=3125000.0, after=0.3)  # 1,000,001 samples
    t, a = t[:-1], a[:-1]
    checking = threading.Event()
    result = {}

    def check():
        checking.set()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", dunvale.Note)
            result["report"] = dunvale.check(t, a, corrected_by_ramp(t, a), reference=(t, a))

    worker = threading.Thread(target=check)
    worker.start()
    checking.wait()
    steps_while_checking = 0
    while worker.is_alive():
        steps_while_checking += 1  # pure Python: needs the GIL
        sum(range(1000))
    worker.join()
    assert result["report"]["samples"] == 1000000
    # With the GIL held for the whole check this loop would see it only once or twice.
    assert steps_while_checking > 100
