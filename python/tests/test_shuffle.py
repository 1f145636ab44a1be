"""plait.Shuffle against numcodecs' Shuffle, run as a black box: the same
bytes both ways, the same refusals, and zarr stores that either one reads
from the other. Registering for the id "shuffle" is process-wide, so every
case that needs it runs in a fresh interpreter."""

import itertools
import os
import subprocess
import sys

import numpy as np
import pytest

numcodecs = pytest.importorskip("numcodecs")
zarr = pytest.importorskip("zarr")

import plait  # noqa: E402

STRUCTURED = np.dtype([("t", "<f8"), ("id", "<i4"), ("flag", "u1")])  # 13 bytes
SIZES = [*range(1, 18), 24, 32, STRUCTURED.itemsize]
# In elements: empty, one, a few, around the 16-element blocks of the
# vector kernels, an odd count past them, and a few MiB.
COUNTS = [0, 1, 3, 15, 16, 17, 31, 33, 1007]
BIG = 3 << 20


def counts(size):
    return COUNTS + [BIG // size + 1]


@pytest.fixture(scope="module")
def noise():
    return np.random.default_rng(21).integers(0, 256, BIG + 64 * 33, dtype=np.uint8)


@pytest.mark.parametrize("size", SIZES)
def test_same_bytes_as_numcodecs_both_ways(noise, size):
    ours, theirs = plait.Shuffle(size), numcodecs.Shuffle(size)
    for count in counts(size):
        data = noise[:count * size]
        encoded = ours.encode(data)
        assert encoded.dtype == np.uint8
        assert encoded.tobytes() == theirs.encode(data).tobytes(), count
        assert ours.decode(encoded).tobytes() == data.tobytes()
        assert ours.decode(data).tobytes() == theirs.decode(data).tobytes(), count
        # Into the caller's buffer, as zarr hands over a chunk's array.
        out = np.empty(count, dtype=f"V{size}")
        assert ours.decode(encoded, out=out) is out
        assert out.tobytes() == data.tobytes()


def test_structured_and_shaped_arrays(noise):
    records = noise[:1001 * STRUCTURED.itemsize].view(STRUCTURED)
    field = noise[:4 * 37 * 51].view(np.float32).reshape(37, 51)
    for data in (records, field):
        size = data.dtype.itemsize
        assert (plait.Shuffle(size).encode(data).tobytes()
                == numcodecs.Shuffle(size).encode(data).tobytes())


@pytest.mark.parametrize("size, length", [(4, 5), (4, 4099), (13, 27), (2, 1 << 20 | 1)])
@pytest.mark.parametrize("direction", ["encode", "decode"])
def test_lengths_numcodecs_refuses_are_refused(noise, size, length, direction):
    data = noise[:length]
    with pytest.raises(ValueError, match="not an integer multiple of elementsize"):
        getattr(numcodecs.Shuffle(size), direction)(data)
    with pytest.raises(ValueError, match="not an integer multiple of elementsize"):
        getattr(plait.Shuffle(size), direction)(data)


@pytest.mark.parametrize("size", [0, 1, True])
def test_sizes_up_to_one_pass_the_data_as_numcodecs_does(noise, size):
    data = noise[:1001]
    for direction in ("encode", "decode"):
        assert (getattr(plait.Shuffle(size), direction)(data).tobytes()
                == getattr(numcodecs.Shuffle(size), direction)(data).tobytes() == data.tobytes())


# Every way of calling either codec, each run through both: the result, the
# bytes left in out, or the type of the exception must be the same.
CALL_SIZES = [0, 1, -1, -2**70, True, np.int8(-3), 2, 4, np.uint64(4), 13, 2**31 - 1, 2**31,
              2**63 - 1, 2**63, 2**64]


def call_buffers(n):
    raw = np.random.default_rng(n).integers(0, 256, n, dtype=np.uint8)
    yield "uint8", raw
    yield "bytes", raw.tobytes()
    if n % 4 == 0:
        yield "float32 2-d", raw.view("<f4").reshape(-1, 1)
        yield "Fortran", np.asfortranarray(raw.reshape(4, -1))


def call_outs(n):
    """(name, maker, whether numcodecs writes past its end for an elementsize
    above 1)."""
    yield "none", None, False
    for extra in (0, 8, -1):
        if n + extra >= 0:
            yield f"uint8[{n + extra}]", lambda m=n + extra: np.full(m, 0xEE, np.uint8), extra < 0
            yield f"bytearray[{n + extra}]", lambda m=n + extra: bytearray(b"\xee" * m), extra < 0
    if n % 4 == 0:
        yield "float32", lambda: np.full(n + 8, 0xEE, np.uint8).view("<f4"), False
        yield "2-d", lambda: np.full((4, n // 4 + 2), 0xEE, np.uint8), False
        yield "2-d Fortran", lambda: np.full((4, n // 4 + 2), 0xEE, np.uint8, order="F"), False
    yield "read-only", lambda: b"\xee" * n, False
    yield "strided", lambda: np.full(2 * n, 0xEE, np.uint8)[::2], False
    yield "list", lambda: [0] * n, False


def outcome(codec, direction, buf, make_out):
    try:
        if make_out is None:
            return "result", bytes(getattr(codec, direction)(buf))
        out = make_out()
        getattr(codec, direction)(buf, out=out)
        return "out", bytes(memoryview(out).cast("B"))
    except Exception as error:  # noqa: BLE001 the type is what is compared
        return "raised", type(error).__name__


@pytest.mark.parametrize("size", CALL_SIZES, ids=lambda s: f"{type(s).__name__}({s})")
def test_every_call_has_numcodecs_outcome(size):
    for n, direction in itertools.product((0, 7, 52), ("encode", "decode")):
        # numcodecs decodes nothing in a loop of elementsize turns, then
        # returns what it returns for any size below ssize_t's limit.
        slow = direction == "decode" and n == 0 and 2**20 < size < 2**63
        reference = numcodecs.Shuffle(1 if slow else size)
        for (name, buf), (out_name, make_out, past_end) in itertools.product(call_buffers(n),
                                                                            call_outs(n)):
            case = (n, direction, name, out_name)
            got = outcome(plait.Shuffle(size), direction, buf, make_out)
            if past_end and size > 1 and n % size == 0:
                # numcodecs writes past the end of out: refused here.
                assert got == ("raised", "ValueError"), case
            else:
                assert got == outcome(reference, direction, buf, make_out), case


@pytest.mark.parametrize("direction", ["encode", "decode"])
def test_in_place_is_refused_where_numcodecs_garbles_it(noise, direction):
    for size in (0, 1, 4):
        data = noise[:64].copy()
        expected = getattr(numcodecs.Shuffle(size), direction)(data.copy())
        if size <= 1:
            assert getattr(plait.Shuffle(size), direction)(data, out=data) is data
            assert data.tobytes() == expected.tobytes()
        else:
            with pytest.raises(ValueError, match="overlap"):
                getattr(plait.Shuffle(size), direction)(data, out=data)
            assert data.tobytes() == noise[:64].tobytes()


def test_sizes_beyond_the_extension_give_numcodecs_bytes(noise, monkeypatch):
    # A size above 2^31 - 1 needs a buffer of 2 GiB and more: the path it
    # takes is run here with the limit lowered to 3.
    monkeypatch.setattr(plait.codec, "_LARGEST_SIZE", 3)
    for size, count in itertools.product((4, 5, 8, 13, 16, 17), (1, 2, 3, 5, 16, 33)):
        data = noise[:size * count]
        for direction in ("encode", "decode"):
            assert (getattr(plait.Shuffle(size), direction)(data).tobytes()
                    == getattr(numcodecs.Shuffle(size), direction)(data).tobytes()), (size, count)


def test_config_is_numcodecs_own():
    assert plait.Shuffle().get_config() == numcodecs.Shuffle().get_config()
    ours, theirs = plait.Shuffle(8), numcodecs.Shuffle(8)
    assert ours.get_config() == theirs.get_config() == {"id": "shuffle", "elementsize": 8}
    assert ours == theirs and ours != plait.Shuffle(4)
    assert type(plait.Shuffle(np.int16(8)).elementsize) is int
    with pytest.raises(TypeError):
        plait.Shuffle(4.0)


def run(code, *args):
    result = subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True,
                            text=True, env=os.environ)
    assert result.returncode == 0, result.stderr
    return result.stdout.split()


REGISTRY = """
import numcodecs, plait
config = {"id": "shuffle", "elementsize": 4}
seen = [type(numcodecs.get_codec(config)).__module__]
plait.use_for_shuffle()
plait.use_for_shuffle()
seen.append(type(numcodecs.get_codec(config)).__module__)
numcodecs.register_codec(numcodecs.Shuffle)
seen.append(type(numcodecs.get_codec(config)).__module__)
print(*seen)
"""


def test_shuffle_is_used_for_the_id_only_when_asked():
    # Importing plait leaves numcodecs' codec in place; the call replaces
    # it, twice as once; the undo its docstring gives restores it.
    assert run(REGISTRY) == ["numcodecs.shuffle", "plait.codec", "numcodecs.shuffle"]


# Chunks whose byte length is no multiple of 16 x itemsize: there the block
# layout differs from the common shuffle, so a codec writing it is seen.
ARRAYS = [("<f4", (300, 217), (37, 51)), ("<i2", (5000,), (333,)), ("<f8", (64, 64), (9, 31)),
          (STRUCTURED.descr, (2000,), (331,))]

WRITE = """
import sys, numpy as np, numcodecs, zarr
dtype, shape, chunks = eval(sys.argv[2]), eval(sys.argv[3]), eval(sys.argv[4])
dtype = np.dtype(dtype)
raw = np.random.default_rng(4).integers(0, 256, int(np.prod(shape)) * dtype.itemsize, "u1")
data = raw.view(dtype).reshape(shape)
if sys.argv[5] == "plait":
    import plait
    shuffle = plait.Shuffle(dtype.itemsize)
else:
    shuffle = numcodecs.Shuffle(dtype.itemsize)
z = zarr.open(sys.argv[1], mode="w", shape=shape, chunks=chunks, dtype=dtype,
              fill_value=None, filters=[shuffle], compressor=numcodecs.Zstd(3))
z[...] = data
np.save(sys.argv[1] + ".npy", data)
print("plait" in sys.modules)
"""

READ = """
import sys, numpy as np, zarr
if sys.argv[2] == "plait":
    import plait
    plait.use_for_shuffle()
z = zarr.open(sys.argv[1], mode="r")
assert z[...].tobytes() == np.load(sys.argv[1] + ".npy").tobytes()
print(type(z.filters[0]).__module__, z.filters[0].elementsize, "plait" in sys.modules)
"""


@pytest.mark.parametrize("dtype, shape, chunks", ARRAYS, ids=lambda a: str(a)[:20])
def test_zarr_stores_cross_between_numcodecs_and_plait(tmp_path, dtype, shape, chunks):
    size = np.dtype(dtype).itemsize
    stores = {}
    for writer, reader in (("numcodecs", "plait"), ("plait", "numcodecs")):
        store = tmp_path / f"{writer}.zarr"
        assert run(WRITE, store, repr(dtype), shape, chunks, writer) == [str(writer == "plait")]
        module = "plait.codec" if reader == "plait" else "numcodecs.shuffle"
        assert run(READ, store, reader) == [module, str(size), str(reader == "plait")]
        stores[writer] = {p.name: p.read_bytes() for p in store.iterdir()}
    # Byte for byte the same store, chunks and metadata.
    assert stores["plait"] == stores["numcodecs"]
