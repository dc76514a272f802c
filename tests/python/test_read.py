"""dunvale.read and dunvale.read_header: the program's reader, the recorder-format readers
with dunvale-prep's input options, and their refusals."""
import os
import warnings

import numpy as np
import pytest

import dunvale
import recorder_files
from conftest import SHOCK, notes_of, run_srs, run_tool, stderr_lines, write_record


def test_reads_the_samples_the_program_reads(example):
    t, a = example
    assert t.dtype == np.float64 and a.dtype == np.float64
    assert len(t) == len(a) == 7501
    # dunvale-srs --samples prints the samples as read in the corrected-signal file's format.
    status, out, err = run_srs("--samples", SHOCK)
    assert status == 0, err
    assert dunvale._dunvale.time_values_text(t, a).encode() == out


def test_header_lines_as_the_reader_finds_them(tmp_path):
    with open(SHOCK) as f:
        first = [f.readline().rstrip("\n") for _ in range(2)]
    assert dunvale.read_header(SHOCK) == first
    # A header line below a number still makes every line above it a header line; a path
    # object is taken as its name.
    path = tmp_path / "mixed.txt"
    path.write_text("0 1\nrun 7\n0 1\n1 2\n")
    assert dunvale.read_header(path) == ["0 1", "run 7"]
    path.write_text("0 1\n1 2\n")
    assert dunvale.read_header(path) == []


def short_record(path):
    write_record(path, [0, 1e-4, 2e-4], [1, 2, 3])


def infinite_record(path):
    write_record(path, np.arange(10) * 1e-4, [0, 1, float("inf"), 3, 4, 5, 6, 7, 8, 9])


def flat_times(path):
    write_record(path, np.zeros(10), np.arange(10.0))


@pytest.mark.parametrize("make", [short_record, infinite_record, flat_times])
def test_refuses_what_dunvale_srs_refuses_with_its_words(tmp_path, make):
    path = str(tmp_path / "record.txt")
    make(path)
    status, out, err = run_srs(path)
    assert status == 1 and err.startswith("dunvale-srs: ")
    with pytest.raises(ValueError) as raised:
        dunvale.read(path)
    assert str(raised.value) == err[len("dunvale-srs: "):].rstrip("\n")


def test_a_missing_file_is_refused(tmp_path):
    with pytest.raises(ValueError, match="cannot open .*missing.txt: No such file"):
        dunvale.read(tmp_path / "missing.txt")
    with pytest.raises(ValueError, match="cannot open"):
        dunvale.read_header(os.fspath(tmp_path / "missing.txt"))


# ---- recorder files, through dunvale-prep's readers ----

def files_of(tmp_path):
    """The recorder files of recorder_files.py in tmp_path, by name."""
    recorder_files.write_csv(tmp_path / "drop.csv")
    recorder_files.write_csv(tmp_path / "komma.csv", decimal_comma=True)
    recorder_files.write_csv(tmp_path / "untimed.csv", times=False)
    recorder_files.write_lvm(tmp_path / "drop.lvm")
    recorder_files.write_uff(tmp_path / "drop.uff")
    recorder_files.write_mat(tmp_path / "drop.mat")


# (file, read's keywords, the same as the companions' input options)
READS = [
    ("drop.csv", dict(channel="accel a", zero="auto"), ["-c", "accel a", "--zero", "auto"]),
    ("drop.csv", dict(channel=3, scale=-1, zero="auto", pre=0.005, post=0.05),
     ["-c", "3", "--scale", "-1", "--zero", "auto", "--pre", "0.005", "--post", "0.05"]),
    ("drop.csv", dict(channel="Load", time="Time", time_unit="ms", zero=0.01),
     ["-c", "Load", "--time", "Time", "--time-unit", "ms", "--zero", "0.01"]),
    ("komma.csv", dict(channel="Accel B", decimal_comma=True), ["-c", "Accel B", "--decimal-comma"]),
    ("untimed.csv", dict(channel="Accel A", rate=20000, zero="auto", zero_from="Accel B"),
     ["-c", "Accel A", "--rate", "20000", "--zero", "auto", "--zero-from", "Accel B"]),
    ("drop.lvm", dict(channel="Accel A", zero="auto"), ["-c", "Accel A", "--zero", "auto"]),
    ("drop.uff", dict(channel=np.int64(2), zero="auto", post=0.1), ["-c", "2", "--zero", "auto", "--post", "0.1"]),
    ("drop.mat", dict(channel="Accel_A", time="t", zero="auto"), ["-c", "Accel_A", "--time", "t", "--zero", "auto"]),
]


def record_columns(path):
    """The times and values of a record file as dunvale-prep writes it (a title line, a
    column line, then the samples), each the double its text reads as."""
    with open(path) as f:
        lines = f.read().split("\n")[2:]
    rows = [[float(v) for v in line.split()] for line in lines if line.strip()]
    return np.array(rows).T


