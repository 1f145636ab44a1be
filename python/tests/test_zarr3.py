"""plait.zarr3 with zarr-python 3: metadata, chunks as the extension writes
them, stores read by processes that never imported plait (a fresh
interpreter, the workers of a dask cluster), and zarr 2 arrays through the
numcodecs codec."""

import json
import pathlib
import subprocess
import sys

import numpy as np
import pytest

zarr = pytest.importorskip("zarr", minversion="3")
import plait  # noqa: E402
from plait._plait import auto_encode  # noqa: E402
from plait.zarr3 import Plait  # noqa: E402

LAYOUTS = ["byte", "block", "nibble", "auto"]
# The older key's names and the layouts they mean, for ever.
OLD_MODES = {"shuffle": "byte", "byte": "block", "nibble": "nibble", "auto": "auto"}
DATA = np.linspace(0, 1, 10_007) ** 3


def create(path, data, codec, **kwargs):
    array = zarr.create_array(str(path), shape=data.shape, chunks=(999,), dtype=data.dtype,
                              compressors=[codec, *kwargs.pop("after", [])], **kwargs)
    array[...] = data
    return array


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", ["float32", "float64", "int16", "u1"])
def test_chunks_hold_what_the_extension_writes(tmp_path, layout, dtype):
    data = (DATA * 1000).astype(dtype)
    create(tmp_path / "a.zarr", data, Plait(layout=layout))
    codecs = json.loads((tmp_path / "a.zarr" / "zarr.json").read_text())["codecs"]
    # The size is the data type's, recorded in the metadata.
    assert codecs[1] == {"name": "plait", "configuration": {"layout": layout,
                                                            "size": data.dtype.itemsize}}
    raw = (tmp_path / "a.zarr" / "c" / "3").read_bytes()
    chunk, size = data[999 * 3:999 * 4], data.dtype.itemsize
    if layout == "auto":
        # The chunk as the numcodecs codec writes it: a header, then the
        # transform it names.
        assert raw == auto_encode(chunk, size) == \
            plait.Plait(size, layout="auto").encode(chunk).tobytes()
        assert len(raw) == Plait(size=size, layout=layout).compute_encoded_size(chunk.nbytes,
                                                                                None)
    else:
        assert raw == plait.encode(chunk, size, layout=layout)
    # The last chunk, partial, is stored whole with its fill values.
    assert np.array_equal(zarr.open_array(str(tmp_path / "a.zarr"))[...], data)


def test_an_explicit_size_is_kept(tmp_path):
    # Records of 12 bytes transposed as floats of 4.
    data = np.zeros(1000, dtype="3f4")
    data[...] = np.arange(3000, dtype="f4").reshape(1000, 3)
    array = zarr.create_array(str(tmp_path / "a.zarr"), shape=(1000, 3), chunks=(100, 3),
                              dtype="f4", compressors=[Plait(size=12)])
    array[...] = data
    assert array.compressors[0] == Plait(size=12, layout="block")
    raw = (tmp_path / "a.zarr" / "c" / "0" / "0").read_bytes()
    assert raw == plait.encode(data[:100].tobytes(), 12)


@pytest.mark.parametrize("config,error", [
    ({"name": "plait", "configuration": {"size": 0}}, ValueError),
    ({"name": "plait", "configuration": {"size": 4, "mode": "bit"}}, ValueError),
    ({"name": "plait", "configuration": {"size": 4, "mode": "Auto"}}, ValueError),
    ({"name": "plait", "configuration": {"size": 4, "mode": "block"}}, ValueError),
    ({"name": "plait", "configuration": {"size": 4, "layout": "shuffle"}}, ValueError),
    ({"name": "plait", "configuration": {"size": 4, "layout": "byte", "mode": "byte"}},
     TypeError),
    ({"name": "plait", "configuration": {"size": "4"}}, TypeError),
    ({"name": "plait", "configuration": {"size": 4, "level": 3}}, TypeError),
    ({"name": "gzip", "configuration": {"size": 4}}, ValueError),
    ({"name": "plait", "configuration": {"size": 4, "threads": -1}}, ValueError),
    ({"name": "plait", "configuration": {"size": 4, "threads": 1.5}}, TypeError),
])
def test_bad_metadata_is_refused(config, error):
    with pytest.raises(error):
        Plait.from_dict(config)


