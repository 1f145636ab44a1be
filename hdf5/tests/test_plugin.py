"""The plait HDF5 filter, loaded from HDF5_PLUGIN_PATH by h5py and by the
HDF5 command-line tools."""

import os
import pathlib
import shutil
import subprocess
import zlib

import numpy as np
import pytest

h5py = pytest.importorskip("h5py")

FILTER = int(os.environ.get("PLAIT_FILTER_ID", "317"))
TOOL = os.environ.get("PLAIT_TOOL")
STRUCTURED = np.dtype([("t", "<f8"), ("id", "<i4"), ("flag", "u1")])  # 13 bytes

if not h5py.h5z.filter_avail(FILTER):
    pytest.skip(f"filter {FILTER} not found (HDF5_PLUGIN_PATH is "
                f"{os.environ.get('HDF5_PLUGIN_PATH')!r})", allow_module_level=True)


def tool_encode(letter, size, data, tmp_path):
    """The plait tool's output for one buffer: the oracle for a chunk."""
    src, dst = tmp_path / "chunk", tmp_path / "chunk.out"
    src.write_bytes(data)
    subprocess.run([TOOL, f"{letter}{size}", str(src), str(dst)], check=True)
    return dst.read_bytes()


def sample(dtype, shape):
    rng = np.random.default_rng(5)
    if np.dtype(dtype).kind == "f":
        return np.cumsum(rng.normal(size=shape), axis=-1).astype(dtype)
    raw = rng.integers(0, 256, int(np.prod(shape)) * np.dtype(dtype).itemsize, dtype=np.uint8)
    return raw.view(dtype).reshape(shape)


def create(path, data, chunks, cd_values, deflate=True):
    """A dataset with plait then deflate, plait as a mandatory filter."""
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_filter(FILTER, h5py.h5z.FLAG_MANDATORY, cd_values)
    with h5py.File(path, "w") as f:
        f.create_dataset("x", data=data, chunks=chunks, dcpl=dcpl,
                         compression="gzip" if deflate else None)


# Format version 2 names the layout by plait.h's number (1 byte, 2 block,
# 3 nibble, 4 auto, then 5 byte-delta and 6 nibble-delta), version 1 by its mode (0 block, 1 nibble, 2 byte, 3
# auto); a missing layout is the block layout in either.
DEFAULT_LAYOUT = {1: 0, 2: 2}


@pytest.mark.parametrize("dtype, chunks, cd_values, letter, size", [
    (np.float32, (37, 51), (2, 2, 0), "C", 4),    # 7548-byte chunks: 60 past 16 x 4
    (np.float32, (37, 51), (2, 3, 0), "c", 4),    # the nibble layout
    (np.float64, (333,), (2,), "C", 8),           # version only
    (np.int16, (17, 23), (), "C", 2),             # nothing: version 2
    (np.float32, (37, 51), (1, 0, 0), "C", 4),    # version 1, mode 0: the block layout
    (np.float64, (333,), (1, 0), "C", 8),         # size left out
    (np.float32, (37, 51), (1, 1, 0), "c", 4),    # nibble mode
    (np.int16, (17, 23), (1,), "C", 2),           # version only
    (np.float32, (37, 51), (1, 0, 2), "C", 2),    # a size given, not the type's
    (STRUCTURED, (331,), (1, 0, 0), "C", 13),
])
def test_h5py_round_trip_through_plait_and_deflate(tmp_path, dtype, chunks, cd_values, letter,
                                                   size):
    if TOOL is None:
        pytest.skip("PLAIT_TOOL is not set (run through CTest)")
    data = sample(dtype, (300, 217) if len(chunks) == 2 else (2000,))
    create(tmp_path / "f.h5", data, chunks, cd_values)
    with h5py.File(tmp_path / "f.h5", "r") as f:
        dset = f["x"]
        assert dset[...].tobytes() == data.tobytes()
        # set_local completed the client data with the chunk's byte size, and
        # the filter runs first.
        plist = dset.id.get_create_plist()
        version = cd_values[0] if cd_values else 2
        layout = cd_values[1] if len(cd_values) > 1 else DEFAULT_LAYOUT[version]
        assert plist.get_filter_by_id(FILTER)[1] == (version, layout, size,
                                                     np.prod(chunks) * data.itemsize)
        assert plist.get_filter(0)[0] == FILTER
        # The stored chunk is the tool's encoding of that chunk's bytes.
        mask, stored = dset.id.read_direct_chunk((0,) * len(chunks))
        first = data[tuple(slice(0, c) for c in chunks)].tobytes()
        assert mask == 0
        assert zlib.decompress(stored) == tool_encode(letter, size, first, tmp_path)


