"""The Python package and the HDF5 plugin used from an installed prefix, as
the README says: PYTHONPATH and HDF5_PLUGIN_PATH point into it, nothing
points into the build tree."""

import importlib.machinery
import os
import subprocess
import sys

import pytest

BUILD = os.environ.get("PLAIT_BUILD_DIR")
SITE = os.environ.get("PLAIT_PYTHON_INSTALL_DIR", "")
PLUGINS = os.environ.get("PLAIT_HDF5_PLUGIN_DIR", "")
FILTER = os.environ.get("PLAIT_FILTER_ID", "317")

USE = """
import sys
prefix = sys.argv[1]
import numcodecs
# The entry point, before anything imported plait: a fresh dask worker.
codec = numcodecs.get_codec({"id": "plait", "size": 4})
import numpy as np, plait, zarr
assert plait.__file__.startswith(prefix), plait.__file__
data = np.linspace(0, 1, 10007, dtype=np.float32)
z = zarr.open(sys.argv[2] + "/store.zarr", mode="w", shape=data.shape, chunks=(999,),
              dtype=data.dtype, filters=[codec], compressor=numcodecs.Zstd(1))
z[...] = data
assert np.array_equal(zarr.open(sys.argv[2] + "/store.zarr", mode="r")[...], data)
if sys.argv[3] == "hdf5":
    import os, h5py, plait.h5
    # The tools' plugin folder, as plait.h5 names it from the installed package.
    assert os.path.samefile(plait.h5.PLUGIN_PATH, os.environ["HDF5_PLUGIN_PATH"])
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_filter(int(sys.argv[4]), h5py.h5z.FLAG_MANDATORY, (1, 0, 0))
    with h5py.File(sys.argv[2] + "/f.h5", "w") as f:
        f.create_dataset("x", data=data, chunks=(999,), dcpl=dcpl, compression="gzip")
    with h5py.File(sys.argv[2] + "/f.h5", "r") as f:
        assert np.array_equal(f["x"][...], data)
        assert f["x"].id.get_create_plist().get_filter(0)[0] == int(sys.argv[4])
print("ok", plait.__version__)
"""


def install(prefix):
    if BUILD is None or os.path.isabs(SITE) or os.path.isabs(PLUGINS):
        pytest.skip("needs the build directory and install directories under the prefix")
    components = ["Python"] + (["HDF5"] if PLUGINS else [])
    for component in components:
        subprocess.run([os.environ["CMAKE_COMMAND"], "--install", BUILD, "--prefix", str(prefix),
                        "--component", component], check=True, capture_output=True)


def use(prefix, tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "HDF5_PLUGIN_PATH")}
    env["PYTHONPATH"] = str(prefix / SITE)
    if PLUGINS:
        env["HDF5_PLUGIN_PATH"] = str(prefix / PLUGINS)
    result = subprocess.run([sys.executable, "-c", USE, str(prefix), str(tmp_path),
                             "hdf5" if PLUGINS else "-", FILTER], cwd=tmp_path, env=env,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[0] == "ok"


def test_installed_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    install(prefix)
    use(prefix, tmp_path)


@pytest.mark.parametrize("suffix", importlib.machinery.EXTENSION_SUFFIXES)
def test_h5_finds_its_filter_under_any_extension_suffix(tmp_path, suffix):
    # A packager may rename it (dh_python3 tags an untagged .so with the
    # interpreter's ABI); plait.h5 loads it under any name the import
    # system accepts.
    if not PLUGINS:
        pytest.skip("no HDF5 filter in this build")
    prefix = tmp_path / "prefix"
    install(prefix)
    package = prefix / SITE / "plait"
    [library] = package.glob("_h5filter*")
    library.rename(package / ("_h5filter" + suffix))
    use(prefix, tmp_path)
