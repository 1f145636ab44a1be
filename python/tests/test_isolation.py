"""The module keeps its own copy of the library: a host process that loads
libplait.so and imposes a low processor level there changes nothing in what
plait writes. Each case runs in a fresh interpreter, since the level and the
installed kernels are process-wide and decided once."""

import os
import subprocess
import sys

import pytest

import plait
from conftest import TOOL, block_then_leftover, run_tool, transposed

LIBRARY = os.environ.get("PLAIT_SHARED_LIBRARY")
# 16 x 4 x 3 bytes and 9 more: the layouts of levels 10 and 20+ differ.
DATA = bytes((i * 37 + 11) % 251 for i in range(16 * 4 * 3 + 9))

HOST = """
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1], mode=ctypes.RTLD_GLOBAL)
def host_imposes_level_10():
    lib.cpu_level_set(10)
    lib.transpose_init(0)
def host_encode(data):
    out = ctypes.create_string_buffer(len(data))
    lib.byte_transpose_encode(data, len(data), out, 4)
    return out.raw
data = bytes.fromhex(sys.argv[2])
if sys.argv[3] == "host-first":
    host_imposes_level_10()
    import plait
else:
    import plait
    plait.encode(b"warm up", 4)
    host_imposes_level_10()
print(host_encode(data).hex(), lib.cpu_level_query())
print(plait.encode(data, 4).hex(), plait.cpu_level())
"""


@pytest.mark.parametrize("order", ["host-first", "plait-first"])
def test_host_level_does_not_reach_the_module(tmp_path, order):
    if LIBRARY is None or TOOL is None:
        pytest.skip("PLAIT_SHARED_LIBRARY / PLAIT_TOOL are not set (run through CTest)")
    result = subprocess.run([sys.executable, "-c", HOST, LIBRARY, DATA.hex(), order],
                            check=True, capture_output=True, text=True, env=os.environ)
    (host_bytes, host_level), (ours, our_level) = (line.split() for line in
                                                   result.stdout.splitlines())
    # The host really runs at level 10: one plain transposition...
    assert bytes.fromhex(host_bytes) == transposed(DATA, 4) and host_level == "10"
    # ...while the module writes what the tool writes, at the detected level.
    assert bytes.fromhex(ours) == block_then_leftover(DATA, 4) == run_tool("C", 4, DATA, tmp_path)
    assert int(our_level) == plait.cpu_level() != 10


def test_module_exports_only_its_init_function():
    listing = subprocess.run([os.environ.get("NM", "nm"), "-D", "--defined-only",
                              plait._plait.__file__], check=True, capture_output=True,
                             text=True).stdout
    names = {line.split()[-1] for line in listing.splitlines() if line.strip()}
    assert names - {"_init", "_fini"} == {"PyInit__plait"}