COMPOUND = np.dtype([("id", "<i4"), ("x", "<f4"), ("y", "<f4")])  # 12 bytes


def chunks_of(path):
    """Every stored chunk of /x, in order, as (filter mask, bytes)."""
    with h5py.File(path, "r") as f:
        dset = f["x"]
        offsets = [dset.id.get_chunk_info(i).chunk_offset for i in range(dset.id.get_num_chunks())]
        return [dset.id.read_direct_chunk(offset) for offset in offsets]


# Chunks whose byte length is no multiple of 16 x size, so that the block
# layout differs from the common shuffle; partial edge chunks too.
@pytest.mark.parametrize("dtype, shape, chunks", [
    (np.int16, (97, 89), (17, 23)),
    (np.float32, (300, 217), (37, 51)),
    (np.float64, (1001,), (333,)),
    (COMPOUND, (2000,), (331,)),
], ids=["int16", "float32", "float64", "compound"])
@pytest.mark.parametrize("given", [(2, 1), (1, 2)], ids=["layout 1", "version 1 mode 2"])
def test_the_byte_layout_stores_the_chunks_of_hdf5s_shuffle(tmp_path, dtype, shape, chunks,
                                                            given):
    data = sample(dtype, shape)
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_filter(FILTER, h5py.h5z.FLAG_MANDATORY, given)
    with h5py.File(tmp_path / "plait.h5", "w") as f:
        f.create_dataset("x", data=data, chunks=chunks, dcpl=dcpl)
    with h5py.File(tmp_path / "shuffle.h5", "w") as f:
        f.create_dataset("x", data=data, chunks=chunks, shuffle=True)
    ours, theirs = chunks_of(tmp_path / "plait.h5"), chunks_of(tmp_path / "shuffle.h5")
    assert len(ours) == len(theirs) > 1
    assert ours == theirs
    assert ours[0][1] != data[tuple(slice(0, c) for c in chunks)].tobytes()
    for name in ("plait.h5", "shuffle.h5"):
        with h5py.File(tmp_path / name, "r") as f:
            assert f["x"][...].tobytes() == data.tobytes()
    with h5py.File(tmp_path / "plait.h5", "r") as f:
        assert f["x"].id.get_create_plist().get_filter_by_id(FILTER)[1] == (
            *given, data.dtype.itemsize, np.prod(chunks) * data.dtype.itemsize)


@pytest.mark.parametrize("cd_values", [(3, 0, 4), (0, 0, 4), (1, 4, 4), (1, 0, 2**31),
                                       (1, 0, 4, 400, 0), (2, 0, 4), (2, 7, 4), (2, 2, 2**31)])
def test_creation_refuses_bad_client_data(tmp_path, cd_values):
    with pytest.raises(ValueError, match="plait filter"):
        create(tmp_path / "f.h5", np.zeros(1000, np.float32), (100,), cd_values)


def test_creation_records_the_chunk_size_whatever_is_given(tmp_path):
    # A copy of another dataset's values may carry its chunk size: replaced.
    for given in ((1, 0, 4), (1, 0, 4, 0), (1, 0, 4, 999)):
        create(tmp_path / "f.h5", np.zeros((40, 30), np.float32), (7, 5), given)
        with h5py.File(tmp_path / "f.h5", "r") as f:
            assert f["x"].id.get_create_plist().get_filter_by_id(FILTER)[1] == (1, 0, 4, 140)
    # A value holds 32 bits; HDF5 keeps chunks below 4 GiB in any case.
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_filter(FILTER, h5py.h5z.FLAG_MANDATORY, (1, 0, 0))
    with h5py.File(tmp_path / "f.h5", "w") as f:
        with pytest.raises(ValueError, match="plait filter: chunks of 4294967296 bytes"):
            f.create_dataset("x", shape=(10,), maxshape=(None,), dtype="f4", chunks=(2**30,),
                             dcpl=dcpl)


# Each layout on a chunk cut short or grown: HDF5 copies a whole chunk out of
# what the filter returns, so a filter that let the chunk through handed out
# heap bytes past it (or dropped its end).
@pytest.mark.parametrize("given", [(2, 1), (2, 2), (2, 3), (2, 4), (1, 0), (1, 1), (1, 2), (1, 3)],
                         ids=str)
