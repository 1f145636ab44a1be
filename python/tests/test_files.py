"""encode_file / decode_file: the tool's chunked stream, byte for byte."""

import io
import subprocess

import numpy as np
import pytest

import plait
from conftest import TOOL

# Two whole chunks and a short third one with a tail for every size.
STREAM_BYTES = 2 * plait.CHUNK_BYTES + 12347


@pytest.fixture(scope="module")
def stream(tmp_path_factory):
    if TOOL is None:
        pytest.skip("PLAIT_TOOL is not set (run through CTest)")
    path = tmp_path_factory.mktemp("stream") / "plain.bin"
    # Smooth data: a chunk boundary that moved would still change bytes.
    rng = np.random.default_rng(7)
    path.write_bytes(np.cumsum(rng.normal(size=STREAM_BYTES // 4 + 1), dtype=np.float32)
                     .tobytes()[:STREAM_BYTES])
    return path


def tool(letter, size, src, dst):
    subprocess.run([TOOL, f"{letter}{size}", str(src), str(dst)], check=True)


class Trickle(io.RawIOBase):
    """A pipe that hands out at most `step` bytes per read, as a pipe or a
    socket may: the chunks must still be whole."""

    def __init__(self, data, step):
        self._data, self._pos, self._step = data, 0, step

    def readable(self):
        return True

    def readinto(self, view):
        n = min(len(view), self._step, len(self._data) - self._pos)
        view[:n] = self._data[self._pos:self._pos + n]
        self._pos += n
        return n


class ReadOnly:
    """A file object with read() and nothing else."""

    def __init__(self, data):
        self._stream = io.BytesIO(data)

    def read(self, n=-1):
        return self._stream.read(min(n, 65521))


@pytest.mark.parametrize("size, mode, letters", [(4, "byte", "CD"), (8, "nibble", "cd"),
                                                 (3, "byte", "CD")])
def test_files_interchange_with_the_tool(stream, tmp_path, size, mode, letters):
    ours, theirs, back = tmp_path / "ours", tmp_path / "theirs", tmp_path / "back"
    plait.encode_file(stream, ours, size, mode=mode)
    tool(letters[0], size, stream, theirs)
    assert ours.read_bytes() == theirs.read_bytes()
    # Each side decodes the other's file.
    plait.decode_file(theirs, back, size, mode=mode)
    assert back.read_bytes() == stream.read_bytes()
    tool(letters[1], size, ours, back)
    assert back.read_bytes() == stream.read_bytes()


@pytest.mark.parametrize("make_source", [lambda d: Trickle(d, 1 << 20), ReadOnly, io.BytesIO])
def test_file_objects_read_whole_chunks(stream, tmp_path, make_source):
    tool("C", 4, stream, tmp_path / "theirs")
    sink = io.BytesIO()
    plait.encode_file(make_source(stream.read_bytes()), sink, 4)
    assert sink.getvalue() == (tmp_path / "theirs").read_bytes()
    assert not sink.closed


def test_empty_input_gives_empty_output(tmp_path):
    (tmp_path / "empty").write_bytes(b"")
    plait.encode_file(tmp_path / "empty", tmp_path / "out", 4)
    assert (tmp_path / "out").read_bytes() == b""


@pytest.mark.parametrize("size, mode", [(0, "byte"), (2**31, "byte"), (4, "bits")])
def test_bad_arguments_write_nothing(tmp_path, size, mode):
    (tmp_path / "in").write_bytes(bytes(100))
    with pytest.raises(ValueError):
        plait.encode_file(tmp_path / "in", tmp_path / "out", size, mode=mode)
    assert not (tmp_path / "out").exists()


def test_output_that_is_the_input_is_refused(tmp_path):
    path = tmp_path / "data"
    path.write_bytes(bytes(range(256)))
    (tmp_path / "link").symlink_to(path)
    with pytest.raises(ValueError, match="is the input file"):
        plait.encode_file(path, tmp_path / "link", 4)
    assert path.read_bytes() == bytes(range(256))
