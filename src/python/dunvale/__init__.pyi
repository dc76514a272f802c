# Types of the dunvale package, for editors and type checkers.
from os import PathLike
from typing import Any, Dict, Literal, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

Floats = npt.NDArray[np.float64]
ArrayIn = npt.ArrayLike
Path = Union[str, PathLike]
Channel = Union[int, str]
Record = Tuple[ArrayIn, ArrayIn]
Units = Optional[Literal["g", "G", "m/s2", "m/s^2"]]

max_samples: int
engine: str
reads_matlab: bool

class Note(UserWarning): ...

def read(
    path: Path,
    channel: Optional[Channel] = ...,
    *,
    time: Optional[Channel] = ...,
    time_unit: Optional[Literal["s", "ms", "us"]] = ...,
    rate: Optional[float] = ...,
    scale: Optional[float] = ...,
    zero: Union[None, float, Literal["auto", "none"]] = ...,
    zero_from: Optional[Channel] = ...,
    pre: Optional[float] = ...,
    post: Optional[float] = ...,
    decimal_comma: bool = ...,
) -> Tuple[Floats, Floats]: ...
def read_header(path: Path) -> list[str]: ...
def sample_interval(t: ArrayIn) -> float: ...
def srs(
    a: ArrayIn,
    dt: float,
    freqs: Optional[ArrayIn] = ...,
    q: float = ...,
    filter: Literal["program", "ramp"] = ...,
    type: Literal["accel", "pvss", "reldisp"] = ...,
    ring_out: Union[None, float, Literal["auto"]] = ...,
) -> Tuple[Floats, Floats, Floats]: ...

class Correction:
    t: Floats
    saturation: Floats
    corrected: Floats
    srs: Tuple[Floats, Floats, Floats]
    error: float
    console: str
    def write_files(
        self, saturation: Optional[Path] = ..., corrected: Optional[Path] = ..., srs: Optional[Path] = ...
    ) -> None: ...

def correct(
    t: ArrayIn,
    a: ArrayIn,
    *,
    trials: int,
    passes: int,
    seed: int = ...,
    max_pts: int = ...,
    slope_db: float = ...,
    f_ramp: float,
    amp_ramp: float,
    threads: Optional[int] = ...,
) -> Correction: ...

def check(
    t: ArrayIn,
    a: ArrayIn,
    corrected: Optional[ArrayIn] = ...,
    *,
    slope_db: Optional[float] = ...,
    f_ramp: Optional[float] = ...,
    amp_ramp: Optional[float] = ...,
    reference: Optional[Record] = ...,
    velocity_change: Optional[float] = ...,
    units: Units = ...,
    name: str = ...,
) -> Dict[str, Any]: ...

class Baseline:
    t: Floats
    saturation: Floats
    corrected: Floats
    srs: Tuple[Floats, Floats, Floats]
    report: Dict[str, Any]
    console: str
    def write_files(
        self, saturation: Optional[Path] = ..., corrected: Optional[Path] = ..., srs: Optional[Path] = ...
    ) -> None: ...

def baseline(
    t: ArrayIn,
    a: ArrayIn,
    *,
    velocity_change: Optional[float] = ...,
    reference: Optional[Record] = ...,
    units: Units = ...,
    crossover: Optional[float] = ...,
    reference_sign: Optional[Literal[1, -1]] = ...,
    reference_premean: bool = ...,
    name: str = ...,
) -> Baseline: ...