def test_metadata_round_trips():
    for codec in (Plait(), Plait(size=8, layout="nibble"), Plait(layout="auto")):
        assert Plait.from_dict(codec.to_dict()) == codec
    assert Plait.from_dict({"name": "plait"}) == Plait() == Plait(layout="block")
    # Metadata with the older key keeps its meaning, and is written anew
    # with the new one.
    for mode, layout in OLD_MODES.items():
        old = Plait.from_dict({"name": "plait", "configuration": {"size": 4, "mode": mode}})
        assert old == Plait(size=4, layout=layout) and old.mode == mode
        assert old.to_dict() == {"name": "plait", "configuration": {"layout": layout, "size": 4}}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_threads_write_the_same_store(tmp_path, layout):
    # Chunks of 4 MiB, which the library splits; the metadata does not
    # record threads, and metadata that holds them still reads.
    data = (np.linspace(0, 1, 3 << 20, dtype=np.float32) ** 3)
    for name, threads in [("one", 1), ("many", 4)]:
        array = zarr.create_array(str(tmp_path / name), shape=data.shape, chunks=(1 << 20,),
                                  dtype=data.dtype,
                                  compressors=[Plait(layout=layout, threads=threads)])
        array[...] = data
    for part in ["zarr.json", "c/0", "c/2"]:
        assert (tmp_path / "one" / part).read_bytes() == (tmp_path / "many" / part).read_bytes()
    assert np.array_equal(zarr.open_array(str(tmp_path / "many"))[...], data)
    stored = Plait.from_dict({"name": "plait",
                              "configuration": {"size": 4, "layout": layout, "threads": 0}})
    assert stored.threads == 0 and stored == Plait(size=4, layout=layout)
    assert "threads" not in stored.to_dict()["configuration"]


# A zarr 3 store written before layout= existed: four arrays of 50 float32
# in chunks of 20, the plait codec alone, configuration {"mode": NAME,
# "size": 4}.
STORE = pathlib.Path(__file__).parent / "data" / "zarr3-mode.zarr"
STORED = np.linspace(0, 1, 50, dtype="<f4") ** 3


@pytest.mark.parametrize("mode, layout", OLD_MODES.items())
def test_a_store_written_with_mode_reads_as_before(mode, layout):
    array = zarr.open_array(str(STORE / mode), mode="r")
    assert array.compressors == (Plait(size=4, layout=layout),)
    assert array[...].tobytes() == STORED.tobytes()
    raw = (STORE / mode / "c" / "1").read_bytes()
    chunk = STORED[20:40]
    assert raw == (auto_encode(chunk, 4) if layout == "auto"
                   else plait.encode(chunk, 4, layout=layout))
    if layout in ("byte", "block"):
        # For 80 bytes the two differ: "byte" in its day was the block layout.
        assert raw != plait.encode(chunk, 4, layout={"byte": "block", "block": "byte"}[layout])


READ = """
import sys
import numpy as np, zarr
assert "plait" not in sys.modules
array = zarr.open_array(sys.argv[1])
assert "plait" in sys.modules  # through zarr's entry point
print(type(array.compressors[0]).__module__)
np.save(sys.argv[2], array[...])
"""


@pytest.mark.parametrize("layout", ["nibble", "auto"])
def test_a_fresh_process_reads_the_store(tmp_path, layout):
    from zarr.codecs import ZstdCodec

    create(tmp_path / "a.zarr", DATA, Plait(layout=layout), after=[ZstdCodec(level=3)])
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
    assert meta["filters"] == [{"id": "plait", "size": 8, "layout": "block"}]
    out = subprocess.run([sys.executable, "-c", READ_V2, str(tmp_path / "a.zarr"),
                          str(tmp_path / "back.npy")], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert np.array_equal(np.load(tmp_path / "back.npy"), DATA)


def test_dask_cluster_round_trip(tmp_path):
    distributed = pytest.importorskip("distributed")
    path = str(tmp_path / "a.zarr")
    data = np.random.default_rng(3).normal(size=(400, 300)).cumsum(axis=0).astype("f4")
    zarr.create_array(path, shape=data.shape, chunks=(100, 100), dtype=data.dtype,
                      compressors=[Plait(layout="nibble")])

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
