"""dunvale in Python: the program's reader and the recorder-format readers of
``dunvale-prep``, its shock response spectra, its search for the saturation error of a
shock record, the check of ``dunvale-check`` and the correction of ``dunvale-baseline``, on
numpy arrays, inside the Python process.

The numbers are those of the command-line tools, bit for bit: ``read`` gives the doubles
the companions compute with, ``srs`` those that ``dunvale-srs`` prints, ``correct`` and
``baseline`` those of their three result files, ``check`` the report of
``dunvale-check --json``. A record the tools refuse raises ``ValueError`` with the line
the tool prints; what a tool says on standard error along its work (where time zero was
placed, a reference that ends early, ...) comes as a ``dunvale.Note`` warning. Each call
has its own state, so calls from several threads at once are safe; the long parts run
with the GIL released, and Ctrl-C stops a long ``correct`` between two trials.

Example::

    >>> import dunvale
    >>> t, a = dunvale.read("examples/shock.txt")
    >>> f, pos, neg = dunvale.srs(a, dunvale.sample_interval(t))
    >>> r = dunvale.correct(t, a, trials=400, passes=1, seed=7, f_ramp=100, amp_ramp=85)
    >>> r.srs[0][0], len(r.corrected) == len(t)
    (10.0, True)
    >>> dunvale.check(t, a, velocity_change=5, units="g")["correction"]
    'needed'
"""

import json as _json
import warnings as _warnings

from . import _dunvale

__all__ = ["read", "read_header", "sample_interval", "srs", "correct", "Correction", "check", "baseline",
           "Baseline", "Note", "max_samples", "engine", "reads_matlab"]

#: The most samples a record may hold (the program's tables).
max_samples = _dunvale.max_samples
#: The engine of the numeric kernels on this processor ("AVX2", "SSE2", ...).
engine = _dunvale.engine
#: Whether ``read`` reads MATLAB files (the module was built with libmatio).
reads_matlab = _dunvale.reads_matlab


class Note(UserWarning):
    """What a command-line tool says on standard error along its work, given as a
    warning: where ``read`` placed time zero, a reference that ends before the record,
    frequencies above half the sample rate. Silence them with
    ``warnings.simplefilter("ignore", dunvale.Note)``."""


def _say(notes):
    for line in notes:
        _warnings.warn(line, Note, stacklevel=3)


def read(path, channel=None, *, time=None, time_unit=None, rate=None, scale=None, zero=None, zero_from=None,
         pre=None, post=None, decimal_comma=False):
    """Reads a record file into ``(t, a)``: two float64 arrays, the times in seconds and
    the values in the file's units (times the scale), exactly as the command-line
    companions (``dunvale-srs``, ``dunvale-check``, ``dunvale-baseline``) read their INPUT
    with the same options, so that ``dunvale.srs(a, dunvale.sample_interval(t))`` gives
    the doubles ``dunvale-srs`` prints for the file.

    - A two-column text file (time, amplitude; blank- or comma-separated, header lines
      above the samples) without options is read with the program's own reader.
    - A file as a recorder wrote it (delimited text with several channels, LabVIEW
      ``.lvm``, MATLAB ``.mat`` when ``dunvale.reads_matlab``, Universal File Format
      58/58b), or any file given with an option, is read by ``dunvale-prep``'s readers.
      The arrays are the doubles those readers give (the values of the channel, its times
      in seconds after time zero); the companions print them into a temporary record, in
      the shortest form that reads back as the same double, and read that with the
      program's reader, so they compute with these very doubles too.

    Either way the record is checked as the program checks its input: at most the first
    1,000,000 samples, at least 7, every value finite, the last time above the first. A
    file that cannot be used raises ``ValueError`` with the companions' line ("cannot open
    NAME: ...", "NAME has 4 channels: give the one to read with -c CH: ...").

    The options are ``dunvale-prep``'s input options:

    - ``channel``: the channel, by its name (str, any case) or its number (int, from 1),
      as ``dunvale-prep --list`` shows them.
    - ``time``: the channel that holds the times; ``time_unit``: ``"s"``, ``"ms"`` or
      ``"us"`` (default: what the file says, else s); ``rate``: the sample rate in Hz,
      for a file without times.
    - ``scale``: a factor for every value (1000 for kilo-g, -1 for a sensor mounted
      upside down).
    - ``zero``: ``"none"`` keeps the file's times (the default, as in the companions),
      ``"auto"`` puts time zero at the shock's onset, a number puts it at that time of
      the file (s); ``zero_from``: the channel whose onset sets it; ``pre``, ``post``:
      keep at most that many seconds before and after time zero.
    - ``decimal_comma``: read decimal commas.

    What ``dunvale-prep`` says on standard error (where time zero was placed, lines
    skipped) comes as a ``dunvale.Note`` warning.

    Example::

        >>> t, a = dunvale.read("examples/shock.txt")
        >>> len(t), t[0]
        (7501, -0.02)
        >>> # drop.csv as examples/make_own_records.py writes it: four channels
        >>> t, a = dunvale.read("drop.csv", "accel a", zero="auto", pre=0.005)
        >>> len(t), t[0]
        (5899, -0.005)
    """
    t, a, notes = _dunvale.read_record(str(path), channel=channel, time=time, time_unit=time_unit, rate=rate,
                                       scale=scale, zero=zero, zero_from=zero_from, pre=pre, post=post,
                                       decimal_comma=decimal_comma)
    _say(notes)
    return t, a


