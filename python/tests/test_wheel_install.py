"""The package as pip installs it: imported from the environment, its
version, the codec entry points in processes that never imported it, and
the tool in the environment's bin/."""

import importlib.metadata
import os
import pathlib
import signal
import subprocess
import sys
import sysconfig

import pytest

import plait

SOURCE = pathlib.Path(__file__).resolve().parents[2]
TOOL = pathlib.Path(sysconfig.get_path("scripts"), "plait")


def test_imported_from_the_environment():
    where = pathlib.Path(plait.__file__).resolve()
    assert SOURCE not in where.parents, where
    assert pathlib.Path(sys.prefix).resolve() in where.parents
    assert importlib.metadata.version("plait") == plait.__version__
    names = {p.name for p in where.parent.iterdir()}
    assert {"py.typed", "_plait.pyi", "hdf5-plugin"} <= names
    # The HDF5 filter under the extension's own suffix, as Python's
    # packaging tools expect of a library in a package.
    suffix = pathlib.Path(plait._plait.__file__).name[len("_plait"):]
    assert {n for n in names if n.startswith("_h5filter")} == {"_h5filter" + suffix}


def run(*args, data=b""):
    return subprocess.run([TOOL, *args], input=data, capture_output=True)


def test_the_tool_in_the_environment(tmp_path):
    assert TOOL.is_file() and os.access(TOOL, os.X_OK), TOOL
    assert run("--version").stdout.decode().splitlines()[0] == f"plait {plait.__version__}"
    assert pathlib.Path(sys.prefix, "share", "man", "man1", "plait.1").is_file()
    # A tail that no layout's block covers; the tool writes what the
    # library writes.
    data = bytes(range(256)) * 1001 + b"abc"
    packed = run("C4", "-", "-", data=data)
    assert (packed.returncode, packed.stdout) == (0, plait.encode(data, 4))
    restored = run("D4", "-", str(tmp_path / "restored"), data=packed.stdout)
    assert restored.returncode == 0 and (tmp_path / "restored").read_bytes() == data


@pytest.mark.parametrize("args,code,message", [
    (["-v", "C4", "absent.bin", "-"], 2, b"cannot open input 'absent.bin'"),
    (["X4", "-", "-"], 5, b""),
    (["C4"], 1, b""),
])
def test_the_tool_keeps_its_exit_codes(tmp_path, monkeypatch, args, code, message):
    monkeypatch.chdir(tmp_path)
    out = run(*args)
    assert out.returncode == code and message in out.stderr, out


def test_the_tool_dies_of_a_signal_as_itself():
    # The tool as a pipe's first stage whose reader has gone: SIGPIPE, as
    # cat, not an interpreter's exception and exit code.
    read, write = os.pipe()
    tool = subprocess.Popen([TOOL, "C4", "-", "-"], stdin=subprocess.PIPE, stdout=write)
    os.close(write)
    os.close(read)
    tool.communicate(bytes(1 << 22))
    assert tool.returncode == -signal.SIGPIPE


@pytest.mark.parametrize("group,code", [
    ("numcodecs.codecs", """
import sys, numcodecs
codec = numcodecs.get_codec({"id": "plait", "size": 8, "mode": "nibble"})
print(type(codec).__module__, codec.get_config())
"""),
    ("zarr.codecs", """
import sys
from zarr.registry import get_codec_class
cls = get_codec_class("plait")
codec = cls.from_dict({"name": "plait", "configuration": {"size": 8, "mode": "nibble"}})
print(cls.__module__, codec.to_dict())
"""),
])
def test_entry_point_in_a_process_that_never_imported_plait(group, code):
    pytest.importorskip(group.split(".")[0])
    names = [e.name for e in importlib.metadata.entry_points(group=group)]
    assert names.count("plait") == 1
    check = "import sys\nassert 'plait' not in sys.modules\n" + code
    out = subprocess.run([sys.executable, "-c", check], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert "plait." in out.stdout and "'nibble'" in out.stdout and "8" in out.stdout
