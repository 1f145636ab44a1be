"""plait.advise: which element size and transform compress the caller's own
data best, measured on an even sample of it. The sample, the candidates,
the ranking with its margin, the named compressors and the command are the
chooser's (choose/ in C), the same as ``plait --advise`` and the auto mode
use; this module only turns them into Python objects."""

import time

from . import _plait
from ._plait import MODE_NAMES as _MODE_NAMES
from ._plait import encode as _encode

#: Inputs above this many bytes are sampled: evenly spaced pieces adding up
#: to at most this much (the tool's --sample default, 8 MiB).
SAMPLE_BYTES = _plait.ADVISE_SAMPLE
#: A transform must beat the compressor alone by this fraction, in 1/1000,
#: to be recommended (1%, as the tool and the auto mode).
MARGIN_PER_MILLE = _plait.ADVISE_MARGIN_PER_MILLE


class Trial:
    """One measured setting. ``layout`` is ``"none"`` (the compressor alone,
    ``size`` None), ``"block"``, ``"nibble"``, ``"byte-delta"`` or
    ``"nibble-delta"``, as ``layout=`` names them and the tool's table
    prints them; ``nbytes`` is the compressed size of
    the sample, ``ratio`` the sample's bytes over ``nbytes`` (as compressors
    print theirs), ``seconds`` the transform and compression time. ``mode``
    (read only) is the layout's older name, for code written before
    ``layout``: ``"byte"`` for the block layout, None for the delta layouts
    (which came after it)."""

    __slots__ = ("size", "layout", "nbytes", "ratio", "seconds")

    def __init__(self, size, layout, nbytes, ratio, seconds):
        self.size, self.layout, self.nbytes = size, layout, nbytes
        self.ratio, self.seconds = ratio, seconds

    @property
    def mode(self):
        """The layout's name under the older keyword mode=."""
        return self.layout if self.layout == "none" else _MODE_NAMES[self.layout]

    def __repr__(self):
        return (f"Trial(size={self.size}, layout={self.layout!r}, nbytes={self.nbytes}, "
                f"ratio={self.ratio:.2f}, seconds={self.seconds:.4f})")


class ZstdSetting:
    """One of zstd's own settings measured after the recommended transform:
    ``level``, ``min_match`` (zstd's minimum match length, the tool's
    ``--zstd=mml=N``; 0 the level's own), ``nbytes``, ``ratio`` and
    ``seconds`` as a :class:`Trial`'s."""

    __slots__ = ("level", "min_match", "nbytes", "ratio", "seconds")

    def __init__(self, level, min_match, nbytes, ratio, seconds):
        self.level, self.min_match, self.nbytes = level, min_match, nbytes
        self.ratio, self.seconds = ratio, seconds

    def __repr__(self):
        return (f"ZstdSetting(level={self.level}, min_match={self.min_match}, "
                f"nbytes={self.nbytes}, ratio={self.ratio:.2f}, seconds={self.seconds:.4f})")


def _named(compressor, level):
    """The chooser's name and level for a compressor the tool also runs: a
    name, or numcodecs' Zstd or GZip; (None, None) for any other codec."""
    if isinstance(compressor, str):
        return compressor, level
    name = {"zstd": "zstd", "gzip": "gzip"}.get(getattr(compressor, "codec_id", None))
    return (name, getattr(compressor, "level", None)) if name else (None, None)


