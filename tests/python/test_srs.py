"""dunvale.srs: the doubles of dunvale-srs, the filters against a plain numpy loop, and
the arrays it takes and refuses."""
import math

import numpy as np
import pytest

import dunvale
from conftest import SHOCK, csv_columns, run_srs, write_record


def test_default_call_is_dunvale_srs_byte_for_byte(example):
    t, a = example
    f, pos, neg = dunvale.srs(a, dunvale.sample_interval(t))
    assert len(f) == 66 and f[0] == 10
    status, out, err = run_srs(SHOCK)
    assert status == 0, err
    assert dunvale._dunvale.spectrum_text(f, pos, neg).encode() == out


OPTIONS = [
    dict(),
    dict(filter="ramp"),
    dict(filter="ramp", ring_out=0),
    dict(type="pvss", q=25),
    dict(type="reldisp", filter="ramp", ring_out="auto"),
    dict(q=5, ring_out=0.1, freqs="5:2000:6"),
    dict(filter="ramp", type="pvss", freqs="1:20000:12", ring_out="auto"),
]


def command_line(options):
    args = []
    for key, value in options.items():
        args += ["--" + key.replace("_", "-"), str(value)]
    return args


@pytest.mark.parametrize("options", OPTIONS, ids=lambda o: " ".join(command_line(o)) or "default")
def test_options_give_the_doubles_of_dunvale_srs(example, options):
    t, a = example
    status, out, err = run_srs("--csv", *command_line(options), SHOCK)
    assert status == 0, err
    f, pos, neg = csv_columns(out)[:3]
    kwargs = dict(options)
    if "freqs" in kwargs:
        kwargs["freqs"] = f  # the grid's frequencies as the command computed them
    got = dunvale.srs(a, dunvale.sample_interval(t), **kwargs)
    for mine, theirs in zip(got, (f, pos, neg)):
        np.testing.assert_array_equal(mine, theirs)


# ---- a plain numpy loop of the same filters ----

def program_coefficients(f, dt, damp):
    """The program's filter for absolute acceleration (b3 = 0)."""
    omega = 2 * math.pi * f
    omegad = math.sqrt(1 - damp ** 2.0) * omega
    cos_d, sin_d = math.cos(omegad * dt), math.sin(omegad * dt)
    e = (damp * omega) * dt
    a1 = (2 * math.exp(-e)) * cos_d
    a2 = -math.exp(-2 * e)
    b1 = 2 * e
    b2 = (((1 - 2 * damp ** 2.0) * (omega / omegad)) * sin_d - (2 * damp) * cos_d) * (math.exp(-e) * (omega * dt))
    return a1, a2, b1, b2, 0.0


def ramp_coefficients(f, dt, damp):
    """Smallwood's ramp-invariant filter for absolute acceleration."""
    omega = 2 * math.pi * f
    wd = omega * math.sqrt(1 - damp * damp)
    E = math.exp(-damp * omega * dt)
    C = E * math.cos(wd * dt)
    S1 = E * math.sin(wd * dt) / (wd * dt)
    return 2 * C, -E * E, 1 - S1, 2 * (S1 - C), E * E - S1


def numpy_srs(y, dt, freqs, q, tail, coefficients):
    """Every frequency at once, one sample at a time: x = a1·xb + a2·xbb + b1·y + b2·yb +
    b3·ybb, added from left to right; the peaks start at 0."""
    c = np.array([coefficients(f, dt, 1 / (2 * q)) for f in freqs]).T
    a1, a2, b1, b2, b3 = c
    xb = np.zeros(len(freqs))
    xbb = np.zeros(len(freqs))
    yb = ybb = 0.0
    pos = np.zeros(len(freqs))
    neg = np.zeros(len(freqs))
    for v in np.concatenate([y, np.zeros(tail)]):
        x = a1 * xb + a2 * xbb + b1 * v + b2 * yb + b3 * ybb
        np.maximum(pos, x, out=pos)
        np.minimum(neg, x, out=neg)
        xbb, xb = xb, x
        ybb, yb = yb, v
    return pos, np.abs(neg)


def test_program_filter_is_the_numpy_loop_bit_for_bit(example):
    t, a = example
    dt = dunvale.sample_interval(t)
    freqs = np.geomspace(10, 3000, 17)
    f, pos, neg = dunvale.srs(a, dt, freqs=freqs)
    tail = int((0.05 / dt) * 0.75)  # the program's ring-out
    want_pos, want_neg = numpy_srs(a, dt, freqs, 10, tail, program_coefficients)
    np.testing.assert_array_equal(f, freqs)
    np.testing.assert_array_equal(pos, want_pos)
    np.testing.assert_array_equal(neg, want_neg)


@pytest.mark.parametrize("q", [10, 2.5, 50])
def test_ramp_filter_is_the_numpy_loop_of_smallwoods_filter(example, q):
    t, a = example
    dt = dunvale.sample_interval(t)
    freqs = np.geomspace(10, 10000, 13)
    f, pos, neg = dunvale.srs(a, dt, freqs=freqs, q=q, filter="ramp", ring_out=0)
    want_pos, want_neg = numpy_srs(a, dt, freqs, q, 0, ramp_coefficients)
    np.testing.assert_allclose(pos, want_pos, rtol=1e-9, atol=0)
    np.testing.assert_allclose(neg, want_neg, rtol=1e-9, atol=0)


