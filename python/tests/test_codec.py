"""The numcodecs codec on its own and as a zarr 2 filter."""

import os
import subprocess
import sys

import numpy as np
import pytest

numcodecs = pytest.importorskip("numcodecs")
zarr = pytest.importorskip("zarr")

import plait  # noqa: E402
from conftest import block_then_leftover  # noqa: E402


@pytest.mark.parametrize("mode", ["byte", "nibble"])
def test_codec_round_trip_and_config(noise, mode):
    codec = plait.Plait(4, mode=mode)
    data = np.frombuffer(noise, np.float32, count=2501).reshape(41, 61)
    encoded = codec.encode(data)
    assert bytes(encoded) == plait.encode(data, 4, mode=mode)
    assert bytes(codec.decode(encoded)) == data.tobytes()
    out = np.empty_like(data)
    assert codec.decode(encoded, out=out) is out and out.tobytes() == data.tobytes()
    config = codec.get_config()
    assert config == {"id": "plait", "size": 4, "mode": mode}
    assert numcodecs.get_codec(config) == codec


@pytest.mark.parametrize("args", [(0,), (2**31,), (4, "bit")])
def test_codec_refuses_bad_settings(args):
    with pytest.raises(ValueError):
        plait.Plait(*args)


def test_entry_point_registers_the_codec_in_a_fresh_process():
    # What a dask worker does when it opens a store: nothing imported plait.
    code = ("import sys, numcodecs\n"
            "assert 'plait' not in sys.modules\n"
            "codec = numcodecs.get_codec({'id': 'plait', 'size': 8, 'mode': 'nibble'})\n"
            "print(type(codec).__module__, codec.size, codec.mode)\n")
    result = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                            text=True, env=os.environ)
    assert result.stdout.split() == ["plait.codec", "8", "nibble"]


STRUCTURED = np.dtype([("t", "<f8"), ("id", "<i4"), ("flag", "u1")])  # 13 bytes


@pytest.mark.parametrize("dtype, size, shape, chunks", [
    (np.float32, 4, (300, 217), (37, 51)),   # 7548-byte chunks: 60 bytes past 16 x 4
    (np.float64, 8, (1001,), (333,)),
    (np.int16, 2, (97, 89), (17, 23)),
    (STRUCTURED, STRUCTURED.itemsize, (2000,), (331,)),
])
def test_zarr_filter_round_trip(tmp_path, dtype, size, shape, chunks):
    rng = np.random.default_rng(3)
    raw = rng.integers(0, 256, int(np.prod(shape)) * np.dtype(dtype).itemsize, dtype=np.uint8)
    data = raw.view(dtype).reshape(shape)
    if np.dtype(dtype).kind == "f":
        data = np.cumsum(rng.normal(size=shape), axis=-1).astype(dtype)
    # zarr 2.13 cannot compare its default fill value 0 with a record.
    fill = None if np.dtype(dtype).names else 0
    array = zarr.open(str(tmp_path / "store"), mode="w", shape=shape, chunks=chunks, dtype=dtype,
                      fill_value=fill, filters=[plait.Plait(size)], compressor=numcodecs.Zstd(3))
    array[...] = data
    back = zarr.open(str(tmp_path / "store"), mode="r")
    assert back.filters == [plait.Plait(size)]
    assert back[...].tobytes() == data.tobytes()
    # The stored chunk holds the transposed bytes, not the plain ones.
    stored = numcodecs.Zstd().decode((tmp_path / "store" / ".".join("0" * len(shape)))
                                     .read_bytes())
    first = data[tuple(slice(0, c) for c in chunks)]
    assert bytes(stored) == block_then_leftover(first.tobytes(), size)
