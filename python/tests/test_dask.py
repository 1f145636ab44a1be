"""A dask array written to and read from a plait-filtered zarr store by a
cluster of worker processes."""

import numpy as np
import pytest

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
numcodecs = pytest.importorskip("numcodecs")
zarr = pytest.importorskip("zarr")

import plait  # noqa: E402

# The workers open the store from its metadata alone: the codec comes from
# the entry point, in processes that never imported plait.
WORKER_CHECK = """
import sys
assert 'plait' not in sys.modules, 'plait already imported'
import numcodecs
assert type(numcodecs.get_codec({'id': 'plait', 'size': 4})).__module__ == 'plait.codec'
"""


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            yield client


def test_cluster_round_trip(client, tmp_path):
    assert len(client.run(exec, WORKER_CHECK)) == 2
    path = str(tmp_path / "store.zarr")
    # Smooth float32, chunks of 300 x 331 x 4 bytes: 16 bytes past 16 x 4.
    x = da.sin(da.arange(1000 * 997, chunks=997 * 100, dtype=np.float32) / np.float32(977))
    x = x.reshape(1000, 997).rechunk((300, 331))
    expected = np.sin(np.arange(1000 * 997, dtype=np.float32) / np.float32(977)).reshape(1000, 997)

    with distributed.get_task_stream(client) as tasks:
        x.to_zarr(path, filters=[plait.Plait(4)], compressor=numcodecs.Zstd(3))
    assert len({task["worker"] for task in tasks.data}) == 2
    stored = zarr.open(path, mode="r")
    assert stored.filters == [plait.Plait(4)]
    assert np.array_equal(stored[...], expected)

    with distributed.get_task_stream(client) as tasks:
        back = client.compute(da.from_zarr(path), sync=True)
    assert len({task["worker"] for task in tasks.data}) == 2
    assert np.array_equal(back, expected)
