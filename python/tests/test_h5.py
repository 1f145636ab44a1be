"""plait.h5 from an installed package: the filter registered with the
libhdf5 that h5py uses, with no plugin path, its keywords and pipelines, and
the plugin that PLUGIN_PATH names for the HDF5 tools."""

import importlib.util
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

h5py = pytest.importorskip("h5py")
import plait  # noqa: E402
import plait._plait  # noqa: E402
import plait.h5  # noqa: E402

# The filter library, under the name the build or a packager gave it.
LIBRARY = importlib.util.find_spec("plait._h5filter").origin
LAYOUTS = ["byte", "block", "nibble", "auto", "byte-delta", "nibble-delta"]
# The older keyword's names and the layouts they mean.
OLD_MODES = {"shuffle": "byte", "byte": "block", "nibble": "nibble", "auto": "auto"}
DATA = np.linspace(0, 1, 40_000, dtype=np.float32) ** 3


def run(code, *args, env=None):
    """Python in a process of its own: nothing this test imported is there."""
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True,
                          text=True, env=env)


def test_no_plugin_path_is_involved():
    # The Python filter links no libhdf5: it may only call the one h5py loaded.
    needed = subprocess.run(["readelf", "-d", LIBRARY], capture_output=True, text=True,
                            check=True).stdout
    assert "libhdf5" not in needed
    assert "HDF5_PLUGIN_PATH" not in os.environ
    assert h5py.h5z.filter_avail(plait.h5.FILTER_ID)


BIND = """
import ctypes, sys, plait._plait
lib = ctypes.CDLL(sys.argv[1])
lib.plait_h5dyn_bind.restype = ctypes.c_void_p
lib.plait_h5dyn_error.restype = ctypes.c_char_p
for module in sys.argv[2:]:
    print(lib.plait_h5dyn_bind(module.encode()), lib.plait_h5dyn_error().decode())
"""


def test_binding_refuses_a_library_without_hdf5():
    # Unloaded, it must not be loaded here; loaded without libhdf5 beneath.
    out = run(BIND, LIBRARY, "/nonexistent/libhdf5.so", plait._plait.__file__)
    assert out.returncode == 0, out.stderr
    unloaded, no_hdf5 = out.stdout.splitlines()
    assert unloaded.startswith("None /nonexistent/libhdf5.so is not loaded")
    assert no_hdf5.startswith("None H5open not found from ")


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", ["float32", "int16", "float64", "u1"])
def test_chunks_hold_what_the_extension_writes(tmp_path, layout, dtype):
    # Size taken from the datatype; each chunk one buffer of the extension.
    data = (DATA * 1000).astype(dtype)
    with h5py.File(tmp_path / "f.h5", "w") as f:
        d = f.create_dataset("x", data=data, chunks=(999,), **plait.h5.Plait(layout=layout))
        size = data.dtype.itemsize
        # Format version 2: the layout by plait.h's number.
        assert d.id.get_create_plist().get_filter(0)[2] == (2, plait.h5.LAYOUTS[layout], size,
                                                            999 * size)
        _, raw = d.id.read_direct_chunk((999 * 3,))
        chunk = data[999 * 3:999 * 4]
        assert raw == (plait._plait.auto_encode(chunk, size) if layout == "auto"
                       else plait.encode(chunk, size, layout=layout))
    with h5py.File(tmp_path / "f.h5") as f:
        assert np.array_equal(f["x"][...], data)


def test_the_older_mode_names_the_same_layouts():
    layouts = {"byte": 1, "block": 2, "nibble": 3, "auto": 4}
    # The delta layouts came after auto: their numbers follow it.
    assert plait.h5.LAYOUTS == {**layouts, "byte-delta": 5, "nibble-delta": 6} and plait.h5.Plait().layout == "block"
    for mode, layout in OLD_MODES.items():
        for old in (plait.h5.Plait(4, mode), plait.h5.Plait(4, mode=mode)):
            assert old.layout == layout and old.mode == mode
            assert old.filter_options == (2, layouts[layout], 4)


def test_byte_is_hdf5s_shuffle(tmp_path):
    with h5py.File(tmp_path / "f.h5", "w") as f:
        ours = f.create_dataset("a", data=DATA, chunks=(1000,), **plait.h5.Plait(4, layout="byte"))
        theirs = f.create_dataset("b", data=DATA, chunks=(1000,), shuffle=True)
        assert ours.id.read_direct_chunk((0,))[1] == theirs.id.read_direct_chunk((0,))[1]


