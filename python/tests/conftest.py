"""Oracles shared by the Python tests: the plait tool built with this tree,
and a few-line reference of the byte-transposed layout."""

import os
import subprocess

import numpy as np
import pytest

TOOL = os.environ.get("PLAIT_TOOL")


def transposed(data, size):
    """Byte j of element i goes to j * m + i; the n % size tail is copied."""
    data = np.frombuffer(bytes(data), dtype=np.uint8)
    m = len(data) // size
    body = data[: m * size].reshape(m, size).T.reshape(-1)
    return body.tobytes() + data[m * size:].tobytes()


def block_then_leftover(data, size):
    """What byte encoding writes for one buffer with the vector kernels in
    place: for sizes 2, 4 and 8 the multiple of 16 x size first, as a buffer
    of its own, then the rest as another."""
    data = bytes(data)
    if size not in (2, 4, 8):
        return transposed(data, size)
    r = len(data) - len(data) % (16 * size)
    return transposed(data[:r], size) + transposed(data[r:], size)


def _delta(streams, count, length):
    """Each of count streams of length bytes at the start of streams: its
    first byte, then the differences of consecutive bytes."""
    head = np.frombuffer(streams[: count * length], dtype=np.uint8).reshape(count, length)
    coded = head.copy()
    coded[:, 1:] = head[:, 1:] - head[:, :-1]
    return coded.tobytes() + streams[count * length:]


def byte_delta(data, size):
    """The byte layout with each of its size streams delta-coded."""
    data = bytes(data)
    return _delta(transposed(data, size), size, len(data) // size)


def nibble_delta(data, size):
    """The nibble layout (as plait writes it, checked against the tool
    elsewhere) with each of the 2 x size streams of the whole blocks
    delta-coded, the rest in the byte-delta layout."""
    import plait

    data = bytes(data)
    if size not in (2, 4, 8):
        return byte_delta(data, size)
    r = len(data) - len(data) % (16 * size)
    head = plait.encode(data[:r], size, layout="nibble")
    return _delta(head, 2 * size, r // (2 * size)) + byte_delta(data[r:], size)


def run_tool(letter, size, data, tmp_path):
    """The tool's output for data, one 16 MiB chunk at most per call here."""
    if TOOL is None:
        pytest.skip("PLAIT_TOOL is not set (run through CTest)")
    src, dst = tmp_path / "tool.in", tmp_path / "tool.out"
    src.write_bytes(bytes(data))
    subprocess.run([TOOL, f"{letter}{size}", str(src), str(dst)], check=True)
    return dst.read_bytes()


@pytest.fixture(scope="session")
def noise():
    """Random bytes: every byte position distinct, so a misplaced byte shows."""
    return np.random.default_rng(12).integers(0, 256, 1 << 20, dtype=np.uint8).tobytes()
