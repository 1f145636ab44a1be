"""plait.encode / plait.decode against the tool and the reference layout."""

import ctypes
import functools
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import plait
from conftest import TOOL, block_then_leftover, byte_delta, nibble_delta, run_tool, transposed

SIZES = [1, 2, 3, 4, 8, 12]
# Empty, shorter than an element, one vector block plus an element and a
# tail for every size, and lengths with large leftovers.
LENGTHS = [0, 5, 16 * 8 * 3 + 13, 4099, 100003]


# Each way of naming a layout: plait.h's names under layout=, the first
# releases' names under the older mode= (whose "byte" is the block layout),
# and neither (the block layout).
NAMINGS = [({"layout": "byte"}, transposed), ({"layout": "block"}, block_then_leftover),
           ({"mode": "shuffle"}, transposed), ({"mode": "byte"}, block_then_leftover),
           ({}, block_then_leftover), ({"layout": "byte-delta"}, byte_delta),
           ({"layout": "nibble-delta"}, nibble_delta)]


@pytest.mark.parametrize("kwargs, layout", NAMINGS, ids=repr)
@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("length", LENGTHS)
def test_each_name_writes_its_layout(noise, kwargs, layout, size, length):
    data = noise[:length]
    encoded = plait.encode(data, size, **kwargs)
    assert encoded == layout(data, size)
    assert plait.decode(encoded, size, **kwargs) == data


@pytest.mark.parametrize("kwargs, letters", [({"layout": "block"}, "CD"),
                                             ({"layout": "nibble"}, "cd"),
                                             ({"mode": "byte"}, "CD"), ({"mode": "nibble"}, "cd")],
                         ids=repr)
@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("length", LENGTHS[1:])
def test_same_bytes_as_the_tool_both_ways(noise, tmp_path, kwargs, letters, size, length):
    data = noise[:length]
    encoded = plait.encode(data, size, **kwargs)
    assert encoded == run_tool(letters[0], size, data, tmp_path)
    assert plait.decode(encoded, size, **kwargs) == data
    # The tool's decoder restores the module's encoding, and vice versa.
    assert plait.decode(data, size, **kwargs) == run_tool(letters[1], size, data, tmp_path)


PLAIN_DTYPES = ["<i2", "<f4", ">f8", "i2,f8,u1", "c16", "U3", "S3", "?,f2",
                np.dtype([("a", "<i4"), ("b", "<i2")], align=True),
                np.dtype([("m", "<f4", (2, 3)), ("n", "u1")])]


@pytest.mark.parametrize("dtype", PLAIN_DTYPES, ids=str)
def test_size_defaults_to_the_itemsize(noise, dtype):
    dt = np.dtype(dtype)
    array = np.frombuffer(noise, dtype=dt, count=1000).reshape(10, 100)
    encoded = plait.encode(array)
    assert encoded == plait.encode(array.tobytes(), dt.itemsize)
    assert plait.decode(encoded, dt.itemsize) == array.tobytes()


@pytest.mark.parametrize("function", [plait.encode, plait.decode])
@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview, np.array])
def test_item_size_one_needs_a_size(noise, function, kind):
    # encode(array) then decode(its bytes) must not pass with size 1, which
    # changes nothing.
    data = noise[:64]
    source = np.frombuffer(data, np.uint8) if kind is np.array else kind(data)
    with pytest.raises(TypeError, match="size is needed"):
        function(source)
    encoded = plait.encode(np.frombuffer(data, np.float64))
    assert np.frombuffer(plait.decode(encoded, 8), np.float64).tobytes() == data


@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview, np.array])
def test_buffer_kinds(noise, kind):
    data = noise[:1001]
    source = np.frombuffer(data, np.uint8) if kind is np.array else kind(data)
    assert plait.encode(source, 4) == block_then_leftover(data, 4)


@pytest.mark.parametrize("make_out", [bytearray, lambda n: np.zeros(n, np.float32)])
def test_out_is_written_and_returned(noise, make_out):
    data = noise[:4096]
    out = make_out(4096) if make_out is bytearray else make_out(1024)
    assert plait.encode(data, 4, out=out) is out
    assert bytes(memoryview(out).cast("B")) == block_then_leftover(data, 4)
    back = bytearray(4096)
    assert plait.decode(out, 4, out=back) is back and back == data