def read_header(path):
    """The header lines of a record file as the program's reader finds them: every line
    up to the last one that holds a letter or another mark of a header, as a list of
    strings without their line endings (a line longer than 299 bytes counts as pieces of
    299 bytes, as the reader takes it).

    Example::

        >>> dunvale.read_header("examples/shock.txt")[1].split()
        ['time(sec)', 'accel(G)']
    """
    return _dunvale.read_header(str(path))


def sample_interval(t):
    """The sample interval in seconds that the program takes for the times ``t``: the
    span from the first to the last time over the number of intervals,
    ``(t[-1] - t[0]) / (len(t) - 1)``, the same double.

    Example::

        >>> t, a = dunvale.read("examples/shock.txt")
        >>> round(dunvale.sample_interval(t), 9)
        4e-05
    """
    return _dunvale.sample_interval(t)


def srs(a, dt, freqs=None, q=10, filter="program", type="accel", ring_out=None):
    """The shock response spectrum of the acceleration ``a`` sampled every ``dt`` seconds:
    ``(f, pos, neg)``, three float64 arrays: the natural frequencies (Hz), the positive
    peaks, and the absolute values of the negative peaks, the same doubles that
    ``dunvale-srs`` computes with the same options.

    - ``a``: any array that converts to float64 (a contiguous float64 array is read
      where it is, without a copy); at most 1,000,000 samples, at least 7, all finite.
    - ``freqs``: natural frequencies in Hz (any array of finite values above 0), or
      None for the program's 66 from 10 Hz to 17889 Hz.
    - ``q``: damping as amplification, above 0.5 (damping ratio ``1/(2q)``).
    - ``filter``: ``"program"`` (the program's filter) or ``"ramp"`` (the ramp-invariant
      filter of ISO 18431-4, exact for the record taken as straight lines between
      samples).
    - ``type``: ``"accel"`` (absolute acceleration, in the units of ``a``), ``"pvss"``
      (pseudo-velocity, units of ``a`` times s) or ``"reldisp"`` (relative
      displacement, units of ``a`` times s**2), these two counted mass minus base as
      ``dunvale-srs`` writes them.
    - ``ring_out``: seconds of zeros run through the filters after the record; None for
      the program's 0.0375 s, 0 for none, ``"auto"`` for one period of the lowest
      natural frequency.

    The program's filter stops at a response of 1e8, as the program does, with
    ``ValueError``; so does a spectrum of which no frequency lies at or below an eighth
    of the sample rate (times not in seconds).

    Example::

        >>> t, a = dunvale.read("examples/shock.txt")
        >>> f, pos, neg = dunvale.srs(a, dunvale.sample_interval(t))
        >>> len(f), f[0]
        (66, 10.0)
        >>> f, pos, neg = dunvale.srs(a, 4e-5, freqs=[100, 1000], filter="ramp", ring_out=0)
    """
    return _dunvale.srs(a, dt, freqs, q, filter, type, ring_out)


def _write_result_files(result, saturation, corrected, srs):
    """The three result files of ``result`` (its t, saturation, corrected and srs), as the
    programs print them, to the names given."""
    texts = []
    if saturation is not None:
        texts.append((saturation, _dunvale.time_values_text(result.t, result.saturation)))
    if corrected is not None:
        texts.append((corrected, _dunvale.time_values_text(result.t, result.corrected)))
    if srs is not None:
        texts.append((srs, _dunvale.spectrum_text(*result.srs)))
    for name, text in texts:
        with open(name, "w", encoding="ascii", newline="") as out:
            out.write(text)


