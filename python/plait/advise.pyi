# plait.advise's signatures (advise.py).
from typing import Any, Iterable, SupportsIndex

from ._plait import _Data
from . import zarr3
from .codec import Plait

SAMPLE_BYTES: int
MARGIN_PER_MILLE: int

class Trial:
    # None for the compressor alone (layout "none").
    size: int | None
    layout: str
    nbytes: int
    ratio: float
    seconds: float
    def __init__(self, size: int | None, layout: str, nbytes: int, ratio: float,
                 seconds: float) -> None: ...
    # The layout's older name ("byte" for the block layout), read only.
    @property
    def mode(self) -> str | None: ...

class ZstdSetting:
    level: int
    # 0: the level's own.
    min_match: int
    nbytes: int
    ratio: float
    seconds: float
    def __init__(self, level: int, min_match: int, nbytes: int, ratio: float,
                 seconds: float) -> None: ...

class Advice(list[Trial]):
    compressor: Any
    sampled: int
    total: int
    level: int | None
    pieces: int
    aligned: bool
    zstd: list[ZstdSetting]
    threads: int
    def __init__(self, trials: Iterable[Trial], compressor: Any, sampled: int, total: int,
                 recommended: int = 0, level: int | None = None, pieces: int = 1,
                 aligned: bool = True, zstd: Iterable[ZstdSetting] = (),
                 threads: int = 1, tool: int | None = None) -> None: ...
    def zstd_command(self, file: str = "-") -> str | None: ...
    @property
    def zstd_level(self) -> int | None: ...
    @property
    def best(self) -> Trial: ...
    @property
    def recommended(self) -> Trial: ...
    # The best trial the tool can write: recommended unless that is a delta
    # layout.
    @property
    def tool(self) -> Trial: ...
    @property
    def filters(self) -> list[Plait]: ...
    @property
    def codecs(self) -> list[zarr3.Plait]: ...
    @property
    def h5py(self) -> dict[str, Any]: ...
    def command(self, file: str = "-") -> str | None: ...

def advise(data: _Data, sizes: Iterable[SupportsIndex] | None = None, compressor: Any = None, *,
           sample_bytes: int = ..., level: int | None = None,
           threads: SupportsIndex = 1) -> Advice: ...