def _errors():
    data = np.arange(64, dtype=np.float32)
    return [
        ("strided input", (data[::2],), {}, ValueError, "C-contiguous"),
        ("read-only out", (data,), {"out": bytes(256)}, ValueError, "writable"),
        ("read-only array out", (data,), {"out": np.zeros(64, np.float32)[:].view()},
         ValueError, "writable"),
        ("strided out", (data,), {"out": np.zeros(128, np.float32)[::2]}, ValueError,
         "C-contiguous"),
        ("short out", (data,), {"out": bytearray(255)}, ValueError, "255 bytes"),
        ("long out", (data,), {"out": bytearray(257)}, ValueError, "257 bytes"),
        ("size 0", (data, 0), {}, ValueError, "between 1 and 2147483647"),
        ("negative size", (data, -4), {}, ValueError, "between 1 and 2147483647"),
        ("size 2**31", (data, 2**31), {}, ValueError, "between 1 and 2147483647"),
        ("huge size", (data, 2**70), {}, ValueError, "between 1 and 2147483647"),
        ("float size", (data, 4.0), {}, TypeError, "integer"),
        ("str size", (data, "4"), {}, TypeError, "integer"),
        ("bool size", (data, True), {}, TypeError, "bool"),
        ("unknown layout", (data,), {"layout": "bit"}, ValueError,
         "^layout must be 'byte', 'block', 'nibble', 'byte-delta' or 'nibble-delta', not 'bit'$"),
        ("old name as a layout", (data,), {"layout": "shuffle"}, ValueError, "'nibble-delta', not"),
        ("delta as a mode", (data,), {"mode": "byte-delta"}, ValueError,
         "^mode must be 'shuffle', 'byte' or 'nibble', not 'byte-delta'$"),
        ("new name as a mode", (data,), {"mode": "block"}, ValueError,
         "^mode must be 'shuffle', 'byte' or 'nibble', not 'block'$"),
        ("layout and mode", (data,), {"layout": "byte", "mode": "byte"}, TypeError,
         "layout= or the older mode=, not both"),
        ("array layout", (data,), {"layout": np.array(["byte", "byte"])}, TypeError, "ndarray"),
        ("array mode", (data,), {"mode": np.array(["byte", "byte"])}, TypeError, "ndarray"),
        ("object data", (np.array([1, "a", None], dtype=object), 8), {}, TypeError,
         "plain data"),
        ("object out", (bytes(range(1, 17)), 8), {"out": np.empty(2, dtype=object)}, TypeError,
         "plain data"),
        ("object field", (np.zeros(2, [("a", "<i4"), ("b", "O")]), 4), {}, TypeError,
         "plain data"),
        ("pointer out", (bytes(16), 8), {"out": (ctypes.c_void_p * 2)()}, TypeError,
         "plain data"),
        ("layout by case", (data,), {"layout": "Block"}, ValueError, "'byte', 'block', 'nibble',"),
        ("mode by case", (data,), {"mode": "Byte"}, ValueError, "'shuffle', 'byte' or 'nibble'"),
        ("not a buffer", ("text",), {}, TypeError, ""),
        ("negative threads", (data,), {"threads": -1}, ValueError, "0 \\(every processor\\)"),
        ("huge threads", (data,), {"threads": 2**40}, (ValueError, OverflowError), ""),
        ("bool threads", (data,), {"threads": True}, TypeError, "bool"),
        ("float threads", (data,), {"threads": 2.0}, TypeError, "integer"),
    ]


@pytest.mark.parametrize("function", [plait.encode, plait.decode])
@pytest.mark.parametrize("name, args, kwargs, error, words", _errors(), ids=[e[0] for e in _errors()])
def test_bad_arguments_raise_and_write_nothing(function, name, args, kwargs, error, words):
    if name == "read-only array out":
        kwargs["out"].flags.writeable = False
    out = kwargs.get("out")
    plain = out is not None and name not in ("strided out", "object out")
    before = bytes(memoryview(out).cast("B")) if plain else None
    with pytest.raises(error, match=words):
        function(*args, **kwargs)
    if before is not None:
        assert bytes(memoryview(out).cast("B")) == before


