"""dunvale.read and dunvale.read_header: the program's reader and its refusals."""
import os

import numpy as np
import pytest

import dunvale
from conftest import SHOCK, run_srs, write_record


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


@pytest.mark.parametrize("kwargs", [dict(channel=2), dict(channel="accel"), dict(format="csv"), dict(skip=3)])
def test_options_of_other_formats_are_not_taken_yet(kwargs):
    with pytest.raises(NotImplementedError, match="two-column records only"):
        dunvale.read(SHOCK, **kwargs)


def test_sample_interval_is_the_readers(example):
    t, a = example
    assert dunvale.sample_interval(t) == (t[-1] - t[0]) / (len(t) - 1)
    assert dunvale.sample_interval(t.tolist()) == dunvale.sample_interval(t)
