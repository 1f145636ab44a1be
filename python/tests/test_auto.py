"""Auto mode: the header, every choice's round trip, the estimate's choice on
data whose winner is known, damaged headers, and the codec in zarr."""

import struct
import subprocess
import sys

import numcodecs
import numpy as np
import pytest

import plait
from plait import _plait
from conftest import transposed

NONE, BYTE, NIBBLE, BYTE_DELTA = 0, 1, 2, 3


def header(data):
    """The version 2 header: (choice, element size, its own length), checking
    the magic byte, the version and the length modulo 16."""
    assert data[0:1] == b"P" and data[1] >> 6 == 2, data[:2]
    size, at, shift = 0, 2, 0
    while True:
        size |= (data[at] & 0x7F) << shift
        at, shift = at + 1, shift + 7
        if data[at - 1] < 0x80:
            break
    assert data[1] & 15 == (len(data) - at) % 16
    return data[1] >> 4 & 3, size, at


def version_1(data, size, choice):
    """A version 1 chunk, as stored data has them: 16 bytes of header."""
    body = data if choice == NONE else _plait.encode(
        data, size, mode="nibble" if choice == NIBBLE else "shuffle")
    return struct.pack("<2sBBIQ", b"PA", 1, choice, size, len(data)) + bytes(body)


def zstd3(data):
    return len(numcodecs.Zstd(level=3).encode(bytes(data)))


@pytest.mark.parametrize("size", [1, 2, 3, 4, 8, 12])
@pytest.mark.parametrize("length", [0, 1, 63, 4096, 4096 + 37, 300_001])
@pytest.mark.parametrize("choice", [NONE, BYTE, NIBBLE, BYTE_DELTA])
def test_every_choice_round_trips(noise, size, length, choice):
    data = noise[:length]
    encoded = _plait.auto_encode(data, size, choice=choice)
    # A size without a nibble layout records byte, which is what it wrote.
    written = BYTE if choice == NIBBLE and size not in (2, 4, 8) else choice
    assert header(encoded) == (written, size, 3)
    body = encoded[3:]
    if written == NONE:
        assert body == data
    elif written == BYTE:
        assert body == transposed(data, size)  # the common shuffle
    elif written == BYTE_DELTA:
        assert body == plait.encode(data, size, layout="byte-delta")
    assert _plait.auto_decode(encoded) == data
    out = bytearray(length)
    assert _plait.auto_decode(encoded, out=out) is out and out == data
    # What version 1 stored still reads (it has no byte-delta).
    if written != BYTE_DELTA:
        assert _plait.auto_decode(version_1(data, size, written)) == data


# Choice 3 as doc/format.md writes it out: e = 4, the bytes 00 .. 07; e = 3,
# 00 .. 0a (three streams delta-coded, the tail 09 0a as it is).
@pytest.mark.parametrize("stored, size, length", [
    ("50 b8 04 00 04 01 04 02 04 03 04", 4, 8),
    ("50 bb 03 00 03 03 01 03 03 02 03 03 09 0a", 3, 11),
])
def test_choice_3_is_byte_delta(stored, size, length):
    stored = bytes.fromhex(stored)
    assert header(stored) == (BYTE_DELTA, size, 3)
    assert _plait.auto_decode(stored) == bytes(range(length))
    assert _plait.auto_encode(bytes(range(length)), size, choice=BYTE_DELTA) == stored


@pytest.mark.parametrize("size, length", [(127, 3), (128, 4), (16384, 5), (2**31 - 1, 7)])
def test_the_size_takes_a_varint(size, length):
    data = bytes(range(200))
    encoded = _plait.auto_encode(data, size, choice=BYTE)
    assert header(encoded) == (BYTE, size, length)
    assert _plait.auto_decode(encoded) == data


