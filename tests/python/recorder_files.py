"""Files as recorders write them, for the tests of dunvale.read with input options:
written here from the formats' descriptions, each holding one synthetic drop test (two
accelerometers and a load cell, the shock 10 ms after the start, a zero shift after it on
the first accelerometer)."""
import math
import struct

RATE = 20000.0
COUNT = 4000


def drop_channels():
    """The times (s) and the channels' values, as written to the files' text."""
    t, a, b, load = [], [], [], []
    for i in range(COUNT):
        x = i / RATE
        k = (x - 0.01) / 0.003  # a 3 ms half-sine from 10 ms
        pulse = math.sin(math.pi * k) if 0 <= k <= 1 else 0.0
        wiggle = 0.01 * math.sin(1.3 * i) * math.cos(0.71 * i)
        t.append(x)
        a.append(400 * pulse + wiggle + (2.0 if x > 0.013 else 0.0))
        b.append(380 * pulse - wiggle)
        load.append(12 * pulse + wiggle)
    return t, {"Accel A": ("g", a), "Accel B": ("g", b), "Load": ("kN", load)}


def write_csv(path, decimal_comma=False, times=True):
    """A spreadsheet export: a names row, a units row (times in milliseconds), one row a
    sample; with decimal_comma, semicolons between the fields and commas in the numbers."""
    t, channels = drop_channels()
    sep = ";" if decimal_comma else ","
    names = (["Time"] if times else []) + list(channels)
    units = (["ms"] if times else []) + [unit for unit, _ in channels.values()]
    lines = [sep.join(names), sep.join(units)]
    for i in range(COUNT):
        fields = (["%.3f" % (t[i] * 1000)] if times else []) + ["%.6f" % v[i] for _, v in channels.values()]
        line = sep.join(fields)
        lines.append(line.replace(".", ",") if decimal_comma else line)
    with open(path, "w", newline="") as out:
        out.write("\r\n".join(lines) + "\r\n")


def write_lvm(path):
    """A LabVIEW measurement file: the file header, the channel header (units, X0 and
    Delta_X), one time column, the channels, tab-separated."""
    t, channels = drop_channels()
    n = len(channels)
    tabs = "\t" * n
    head = ["LabVIEW Measurement\t", "Writer_Version\t2", "Reader_Version\t2", "Separator\tTab",
            "Decimal_Separator\t.", "Multi_Headings\tNo", "X_Columns\tOne", "Time_Pref\tRelative",
            "Operator\ttests", "Date\t2026/01/01", "Time\t09:00:00", "***End_of_Header***\t", "",
            "Channels\t%d%s" % (n, tabs), "Samples" + ("\t%d" % COUNT) * n + "\t",
            "Y_Unit_Label" + "".join("\t" + unit for unit, _ in channels.values()) + "\t",
            "X_Dimension" + "\tTime" * n + "\t", "X0" + "\t0.0000000000000000E+0" * n + "\t",
            "Delta_X" + ("\t%.6E" % (1 / RATE)) * n + "\t", "***End_of_Header***" + tabs + "\t",
            "X_Value\t" + "\t".join(channels) + "\tComment"]
    rows = ["%.6f\t" % t[i] + "\t".join("%.5f" % v[i] for _, v in channels.values()) for i in range(COUNT)]
    with open(path, "w") as out:
        out.write("\n".join(head + rows) + "\n")


def uff58b(name, unit, values, x0, dx):
    """One dataset 58b: binary little-endian doubles, its eleven header records before."""
    data = struct.pack("<%dd" % len(values), *values)
    records = [name, "NONE", "01-JAN-26 09:00:00", "NONE", "NONE",
               "%5d%10d%5d%10d %-10s%10d%4d %-10s%10d%4d" % (1, 1, 1, 0, "NONE", 1, 3, "NONE", 0, 0),
               "%10d%10d%10d%13.5E%13.5E%13.5E" % (4, len(values), 1, x0, dx, 0.0),
               "%10d%5d%5d%5d %-20s %-20s" % (17, 0, 0, 0, "Time", "s"),
               "%10d%5d%5d%5d %-20s %-20s" % (12, 0, 0, 0, "Acceleration", unit),
               "%10d%5d%5d%5d %-20s %-20s" % (0, 0, 0, 0, "NONE", "NONE"),
               "%10d%5d%5d%5d %-20s %-20s" % (0, 0, 0, 0, "NONE", "NONE")]
    ident = "%6s%6d%6d%12d%12d%6d%6d%12d%12d" % ("58b", 1, 2, 11, len(data), 0, 0, 0, 0)
    return b"    -1\n" + ident.encode() + b"\n" + "".join(r + "\n" for r in records).encode() + data + b"    -1\n"


def write_uff(path):
    """A universal file of one 58b dataset a channel, each with its own time base."""
    t, channels = drop_channels()
    with open(path, "wb") as out:
        for name, (unit, v) in channels.items():
            out.write(uff58b(name, unit, v, 0.0, 1 / RATE))


def mat_element(kind, payload):
    """A MATLAB 5 data element: its tag (type, byte count) and its data padded to 8 bytes."""
    return struct.pack("<II", kind, len(payload)) + payload + b"\0" * (-len(payload) % 8)


def mat_column(name, values):
    """A real double column vector: a miMATRIX of the array flags, the dimensions, the
    name and the values (real doubles)."""
    body = (mat_element(6, struct.pack("<II", 6, 0))  # miUINT32: mxDOUBLE_CLASS
            + mat_element(5, struct.pack("<ii", len(values), 1))  # miINT32: rows, columns
            + mat_element(1, name.encode())  # miINT8
            + mat_element(9, struct.pack("<%dd" % len(values), *values)))  # miDOUBLE
    return mat_element(14, body)


def write_mat(path):
    """A MATLAB 5 file (uncompressed, little-endian) of column vectors: t and one a channel."""
    t, channels = drop_channels()
    text = b"MATLAB 5.0 MAT-file, written by dunvale's tests"
    header = text + b" " * (116 - len(text)) + b"\0" * 8 + struct.pack("<H", 0x0100) + b"IM"
    with open(path, "wb") as out:
        out.write(header + mat_column("t", t))
        for name, (_, v) in channels.items():
            out.write(mat_column(name.replace(" ", "_"), v))
