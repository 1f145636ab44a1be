"""The numcodecs codecs: plait as a zarr filter or an HDF5-free pipeline stage.

``Plait`` (id "plait") writes any of plait's layouts; ``Shuffle`` (id
"shuffle") writes numcodecs' Shuffle's bytes under its configuration.
"""

import operator
import sys

import numpy as np
from numcodecs.abc import Codec
from numcodecs.compat import ensure_contiguous_ndarray
from numcodecs.registry import register_codec

from ._plait import auto_decode as _auto_decode
from ._plait import auto_encode as _auto_encode
from ._plait import MODE_NAMES as _MODE_NAMES
from ._plait import check_settings as _check_settings
from ._plait import check_threads as _check_threads
from ._plait import decode as _decode
from ._plait import encode as _encode

# The largest element size the extension takes, the limit of every stored
# setting (HDF5 client data, the tool's letters).
_LARGEST_SIZE = 2**31 - 1


class Plait(Codec):
    """Transposition of elements of ``size`` bytes in the layout named:
    ``layout="block"`` (the default, the block layout), "nibble", "byte-delta",
    "nibble-delta", or "byte"
    (the common shuffle; ``Shuffle`` writes the same bytes under numcodecs'
    own id).

    Each chunk is transformed as one buffer; the encoded chunk has the
    chunk's length. Decode with the same size and layout. ``layout="auto"``
    chooses none, byte, nibble or byte-delta per chunk and records the
    choice (and the size) in a header of 3 bytes (up to 7 for sizes from
    128) at the chunk's start. ``size`` is usually the dtype's itemsize (4 for
    float32); for a structured dtype, the itemsize of the record or of its
    fields are both valid choices.

    ``mode`` is the older name of the setting, with the older names of the
    layouts ("byte" the block layout, "shuffle" the byte layout), and the
    second positional argument: a configuration stored with the key "mode"
    keeps its meaning. New configurations are written with "layout".

    ``threads`` (default 1; 0 every processor) transforms each chunk on that
    many threads, as ``plait.encode(..., threads=)``: for few large chunks.
    zarr and dask already run chunks in parallel, so there 1 is usually
    right. It is a setting of this process, not of the data: the bytes are
    the same, the configuration does not record it, and a store written
    with it is read with any.
    """

    codec_id = "plait"

    def __init__(self, size, mode=None, *, layout=None, threads=1):
        # The module's own checks: a config read from a store takes this path.
        self.size, self.layout = _check_settings(size, layout, mode=mode, auto=True)
        self.threads = _check_threads(threads)

    @property
    def mode(self):
        """The layout's name under the older keyword mode=."""
        return _MODE_NAMES[self.layout]

    def encode(self, buf):
        data = ensure_contiguous_ndarray(buf).view(np.uint8)
        if self.layout == "auto":
            return np.frombuffer(_auto_encode(data, self.size, threads=self.threads),
                                 dtype=np.uint8)
        out = np.empty(data.nbytes, dtype=np.uint8)
        _encode(data, self.size, layout=self.layout, out=out, threads=self.threads)
        return out

    def decode(self, buf, out=None):
        data = ensure_contiguous_ndarray(buf).view(np.uint8)
        if self.layout == "auto":
            if out is None:
                return np.frombuffer(_auto_decode(data, threads=self.threads), dtype=np.uint8)
            _auto_decode(data, out=ensure_contiguous_ndarray(out).view(np.uint8),
                         threads=self.threads)
            return out
        if out is None:
            out = np.empty(data.nbytes, dtype=np.uint8)
            _decode(data, self.size, layout=self.layout, out=out, threads=self.threads)
            return out
        # Straight into the caller's buffer, which must have the length of
        # the chunk.
        _decode(data, self.size, layout=self.layout,
                out=ensure_contiguous_ndarray(out).view(np.uint8), threads=self.threads)
        return out

    def get_config(self):
        return {"id": self.codec_id, "size": self.size, "layout": self.layout}

    def __repr__(self):
        threads = "" if self.threads == 1 else f", threads={self.threads}"
        return f"Plait(size={self.size}, layout={self.layout!r}{threads})"