def coded(n, size, seed=7):
    """Elements whose byte 0 is one of four codes whose nibbles determine
    each other, the other bytes a slow counter: byte transposition gathers
    them, nibble transposition tears each code into two streams."""
    rng = np.random.default_rng(seed)
    out = np.empty((n, size), dtype=np.uint8)
    out[:, 0] = np.array([0x00, 0x5A, 0xA5, 0xFF], dtype=np.uint8)[rng.integers(0, 4, n)]
    for j in range(1, size):
        out[:, j] = (np.arange(n) >> (8 + 2 * j)) & 0xFF
    return out.tobytes()


def nibble_patterns(n, size, seed=7):
    """Each byte's high nibble repeats every 1000 elements, its low nibble
    every 1001: the nibble layout's streams repeat, the bytes (and their
    differences) do not for a million elements."""
    rng = np.random.default_rng(seed)
    high, low, i = rng.integers(0, 16, (1000, size)), rng.integers(0, 16, (1001, size)), np.arange(n)
    return (high[i % 1000] << 4 | low[i % 1001]).astype(np.uint8).tobytes()


def smooth_image(rows=256, columns=512):
    """An int16 field that varies smoothly along its rows and down its
    columns, as an elevation grid or a photograph: each byte stream's
    differences are small."""
    y, x = np.mgrid[0:rows, 0:columns]
    return (1000 * np.sin(x / 37) + 800 * np.cos(y / 23) + x * y / 50).astype("<i2").tobytes()


def fixtures():
    rng = np.random.default_rng(7)
    return [
        ("random bytes", rng.integers(0, 256, 1 << 20, dtype=np.uint8).tobytes(), 4, NONE),
        ("coded int32", coded(150_000, 4), 4, BYTE),
        ("nibble patterns", nibble_patterns(75_000, 4), 4, NIBBLE),
        ("float32 ramp", np.linspace(0, 1, 300_000, dtype="<f4").tobytes(), 4, BYTE_DELTA),
        ("coded int16", coded(300_000, 2), 2, BYTE),
        ("int16 image", smooth_image(), 2, BYTE_DELTA),
    ]


@pytest.mark.parametrize("name, data, size, winner", fixtures(), ids=lambda v: str(v)[:14])
def test_the_estimate_picks_what_compresses_best(name, data, size, winner):
    stored = {c: zstd3(_plait.auto_encode(data, size, choice=c))
              for c in (NONE, BYTE, NIBBLE, BYTE_DELTA)}
    assert min(stored, key=stored.get) == winner, stored  # the fixture is what it claims
    assert _plait.auto_choose(data, size) == winner
    encoded = _plait.auto_encode(data, size)
    assert header(encoded)[0] == winner and _plait.auto_decode(encoded) == data


def test_a_chunk_past_the_sample_with_a_tail():
    # 4 MiB, sampled, and a length that is no multiple of the size.
    raw = coded(1 << 20, 4) + b"xyz"
    assert _plait.auto_choose(raw, 4) == BYTE
    assert _plait.auto_decode(_plait.auto_encode(raw, 4)) == raw