@pytest.mark.parametrize("name, kwargs, options", READS, ids=[" ".join([r[0]] + r[2]) for r in READS])
def test_options_read_what_dunvale_prep_gives_and_the_companions_compute_with(tmp_path, name, kwargs, options):
    if name.endswith(".mat") and not dunvale.reads_matlab:
        pytest.skip("this build reads no MATLAB files")
    files_of(tmp_path)
    path = tmp_path / name
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        t, a = dunvale.read(path, **kwargs)
    assert t.dtype == np.float64 and a.dtype == np.float64
    # dunvale-prep's record (its default is --zero auto, the companions' none): the same
    # doubles, and what it says on standard error as the notes.
    prep_options = options if "zero" in kwargs else options + ["--zero", "none"]
    status, out, err = run_tool("dunvale-prep", *prep_options, "-o", tmp_path / "rec.txt", path)
    assert status == 0, err
    want_t, want_a = record_columns(tmp_path / "rec.txt")
    np.testing.assert_array_equal(t, want_t)
    np.testing.assert_array_equal(a, want_a)
    assert notes_of(caught) == stderr_lines(err, "dunvale-prep")
    # dunvale-srs reads the file the same way: its spectrum byte for byte.
    status, out, err = run_srs(*options, path)
    assert status == 0, err
    assert dunvale._dunvale.spectrum_text(*dunvale.srs(a, dunvale.sample_interval(t))).encode() == out


def test_a_two_column_record_through_the_recorder_readers_is_the_same_record():
    # An option sends the example through dunvale-prep's readers; the times and values
    # come out as the very doubles the program's reader reads.
    t, a = dunvale.read(SHOCK)
    t2, a2 = dunvale.read(SHOCK, zero="none")
    np.testing.assert_array_equal(t, t2)
    np.testing.assert_array_equal(a, a2)


# (file, read's keywords, dunvale-srs's options for the same refusal)
REFUSED_FILES = [
    ("drop.lvm", dict(), []),
    ("drop.csv", dict(channel="Pressure"), ["-c", "Pressure"]),
    ("drop.csv", dict(channel=9), ["-c", "9"]),
    ("drop.csv", dict(channel="Time", time="Time"), ["-c", "Time", "--time", "Time"]),
    ("untimed.csv", dict(channel="Accel A"), ["-c", "Accel A"]),
    ("drop.uff", dict(channel=1, zero=0.01, pre=0, post=2e-4), ["-c", "1", "--zero", "0.01", "--pre", "0", "--post", "2e-4"]),
    ("missing.csv", dict(channel=2), ["-c", "2"]),
]


@pytest.mark.parametrize("name, kwargs, options", REFUSED_FILES, ids=[" ".join([r[0]] + r[2]) for r in REFUSED_FILES])
def test_a_file_the_companions_refuse_raises_their_line(tmp_path, name, kwargs, options):
    files_of(tmp_path)
    status, out, err = run_srs(*options, name, cwd=tmp_path)
    assert status == 1
    with pytest.raises(ValueError) as raised:
        dunvale.read(os.path.join(tmp_path, name), **kwargs)
    # The line names the file as it was given.
    assert str(raised.value) == stderr_lines(err, "dunvale-srs")[-1].replace(name, os.path.join(tmp_path, name))


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(rate=0), ValueError, "rate=0: give a sample rate above 0 Hz"),
    (dict(rate=float("nan")), ValueError, "rate=nan: give a finite number"),
    (dict(scale=0), ValueError, "scale=0: give a factor other than 0"),
    (dict(zero="later"), ValueError, "zero='later': give 'auto', 'none' or a time in seconds"),
    (dict(zero=float("inf")), ValueError, "zero=inf: give a finite number"),
    (dict(time_unit="h"), ValueError, "time_unit='h': give 's', 'ms' or 'us'"),
    (dict(pre=-1), ValueError, "pre=-1: give a time of 0 s or more"),
    (dict(post=-0.5), ValueError, r"post=-0\.5: give a time of 0 s or more"),
    (dict(channel=1.5), TypeError, "channel must be a channel's name"),
    (dict(rate="20000"), TypeError, "rate must be a number"),
    (dict(zero_from=True), TypeError, "zero_from must be a channel's name"),
    (dict(format="csv"), TypeError, "format"),
])
def test_option_values_it_refuses(kwargs, error, message):
    with pytest.raises(error, match=message):
        dunvale.read(SHOCK, **kwargs)


def test_sample_interval_is_the_readers(example):
    t, a = example
    assert dunvale.sample_interval(t) == (t[-1] - t[0]) / (len(t) - 1)
    assert dunvale.sample_interval(t.tolist()) == dunvale.sample_interval(t)
