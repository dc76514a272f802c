"""The README's section "From Python": its session, run as it stands in a folder of its
own, shows what the module gives now, and the notes its prose quotes are the module's."""
import doctest
import io
import os
import re
import shutil
import subprocess
import sys
import warnings

from conftest import EXAMPLES, HERE, notes_of

README = os.path.join(HERE, "..", "..", "README.md")


def python_section():
    with open(README, encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## From Python\n")
    return text[start:text.index("\n## ", start + 1)]


def test_the_session_shows_what_the_module_gives(tmp_path, monkeypatch):
    section = python_section()
    session = "".join(re.findall(r"```pycon\n(.*?)```", section, re.S))
    pictures = re.findall(r"```python\n(.*?)```", section, re.S)
    assert session and len(pictures) == 1
    # As the section sets it up: the examples beside a folder of its own, holding the
    # recorder files that make_own_records.py writes.
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    folder = tmp_path / "session"
    folder.mkdir()
    subprocess.run([sys.executable, "../examples/make_own_records.py"], cwd=folder, check=True)
    monkeypatch.chdir(folder)
    monkeypatch.setenv("MPLBACKEND", "Agg")  # matplotlib, when it is there, draws off screen

    test = doctest.DocTestParser().get_doctest(session, {}, "README, From Python", README, 0)
    runner = doctest.DocTestRunner(optionflags=doctest.REPORT_UDIFF)
    report = io.StringIO()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        runner.run(test, out=report.write, clear_globs=False)
        assert runner.failures == 0, report.getvalue()
        exec(pictures[0], test.globs)
    for name in ("saturation.txt", "corrected.txt", "srs.txt", "b_saturation.txt", "b_corrected.txt", "b_srs.txt"):
        assert (folder / name).stat().st_size > 0, name

    # The notes the prose quotes, as the session gave them.
    quoted = [" ".join(q.split()) for q in re.findall(r"`Note: ([^`]*)`", section)]
    assert len(quoted) == 3
    assert set(quoted) == set(notes_of(caught))
