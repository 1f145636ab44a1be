# plait.advise's signatures (advise.py).
from typing import Any, Iterable, SupportsIndex

from ._plait import _Data
from .codec import Plait

SAMPLE_BYTES: int

class Trial:
    # None for the compressor alone (mode "none").
    size: int | None
    mode: str
    nbytes: int
    ratio: float
    seconds: float
    def __init__(self, size: int | None, mode: str, nbytes: int, ratio: float,
                 seconds: float) -> None: ...

class Advice(list[Trial]):
    compressor: Any
    sampled: int
    total: int
    def __init__(self, trials: Iterable[Trial], compressor: Any, sampled: int, total: int) -> None: ...
    @property
    def best(self) -> Trial: ...
    @property
    def filters(self) -> list[Plait]: ...

def advise(data: _Data, sizes: Iterable[SupportsIndex] | None = None, compressor: Any = None, *,
           sample_bytes: int = ...) -> Advice: ...
