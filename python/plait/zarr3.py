"""plait as a zarr-python 3 codec: a bytes-to-bytes codec named "plait".

zarr finds it through its ``zarr.codecs`` entry point, so a process that
never imported plait reads a store that uses it. In an array's metadata::

    {"name": "plait", "configuration": {"size": 4, "layout": "block"}}

``Plait(size=None, layout="block")``: ``size`` is the element size in bytes;
None takes the item size of the array's data type when the array is
created, and the metadata then records it. ``layout`` is "block", "nibble",
"byte" (the common shuffle), "byte-delta", "nibble-delta" or "auto", as for the numcodecs codec: each
chunk is transformed as one buffer of its length, with the interpreter lock
released, in a worker thread; "auto" chooses none, byte or nibble per chunk
and writes its choice in a header of 3 to 7 bytes before the chunk.

``threads`` (default 1; 0 every processor) transforms each chunk on that
many threads. zarr already runs chunks at once (its async pipeline, dask
over chunks), so it pays only for few large chunks. It is a setting of the
process, not of the data: the bytes are the same, the metadata does not
record it (a configuration that holds it is still read), and a store
written with it is read with any.

``mode`` is the older keyword and configuration key, with the older names
("byte" the block layout, "shuffle" the byte layout): metadata stored with
it keeps its meaning. New metadata is written with "layout".
"""

from __future__ import annotations

import asyncio
from collections.abc import Callable
from dataclasses import dataclass, field, replace
from typing import TYPE_CHECKING, SupportsIndex

import numpy as np
from zarr.abc.codec import BytesBytesCodec
from zarr.core.common import JSON, parse_named_configuration
from zarr.registry import register_codec

from ._plait import (MODE_NAMES, auto_decode, auto_encode, check_settings, check_threads, decode,
                     encode)

if TYPE_CHECKING:
    from typing import Self

    from zarr.core.array_spec import ArraySpec
    from zarr.core.buffer import Buffer

__all__ = ["Plait"]

NAME = "plait"


@dataclass(frozen=True)
class Plait(BytesBytesCodec):
    """Byte (or nibble) transposition of each chunk's elements."""

    is_fixed_size = True

    size: int | None = None
    layout: str = "block"
    # Not the data's: codecs that differ only here write the same bytes.
    threads: int = field(default=1, compare=False)

    def __init__(self, *, size: SupportsIndex | None = None, layout: str | None = None,
                 mode: str | None = None, threads: SupportsIndex = 1) -> None:
        # The extension's own checks: metadata read from a store takes this path.
        checked, name = check_settings(1 if size is None else size, layout, mode=mode, auto=True)
        object.__setattr__(self, "size", None if size is None else checked)
        object.__setattr__(self, "layout", name)
        object.__setattr__(self, "threads", check_threads(threads))

    @property
    def mode(self) -> str | None:
        """The layout's name under the older keyword mode=."""
        return MODE_NAMES[self.layout]

    @classmethod
    def from_dict(cls, data: dict[str, JSON]) -> Self:
        _, configuration = parse_named_configuration(data, NAME, require_configuration=False)
        return cls(**(configuration or {}))  # type: ignore[arg-type]

    def to_dict(self) -> dict[str, JSON]:
        configuration: dict[str, JSON] = {"layout": self.layout}
        if self.size is not None:
            configuration["size"] = self.size
        return {"name": NAME, "configuration": configuration}

    def evolve_from_array_spec(self, array_spec: ArraySpec) -> Self:
        if self.size is not None:
            return self
        return replace(self, size=array_spec.dtype.to_native_dtype().itemsize)

    def _size(self) -> int:
        if self.size is None:
            raise ValueError("plait: the element size is unknown (the codec was not evolved "
                             "from an array's data type)")
        return self.size

    def _run(self, transform: Callable[..., object], chunk_bytes: Buffer,
             chunk_spec: ArraySpec) -> Buffer:
        data = chunk_bytes.as_numpy_array().view(np.uint8)
        out = np.empty(data.nbytes, dtype=np.uint8)
        transform(data, self._size(), layout=self.layout, out=out, threads=self.threads)
        return chunk_spec.prototype.buffer.from_array_like(out)

    def _run_auto(self, encoding: bool, chunk_bytes: Buffer, chunk_spec: ArraySpec) -> Buffer:
        data = chunk_bytes.as_numpy_array().view(np.uint8)
        out = (auto_encode(data, self._size(), threads=self.threads) if encoding else
               auto_decode(data, threads=self.threads))
        return chunk_spec.prototype.buffer.from_array_like(np.frombuffer(out, dtype=np.uint8))

    async def _encode_single(self, chunk_bytes: Buffer, chunk_spec: ArraySpec) -> Buffer | None:
        if self.layout == "auto":
            return await asyncio.to_thread(self._run_auto, True, chunk_bytes, chunk_spec)
        return await asyncio.to_thread(self._run, encode, chunk_bytes, chunk_spec)

    async def _decode_single(self, chunk_bytes: Buffer, chunk_spec: ArraySpec) -> Buffer:
        if self.layout == "auto":
            return await asyncio.to_thread(self._run_auto, False, chunk_bytes, chunk_spec)
        return await asyncio.to_thread(self._run, decode, chunk_bytes, chunk_spec)

    def compute_encoded_size(self, input_byte_length: int, _chunk_spec: ArraySpec) -> int:
        if self.layout == "auto":
            # The header's length depends on the size alone.
            return input_byte_length + len(auto_encode(b"", self._size(), choice=0))
        return input_byte_length


register_codec(NAME, Plait)
