# The numcodecs codec's signatures (codec.py).
from typing import Any, SupportsIndex

from numcodecs.abc import Codec
from typing_extensions import Buffer

class Plait(Codec):
    codec_id: str
    size: int
    mode: str
    def __init__(self, size: SupportsIndex, mode: str = "byte") -> None: ...
    def encode(self, buf: Buffer) -> Any: ...
    def decode(self, buf: Buffer, out: Buffer | None = None) -> Any: ...
    def get_config(self) -> dict[str, Any]: ...