class Correction:
    """What ``correct`` found: the arrays of the program's three result files.

    Attributes:

    - ``t``: the record's times (s).
    - ``saturation``: the curve that was removed, at the record's times (units of ``a``).
    - ``corrected``: the corrected signal, at the record's times (units of ``a``).
    - ``srs``: ``(f, pos, neg)``, the spectrum of the corrected signal (as ``srs``).
    - ``error``: the fit error of that spectrum against the targets.
    - ``console``: the text the program prints from the reader's report to the end of
      the search (its date and elapsed seconds differ from run to run).
    """

    __slots__ = ("t", "saturation", "corrected", "srs", "error", "console")

    def __init__(self, t, saturation, corrected, srs, error, console):
        self.t = t
        self.saturation = saturation
        self.corrected = corrected
        self.srs = srs
        self.error = error
        self.console = console

    def write_files(self, saturation=None, corrected=None, srs=None):
        """Writes the program's result files, byte for byte as the program writes them,
        to the names given (a name left None is not written).

        Example::

            >>> r.write_files("saturation.txt", "corrected.txt", "srs.txt")
        """
        _write_result_files(self, saturation, corrected, srs)

    def __repr__(self):
        return "<dunvale.Correction: %d samples, fit error %g>" % (len(self.t), self.error)


def correct(t, a, *, trials, passes, seed=0, max_pts=40, slope_db=6, f_ramp, amp_ramp, threads=None):
    """The program's search for the saturation error of the record ``(t, a)``, with the
    answers of its dialogue as keywords; returns a ``Correction`` whose arrays hold the
    same doubles as the program's result files (its files printed from them are
    byte-identical), on any number of threads.

    - ``t``, ``a``: times (s, the shock at time 0) and amplitudes (G), any arrays that
      convert to float64, copied into the search's own tables.
    - ``trials``: trials in each pass; ``passes``: number of passes.
    - ``seed``: the arbitrary integer (values of the random sequence skipped).
    - ``max_pts``: the maximum number of breakpoints (22 to 1000).
    - ``slope_db``: the slope goal in dB/octave (typically 6).
    - ``f_ramp``: the ending frequency of the ramp (Hz); ``amp_ramp``: the estimated
      amplitude (G) there.
    - ``threads``: threads that score trials; None for every processor.

    A record or answers the program refuses raise ``ValueError`` with its line; Ctrl-C
    stops the search between two trials and raises ``KeyboardInterrupt``.

    Example::

        >>> t, a = dunvale.read("examples/shock.txt")
        >>> r = dunvale.correct(t, a, trials=400, passes=1, seed=7, max_pts=40,
        ...                     slope_db=6, f_ramp=100, amp_ramp=85)
        >>> r.write_files("saturation.txt", "corrected.txt", "srs.txt")
    """
    found = _dunvale.correct(t, a, trials=trials, passes=passes, seed=seed, max_pts=max_pts, slope_db=slope_db,
                             f_ramp=f_ramp, amp_ramp=amp_ramp, threads=threads)
    return Correction(**found)


def check(t, a, corrected=None, *, slope_db=None, f_ramp=None, amp_ramp=None, reference=None, velocity_change=None,
          units=None, name="array"):
    """The report of ``dunvale-check --json`` on the record ``(t, a)``, as a dict (the JSON
    object read with ``json.loads``; NaN and infinite figures are None, as null there):

    - without ``corrected``: the screening of one record (``dunvale-check --json INPUT``):
      its quiet stretch, where the shock starts, the zero shift, clipping, sampling, the
      low end of its spectrum, ``"correction"`` (``"needed"``, ``"not needed"`` or
      ``"cannot tell"``) with its ``"reasons"``, and from a velocity change the
      ``"suggested"`` target for ``correct``;
    - with ``corrected``: the comparison of the record with its corrected signal
      (``dunvale-check --json INPUT CORRECTED``): fit errors, dB figures, velocities, the
      verdict and its warnings.

    - ``t``, ``a``: times (s, the shock at time 0) and values, any arrays that convert to
      float64; at most 1,000,000 samples, at least 7, all finite.
    - ``corrected``: the corrected signal at the times ``t`` (the values of a corrected
      file, ``Correction.corrected``, ``Baseline.corrected``), as many samples as ``a``.
    - ``slope_db``, ``f_ramp``, ``amp_ramp``: the run's target (dB/octave, Hz, units of
      ``a``), all three or none (``-s``, ``-f``, ``-a``).
    - ``velocity_change``: the shock's velocity change (its size counts), in m/s with
      ``units``, else in units of ``a`` times s; or ``reference``: a second sensor on the
      same shock as a tuple ``(t, a)``, its velocity read at the record's end (between its
      samples when its times differ) and, with ``corrected``, its spectrum compared with
      both at the low end. Not both.
    - ``units``: ``"g"`` or ``"m/s2"``, the units of ``a`` (velocities then also in m/s);
      None when not known.
    - ``name``: what the report's ``"input"`` names the record; the corrected signal is
      named ``"corrected"`` and a reference ``"reference"``.

    The numbers are those of ``dunvale-check --json`` on files holding these doubles.
    A record the check refuses raises ``ValueError`` with its line; what it says on
    standard error comes as a ``dunvale.Note`` warning.

    Example::

        >>> t, a = dunvale.read("examples/shock.txt")
        >>> report = dunvale.check(t, a, velocity_change=5, units="g")
        >>> report["correction"], report["suggested"]["ending_frequency_hz"]
        ('needed', 50.0)
        >>> r = dunvale.correct(t, a, trials=400, passes=1, seed=7, f_ramp=100, amp_ramp=85)
        >>> dunvale.check(t, a, r.corrected, slope_db=6, f_ramp=100, amp_ramp=85)["verdict"]
        'better'
    """
    text, notes = _dunvale.check(t, a, corrected, slope_db=slope_db, f_ramp=f_ramp, amp_ramp=amp_ramp,
                                 reference=reference, velocity_change=velocity_change, units=units, name=str(name))
    _say(notes)
    return _json.loads(text)