def test_bad_settings_are_refused():
    for kwargs, error, words in [
        ({"layout": "bit"}, ValueError,
         "layout must be 'byte', 'block', 'nibble', 'byte-delta', 'nibble-delta' or 'auto'"),
        ({"layout": "shuffle"}, ValueError, "layout must be"),
        ({"layout": 1}, TypeError, "layout must be"),
        ({"mode": "block"}, ValueError, "mode must be 'shuffle', 'byte', 'nibble' or 'auto'"),
        ({"mode": 1}, TypeError, "mode must be"),
        ({"mode": "byte", "layout": "block"}, TypeError, "not both"),
    ]:
        with pytest.raises(error, match=words):
            plait.h5.Plait(4, **kwargs)
    # The extension's size rule.
    for size, error in ((0, ValueError), (2**31, ValueError), (True, TypeError), (4.0, TypeError)):
        with pytest.raises(error):
            plait.h5.Plait(size)


COMPRESSORS = [
    ("gzip", None, h5py.h5z.FILTER_DEFLATE, (4,)),
    ("gzip", 9, h5py.h5z.FILTER_DEFLATE, (9,)),
    ({"compression": "gzip", "compression_opts": 6}, None, h5py.h5z.FILTER_DEFLATE, (6,)),
    ({"compression": 1, "compression_opts": (2,)}, None, h5py.h5z.FILTER_DEFLATE, (2,)),
    pytest.param("zstd", 3, 32015, (3,), marks=pytest.mark.skipif(
        not h5py.h5z.filter_avail(32015), reason="no Zstd filter registered")),
    pytest.param("lz4", None, 32004, (), marks=pytest.mark.skipif(
        not h5py.h5z.filter_avail(32004), reason="no LZ4 filter registered")),
]


@pytest.mark.parametrize("layout", ["nibble", "auto"])
@pytest.mark.parametrize("compressor,level,fid,options", COMPRESSORS)
def test_pipeline_is_plait_then_the_compressor(tmp_path, compressor, level, fid, options, layout):
    dcpl = plait.h5.pipeline(plait.h5.Plait(layout=layout), compressor, level)
    with h5py.File(tmp_path / "f.h5", "w") as f:
        d = f.create_dataset("x", data=DATA, chunks=(4000,), dcpl=dcpl)
        plist = d.id.get_create_plist()
        assert plist.get_nfilters() == 2
        assert plist.get_filter(0)[:3] == (plait.h5.FILTER_ID, h5py.h5z.FLAG_MANDATORY,
                                           (2, plait.h5.LAYOUTS[layout], 4, 16000))
        assert plist.get_filter(1)[0] == fid and plist.get_filter(1)[2][:len(options)] == options
        # Plait helps: the pipeline beats the compressor alone on smooth data.
        alone = f.create_dataset("y", data=DATA, chunks=(4000,),
                                 dcpl=plait.h5.pipeline(None, compressor, level))
        assert alone.id.get_create_plist().get_nfilters() == 2
        plain = f.create_dataset("z", data=DATA, chunks=(4000,), compression="gzip")
        assert d.id.get_storage_size() < plain.id.get_storage_size()
    with h5py.File(tmp_path / "f.h5") as f:
        assert np.array_equal(f["x"][...], DATA)


def test_pipeline_refuses_an_unregistered_compressor_and_leaves_the_list():
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    for compressor, match in (("bzip", "unknown compressor"),
                              ({"compression": 511}, "not registered"),
                              ({"compression": "lzf"}, "gzip' or a filter id")):
        with pytest.raises(ValueError, match=match):
            plait.h5.pipeline(plait.h5.Plait(), compressor, dcpl=dcpl)
        assert dcpl.get_nfilters() == 0
    assert plait.h5.pipeline(compressor=None, dcpl=dcpl).get_nfilters() == 1


