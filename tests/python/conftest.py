"""What the Python module's tests share: the build's programs, the example, and runs of
the command-line tools to compare with. ctest sets DUNVALE_BUILD_DIR (the folder of the
programs) and PYTHONPATH (the built module)."""
import os
import re
import shutil
import subprocess

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
BUILD = os.environ.get("DUNVALE_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
SHOCK = os.path.join(EXAMPLES, "shock.txt")

# The example's answers: 400 trials, 1 pass, 7, 40 points, 6 dB/octave, 100 Hz, 85 G.
EXAMPLE_ANSWERS = dict(trials=400, passes=1, seed=7, max_pts=40, slope_db=6, f_ramp=100, amp_ramp=85)


def program(name):
    path = os.path.join(BUILD, name)
    if not os.path.exists(path):
        pytest.fail("%s is not built in %s" % (name, BUILD))
    return path


def run_tool(name, *args, cwd=None):
    """The companion `name` (dunvale-srs, dunvale-check, ...) with the arguments:
    (status, stdout bytes, stderr text)."""
    done = subprocess.run([program(name), *[str(a) for a in args]], capture_output=True, cwd=cwd)
    return done.returncode, done.stdout, done.stderr.decode()


def run_srs(*args, cwd=None):
    """dunvale-srs with the arguments: (status, stdout bytes, stderr text)."""
    return run_tool("dunvale-srs", *args, cwd=cwd)


def stderr_lines(err, tool):
    """A companion's standard error as its lines without "TOOL: "."""
    prefix = tool + ": "
    lines = err.rstrip("\n").split("\n") if err else []
    assert all(line.startswith(prefix) for line in lines), err
    return [line[len(prefix):] for line in lines]


def notes_of(caught):
    """The texts of the dunvale.Note warnings that pytest.warns or warnings.catch_warnings
    caught, in order."""
    import dunvale
    return [str(w.message) for w in caught if issubclass(w.category, dunvale.Note)]


def run_program(folder, record, answers):
    """The program in `folder` on the record file `record`, with the answers as numbers
    (the file names first): (status, console)."""
    text = "%s saturation.txt corrected.txt srs.txt\n" % record
    text += "\n".join(str(v) for v in answers) + "\n"
    done = subprocess.run([program("dunvale")], input=text.encode(), capture_output=True, cwd=folder,
                          stdin=None if text else subprocess.DEVNULL)
    return done.returncode, done.stdout.decode()


def without_clock(console):
    """The console without its date line and the elapsed seconds of its progress lines."""
    kept, date_next = [], False
    for line in console.split("\n"):
        if date_next:
            date_next = False
            continue
        if line == " Current time and date: ":
            date_next = True
        if re.fullmatch(r" [0-9]+  -?[0-9]+ sec", line):
            continue
        kept.append(line)
    return "\n".join(kept)


def error_line(console):
    """The program's " Error: " line, without its marks."""
    found = re.search(r"\n Error: (.*) \n", console)
    assert found, console
    return found.group(1)


def number_text(v):
    """A number as a record file holds it: an infinite value as 1e+999, which the reader
    reads as infinite (a word such as "inf", or an "e" without its sign, would make the
    line a header line)."""
    if np.isinf(v):
        return "1e+999" if v > 0 else "-1e+999"
    return "%.17g" % v


def write_record(path, t, a, header="time accel"):
    """A two-column record whose numbers read back as the very doubles given."""
    with open(path, "w") as out:
        out.write(header + "\n")
        for ti, ai in zip(t, a):
            out.write("%s %s\n" % (number_text(ti), number_text(ai)))


@pytest.fixture(scope="session")
def example():
    """The example's times and values as the program reads them."""
    import dunvale
    return dunvale.read(SHOCK)


@pytest.fixture(scope="session")
def example_program_run(tmp_path_factory):
    """The program's run on the example: its folder (holding the three result files)
    and its console."""
    folder = tmp_path_factory.mktemp("program")
    shutil.copy(SHOCK, folder / "shock.txt")
    a = EXAMPLE_ANSWERS
    status, console = run_program(folder, "shock.txt", [a["trials"], a["passes"], a["seed"], a["max_pts"],
                                                        a["slope_db"], a["f_ramp"], a["amp_ramp"]])
    assert status == 0, console
    return folder, console


def csv_columns(data):
    """The columns of a dunvale-srs --csv output, each value the exact double printed."""
    lines = data.decode().strip().split("\n")[1:]
    rows = [[float(v) for v in line.split(",")] for line in lines]
    return np.array(rows).T


# ---- synthetic shocks ----

def half_sine_drop(rate=50000.0, peak=500.0, width=0.001, shift=0.0, decay=None, before=0.02, after=0.2,
                   clip=None, scale=1.0):
    """A drop test's record: a half-sine of `peak` lasting `width` s from time 0, with a
    zero shift of `shift` after it (decaying over `decay` s when given), a little
    deterministic noise, cut at +-`clip` when given, all times `scale`; (t, a) at `rate`."""
    n = int(round((before + after) * rate)) + 1
    t = -before + np.arange(n) / rate
    pulse = np.where((t >= 0) & (t <= width), peak * np.sin(np.pi * np.clip(t / width, 0, 1)), 0.0)
    offset = np.where(t > width, shift * (np.exp(-(t - width) / decay) if decay else 1.0), 0.0)
    i = np.arange(n)
    a = pulse + offset + 0.02 * np.sin(1.3 * i) * np.cos(0.71 * i)
    if clip is not None:
        a = np.clip(a, -clip, clip)
    return t, scale * a