def damaged():
    good = bytearray(_plait.auto_encode(np.arange(1000, dtype="<i4"), choice=BYTE))
    assert good[:3] == b"P\x90\x04"
    old = version_1(np.arange(1000, dtype="<i4").tobytes(), 4, BYTE)

    def edit(offset, value, buf=good):
        bad = bytearray(buf)
        bad[offset:offset + len(value)] = value
        return bytes(bad)

    return [
        ("empty", b"", "shorter than"),
        ("two bytes", bytes(good[:2]), "shorter than"),
        ("varint runs off", b"P\x90\x84", "shorter than"),
        ("bad magic", edit(0, b"Q"), "magic"),
        ("version 0", edit(1, b"\x10"), "version"),
        ("version 3", edit(1, b"\xd0"), "version"),
        ("size 0", edit(2, b"\x00"), "element size"),
        ("size 4 in two bytes", good[:2] + b"\x84\x00" + good[3:], "element size"),
        ("size 2**31", good[:2] + b"\x80\x80\x80\x80\x08" + good[3:], "element size"),
        ("nibble for size 3", edit(1, b"\xa0\x03"), "element size"),
        ("a byte cut off", bytes(good[:-1]), "length"),
        ("a byte added", bytes(good) + b"\0", "length"),
        ("v1 truncated header", old[:15], "shorter than"),
        ("v1 bad magic", edit(0, b"PB", old), "magic"),
        ("v1 version 0", edit(2, b"\x00", old), "version"),
        ("v1 version 2", edit(2, b"\x02", old), "version"),
        ("v1 choice 3", edit(3, b"\x03", old), "choice"),
        ("v1 size 0", edit(4, struct.pack("<I", 0), old), "element size"),
        ("v1 size 2**31", edit(4, struct.pack("<I", 2**31), old), "element size"),
        ("v1 nibble for size 3", edit(3, b"\x02\x03\x00\x00\x00", old), "element size"),
        ("v1 a byte cut off", old[:-1], "length"),
        ("v1 length field", edit(8, struct.pack("<Q", 2**63), old), "length"),
    ]


@pytest.mark.parametrize("name, data, words", damaged(), ids=lambda v: str(v)[:18])
def test_damaged_headers_are_refused(name, data, words):
    with pytest.raises(ValueError, match=words):
        _plait.auto_decode(data)
    with pytest.raises(ValueError, match=words):
        plait.Plait(4, "auto").decode(data)


def test_bad_arguments():
    with pytest.raises(ValueError, match="invalid argument|choice"):
        _plait.auto_encode(b"abcd", 4, choice=4)
    with pytest.raises(ValueError, match="size"):
        _plait.auto_encode(b"abcd", 0)
    with pytest.raises(ValueError, match="out has"):
        _plait.auto_decode(_plait.auto_encode(b"abcd", 4), out=bytearray(3))


def test_codec_auto_mode():
    codec = plait.Plait(8, layout="auto")
    assert codec.get_config() == {"id": "plait", "size": 8, "layout": "auto"}
    assert numcodecs.get_codec(codec.get_config()).layout == "auto"
    data = np.cumsum(np.ones(5000)) * 0.25
    encoded = codec.encode(data)
    assert len(encoded) == data.nbytes + 3
    assert bytes(codec.decode(encoded)) == data.tobytes()
    out = np.empty_like(data)
    assert codec.decode(encoded, out=out) is out
    np.testing.assert_array_equal(out, data)
    with pytest.raises(ValueError, match="mode"):
        plait.Plait(4, "automatic")


def test_zarr_store_reads_back_in_a_fresh_process(tmp_path):
    zarr = pytest.importorskip("zarr")
    # One chunk of each fixture that the estimate is known to decide.
    parts = [data for name, data, size, winner in fixtures() if size == 4]
    parts = [np.frombuffer(p[:120_000], dtype="<u4") for p in parts]
    data = np.concatenate(parts)
    path = tmp_path / "auto.zarr"
    z = zarr.open(str(path), mode="w", shape=data.shape, chunks=(30_000,), dtype=data.dtype,
                  filters=[plait.Plait(4, layout="auto")], compressor=numcodecs.Zstd(level=3))
    z[:] = data
    np.save(tmp_path / "expect.npy", data)
    choices = {header(numcodecs.Zstd().decode(z.store[str(i)]))[0] for i in range(len(parts))}
    assert choices == {NONE, BYTE, NIBBLE, BYTE_DELTA}
    script = ("import sys, numpy as np, zarr\n"
              "z = zarr.open(sys.argv[1], mode='r')\n"
              "assert z.filters[0].layout == 'auto', z.filters\n"
              "np.testing.assert_array_equal(z[:], np.load(sys.argv[2]))\n")
    subprocess.run([sys.executable, "-c", script, str(path), str(tmp_path / "expect.npy")],
                   check=True)
