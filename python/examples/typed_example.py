"""plait with type annotations, checked by mypy against the installed
package's stubs (scripts/wheel-test): a zarr 3 array and an HDF5 dataset
written through plait, and the transform on a numpy array."""

from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt
import zarr
from zarr.codecs import ZstdCodec

import plait
import plait.h5
from plait.zarr3 import Plait


def round_trip(values: npt.NDArray[np.float32]) -> bool:
    encoded: bytes = plait.encode(values, layout="nibble")
    out = np.empty_like(values)
    restored: npt.NDArray[np.float32] = plait.decode(encoded, values.itemsize, layout="nibble",
                                                     out=out)
    return bool(np.array_equal(restored, values))


def store(path: str, values: npt.NDArray[np.float32]) -> zarr.Array[Any]:
    array = zarr.create_array(path, shape=values.shape, chunks=(1000,), dtype=values.dtype,
                              compressors=[Plait(layout="block"), ZstdCodec(level=3)])
    array[...] = values
    return array


def hdf5_keywords(size: int | None) -> dict[str, object]:
    kwargs = dict(plait.h5.Plait(size, "nibble"))
    assert kwargs["compression"] == plait.h5.FILTER_ID
    return kwargs


if __name__ == "__main__":
    data = np.linspace(0, 1, 10_000, dtype=np.float32)
    print(round_trip(data), plait.cpu_level_name(), hdf5_keywords(None))