def test_the_filters_reason_reaches_the_user(tmp_path):
    # HDF5 2.0 (PyPI's h5py) drops what a filter pushes on its default error
    # stack while the filter runs; the reason must reach the exception all
    # the same, at creation and at reading.
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_filter(plait.h5.FILTER_ID, h5py.h5z.FLAG_MANDATORY, (3, 0, 0))
    with h5py.File(tmp_path / "f.h5", "w") as f:
        with pytest.raises(ValueError, match=r"\(plait filter: unknown format version 3\)"):
            f.create_dataset("x", data=DATA, chunks=(4000,), dcpl=dcpl)
        d = f.create_dataset("y", data=DATA, chunks=(4000,), **plait.h5.Plait(layout="auto"))
        mask, raw = d.id.read_direct_chunk((4000,))
        d.id.write_direct_chunk((4000,), b"X" + raw[1:], mask)
        d.id.write_direct_chunk((8000,), raw[:-16], mask)
    with h5py.File(tmp_path / "f.h5", "r") as f:
        for start, words in ((4000, "no auto header"),
                             (8000, "decodes to 15984, the dataset's chunks hold 16000")):
            with pytest.raises(OSError, match=rf"\(plait filter: chunk of \d+ bytes.*{words}"):
                f["y"][start:start + 10]
        # A refusal leaves the stack as HDF5 keeps it: what follows still reads.
        assert np.array_equal(f["y"][:4000], DATA[:4000])


WRITE = """
import sys, numpy as np, h5py, plait.h5
data = np.linspace(0, 1, 40_000, dtype=np.float32) ** 3
with h5py.File(sys.argv[1], "w") as f:
    f.create_dataset("x", data=data, chunks=(4000,), dcpl=plait.h5.pipeline(plait.h5.Plait()))
print(plait.h5.PLUGIN_PATH)
"""
READ = """
import sys, numpy as np, h5py
if sys.argv[2] == "import":
    import plait.h5
with h5py.File(sys.argv[1]) as f:
    np.save(sys.stdout.buffer, f["x"][...])
"""


def test_fresh_processes_and_h5dump_read_the_file(tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "HDF5_PLUGIN_PATH"}
    path = tmp_path / "f.h5"
    wrote = run(WRITE, path, env=env)
    assert wrote.returncode == 0, wrote.stderr
    plugins = wrote.stdout.strip()
    assert plugins == plait.h5.PLUGIN_PATH

    # Without the import, h5py's HDF5 has no filter 317: the import is what
    # registers it. An empty plugin path replaces HDF5's default folder, where
    # a system-wide install (the Debian package) puts the plugin.
    (tmp_path / "no-plugins").mkdir()
    isolated = dict(env, HDF5_PLUGIN_PATH=str(tmp_path / "no-plugins"))
    bare = run(READ, path, "bare", env=isolated)
    assert bare.returncode != 0 and "OSError" in bare.stderr
    read = subprocess.run([sys.executable, "-c", READ, str(path), "import"],
                          capture_output=True, env=env)
    assert read.returncode == 0, read.stderr
    assert np.array_equal(np.load(io.BytesIO(read.stdout)), DATA)

    h5dump = shutil.which("h5dump")
    if h5dump is None:
        pytest.skip("no h5dump (hdf5-tools)")
    # The tools' plugin is linked for the libhdf5 h5dump loads, which is not
    # h5py's when h5py came from its wheel.
    plugin = next(pathlib.Path(plugins).glob("*.so"))
    assert hdf5_of(plugin) == hdf5_of(pathlib.Path(h5dump))
    assert run_h5dump(h5dump, path, isolated) is None
    env["HDF5_PLUGIN_PATH"] = plugins
    values = run_h5dump(h5dump, path, env)
    assert np.allclose(values, DATA[:5], rtol=1e-6)


def hdf5_of(binary):
    """The libhdf5 file the dynamic linker resolves for binary."""
    out = subprocess.run(["ldd", str(binary)], capture_output=True, text=True, check=True).stdout
    found = re.findall(r"(libhdf5[^ ]*\.so[^ ]*) => (\S+)", out)
    hdf5 = [os.path.realpath(p) for name, p in found if not name.startswith("libhdf5_hl")]
    assert len(hdf5) == 1, out
    return hdf5[0]


def run_h5dump(h5dump, path, env):
    """The first five values, or None when h5dump cannot read them."""
    out = subprocess.run([h5dump, "-d", "x", "-c", "5", "-w", "0", str(path)],
                         capture_output=True, text=True, env=env)
    match = re.search(r"\(0\): ([^\n]*)", out.stdout)
    if out.returncode != 0 or match is None:
        return None
    return np.array([float(v) for v in match.group(1).split(",")])
