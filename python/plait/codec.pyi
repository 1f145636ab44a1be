# The numcodecs codec's signatures (codec.py).
from typing import Any, SupportsIndex

from numcodecs.abc import Codec

from ._plait import _Data

class Plait(Codec):  # type: ignore[misc]  # numcodecs has no type information
    codec_id: str
    size: int
    mode: str
    def __init__(self, size: SupportsIndex, mode: str = "byte") -> None: ...
    def encode(self, buf: _Data) -> Any: ...
    def decode(self, buf: _Data, out: _Data | None = None) -> Any: ...
    def get_config(self) -> dict[str, Any]: ...
