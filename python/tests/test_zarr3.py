"""plait.zarr3 with zarr-python 3: metadata, chunks as the extension writes
them, stores read by processes that never imported plait (a fresh
interpreter, the workers of a dask cluster), and zarr 2 arrays through the
numcodecs codec."""

import json
import subprocess
import sys

import numpy as np
import pytest

zarr = pytest.importorskip("zarr", minversion="3")
import plait  # noqa: E402
from plait._plait import auto_encode  # noqa: E402
from plait.zarr3 import Plait  # noqa: E402

MODES = ["byte", "nibble", "shuffle", "auto"]
DATA = np.linspace(0, 1, 10_007) ** 3


def create(path, data, codec, **kwargs):
    array = zarr.create_array(str(path), shape=data.shape, chunks=(999,), dtype=data.dtype,
                              compressors=[codec, *kwargs.pop("after", [])], **kwargs)
    array[...] = data
    return array


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("dtype", ["float32", "float64", "int16", "u1"])
def test_chunks_hold_what_the_extension_writes(tmp_path, mode, dtype):
    data = (DATA * 1000).astype(dtype)
    create(tmp_path / "a.zarr", data, Plait(mode=mode))
    codecs = json.loads((tmp_path / "a.zarr" / "zarr.json").read_text())["codecs"]
    # The size is the data type's, recorded in the metadata.
    assert codecs[1] == {"name": "plait", "configuration": {"mode": mode,
                                                            "size": data.dtype.itemsize}}
    raw = (tmp_path / "a.zarr" / "c" / "3").read_bytes()
    chunk, size = data[999 * 3:999 * 4], data.dtype.itemsize
    if mode == "auto":
        # The chunk as the numcodecs codec writes it: a header, then the
        # transform it names.
        assert raw == auto_encode(chunk, size) == plait.Plait(size, "auto").encode(chunk).tobytes()
        assert len(raw) == Plait(size=size, mode=mode).compute_encoded_size(chunk.nbytes, None)
    else:
        assert raw == plait.encode(chunk, size, mode=mode)
    # The last chunk, partial, is stored whole with its fill values.
    assert np.array_equal(zarr.open_array(str(tmp_path / "a.zarr"))[...], data)


def test_an_explicit_size_is_kept(tmp_path):
    # Records of 12 bytes transposed as floats of 4.
    data = np.zeros(1000, dtype="3f4")
    data[...] = np.arange(3000, dtype="f4").reshape(1000, 3)
    array = zarr.create_array(str(tmp_path / "a.zarr"), shape=(1000, 3), chunks=(100, 3),
                              dtype="f4", compressors=[Plait(size=12)])
    array[...] = data
    assert array.compressors[0] == Plait(size=12, mode="byte")
    raw = (tmp_path / "a.zarr" / "c" / "0" / "0").read_bytes()
    assert raw == plait.encode(data[:100].tobytes(), 12)


@pytest.mark.parametrize("config,error", [
    ({"name": "plait", "configuration": {"size": 0}}, ValueError),
    ({"name": "plait", "configuration": {"size": 4, "mode": "bit"}}, ValueError),
    ({"name": "plait", "configuration": {"size": 4, "mode": "Auto"}}, ValueError),
    ({"name": "plait", "configuration": {"size": "4"}}, TypeError),
    ({"name": "plait", "configuration": {"size": 4, "level": 3}}, TypeError),
    ({"name": "gzip", "configuration": {"size": 4}}, ValueError),
])
def test_bad_metadata_is_refused(config, error):
    with pytest.raises(error):
        Plait.from_dict(config)


def test_metadata_round_trips():
    for codec in (Plait(), Plait(size=8, mode="nibble"), Plait(mode="auto")):
        assert Plait.from_dict(codec.to_dict()) == codec
    assert Plait.from_dict({"name": "plait"}) == Plait()


READ = """
import sys
import numpy as np, zarr
assert "plait" not in sys.modules
array = zarr.open_array(sys.argv[1])
assert "plait" in sys.modules  # through zarr's entry point
print(type(array.compressors[0]).__module__)
np.save(sys.argv[2], array[...])
"""


@pytest.mark.parametrize("mode", ["nibble", "auto"])
def test_a_fresh_process_reads_the_store(tmp_path, mode):
    from zarr.codecs import ZstdCodec

    create(tmp_path / "a.zarr", DATA, Plait(mode=mode), after=[ZstdCodec(level=3)])
    out = subprocess.run([sys.executable, "-c", READ, str(tmp_path / "a.zarr"),
                          str(tmp_path / "back.npy")], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "plait.zarr3"
    assert np.array_equal(np.load(tmp_path / "back.npy"), DATA)


READ_V2 = """
import sys
import numpy as np, zarr
assert "plait" not in sys.modules
np.save(sys.argv[2], zarr.open_array(sys.argv[1])[...])
"""


def test_zarr2_arrays_use_the_numcodecs_codec(tmp_path):
    numcodecs = pytest.importorskip("numcodecs")
    array = zarr.create_array(str(tmp_path / "a.zarr"), shape=DATA.shape, chunks=(999,),
                              dtype=DATA.dtype, zarr_format=2, filters=[plait.Plait(8)],
                              compressors=numcodecs.Zstd(level=1))
    array[...] = DATA
    meta = json.loads((tmp_path / "a.zarr" / ".zarray").read_text())
    assert meta["filters"] == [{"id": "plait", "size": 8, "mode": "byte"}]
    out = subprocess.run([sys.executable, "-c", READ_V2, str(tmp_path / "a.zarr"),
                          str(tmp_path / "back.npy")], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert np.array_equal(np.load(tmp_path / "back.npy"), DATA)


def test_dask_cluster_round_trip(tmp_path):
    distributed = pytest.importorskip("distributed")
    path = str(tmp_path / "a.zarr")
    data = np.random.default_rng(3).normal(size=(400, 300)).cumsum(axis=0).astype("f4")
    zarr.create_array(path, shape=data.shape, chunks=(100, 100), dtype=data.dtype,
                      compressors=[Plait(mode="nibble")])

    # Each worker opens the store by its path, as a worker of a real job
    # does: the codec comes from the metadata and zarr's entry point.
    def write(row):
        zarr.open_array(path, mode="r+")[row:row + 100] = data[row:row + 100]

    def read(row):
        return zarr.open_array(path, mode="r")[row:row + 100]

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        assert not any(client.run(lambda: "plait" in sys.modules).values())
        workers = sorted(client.scheduler_info()["workers"])
        assert len(workers) == 2
        rows = range(0, 400, 100)
        # Both workers take a share of each step.
        client.gather([client.submit(write, row, workers=[workers[i % 2]])
                       for i, row in enumerate(rows)])
        back = np.concatenate(client.gather([client.submit(read, row, workers=[workers[i % 2]])
                                             for i, row in enumerate(rows)]))
        used = client.run(lambda: "plait.zarr3" in sys.modules)
    assert np.array_equal(back, data)
    assert np.array_equal(zarr.open_array(path)[...], data)
    assert len(used) == 2 and all(used.values())