class Advice(list):
    """The trials, best first (ties keep the cheaper setting first), with:
    ``best`` (the first trial), ``recommended`` (the best trial if it beats
    the compressor alone by the margin, else the compressor alone's),
    ``filters`` (zarr 2: the filter list), ``codecs`` (zarr 3: the codecs
    that go in ``compressors=`` before the compressor), ``h5py`` (the
    ``create_dataset`` keywords of plait's HDF5 filter), ``tool`` (the
    best trial the tool can write, by the same margin: ``recommended``
    unless that is a delta layout, which the tool has no letter for),
    ``command(file)`` (the tool's command line, for ``tool``), ``compressor``, ``sampled`` (bytes measured),
    ``pieces`` (of the sample), ``aligned`` (every piece on an element
    boundary of every size), ``total`` (bytes of the input), ``threads``
    (what ``filters`` and ``codecs`` carry). Each of these is empty
    (``[]``, ``{}``) when nothing beats the compressor alone.

    With zstd as the compressor, ``zstd`` holds zstd's own settings
    (levels 1 and 3, each with its own minimum match and with 7) measured
    after the recommended transform, best first, as :class:`ZstdSetting`;
    ``zstd_best`` is the best of them if it beats the level asked for by the
    margin, as the tool's advice says, else None. ``zstd_command(file)`` is
    the tool's command with ``zstd_best`` (or the level asked for), and
    ``zstd_level`` the best level alone where ``zstd_best`` is set, else the
    level asked for: numcodecs' ``Zstd(level=)``, zarr 3's
    ``ZstdCodec(level=)`` and hdf5plugin's ``Zstd(clevel=)`` take a level
    only, not the minimum match. ``zstd`` is empty for another
    compressor."""

    def __init__(self, trials, compressor, sampled, total, recommended=0, level=None, pieces=1,
                 aligned=True, zstd=(), threads=1, tool=None, zstd_best=None):
        super().__init__(trials)
        self._tool = recommended if tool is None else tool
        self.compressor, self.sampled, self.total = compressor, sampled, total
        self.level, self.pieces, self.aligned = level, pieces, aligned
        self._recommended = recommended
        self.zstd = sorted(zstd, key=lambda z: z.nbytes)
        self.zstd_best = zstd_best
        self.threads = threads

    def zstd_command(self, file="-"):
        """The tool's command that writes file with the recommended transform
        and the best of zstd's settings; None without them, or when the tool
        cannot write the recommended transform (a delta layout)."""
        if not self.zstd or self.recommended is not self.tool:
            return None
        t = self.recommended
        level, min_match = ((self._zstd_asked(), 0) if self.zstd_best is None else
                            (self.zstd_best.level, self.zstd_best.min_match))
        return _plait.advise_zstd_command(level, min_match, (t.size, t.layout),
                                          None if file == "-" else file)

    @property
    def zstd_level(self):
        """The level that stores least with the level's own minimum match
        where a setting beats the level asked for by the margin, else that
        level: what numcodecs, zarr 3 and hdf5plugin can set; None without
        zstd."""
        if not self.zstd:
            return None
        if self.zstd_best is None:
            return self._zstd_asked()
        alone = [z for z in self.zstd if z.min_match == 0]
        return alone[0].level if alone else self._zstd_asked()

    def _zstd_asked(self):
        level = _named(self.compressor, self.level)[1]
        return level if level is not None else _plait.advise_codec("zstd")[2]

    @property
    def best(self):
        return self[0]

    @property
    def recommended(self):
        return self[self._recommended]

    @property
    def tool(self):
        return self[self._tool]

    @property
    def filters(self):
        t = self.recommended
        if t.layout == "none":
            return []
        from .codec import Plait
        return [Plait(t.size, layout=t.layout, threads=self.threads)]

    @property
    def codecs(self):
        t = self.recommended
        if t.layout == "none":
            return []
        from .zarr3 import Plait
        return [Plait(size=t.size, layout=t.layout, threads=self.threads)]

    @property
    def h5py(self):
        t = self.recommended
        if t.layout == "none":
            return {}
        from .h5 import Plait
        return dict(Plait(t.size, layout=t.layout))

    def command(self, file="-"):
        """The tool's command that writes file (``"-"``: standard input)
        with the recommended setting and this compressor at its level, as a
        shell reads it; None for a compressor the tool does not run. Its
        setting is ``tool``: the recommended one, or the best the tool can
        write where that is a delta layout."""
        name, level = _named(self.compressor, self.level)
        if name is None:
            return None
        t = self.tool
        return _plait.advise_command(name, level, (t.size, t.layout), None if file == "-" else file)

    def __repr__(self):
        # The tool's words.
        if self.sampled == self.total:
            head = f"plait.advise: {self.total} bytes; measured whole"
        else:
            head = (f"plait.advise: {self.total} bytes; sample: {self.sampled} bytes in "
                    f"{self.pieces} evenly spaced pieces"
                    f"{'' if self.aligned else ', not all on element boundaries'}")
        head += f"\ncompressor: {self.compressor!r}"
        rows = [f"{'size':>5} {'layout':<12} {'bytes':>12} {'ratio':>9} {'seconds':>9}"]
        for t in self:
            size = "-" if t.size is None else t.size
            rows.append(f"{size:>5} {t.layout:<12} {t.nbytes:>12} {t.ratio:>9.2f} "
                        f"{t.seconds:>9.4f}")
        if self.recommended.layout == "none":
            rows.append("no setting beats the compressor alone by the 1% margin on this sample")
            rows.append("recommended: the compressor alone")
        else:
            rows.append(f"recommended: filters={self.filters!r}")
        if self.tool is not self.recommended:
            rows.append(f"the tool cannot write {self.recommended.layout}; its best: "
                        f"{self.command('FILE')}")
        if self.zstd:
            rows.append("zstd's settings after the recommended transform:")
            for z in self.zstd:
                rows.append(f"{'level':>7} {z.level:<3} {'min match':>9} "
                            f"{z.min_match or '-':<3} {z.nbytes:>12} {z.ratio:>9.2f} "
                            f"{z.seconds:>9.4f}")
            if self.zstd_best is None:
                rows.append(f"no zstd setting beats -{self._zstd_asked()} by the "
                            f"{_plait.ADVISE_MARGIN_PER_MILLE / 10:g}% margin on this sample")
            else:
                best = self.zstd_command("FILE") or (
                    f"level {self.zstd_best.level}, min match {self.zstd_best.min_match or '-'}")
                rows.append(f"best: {best}; a level only (numcodecs Zstd, "
                            f"zarr 3 ZstdCodec, hdf5plugin Zstd): level {self.zstd_level}")
        return "\n".join([head] + rows)


