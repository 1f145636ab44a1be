"""The numcodecs codec on its own and as a zarr 2 filter."""

import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

numcodecs = pytest.importorskip("numcodecs")
zarr = pytest.importorskip("zarr")

import plait  # noqa: E402
from conftest import block_then_leftover  # noqa: E402


@pytest.mark.parametrize("layout", ["byte", "block", "nibble", "byte-delta", "nibble-delta"])
def test_codec_round_trip_and_config(noise, layout):
    codec = plait.Plait(4, layout=layout)
    data = np.frombuffer(noise, np.float32, count=2501).reshape(41, 61)
    encoded = codec.encode(data)
    assert bytes(encoded) == plait.encode(data, 4, layout=layout)
    assert bytes(codec.decode(encoded)) == data.tobytes()
    out = np.empty_like(data)
    assert codec.decode(encoded, out=out) is out and out.tobytes() == data.tobytes()
    config = codec.get_config()
    assert config == {"id": "plait", "size": 4, "layout": layout}
    # Layouts newer than mode= have no name there.
    assert (codec.mode is None) == layout.endswith("-delta")
    assert numcodecs.get_codec(config) == codec


# The older key and keyword "mode", with the first releases' names, keep
# their meaning for ever: a config stored with it, code that passes it (the
# second positional argument too). New configs say "layout".
OLD_MODES = {"shuffle": "byte", "byte": "block", "nibble": "nibble", "auto": "auto"}


@pytest.mark.parametrize("mode, layout", OLD_MODES.items())
def test_the_older_mode_keeps_its_meaning(noise, mode, layout):
    data = np.frombuffer(noise, np.float32, count=2501)
    new = plait.Plait(4, layout=layout)
    for old in (plait.Plait(4, mode), plait.Plait(4, mode=mode),
                numcodecs.get_codec({"id": "plait", "size": 4, "mode": mode})):
        assert old == new and old.layout == layout and old.mode == mode
        assert old.get_config() == {"id": "plait", "size": 4, "layout": layout}
        assert bytes(old.encode(data)) == bytes(new.encode(data))
    with pytest.raises(TypeError, match="not both"):
        numcodecs.get_codec({"id": "plait", "size": 4, "mode": mode, "layout": layout})


# One rule for a size in the module, the codec and a codec config read from
# a store.
SIZES = [
    (4, None), (np.int64(8), None), (2**31 - 1, None),
    (0, ValueError), (-4, ValueError), (2**31, ValueError), (2**70, ValueError),
    (4.9, TypeError), (4.0, TypeError), ("8", TypeError), (b"8", TypeError),
    (True, TypeError), (np.float64(4), TypeError),
]


def _size_users():
    return {
        "encode": lambda size: plait.encode(bytes(64), size),
        "codec": lambda size: plait.Plait(size).encode(bytes(64)),
        "config": lambda size: numcodecs.get_codec({"id": "plait", "size": size}).encode(
            bytes(64)),
    }


@pytest.mark.parametrize("user", _size_users())
@pytest.mark.parametrize("size, error", SIZES, ids=repr)
def test_one_rule_for_sizes(user, size, error):
    use = _size_users()[user]
    if error is None:
        assert bytes(use(size)) == bytes(64)
        return
    with pytest.raises(error) as raised:
        use(size)
    with pytest.raises(error) as expected:
        plait.encode(bytes(64), size)
    assert str(raised.value) == str(expected.value)


def test_codec_settings_are_plain_and_checked():
    codec = plait.Plait(np.int32(4))
    assert type(codec.size) is int and codec.get_config()["size"] == 4
    assert codec.layout == "block"
    with pytest.raises(ValueError, match="'nibble', 'byte-delta', 'nibble-delta' or 'auto'"):
        plait.Plait(4, layout="bit")
    with pytest.raises(TypeError, match="ndarray"):
        plait.Plait(4, layout=np.array(["byte", "nibble"]))


def _zarr3_codec(key, name):
    pytest.importorskip("zarr", minversion="3")
    from plait.zarr3 import Plait

    return Plait(size=4, **{key: name})


def _h5_codec(key, name):
    pytest.importorskip("h5py")
    import plait.h5

    return plait.h5.Plait(4, **{key: name})


# Every way of naming a codec's layout, each under both keys.
CODEC_USERS = {
    "codec": lambda key, name: plait.Plait(4, **{key: name}),
    "config": lambda key, name: numcodecs.get_codec({"id": "plait", "size": 4, key: name}),
    "zarr3": _zarr3_codec,
    "h5": _h5_codec,
}
KEYS = {"layout": ("byte", "block", "nibble", "byte-delta", "nibble-delta", "auto"),
        "mode": ("shuffle", "byte", "nibble", "auto")}


