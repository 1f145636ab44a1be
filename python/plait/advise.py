"""plait.advise: which element size and transform compress the caller's own
data best, measured with the caller's compressor on an even sample of it."""

import math
import time

import numpy as np

from ._plait import encode as _encode

#: Inputs above this many bytes are sampled: evenly spaced blocks adding up
#: to about this much.
SAMPLE_BYTES = 4 << 20
_BLOCKS = 32
_NIBBLE_SIZES = (2, 4, 8)


class Trial:
    """One measured setting. ``mode`` is ``"none"`` (the compressor alone,
    ``size`` None), ``"byte"`` or ``"nibble"``; ``nbytes`` is the compressed
    size of the sample, ``ratio`` the compressor alone's size over this one
    (above 1 beats it), ``seconds`` the transform and compression time."""

    __slots__ = ("size", "mode", "nbytes", "ratio", "seconds")

    def __init__(self, size, mode, nbytes, ratio, seconds):
        self.size, self.mode, self.nbytes = size, mode, nbytes
        self.ratio, self.seconds = ratio, seconds

    def __repr__(self):
        return (f"Trial(size={self.size}, mode={self.mode!r}, nbytes={self.nbytes}, "
                f"ratio={self.ratio:.4f}, seconds={self.seconds:.4f})")


class Advice(list):
    """The trials, best first (ties keep the cheaper setting first), with:
    ``best`` (the first trial), ``filters`` (the zarr filter list that the
    best trial means: ``[]`` when nothing beats the compressor alone),
    ``compressor`` and ``sampled`` (bytes measured) and ``total`` (bytes of
    the input)."""

    def __init__(self, trials, compressor, sampled, total):
        super().__init__(trials)
        self.compressor, self.sampled, self.total = compressor, sampled, total

    @property
    def best(self):
        return self[0]

    @property
    def filters(self):
        best = self[0]
        if best.mode == "none":
            return []
        from .codec import Plait
        return [Plait(best.size, best.mode)]

    def __repr__(self):
        head = (f"plait.advise: {self.sampled} of {self.total} bytes through "
                f"{self.compressor!r}")
        rows = [f"{'size':>5} {'mode':<7} {'bytes':>12} {'ratio':>8} {'seconds':>9}"]
        for t in self:
            size = "-" if t.size is None else t.size
            rows.append(f"{size:>5} {t.mode:<7} {t.nbytes:>12} {t.ratio:>8.4f} "
                        f"{t.seconds:>9.4f}")
        if self[0].mode == "none":
            rows.append("recommended: the compressor alone (no transposition helps)")
        else:
            rows.append(f"recommended: filters={self.filters!r}")
        return "\n".join([head] + rows)


def _default_sizes(itemsize):
    sizes = {d for d in range(2, itemsize + 1) if itemsize % d == 0}
    sizes.update(range(itemsize, 17, itemsize))
    sizes.discard(1)
    return sorted(sizes)


def _sample(raw, align, limit):
    """Evenly spaced blocks, each starting on a multiple of align bytes so
    that every candidate size keeps the data's element boundaries."""
    if len(raw) <= max(limit, align):
        return raw
    block = max(align, limit // _BLOCKS // align * align)
    count = max(1, limit // block)
    last = (len(raw) - block) // align
    starts = [(last * k // max(1, count - 1)) * align for k in range(count)]
    return np.concatenate([raw[s:s + block] for s in starts])


def advise(data, sizes=None, compressor=None, *, sample_bytes=SAMPLE_BYTES):
    """Compresses data (any C-contiguous buffer or numpy array) with
    ``compressor`` (any numcodecs codec; default ``Zstd(level=3)``) alone and
    after each transform for each candidate element size, and returns the
    trials ranked as an :class:`Advice`.

    ``sizes`` defaults to the item size, its divisors and its multiples up
    to 16 (2 to 16 for bytes). Each size is tried with byte transposition,
    and with nibble transposition for sizes 2, 4 and 8 (elsewhere it writes
    the byte layout). Byte mode stands for every byte shuffle (numcodecs'
    Shuffle, HDF5's shuffle, plait's block layout): they compress alike.
    Inputs above ``sample_bytes`` are measured on evenly spaced blocks of
    that much in total, so time and memory stay bounded."""
    view = memoryview(data)
    if not view.c_contiguous:
        raise ValueError("data must be a C-contiguous buffer")
    itemsize = view.itemsize
    raw = np.frombuffer(view, dtype=np.uint8) if view.nbytes else np.empty(0, np.uint8)
    if not raw.nbytes:
        raise ValueError("data is empty: there is nothing to measure")
    if sizes is None:
        sizes = _default_sizes(itemsize)
    else:
        sizes = sorted({int(s) for s in sizes})
        if not sizes or sizes[0] < 1:
            raise ValueError(f"sizes must be positive integers, not {sizes!r}")
    if compressor is None:
        import numcodecs
        compressor = numcodecs.Zstd(level=3)
    if sample_bytes < 1:
        raise ValueError(f"sample_bytes must be positive, not {sample_bytes}")

    align = math.lcm(*sizes)
    sample = _sample(raw, align, sample_bytes).tobytes()

    def measure(size, mode):
        start = time.perf_counter()
        moved = sample if mode == "none" else _encode(sample, size, mode=mode)
        nbytes = len(memoryview(compressor.encode(moved)).cast("B"))
        return size, mode, nbytes, time.perf_counter() - start

    measured = [measure(None, "none")]
    for size in sizes:
        if size == 1:
            continue
        measured.append(measure(size, "byte"))
        if size in _NIBBLE_SIZES:
            measured.append(measure(size, "nibble"))
    alone = measured[0][2]
    # A stable sort: on a tie, none before any transform and byte before nibble.
    measured.sort(key=lambda m: m[2])
    trials = [Trial(s, mode, n, alone / n if n else math.inf, sec) for s, mode, n, sec in measured]
    return Advice(trials, compressor, len(sample), raw.nbytes)
