"""The plait filter through netCDF-4: nccopy applies it to a file that
netCDF4-python wrote, netCDF4-python reads it back, and the stored chunks
are the tool's encoding (netCDF-4 files are HDF5 files, so h5py reads them
raw)."""

import os
import shutil
import subprocess
import zlib

import numpy as np
import pytest

netCDF4 = pytest.importorskip("netCDF4", reason="python3-netcdf4 is not installed")
h5py = pytest.importorskip("h5py")

FILTER = int(os.environ.get("PLAIT_FILTER_ID", "317"))
TOOL = os.environ.get("PLAIT_TOOL")
NCCOPY = os.environ.get("NCCOPY") or shutil.which("nccopy")
NCDUMP = os.environ.get("NCDUMP") or shutil.which("ncdump")

if not NCCOPY or not NCDUMP:
    pytest.skip("nccopy or ncdump not found (netcdf-bin is not installed)",
                allow_module_level=True)
if not h5py.h5z.filter_avail(FILTER):
    pytest.skip(f"filter {FILTER} not found (HDF5_PLUGIN_PATH is "
                f"{os.environ.get('HDF5_PLUGIN_PATH')!r})", allow_module_level=True)

# nccopy 4.9 stores a variable it filters as one chunk. 3000 elements are
# no multiple of 16, so the chunk's block layout differs from the plain byte
# layout and a filter writing the wrong one is seen.
LENGTH = 3000


def tool_encode(letter, size, data, tmp_path):
    src, dst = tmp_path / "chunk", tmp_path / "chunk.out"
    src.write_bytes(data)
    subprocess.run([TOOL, f"{letter}{size}", str(src), str(dst)], check=True)
    return dst.read_bytes()


@pytest.mark.parametrize("dtype, params, letter, size", [
    ("f4", "1,1,0", "c", 4),    # nibble, size from the type
    ("f4", "1,0,0", "C", 4),    # byte
    ("f8", "1,0,8", "C", 8),    # byte, size given
    ("i2", "1,1", "c", 2),      # size left out
])
def test_nccopy_applies_the_filter_and_netcdf4_reads_it_back(tmp_path, dtype, params, letter,
                                                             size):
    if TOOL is None:
        pytest.skip("PLAIT_TOOL is not set (run through CTest)")
    t = np.arange(LENGTH)
    values = (1000 * np.sin(t / 300) + t / 7).astype(dtype)
    with netCDF4.Dataset(tmp_path / "plain.nc", "w", format="NETCDF4") as ds:
        ds.createDimension("t", len(values))
        ds.createVariable("var", dtype, ("t",), chunksizes=(LENGTH // 3,))[:] = values

    copy = subprocess.run([NCCOPY, "-F", f"var,{FILTER},{params}",
                           "-F", "var,1,5", tmp_path / "plain.nc", tmp_path / "packed.nc"],
                          capture_output=True, text=True)
    assert copy.returncode == 0, copy.stderr

    with netCDF4.Dataset(tmp_path / "packed.nc") as ds:
        back = ds["var"][:]
    assert back.dtype == np.dtype(dtype)
    assert np.array_equal(np.ma.getdata(back), values)

    with h5py.File(tmp_path / "packed.nc", "r") as f:
        dset = f["var"].id
        plist = dset.get_create_plist()
        assert [plist.get_filter(i)[0] for i in range(plist.get_nfilters())] == [FILTER, 1]
        step = f["var"].chunks[0]
        assert LENGTH % step == 0
        for index in range(0, LENGTH, step):
            mask, stored = dset.read_direct_chunk((index,))
            chunk = values[index:index + step].tobytes()
            assert mask == 0
            assert zlib.decompress(stored) == tool_encode(letter, size, chunk, tmp_path)

    # The filter recorded the chunk's byte size after the given values.
    mode = params.split(",")[1]
    header = subprocess.run([NCDUMP, "-hs", tmp_path / "packed.nc"], capture_output=True,
                            text=True, check=True).stdout
    assert f'var:_Filter = "{FILTER},1,{mode},{size},{step * size}"' in header


def test_nccopy_without_the_plugin_fails_instead_of_writing_unfiltered(tmp_path):
    with netCDF4.Dataset(tmp_path / "plain.nc", "w", format="NETCDF4") as ds:
        ds.createDimension("t", 100)
        ds.createVariable("var", "f4", ("t",))[:] = np.arange(100, dtype="f4")
    env = dict(os.environ, HDF5_PLUGIN_PATH=str(tmp_path / "no-plugins"))
    copy = subprocess.run([NCCOPY, "-F", f"var,{FILTER},1,0,0", tmp_path / "plain.nc",
                           tmp_path / "packed.nc"], capture_output=True, text=True, env=env)
    assert copy.returncode != 0