@pytest.mark.parametrize("key", KEYS)
@pytest.mark.parametrize("user", CODEC_USERS)
def test_every_codec_takes_every_layout_by_its_exact_name(user, key):
    make = CODEC_USERS[user]
    for name in KEYS[key]:
        assert getattr(make(key, name), key) == name
    # Names are compared exactly, as a store's metadata is read back; the
    # error names every name that is taken.
    for name in ("Auto", "AUTO", "Byte", "auto ", "bit", "block" if key == "mode" else "shuffle"):
        with pytest.raises(ValueError) as raised:
            make(key, name)
        names = ", ".join(map(repr, KEYS[key][:-1]))
        assert str(raised.value) == f"{key} must be {names} or 'auto', not {name!r}"


def test_the_transforms_say_where_auto_is():
    # encode and decode keep the data's length, which auto's header cannot.
    for call in (plait.encode, plait.decode):
        for key, names in KEYS.items():
            with pytest.raises(ValueError, match=r"not 'auto': .*the codecs write it"):
                call(bytes(8), 4, **{key: "auto"})
            with pytest.raises(ValueError) as raised:
                call(bytes(8), 4, **{key: "Auto"})
            kept = [name for name in names if name != "auto"]
            listed = ", ".join(map(repr, kept[:-1])) + f" or {kept[-1]!r}"
            assert str(raised.value) == f"{key} must be {listed}, not 'Auto'"


def test_entry_point_registers_the_codec_in_a_fresh_process():
    # What a dask worker does when it opens a store: nothing imported plait.
    code = ("import sys, numcodecs\n"
            "assert 'plait' not in sys.modules\n"
            "codec = numcodecs.get_codec({'id': 'plait', 'size': 8, 'layout': 'byte'})\n"
            "print(type(codec).__module__, codec.size, codec.layout)\n")
    result = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                            text=True, env=os.environ)
    assert result.stdout.split() == ["plait.codec", "8", "byte"]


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


# A zarr 2 store written before layout= existed: four arrays of 50 float32
# in chunks of 20, uncompressed, each with the filter
# {"id": "plait", "size": 4, "mode": NAME}.
STORE = pathlib.Path(__file__).parent / "data" / "zarr2-mode.zarr"
STORED = np.linspace(0, 1, 50, dtype="<f4") ** 3


@pytest.mark.parametrize("mode, layout", OLD_MODES.items())
def test_a_zarr_2_store_written_with_mode_reads_as_before(mode, layout):
    array = zarr.open(str(STORE / mode), mode="r")
    assert list(array.filters) == [plait.Plait(4, layout=layout)]  # a tuple in zarr 3
    assert array[...].tobytes() == STORED.tobytes()
    # The chunks hold that layout: for 80 bytes, block and byte differ.
    chunk = STORED[20:40]
    raw = (STORE / mode / "1").read_bytes()
    assert raw == bytes(plait.Plait(4, layout=layout).encode(chunk))
    if layout in ("byte", "block"):
        other = {"byte": "block", "block": "byte"}[layout]
        assert raw != plait.encode(chunk, 4, layout=other)


@pytest.mark.parametrize("layout", ["byte", "block", "nibble", "auto"])
def test_threads_are_a_setting_of_the_process_not_of_the_data(layout):
    # Chunks large enough to split; the one-thread codec's bytes, a config
    # without threads, and a config that holds them still read.
    data = (np.linspace(0, 1, (3 << 20) // 4 + 77, dtype=np.float32) ** 3)
    one, threaded = plait.Plait(4, layout=layout), plait.Plait(4, layout=layout, threads=3)
    encoded = threaded.encode(data)
    assert bytes(encoded) == bytes(one.encode(data))
    assert bytes(threaded.decode(encoded)) == data.tobytes()
    out = np.empty_like(data)
    assert threaded.decode(encoded, out=out) is out and out.tobytes() == data.tobytes()
    assert threaded.get_config() == one.get_config() and threaded == one
    stored = numcodecs.get_codec({"id": "plait", "size": 4, "layout": layout, "threads": 0})
    assert stored.threads == 0 and bytes(stored.decode(encoded)) == data.tobytes()
    for bad, error in [(-1, ValueError), (True, TypeError), (1.5, TypeError)]:
        with pytest.raises(error):
            plait.Plait(4, layout=layout, threads=bad)
