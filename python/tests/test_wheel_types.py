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
size: int = plait.advise(bytes(64)).best.size
# What the run time takes, none of it flagged.
plait.encode_file("a", "b", np.int64(4))
plait.decode_file("a", "b", np.uint16(4), "nibble")
trial_size: int | None = plait.advise(bytes(64)).best.size
plait.Shuffle(4).encode(b"abcd", out=bytearray(4))
Plait(size=np.int32(4), mode="auto")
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
    assert flagged == [7, 8, 9, 10, 11, 12, 13], out.stdout