def _default_sizes(itemsize):
    # Size 1 moves no byte, but its delta is the whole buffer's.
    sizes = {d for d in range(1, itemsize + 1) if itemsize % d == 0}
    sizes.update(range(itemsize, 17, itemsize))
    return sorted(sizes)


def advise(data, sizes=None, compressor=None, *, sample_bytes=SAMPLE_BYTES, level=None,
           threads=1):
    """Compresses data (any C-contiguous buffer or numpy array) with
    ``compressor`` alone and after each transform for each candidate
    element size, and returns the trials ranked as an :class:`Advice`.

    ``compressor`` is any numcodecs codec (default ``Zstd(level=3)``), or
    the name of one the tool measures with (``"zstd"``, ``"gzip"``,
    ``"xz"``, ``"lz4"``, at ``level`` or its default), which measures
    exactly what its printed command writes, with the interpreter lock
    released. ``sizes`` defaults to the item size, its divisors and its
    multiples up to 16 (1 to 16 for bytes). Each size is tried in the block
    layout (above 1) and the byte-delta layout, and for sizes 2, 4 and 8 in
    the nibble and nibble-delta layouts (elsewhere these write the byte and
    byte-delta layouts). The block layout stands for every byte shuffle
    (the byte layout, numcodecs' Shuffle, HDF5's shuffle): they compress
    alike. Inputs above ``sample_bytes`` are measured on evenly
    spaced pieces of that much in total, as the tool samples.

    ``threads`` goes into the recommended codecs (``filters``, ``codecs``:
    ``Plait(..., threads=N)``, for few large chunks; zarr and dask already
    run chunks at once). It changes no byte, so neither the measurement
    (one thread) nor the ranking, and not the HDF5 filter's keywords (HDF5
    runs its filters on one chunk at a time, with no threads of theirs)."""
    threads = _plait.check_threads(threads)
    view = memoryview(data)
    if not view.c_contiguous:
        raise ValueError("data must be a C-contiguous buffer")
    if not view.nbytes:
        raise ValueError("data is empty: there is nothing to measure")
    if sizes is None:
        sizes = _default_sizes(view.itemsize)
    else:
        sizes = sorted({int(s) for s in sizes})
        if not sizes or sizes[0] < 1:
            raise ValueError(f"sizes must be positive integers, not {sizes!r}")
    if sample_bytes < 1:
        raise ValueError(f"sample_bytes must be positive, not {sample_bytes}")
    if compressor is None:
        import numcodecs
        compressor = numcodecs.Zstd(level=3)
    if level is not None and not isinstance(compressor, str):
        raise ValueError("level goes with a compressor's name; a codec carries its own")

    sample, pieces, _, aligned = _plait.advise_sample(view.cast("B"), sizes, sample_bytes)
    candidates = _plait.advise_candidates(sizes)
    if isinstance(compressor, str):
        measured = _plait.advise_measure(sample, candidates, compressor, level)
        if level is None:
            level = _plait.advise_codec(compressor)[2]
    else:
        measured = []
        for size, layout in candidates:
            start = time.perf_counter()
            moved = sample if layout == "none" else _encode(sample, size, layout=layout)
            nbytes = len(memoryview(compressor.encode(moved)).cast("B"))
            measured.append((nbytes, time.perf_counter() - start))
    found = {c: m for c, m in zip(candidates, measured)}
    order, pick, tool = _plait.advise_rank([c + (m[0],) for c, m in found.items()])
    trials = []
    for size, layout in order:
        nbytes, seconds = found[(size, layout)]
        ratio = len(sample) / nbytes if nbytes else float("inf")
        trials.append(Trial(size, layout, nbytes, ratio, seconds))
    zstd, zstd_pick = [], None
    if _named(compressor, level)[0] == "zstd":
        chosen = order[pick]
        measured_zstd, at = _plait.advise_zstd(sample, (*chosen, found[tuple(chosen)][0]))
        for z_level, min_match, nbytes, seconds in measured_zstd:
            ratio = len(sample) / nbytes if nbytes else float("inf")
            zstd.append(ZstdSetting(z_level, min_match, nbytes, ratio, seconds))
        zstd_pick = None if at is None else zstd[at]
    return Advice(trials, compressor, len(sample), view.nbytes, pick, level, pieces, aligned,
                  zstd, threads, tool, zstd_pick)