class Baseline:
    """What ``baseline`` found: the arrays of ``dunvale-baseline``'s three result files and
    its report.

    Attributes:

    - ``t``: the record's times (s).
    - ``saturation``: the curve that was removed (the quiet mean included), at the
      record's times (units of ``a``).
    - ``corrected``: the corrected record, at the record's times (units of ``a``).
    - ``srs``: ``(f, pos, neg)``, the spectrum of the corrected record (as ``srs``).
    - ``report``: the dict of ``dunvale-baseline --json`` (``"files"`` is empty: nothing
      is written until ``write_files``).
    - ``console``: the report as ``dunvale-baseline`` prints it, without its line of
      files.
    """

    __slots__ = ("t", "saturation", "corrected", "srs", "report", "console")

    def __init__(self, t, saturation, corrected, srs, report, console):
        self.t = t
        self.saturation = saturation
        self.corrected = corrected
        self.srs = srs
        self.report = report
        self.console = console

    def write_files(self, saturation=None, corrected=None, srs=None):
        """Writes ``dunvale-baseline``'s result files, byte for byte as it writes them, to
        the names given (a name left None is not written).

        Example::

            >>> b.write_files("saturation.txt", "corrected.txt", "srs.txt")
        """
        _write_result_files(self, saturation, corrected, srs)

    def __repr__(self):
        return "<dunvale.Baseline: %d samples, velocity change %g, crossover %g Hz>" % (
            len(self.t), self.report["velocity_change"], self.report["crossover_hz"])


def baseline(t, a, *, velocity_change=None, reference=None, units=None, crossover=None, reference_sign=None,
             reference_premean=False, name="array"):
    """``dunvale-baseline``'s correction of the record ``(t, a)``, which keeps a known
    velocity change: returns a ``Baseline`` whose arrays hold the same doubles as the
    command's three result files (its files written from them are byte-identical) and
    whose ``report`` is its ``--json`` object.

    - ``t``, ``a``: times (s, the shock at time 0) and values, any arrays that convert to
      float64; at most 1,000,000 samples, at least 7, all finite.
    - ``velocity_change``: the shock's velocity change, signed, on the record's own axis:
      m/s with ``units``, else units of ``a`` times s; 0 for a shock that ends at rest.
    - or ``reference``: a second sensor on the same shock as a tuple ``(t, a)``: the
      velocity change is its velocity at the record's end (read between its samples when
      its times differ), with the sign of the correlation of the two records from 0 to
      2 ms after time 0 (refused below 0.2 in size unless ``reference_sign`` gives it:
      +1 or -1); ``reference_premean`` subtracts its mean before time 0 first.
    - ``units``: ``"g"`` or ``"m/s2"``, the units of both records; None when not known.
    - ``crossover``: the crossover in Hz instead of the main lobe's.
    - ``name``: what the reports name the record (``"input"``, ``INPUT``).

    A record the command refuses raises ``ValueError`` with its line; what it says on
    standard error comes as a ``dunvale.Note`` warning.

    Example::

        >>> t, a = dunvale.read("examples/shock.txt")
        >>> b = dunvale.baseline(t, a, velocity_change=5, units="g")
        >>> b.report["crossover_hz"], round(b.report["end_velocity_after"], 9)
        (250.0, 5.0)
        >>> b.write_files("saturation.txt", "corrected.txt", "srs.txt")
    """
    found = _dunvale.baseline(t, a, velocity_change=velocity_change, reference=reference, units=units,
                              crossover=crossover, reference_sign=reference_sign,
                              reference_premean=reference_premean, name=str(name))
    _say(found.pop("notes"))
    found["report"] = _json.loads(found["report"])
    return Baseline(**found)