def test_relative_displacement_is_mass_minus_base():
    # A positive step of the base drives the mass's displacement relative to the base
    # negative at first: the negative peak is the larger.
    dt = 1e-4
    a = np.r_[np.zeros(100), np.ones(3000)]
    f, pos, neg = dunvale.srs(a, dt, freqs=[50.0], type="reldisp", filter="ramp")
    w, damp = 2 * math.pi * 50, 0.05
    overshoot = 1 + math.exp(-math.pi * damp / math.sqrt(1 - damp * damp))
    assert neg[0] == pytest.approx(overshoot / w ** 2, rel=1e-3)  # the step response's first peak
    assert pos[0] < neg[0]


# ---- arrays in ----

def test_any_array_that_converts_to_float64(example):
    t, a = example
    dt = dunvale.sample_interval(t)
    every_other = a[::2]
    assert not every_other.flags.c_contiguous
    assert all(np.array_equal(x, y) for x, y in zip(dunvale.srs(every_other, 2 * dt),
                                                    dunvale.srs(np.ascontiguousarray(every_other), 2 * dt)))
    ints = np.round(a).astype(np.int32)
    assert all(np.array_equal(x, y) for x, y in zip(dunvale.srs(ints, dt), dunvale.srs(ints.astype(float), dt)))
    assert all(np.array_equal(x, y) for x, y in zip(dunvale.srs(a.tolist(), dt), dunvale.srs(a, dt)))
    big_endian = a.astype(">f8")
    assert all(np.array_equal(x, y) for x, y in zip(dunvale.srs(big_endian, dt), dunvale.srs(a, dt)))


def test_the_array_is_left_as_it_was(example):
    t, a = example
    kept = a.copy()
    dunvale.srs(a, dunvale.sample_interval(t), filter="ramp")
    np.testing.assert_array_equal(a, kept)


@pytest.mark.parametrize("a, dt, message", [
    (np.array([]), 1e-4, "the record holds 0 samples; at least 7 are needed"),
    (np.ones(6), 1e-4, "the record holds 6 samples; at least 7 are needed"),
    (np.r_[np.ones(9), np.nan], 1e-4, r"sample 10 of the record holds a number too large to use \(nan\)"),
    (np.r_[np.inf, np.ones(9)], 1e-4, r"sample 1 of the record holds a number too large to use \(inf\)"),
    (np.zeros(1000001), 1e-4, r"the record holds 1000001 samples; the program takes at most 1000000\. Cut it to the shock\."),
    (np.ones(10), 0.0, "the sample interval is not a positive number"),
    (np.ones(10), -1e-4, "the sample interval is not a positive number"),
    (np.ones(10), float("nan"), "the sample interval is not a positive number"),
    (np.ones((10, 2)), 1e-4, "a must be a one-dimensional array"),
])
def test_records_it_refuses(a, dt, message):
    with pytest.raises(ValueError, match=message):
        dunvale.srs(a, dt)


@pytest.mark.parametrize("kwargs, message", [
    (dict(q=0.5), r"q=0\.5: Q must be a number above 0\.5"),
    (dict(q=float("nan")), "q=nan: Q must be a number above 0.5"),
    (dict(filter="fast"), "filter='fast': give program or ramp"),
    (dict(type="velocity"), "type='velocity': give accel, pvss or reldisp"),
    (dict(ring_out=-0.1), r"ring_out=-0\.1: give a time in seconds"),
    (dict(ring_out="long"), "ring_out='long': give a time in seconds"),
    (dict(ring_out=1e6), r"ring_out=1e\+06: 1e\+06 s is 2\.5e\+10 samples at the record's sample interval of 4e-05 s"),
    (dict(freqs=[]), "freqs is empty"),
    (dict(freqs=[10, 0]), r"freqs\[1\] = 0: a natural frequency must be a finite number of Hz above 0"),
    (dict(freqs=[10, np.nan]), r"freqs\[1\] = nan"),
])
def test_settings_it_refuses(example, kwargs, message):
    t, a = example
    with pytest.raises(ValueError, match=message):
        dunvale.srs(a, 4e-5, **kwargs)


def test_guards_of_dunvale_srs_with_its_words(tmp_path):
    # A spike of 1e9 trips the program's filter at 1e8, with the default settings and
    # with options; the ramp filter has no such limit. Times in milliseconds leave no
    # frequency at or below an eighth of the sample rate.
    t = np.arange(400) * 1e-3
    spike = np.where((t > 0.0995) & (t < 0.1005), 1e9, 0.0)
    path = str(tmp_path / "spike.txt")
    write_record(path, t, spike)
    for args, kwargs in [((), {}), (("--q", "20"), dict(q=20))]:
        status, out, err = run_srs(*args, path)
        assert status == 1
        with pytest.raises(ValueError) as raised:
            dunvale.srs(dunvale.read(path)[1], dunvale.sample_interval(t), **kwargs)
        assert str(raised.value) == err[len("dunvale-srs: "):].rstrip("\n")
    assert len(dunvale.srs(spike, 1e-3, filter="ramp")[0]) == 66
    slow = str(tmp_path / "ms.txt")
    write_record(slow, np.arange(100.0), np.sin(np.arange(100.0)))
    status, out, err = run_srs(slow)
    assert status == 1
    with pytest.raises(ValueError) as raised:
        dunvale.srs(np.sin(np.arange(100.0)), 1.0)
    assert str(raised.value) == err[len("dunvale-srs: "):].rstrip("\n")