# A cut by 16 keeps the length modulo 16 that an auto header checks.
@pytest.mark.parametrize("change, words", [
    (lambda raw: raw[:-16], "chunks hold 4000"),
    (lambda raw: raw[:-1], ""),
    (lambda raw: raw + raw[-16:], "chunks hold 4000"),
], ids=["cut by 16", "cut by 1", "grown by 16"])
def test_a_chunk_of_another_length_is_refused(tmp_path, given, change, words):
    path = tmp_path / "f.h5"
    data = np.linspace(0, 1, 4000, dtype="<f4")
    create(path, data, (1000,), (*given, 0), deflate=False)
    with h5py.File(path, "a") as f:
        mask, raw = f["x"].id.read_direct_chunk((1000,))
        bad = change(raw)
        f["x"].id.write_direct_chunk((1000,), bad, mask)
    with h5py.File(path, "r") as f:
        with pytest.raises(OSError, match=f"plait filter: chunk of {len(bad)} bytes.*{words}"):
            f["x"][:]
        assert np.array_equal(f["x"][:1000], data[:1000])
        assert np.array_equal(f["x"][2000:], data[2000:])
    dump = hdf5_tool("h5dump", "-d", "/x", "-b", "LE", "-o", tmp_path / "x.bin", path)
    assert dump.returncode != 0


# A size no chunk reaches, so the stored chunk is the plain data, and a
# 16-byte pattern to find the client data by in the file.
MARK = (1, 0, 0x5A5A5A5A, 400)


@pytest.mark.parametrize("patched, words", [
    ((9, 0, 0x5A5A5A5A, 400), "unknown format version 9"),
    ((1, 7, 0x5A5A5A5A, 400), "unknown mode 7"),
    ((2, 0, 0x5A5A5A5A, 400), "unknown layout 0"),
    ((2, 7, 0x5A5A5A5A, 400), "unknown layout 7"),
    ((1, 0, 0, 400), "element size 0"),
    ((1, 0, 0x5A5A5A5A, 0), "chunk size 0"),
    ((1, 0, 0x5A5A5A5A, 404), "chunk of 400 bytes, the dataset's chunks hold 404"),
])
def test_reading_fails_on_bad_client_data_in_the_file(tmp_path, patched, words):
    data = np.arange(1000, dtype=np.float32)
    create(tmp_path / "f.h5", data, (100,), MARK[:3], deflate=False)
    with h5py.File(tmp_path / "f.h5", "r") as f:
        assert np.array_equal(f["x"][...], data)
    image = (tmp_path / "f.h5").read_bytes()
    mark = np.array(MARK, "<u4").tobytes()
    assert image.count(mark) == 1
    (tmp_path / "f.h5").write_bytes(image.replace(mark, np.array(patched, "<u4").tobytes()))
    with h5py.File(tmp_path / "f.h5", "r") as f:
        with pytest.raises(OSError, match="plait filter: " + words):
            f["x"][...]


def hdf5_tool(name, *args, env=None):
    tool = os.environ.get(name.upper()) or name
    return subprocess.run([tool, *map(str, args)], capture_output=True, env=env)


@pytest.mark.parametrize("version, layout", [(2, 1), (2, 2), (2, 3), (1, 0), (1, 1), (1, 2)])
def test_h5repack_applies_the_filter_and_h5dump_reads_it(tmp_path, version, layout):
    data = sample(np.float32, (300, 217))
    with h5py.File(tmp_path / "plain.h5", "w") as f:
        f.create_dataset("x", data=data)
    repack = hdf5_tool("h5repack", "-f", f"UD={FILTER},0,3,{version},{layout},0", "-f", "GZIP=5",
                       "-l", "CHUNK=37x51", tmp_path / "plain.h5", tmp_path / "packed.h5")
    assert repack.returncode == 0, repack.stderr
    with h5py.File(tmp_path / "packed.h5", "r") as f:
        plist = f["x"].id.get_create_plist()
        assert plist.get_filter_by_id(FILTER)[1] == (version, layout, 4, 37 * 51 * 4)
    dump = hdf5_tool("h5dump", "-d", "/x", "-b", "LE", "-o", tmp_path / "x.bin",
                     tmp_path / "packed.h5")
    assert dump.returncode == 0, dump.stderr
    assert (tmp_path / "x.bin").read_bytes() == data.tobytes()
    # Without the plugin h5dump cannot read the data: the chunks are filtered.
    env = dict(os.environ, HDF5_PLUGIN_PATH=str(tmp_path / "no-plugins"))
    (tmp_path / "x.bin").unlink()
    dump = hdf5_tool("h5dump", "-d", "/x", "-b", "LE", "-o", tmp_path / "x.bin",
                     tmp_path / "packed.h5", env=env)
    assert dump.returncode != 0 or (tmp_path / "x.bin").read_bytes() != data.tobytes()


