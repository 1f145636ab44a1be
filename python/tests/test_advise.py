"""plait.advise: rankings on data whose winner is known by construction,
each winner checked by compressing the whole fixture directly."""

import sys

import numcodecs
import numpy as np
import pytest

import plait
from test_auto import coded


def stored(data, size, mode, compressor=None):
    """The whole fixture's compressed size, measured apart from advise."""
    compressor = compressor or numcodecs.Zstd(level=3)
    raw = np.frombuffer(memoryview(data), dtype=np.uint8)
    moved = raw.tobytes() if mode == "none" else plait.encode(raw, size, mode=mode)
    return len(compressor.encode(moved))


def records(n=40_000):
    """12-byte records, x, y, z float32 paths of different scales: size 4
    mixes the three coordinates in each stream; size 12 gives each byte of
    each coordinate a stream of its own."""
    walk = np.cumsum(np.random.default_rng(4).normal(size=(n, 3)), axis=0)
    rec = np.empty(n, dtype=[("x", "<f4"), ("y", "<f4"), ("z", "<f4")])
    rec["x"], rec["y"], rec["z"] = walk[:, 0], walk[:, 1] * 100, walk[:, 2] + 1e4
    return rec


CASES = [
    # name, data, best (size, mode; size "any" for any), a rival it must beat
    ("float32 ramp", np.linspace(0, 1, 200_000, dtype="<f4"), ("any", "nibble"), (4, "byte")),
    ("random bytes", np.random.default_rng(9).integers(0, 256, 300_000, dtype=np.uint8),
     (None, "none"), (4, "byte")),
    ("12-byte records", records(), (12, "byte"), (4, "byte")),
    ("int16 series", np.frombuffer(coded(200_000, 2), dtype="<i2"), (2, "byte"), (2, "nibble")),
]


@pytest.mark.parametrize("name, data, best, rival", CASES, ids=[c[0] for c in CASES])
def test_ranking_on_known_winners(name, data, best, rival):
    advice = plait.advise(data)
    top = advice.best
    assert top.mode == best[1] and best[0] in ("any", top.size)
    # Advise measured what the whole fixture gives (no sampling at this size).
    assert top.nbytes == stored(data, top.size, top.mode)
    # Nothing beats random bytes; a tie ranks the compressor alone first.
    if top.mode == "none":
        assert top.nbytes <= stored(data, *rival)
    else:
        assert top.nbytes < stored(data, *rival)
    assert [t.nbytes for t in advice] == sorted(t.nbytes for t in advice)
    alone = next(t for t in advice if t.mode == "none")
    assert alone.ratio == 1 and top.ratio == alone.nbytes / top.nbytes
    if top.mode == "none":
        assert advice.filters == []
        assert "compressor alone" in repr(advice)
    else:
        # A trial's mode is the older name; the codec writes the layout's.
        layout = {"byte": "block", "nibble": "nibble"}[top.mode]
        assert [c.get_config() for c in advice.filters] == [
            {"id": "plait", "size": top.size, "layout": layout}]
        assert f"filters=[Plait(size={top.size}, layout='{layout}')]" in repr(advice)


def test_default_sizes_follow_the_item_size():
    def tried(data):
        return sorted({t.size for t in plait.advise(data) if t.size is not None})

    assert tried(np.zeros(1000, "<f4")) == [2, 4, 8, 12, 16]
    assert tried(records(100)) == [2, 3, 4, 6, 12]
    assert tried(b"\1\2" * 500) == list(range(2, 17))
    modes = {(t.size, t.mode) for t in plait.advise(np.zeros(1000, "<i2"), sizes=[2, 3])}
    assert modes == {(None, "none"), (2, "byte"), (2, "nibble"), (3, "byte")}


def test_a_large_input_is_sampled_on_element_boundaries():
    data = np.tile(records(), 5)  # 2.4 MB
    advice = plait.advise(data, sample_bytes=256 << 10)
    assert advice.total == data.nbytes and 0 < advice.sampled <= 256 << 10
    assert (advice.best.size, advice.best.mode) == (12, "byte")
    # Every block starts on a record: byte k of the sample is byte k % 12 of
    # a record.
    sample = sys.modules["plait.advise"]._sample
    phase = np.tile(np.arange(12, dtype=np.uint8), 200_001)
    taken = sample(phase, 12, 100_000)
    assert 0 < len(taken) <= 100_000
    assert (taken.reshape(-1, 12) == np.arange(12)).all()


def test_the_compressor_argument_changes_the_measure():
    data = np.linspace(0, 1, 50_000, dtype="<f4")
    for compressor in (numcodecs.LZ4(), numcodecs.GZip(level=6)):
        advice = plait.advise(data, compressor=compressor)
        assert advice.compressor is compressor
        top = advice.best
        assert top.nbytes == stored(data, top.size, top.mode, compressor)


def test_the_recommendation_round_trips_in_zarr(tmp_path):
    zarr = pytest.importorskip("zarr")
    data = records()
    advice = plait.advise(data)
    z = zarr.open(str(tmp_path / "r.zarr"), mode="w", shape=data.shape, chunks=(10_000,),
                  dtype=data.dtype, fill_value=None, filters=advice.filters,
                  compressor=numcodecs.Zstd(level=3))
    z[:] = data
    assert (zarr.open(str(tmp_path / "r.zarr"), mode="r")[:] == data).all()


@pytest.mark.parametrize("kwargs, error", [
    ({"data": b""}, "empty"),
    ({"data": b"abcd", "sizes": [0]}, "positive"),
    ({"data": b"abcd", "sizes": []}, "positive"),
    ({"data": b"abcd", "sample_bytes": 0}, "positive"),
    ({"data": np.zeros((4, 4))[:, ::2]}, "contiguous"),
])
def test_bad_arguments(kwargs, error):
    with pytest.raises(ValueError, match=error):
        plait.advise(**kwargs)
