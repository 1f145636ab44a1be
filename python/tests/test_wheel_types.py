"""The installed package's type information as mypy sees it: the annotated
example passes, and wrong calls are caught (so the stubs are read, not
replaced by Any)."""

import pathlib
import subprocess
import sys

import pytest

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "typed_example.py"

WRONG = """
import numpy as np
import plait
import plait.h5
from plait.zarr3 import Plait

n: int = plait.encode(b"abcd", 2)
plait.encode(b"abcd", size="2")
plait.decode(b"abcd", 2, mode=1)
plait.h5.Plait(size=4.0)
Plait(size=4, level=3)
plait.encode_file("a", "b")
"""


def test_mypy_reads_the_stubs(tmp_path):
    pytest.importorskip("mypy")
    wrong = tmp_path / "wrong.py"
    wrong.write_text(WRONG)
    out = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
                          "--cache-dir", str(tmp_path / "cache"), str(EXAMPLE), str(wrong)],
                         capture_output=True, text=True)
    lines = out.stdout.splitlines()
    assert not [line for line in lines if not line.startswith(str(wrong))], out.stdout
    # One error on each wrong line, and nothing else.
    flagged = sorted({int(line.split(":")[1]) for line in lines if ": error:" in line})
    assert flagged == [7, 8, 9, 10, 11, 12], out.stdout
