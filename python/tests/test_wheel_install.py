"""The package as pip installs it: imported from the environment, its
version, and the codec entry points in processes that never imported it."""

import importlib.metadata
import pathlib
import subprocess
import sys

import pytest

import plait

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def test_imported_from_the_environment():
    where = pathlib.Path(plait.__file__).resolve()
    assert SOURCE not in where.parents, where
    assert pathlib.Path(sys.prefix).resolve() in where.parents
    assert importlib.metadata.version("plait") == plait.__version__
    names = {p.name for p in where.parent.iterdir()}
    assert {"py.typed", "_plait.pyi", "_h5filter.so", "hdf5-plugin"} <= names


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
