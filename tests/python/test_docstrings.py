"""The examples of the functions' docstrings, run from a folder laid out as they assume
(examples/shock.txt, and drop.csv as examples/make_own_records.py writes it), show what
the module gives now."""
import doctest
import io
import shutil
import subprocess
import sys
import warnings

import pytest

import dunvale
from conftest import SHOCK

FUNCTIONS = [dunvale, dunvale.read, dunvale.read_header, dunvale.sample_interval, dunvale.srs, dunvale.correct,
             dunvale.check, dunvale.baseline]


@pytest.mark.parametrize("function", FUNCTIONS, ids=lambda f: f.__name__)
def test_the_example_shows_what_the_module_gives(tmp_path, monkeypatch, function):
    (tmp_path / "examples").mkdir()
    shutil.copy(SHOCK, tmp_path / "examples")
    subprocess.run([sys.executable, SHOCK.replace("shock.txt", "make_own_records.py")], cwd=tmp_path, check=True)
    monkeypatch.chdir(tmp_path)
    tests = doctest.DocTestFinder(recurse=False).find(function, globs={"dunvale": dunvale})
    assert tests and tests[0].examples, "no example"
    runner = doctest.DocTestRunner(optionflags=doctest.REPORT_UDIFF)
    report = io.StringIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", dunvale.Note)
        runner.run(tests[0], out=report.write)
    assert runner.failures == 0, report.getvalue()