def test_plugin_exports_only_the_two_entry_points():
    listing = subprocess.run([os.environ.get("NM", "nm"), "-D", "--defined-only",
                              os.environ["PLAIT_HDF5_PLUGIN"]], check=True, capture_output=True,
                             text=True).stdout
    names = {line.split()[-1] for line in listing.splitlines() if line.strip()}
    assert names - {"_init", "_fini"} == {"H5PLget_plugin_type", "H5PLget_plugin_info"}


# Written by plait 0.2.0, whose client data held three values, no chunk size:
# datasets byte, nibble, shuffle and auto, 500 float32 values in chunks of
# 250.
FIXTURE = pathlib.Path(__file__).parent / "data" / "plait-0.2.0.h5"
FIXTURE_MODES = {"byte": 0, "nibble": 1, "shuffle": 2, "auto": 3}


def test_a_file_from_0_2_0_reads_and_h5repack_records_its_chunk_size(tmp_path):
    data = np.linspace(0, 1, 500, dtype="<f4") ** 3
    with h5py.File(FIXTURE, "r") as f:
        for name, mode in FIXTURE_MODES.items():
            assert f[name].id.get_create_plist().get_filter_by_id(FILTER)[1] == (1, mode, 4)
            assert np.array_equal(f[name][...], data)
    # Without a chunk size, a chunk holding only its header is still named.
    old = tmp_path / "old.h5"
    shutil.copy(FIXTURE, old)
    with h5py.File(old, "a") as f:
        mask, raw = f["auto"].id.read_direct_chunk((250,))
        f["auto"].id.write_direct_chunk((250,), raw[:1] + bytes([raw[1] & 0xF0]) + raw[2:3], mask)
    with h5py.File(old, "r") as f:
        with pytest.raises(OSError, match="plait filter: chunk of 3 bytes holds a header only"):
            f["auto"][...]
    # Chunks laid out anew go through set_local, which records the size.
    repack = hdf5_tool("h5repack", "-l", "CHUNK=250", FIXTURE, tmp_path / "new.h5")
    assert repack.returncode == 0, repack.stderr
    with h5py.File(tmp_path / "new.h5", "r") as f:
        for name, mode in FIXTURE_MODES.items():
            assert f[name].id.get_create_plist().get_filter_by_id(FILTER)[1] == (1, mode, 4, 1000)
            assert np.array_equal(f[name][...], data)


# Written just before format version 2: version 1 with the chunk size, the
# same datasets and data as the 0.2.0 file. Re-created, its datasets keep
# version 1, which the plugins of that time read.
FORMAT1 = pathlib.Path(__file__).parent / "data" / "plait-format1.h5"


def test_a_file_of_format_1_reads_as_before(tmp_path):
    data = np.linspace(0, 1, 500, dtype="<f4") ** 3
    plain = data[250:].tobytes()
    m = 250
    transposed = bytes(plain[i * 4 + j] for j in range(4) for i in range(m))
    with h5py.File(FORMAT1, "r") as f:
        for name, mode in FIXTURE_MODES.items():
            assert f[name].id.get_create_plist().get_filter_by_id(FILTER)[1] == (1, mode, 4, 1000)
            assert f[name][...].tobytes() == data.tobytes()
        # Mode 2 is the byte layout; mode 0, "byte" in its day, is not.
        assert f["shuffle"].id.read_direct_chunk((250,))[1] == transposed
        assert f["byte"].id.read_direct_chunk((250,))[1] != transposed
    repack = hdf5_tool("h5repack", "-l", "CHUNK=250", FORMAT1, tmp_path / "new.h5")
    assert repack.returncode == 0, repack.stderr
    with h5py.File(tmp_path / "new.h5", "r") as f:
        for name, mode in FIXTURE_MODES.items():
            assert f[name].id.get_create_plist().get_filter_by_id(FILTER)[1] == (1, mode, 4, 1000)
            assert f[name][...].tobytes() == data.tobytes()
