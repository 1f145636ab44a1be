"""The numcodecs codec: plait as a zarr filter or an HDF5-free pipeline stage."""

import numpy as np
from numcodecs.abc import Codec
from numcodecs.compat import ensure_contiguous_ndarray
from numcodecs.registry import register_codec

from ._plait import auto_decode as _auto_decode
from ._plait import auto_encode as _auto_encode
from ._plait import check_settings as _check_settings
from ._plait import decode as _decode
from ._plait import encode as _encode


class Plait(Codec):
    """Byte (or nibble) transposition of elements of ``size`` bytes.

    Each chunk is transformed as one buffer; the encoded chunk has the
    chunk's length. Decode with the same size and mode. ``mode="auto"``
    chooses none, byte or nibble per chunk and records the choice (and the
    size) in a 16-byte header at the chunk's start. ``size`` is usually
    the dtype's itemsize (4 for float32); for a structured dtype, the
    itemsize of the record or of its fields are both valid choices.
    """

    codec_id = "plait"

    def __init__(self, size, mode="byte"):
        # The module's own checks: a config read from a store takes this path.
        # "auto" takes the size rule alone: its chunks name their transform.
        auto = isinstance(mode, str) and mode == "auto"
        self.size = _check_settings(size, "byte" if auto else mode)
        self.mode = str(mode)

    def encode(self, buf):
        data = ensure_contiguous_ndarray(buf).view(np.uint8)
        if self.mode == "auto":
            return np.frombuffer(_auto_encode(data, self.size), dtype=np.uint8)
        out = np.empty(data.nbytes, dtype=np.uint8)
        _encode(data, self.size, mode=self.mode, out=out)
        return out

    def decode(self, buf, out=None):
        data = ensure_contiguous_ndarray(buf).view(np.uint8)
        if self.mode == "auto":
            if out is None:
                return np.frombuffer(_auto_decode(data), dtype=np.uint8)
            _auto_decode(data, out=ensure_contiguous_ndarray(out).view(np.uint8))
            return out
        if out is None:
            out = np.empty(data.nbytes, dtype=np.uint8)
            _decode(data, self.size, mode=self.mode, out=out)
            return out
        # Straight into the caller's buffer, which must have the length of
        # the chunk.
        _decode(data, self.size, mode=self.mode,
                out=ensure_contiguous_ndarray(out).view(np.uint8))
        return out

    def get_config(self):
        return {"id": self.codec_id, "size": self.size, "mode": self.mode}

    def __repr__(self):
        return f"Plait(size={self.size}, mode={self.mode!r})"


register_codec(Plait)
