"""The HDF5 filter's auto mode (mode 3) through h5py: round trips, the
header each stored chunk carries, version 1 chunks read, and damaged chunks
refused."""

import os
import struct

import numpy as np
import pytest

h5py = pytest.importorskip("h5py")

FILTER = int(os.environ.get("PLAIT_FILTER_ID", "317"))
AUTO = 3

if not h5py.h5z.filter_avail(FILTER):
    pytest.skip(f"filter {FILTER} not found (HDF5_PLUGIN_PATH is "
                f"{os.environ.get('HDF5_PLUGIN_PATH')!r})", allow_module_level=True)


def create(path, data, chunks, cd_values, deflate=False):
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_filter(FILTER, h5py.h5z.FLAG_MANDATORY, cd_values)
    with h5py.File(path, "w") as f:
        f.create_dataset("x", data=data, chunks=chunks, dcpl=dcpl,
                         compression="gzip" if deflate else None)


def data_sets():
    rng = np.random.default_rng(1)
    return [
        ("noise", rng.integers(0, 256, 40_000, dtype=np.uint8).view("<u4"), 0),
        ("ramp", np.linspace(0, 1, 10_000, dtype="<f4"), 3),  # byte-delta
        ("series", np.cumsum(rng.integers(-3, 4, 10_000)).astype("<i8"), None),
        ("int16", np.arange(20_000, dtype="<i2"), None),
        ("tail", np.zeros(1001, dtype=np.dtype([("a", "<f8"), ("b", "u1")])), None),
    ]


@pytest.mark.parametrize("name, data, choice", data_sets(), ids=[d[0] for d in data_sets()])
@pytest.mark.parametrize("cd_values", [(1, AUTO, 0), (1, AUTO)])
def test_round_trip_and_chunk_header(tmp_path, name, data, choice, cd_values):
    path = tmp_path / "a.h5"
    chunks = (len(data) // 2 + 1,)
    create(path, data, chunks, cd_values)
    with h5py.File(path, "r") as f:
        np.testing.assert_array_equal(f["x"][:], data)
        mask, raw = f["x"].id.read_direct_chunk((0,))
    # Version 2: the magic byte, version 2 with the choice and the length
    # modulo 16, the size as a 1-byte varint.
    body = chunks[0] * data.dtype.itemsize
    assert len(raw) == body + 3
    assert (raw[0:1], raw[1] >> 6, raw[1] & 15, raw[2]) == (b"P", 2, body % 16, data.dtype.itemsize)
    if choice is not None:
        assert raw[1] >> 4 & 3 == choice
    create(path, data, chunks, cd_values, deflate=True)
    with h5py.File(path, "r") as f:
        np.testing.assert_array_equal(f["x"][:], data)


def damage(raw):
    raw = bytes(raw)
    return [
        ("truncated", raw[:2], "shorter than"),
        ("bad magic", b"X" + raw[1:], "magic"),
        ("version 3", raw[:1] + bytes([raw[1] | 0xC0]) + raw[2:], "version"),
        ("size 0", raw[:2] + b"\0" + raw[3:], "element size"),
        ("length", raw[:-1], "length"),
        ("v1 length", struct.pack("<2sBBIQ", b"PA", 1, 0, 4, 999) + raw[3:], "length"),
        # Headers that agree with their data, for another chunk's length.
        ("cut by 16", raw[:-16], "decodes to 3984, the dataset's chunks hold 4000"),
        ("grown by 16", raw + raw[-16:], "decodes to 4016, the dataset's chunks hold 4000"),
        ("header only", raw[:1] + bytes([raw[1] & 0xF0]) + raw[2:3],
         "decodes to 0, the dataset's chunks hold 4000"),
    ]


def test_a_damaged_chunk_is_refused(tmp_path):
    path = tmp_path / "d.h5"
    data = np.linspace(0, 1, 4000, dtype="<f4")
    create(path, data, (1000,), (1, AUTO, 0))
    with h5py.File(path, "r") as f:
        mask, raw = f["x"].id.read_direct_chunk((1000,))
    for name, bad, words in damage(raw):
        with h5py.File(path, "a") as f:
            f["x"].id.write_direct_chunk((1000,), bad, mask)
        with h5py.File(path, "r") as f:
            # h5py carries the message the filter left on HDF5's error stack.
            with pytest.raises(OSError, match=f"plait filter: .*{words}"):
                f["x"][:]
            np.testing.assert_array_equal(f["x"][:1000], data[:1000])


def test_a_version_1_chunk_reads(tmp_path):
    # Stored data from before version 2: its 16-byte header, then the chunk
    # in the layout it names.
    path = tmp_path / "v1.h5"
    data = np.linspace(0, 1, 4000, dtype="<f4")
    create(path, data, (1000,), (1, AUTO, 0))
    part = data[1000:2000].tobytes()
    for choice in (0, 1):
        body = part if choice == 0 else bytes(data[1000:2000].view(np.uint8).reshape(-1, 4).T)
        old = struct.pack("<2sBBIQ", b"PA", 1, choice, 4, len(part)) + body
        with h5py.File(path, "a") as f:
            mask, _ = f["x"].id.read_direct_chunk((1000,))
            f["x"].id.write_direct_chunk((1000,), old, mask)
        with h5py.File(path, "r") as f:
            np.testing.assert_array_equal(f["x"][:], data)


def test_an_unknown_mode_is_refused(tmp_path):
    with pytest.raises(Exception):
        create(tmp_path / "m.h5", np.zeros(100, "<f4"), (50,), (1, 4, 0))
