"""plait's HDF5 filter (id 317) for h5py, with no plugin path.

Importing this module registers the filter with the libhdf5 that h5py uses
in this process: the one h5py's wheel carries, or the system's. The filter
is built without libhdf5 and takes every HDF5 function from that library,
so it allocates, reports errors and reads properties where h5py does.

``Plait(size=None, layout="block")`` is a mapping for ``create_dataset``'s
keyword arguments; ``pipeline`` builds a dataset creation property list with
plait followed by a compressor, since those keywords carry one filter only.
``PLUGIN_PATH`` is the folder to put in ``HDF5_PLUGIN_PATH`` for the HDF5
command-line tools (h5dump, h5repack), whose libhdf5 is the system's.
"""

from __future__ import annotations

import ctypes
import importlib.util
import os
from collections.abc import Iterator, Mapping
from typing import Any, Union

from h5py import h5p, h5z

from ._plait import MODE_NAMES, check_settings

__all__ = ["FILTER_ID", "LAYOUTS", "MODES", "PLUGIN_PATH", "Plait", "pipeline", "COMPRESSORS"]

#: The filter's HDF5 id (provisional, in the range for unregistered filters).
FILTER_ID = 317
#: The first client data value: the layout of the filter's options.
FORMAT_VERSION = 2
#: Layout names and the numbers format version 2 stores for them, plait.h's.
#: "byte" is the common shuffle, the layout that HDF5's own shuffle filter
#: writes; "auto" chooses per chunk, as plait.auto_encode does, and names its
#: choice in a header before the chunk's bytes. The delta layouts came after
#: auto, so their numbers follow it (plait.h numbers them 4 and 5).
LAYOUTS = {"byte": 1, "block": 2, "nibble": 3, "auto": 4, "byte-delta": 5, "nibble-delta": 6}
#: The older mode names and the numbers format version 1 stored for them:
#: there "byte" is the block layout. Files holding them read as before.
MODES = {"byte": 0, "nibble": 1, "shuffle": 2, "auto": 3}

#: HDF5 ids of the compressors ``pipeline`` knows by name; gzip is HDF5's
#: own, the others are registered by whatever plugin package provides them
#: (such as hdf5plugin).
COMPRESSORS = {"gzip": h5z.FILTER_DEFLATE, "zstd": 32015, "lz4": 32004}

_HERE = os.path.dirname(os.path.abspath(__file__))
try:
    # A CMake install: the plugin lives in the library's plugin folder.
    from ._plugin_dir import PLUGIN_DIR as _PLUGIN_DIR
except ImportError:
    _PLUGIN_DIR = "hdf5-plugin"
#: The folder holding the plugin for the HDF5 command-line tools.
PLUGIN_PATH: str = os.path.normpath(os.path.join(_HERE, _PLUGIN_DIR))


def _filter_library() -> str:
    # Found as the import system finds an extension module, under whichever
    # suffix the build or a packager gave it (dh_python3 tags an untagged one).
    found = importlib.util.find_spec("._h5filter", __package__)
    if found is None or found.origin is None:
        raise ImportError(f"plait.h5: the filter library _h5filter is not in {_HERE}")
    return found.origin


def _register() -> ctypes.CDLL:
    library = ctypes.CDLL(_filter_library())
    library.plait_h5dyn_bind.restype = ctypes.c_void_p
    library.plait_h5dyn_bind.argtypes = [ctypes.c_char_p]
    library.plait_h5dyn_error.restype = ctypes.c_char_p
    # h5z is the module that registers filters: its libhdf5 is h5py's.
    cls = library.plait_h5dyn_bind(os.fsencode(h5z.__file__))
    if not cls:
        raise ImportError("plait.h5: cannot bind the filter to h5py's HDF5 library: "
                          + library.plait_h5dyn_error().decode(errors="replace"))
    if hasattr(h5z, "register_filter"):
        h5z.register_filter(cls)
    elif library.plait_h5dyn_register() < 0:
        raise ImportError("plait.h5: HDF5 refused to register the filter")
    return library


# Kept for the life of the process: HDF5 holds pointers into it.
_library = _register()