@pytest.mark.parametrize("span", [(0, 100), (8, 108), (99, 199)])
def test_out_overlapping_the_input_is_refused(span):
    buf = bytearray(range(200))
    view = memoryview(buf)
    # The library's own check and text (plait_strerror).
    with pytest.raises(ValueError, match="^input and output overlap$"):
        plait.encode(view[:100], 4, out=view[span[0]:span[1]])
    assert buf == bytearray(range(200))


def _available_memory():
    with open("/proc/meminfo") as info:
        fields = dict(line.split(":", 1) for line in info)
    return int(fields["MemAvailable"].split()[0]) * 1024


@pytest.mark.parametrize("function", ["encode", "decode"])
def test_one_call_past_four_gib(function):
    # A length cut to 32 bits would transform the first 16 bytes alone. The
    # input is calloc'd pages, read as the zero page but for the marked
    # element; only the output is ever backed by memory.
    n, e = 2**32 + 16, 4
    m = n // e
    if _available_memory() < n + (1 << 30):
        pytest.skip("needs 5 GiB of free memory")
    data = np.zeros(n, dtype=np.uint8)
    streams = [j * m + m - 1 for j in range(e)]  # where the last element's bytes go
    last = slice(n - e, n)
    if function == "encode":
        data[last] = [1, 2, 3, 4]
        out = plait.encode(data, e, layout="byte")
        assert [out[k] for k in streams] == [1, 2, 3, 4]
    else:
        data[streams] = [1, 2, 3, 4]
        out = plait.decode(data, e, layout="byte")
        assert list(out[last]) == [1, 2, 3, 4]
    assert out[:16] == bytes(16) and len(out) == n


def test_version_and_level_match_the_tool():
    if TOOL is None:
        pytest.skip("PLAIT_TOOL is not set (run through CTest)")
    lines = subprocess.run([TOOL, "--version"], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    assert lines[0] == f"plait {plait.__version__}"
    assert lines[1] == f"processor level {plait.cpu_level()} ({plait.cpu_level_name()})"


# Around the length where the library starts to split (16 MiB), a leftover
# range and a tail, and a last piece cut short.
THREADED_LENGTHS = [(16 << 20) - 1, (16 << 20) + 141, (21 << 20) + 7]


@functools.cache
def _threaded_data():
    return np.random.default_rng(7).integers(0, 16, max(THREADED_LENGTHS),
                                             dtype=np.uint8).tobytes()


@pytest.mark.parametrize("layout", ["byte", "block", "nibble", "auto"])
@pytest.mark.parametrize("size", [2, 3, 4, 8])
@pytest.mark.parametrize("length", THREADED_LENGTHS)
def test_threads_write_the_one_thread_bytes(layout, size, length):
    data = np.frombuffer(_threaded_data(), np.uint8, count=length).copy()
    data[::size] = np.arange(0, length, size) >> 12
    if layout == "auto":
        encode, decode = plait._plait.auto_encode, plait._plait.auto_decode
        one = encode(data, size)
        for threads in [0, 2, 7]:
            assert encode(data, size, threads=threads) == one
            assert decode(one, threads=threads) == data.tobytes()
        return
    one = plait.encode(data, size, layout=layout)
    for threads in [0, 2, 7]:
        assert plait.encode(data, size, layout=layout, threads=threads) == one
        assert plait.decode(one, size, layout=layout, threads=threads) == data.tobytes()


@pytest.mark.parametrize("threads", [1, 4])
def test_the_transform_runs_without_the_interpreter_lock(threads):
    # The watcher wakes while the main thread holds the lock and can run only
    # when the lock is let go: with a switch interval longer than the whole
    # loop, it sees the calls still running only if encode releases it. The
    # loop lasts until then (on one core, until the scheduler lets it run).
    data = np.zeros(16 << 20, dtype=np.uint8)
    out = np.empty_like(data)
    state, seen = {"running": True}, []
    go = threading.Lock()
    go.acquire()
    watcher = threading.Thread(target=lambda: (go.acquire(), seen.append(state["running"])))
    interval = sys.getswitchinterval()
    sys.setswitchinterval(120)
    try:
        watcher.start()
        go.release()
        deadline = time.monotonic() + 30
        while not seen and time.monotonic() < deadline:
            plait.encode(data, 4, out=out, threads=threads)
        state["running"] = False
        watcher.join()
    finally:
        sys.setswitchinterval(interval)
    assert seen == [True]