class Shuffle(Codec):
    """numcodecs' ``Shuffle`` written by plait: the same configuration
    (``{"id": "shuffle", "elementsize": N}``), the same bytes (the byte
    layout of doc/format.md) and the same refusals, so a store written with
    either is read by the other. numcodecs alone reads what this writes.

    As numcodecs' does, it takes any integer ``elementsize``, refuses a
    buffer whose length is not a multiple of it, and passes a buffer through
    unchanged when it is 1 or less. ``encode`` and ``decode`` write into
    ``out`` when given: its leading bytes, as many as the data has, the
    rest left as it was. An ``out`` shorter than the data, or overlapping
    it, is refused (numcodecs writes past the first and garbles the second).

    Importing plait does not register it for the id "shuffle": call
    ``use_for_shuffle()`` for that.
    """

    codec_id = "shuffle"

    def __init__(self, elementsize=4):
        # A plain int for the store's metadata; a bool counts as 0 or 1, as
        # numcodecs takes it. Any integer, as numcodecs: the size is checked
        # against each buffer.
        self.elementsize = operator.index(elementsize)

    def _run(self, transform, inverse, buf, out):
        # The checks in numcodecs' order, so that each bad call raises the
        # exception that numcodecs' does.
        data = ensure_contiguous_ndarray(buf).view(np.uint8)
        size, n = self.elementsize, data.nbytes
        view = None if out is None else memoryview(out)  # TypeError for a non-buffer
        if size > 1 and n % size:
            raise ValueError(f"Shuffle buffer is not an integer multiple of elementsize: "
                             f"{n} bytes, elementsize {size}")
        if view is not None:
            target = ensure_contiguous_ndarray(out).view(np.uint8)  # ValueError if strided
            if view.readonly:
                raise ValueError("out is read-only")
        if size > sys.maxsize:
            # Only an empty buffer gets here; numcodecs refuses it so.
            raise OverflowError(f"elementsize {size} does not fit a C ssize_t")
        if view is None:
            target = np.empty(n, dtype=np.uint8)
        elif not view.c_contiguous:
            raise TypeError("out must be C-contiguous: its bytes are written in their order")
        elif target.nbytes < n:
            raise ValueError(f"out has {target.nbytes} bytes, fewer than the data's {n}")
        else:
            target = target[:n]
        if size <= 1 or n == 0:
            np.copyto(target, data)  # nothing to transpose
        elif size <= _LARGEST_SIZE:
            transform(data, size, layout="byte", out=target)
        else:
            # Beyond the sizes the extension takes the buffer holds few
            # elements: transposing n / size elements of size bytes is undoing
            # the transposition of size elements of n / size bytes.
            inverse(data, n // size, layout="byte", out=target)
        return target if out is None else out

    def encode(self, buf, out=None):
        return self._run(_encode, _decode, buf, out)

    def decode(self, buf, out=None):
        return self._run(_decode, _encode, buf, out)

    def get_config(self):
        return {"id": self.codec_id, "elementsize": self.elementsize}

    def __repr__(self):
        return f"Shuffle(elementsize={self.elementsize})"


def use_for_shuffle():
    """Makes numcodecs build ``plait.Shuffle`` for the id "shuffle" in this
    process: ``numcodecs.get_codec({"id": "shuffle", ...})``, and so every
    zarr array opened afterwards whose metadata names numcodecs' Shuffle,
    runs plait's kernels and writes and reads the same bytes. A
    ``numcodecs.Shuffle`` object made directly stays numcodecs' own, as do
    arrays opened before the call. Calling it again changes nothing. To
    undo it: ``numcodecs.register_codec(numcodecs.Shuffle)``."""
    register_codec(Shuffle)


register_codec(Plait)