class Plait(Mapping[str, Any]):
    """``create_dataset`` keyword arguments for plait alone.

    ``size`` is the element size in bytes; None takes the dataset's datatype
    size when the dataset is created. ``layout`` is a key of LAYOUTS;
    ``mode``, the older keyword and second positional argument, a key of
    MODES. Either way the dataset records format version 2.
    """

    filter_id = FILTER_ID

    def __init__(self, size: int | None = None, mode: str | None = None, *,
                 layout: str | None = None) -> None:
        # The extension's rules for a size and a layout, as everywhere else
        # in plait.
        checked, self.layout = check_settings(1 if size is None else size, layout, mode=mode,
                                              auto=True)
        self.size: int | None = None if size is None else checked
        self._kwargs: dict[str, Any] = {"compression": FILTER_ID,
                                        "compression_opts": self.filter_options}

    @property
    def mode(self) -> str | None:
        """The layout's name under the older keyword mode=."""
        return MODE_NAMES[self.layout]

    @property
    def filter_options(self) -> tuple[int, int, int]:
        """The client data values: (format version, layout, size or 0). The
        filter adds the chunk's byte size when the dataset is created."""
        return (FORMAT_VERSION, LAYOUTS[self.layout], self.size or 0)

    def __getitem__(self, key: str) -> Any:
        return self._kwargs[key]

    def __iter__(self) -> Iterator[str]:
        return iter(self._kwargs)

    def __len__(self) -> int:
        return len(self._kwargs)

    def __repr__(self) -> str:
        return f"Plait(size={self.size!r}, layout={self.layout!r})"


Compressor = Union[str, Mapping[str, Any], None]


def _compressor_filter(compressor: str | Mapping[str, Any],
                       level: int | None) -> tuple[int, tuple[int, ...]]:
    if isinstance(compressor, str):
        if compressor not in COMPRESSORS:
            raise ValueError(f"unknown compressor {compressor!r}: use one of "
                             f"{', '.join(map(repr, COMPRESSORS))} or create_dataset keywords "
                             f"(compression=..., compression_opts=...)")
        fid = COMPRESSORS[compressor]
        if compressor == "gzip":
            options: tuple[int, ...] = (4 if level is None else level,)
        elif compressor == "zstd":
            options = () if level is None else (level,)
        else:
            options = ()
    else:
        # create_dataset keywords, such as hdf5plugin.Zstd() gives.
        fid = compressor["compression"]
        if fid == "gzip":
            fid = h5z.FILTER_DEFLATE
        opts = compressor.get("compression_opts")
        options = () if opts is None else tuple(opts) if isinstance(opts, (tuple, list)) \
            else (opts,)
    if not isinstance(fid, int):
        raise ValueError(f"compression must be 'gzip' or a filter id, not {fid!r}")
    if not h5z.filter_avail(fid):
        raise ValueError(f"HDF5 filter {fid} is not registered in this process "
                         f"(install and import a package that provides it, such as hdf5plugin)")
    return fid, options


def pipeline(plait: Plait | None = None, compressor: Compressor = "gzip",
             level: int | None = None, dcpl: h5p.PropDCID | None = None) -> h5p.PropDCID:
    """A dataset creation property list with plait, then the compressor.

    ``compressor`` is "gzip", "zstd" or "lz4" (the latter two only where
    registered, as by ``import hdf5plugin``), the keyword mapping of another
    filter (``hdf5plugin.Zstd(clevel=5)``, ``{"compression": 32001, ...}``),
    or None for plait alone. ``level`` sets gzip's or zstd's level. Both
    filters are mandatory: a chunk is written through both or not at all.
    Give the result as ``dcpl=`` with ``chunks=`` to ``create_dataset``,
    or to ``h5py.h5d.create``. ``dcpl`` extends a given list instead of a
    new one.
    """
    plait = Plait() if plait is None else plait
    if dcpl is None:
        dcpl = h5p.create(h5p.DATASET_CREATE)
    # Checked before anything is set, so a missing compressor changes nothing.
    tail = None if compressor is None else _compressor_filter(compressor, level)
    dcpl.set_filter(FILTER_ID, h5z.FLAG_MANDATORY, plait.filter_options)
    if tail is not None:
        dcpl.set_filter(tail[0], h5z.FLAG_MANDATORY, tail[1])
    return dcpl

