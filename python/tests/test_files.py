"""encode_file / decode_file: the tool's chunked stream, byte for byte."""

import _thread
import contextlib
import io
import os
import socket
import subprocess
import threading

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


# The stream layout has no auto: the tool writes none.
@pytest.mark.parametrize("size, mode", [(0, "byte"), (2**31, "shuffle"), (4, "bits"), (4, "auto")])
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


def same(got, expected):
    """Equality without pytest's diff of megabytes; the lengths show a loss."""
    print(f"{len(got)} bytes, {len(expected)} expected")
    return bytes(got) == bytes(expected)


class Sink(io.RawIOBase):
    """A raw target that takes at most `step` bytes per write, as a socket or
    a pipe does; `step` None answers every write with None (would block)."""

    def __init__(self, step):
        self.data, self._step = bytearray(), step

    def writable(self):
        return True

    def write(self, view):
        if self._step is None:
            return None
        n = min(len(view), self._step)
        self.data += view[:n]
        return n


class Source(io.RawIOBase):
    """A raw source whose readinto answers with `answer(view)`."""

    def __init__(self, answer):
        self._answer = answer

    def readable(self):
        return True

    def readinto(self, view):
        return self._answer(view)


class Eager:
    """read(n) that hands back more than n bytes."""

    def read(self, n=-1):
        return bytes(n + 1)


@pytest.fixture(scope="module")
def small(tmp_path_factory):
    """Five MB with a tail: short writes and reads are seen within a chunk."""
    path = tmp_path_factory.mktemp("small") / "plain.bin"
    path.write_bytes(np.random.default_rng(9).integers(0, 256, 5_000_003, np.uint8).tobytes())
    return path


def test_short_writes_are_written_whole(small):
    sink = Sink(4093)
    plait.encode_file(small, sink, 4)
    assert same(sink.data, plait.encode(small.read_bytes(), 4))


def test_a_socket_gets_every_byte(small):
    a, b = socket.socketpair()
    # With a timeout, a socket's send takes what fits and says how much.
    a.settimeout(60)
    received = bytearray()

    def drain():
        while chunk := b.recv(1 << 16):
            received.extend(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    try:
        with a.makefile("wb", buffering=0) as target:
            plait.encode_file(small, target, 4)
        a.shutdown(socket.SHUT_WR)
        reader.join()
    finally:
        a.close()
        b.close()
    assert same(received, plait.encode(small.read_bytes(), 4))


@pytest.mark.parametrize("src, dst, error, words", [
    ("small", Sink(None), BlockingIOError, "would block"),
    (Source(lambda view: None), io.BytesIO(), BlockingIOError, "no data ready"),
    (Source(lambda view: len(view) + 1), io.BytesIO(), OSError, "asked for at most"),
    (Eager(), io.BytesIO(), OSError, "asked for at most"),
    (object(), io.BytesIO(), TypeError, "binary file object"),
    (True, io.BytesIO(), TypeError, "binary file object"),
], ids=["write None", "readinto None", "readinto more", "read more", "no read", "bool"])
def test_streams_that_cannot_be_followed_raise(small, src, dst, error, words):
    with pytest.raises(error, match=words):
        plait.encode_file(small if src == "small" else src, dst, 4)


def test_descriptors_are_files_left_open(small, tmp_path):
    out = tmp_path / "out"
    fin = os.open(small, os.O_RDONLY)
    fout = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    try:
        plait.encode_file(fin, fout, 4)
        os.fstat(fin), os.fstat(fout)  # still open
    finally:
        os.close(fin)
        os.close(fout)
    assert same(out.read_bytes(), plait.encode(small.read_bytes(), 4))


@pytest.mark.parametrize("form", ["path", "link", "file", "descriptor"])
@pytest.mark.parametrize("side", ["src", "dst"])
def test_output_that_is_the_input_is_refused_in_any_form(tmp_path, form, side):
    path = tmp_path / "data"
    path.write_bytes(bytes(range(256)))
    (tmp_path / "link").symlink_to(path)
    with contextlib.ExitStack() as stack:
        if form == "file":
            other = stack.enter_context(open(path, "rb" if side == "src" else "r+b"))
        elif form == "descriptor":
            other = os.open(path, os.O_RDONLY if side == "src" else os.O_RDWR)
            stack.callback(os.close, other)
        else:
            other = tmp_path / form if form == "link" else path
        src, dst = (other, path) if side == "src" else (path, other)
        with pytest.raises(ValueError, match="is the input file"):
            plait.encode_file(src, dst, 4)
    assert path.read_bytes() == bytes(range(256))


class Interrupted(io.RawIOBase):
    """A source that gives a chunk and a half, then is interrupted; `then`
    runs first (a path replaced under the call)."""

    def __init__(self, then=lambda: None):
        self._left, self._then = plait.CHUNK_BYTES * 3 // 2, then

    def readable(self):
        return True

    def readinto(self, view):
        if not self._left:
            self._then()
            raise KeyboardInterrupt
        n = min(len(view), self._left)
        view[:n] = bytes(n)
        self._left -= n
        return n


@pytest.mark.parametrize("existing", [False, True])
def test_a_failed_call_removes_the_output_it_made(tmp_path, existing):
    out = tmp_path / "out"
    if existing:
        out.write_bytes(b"old")
    with pytest.raises(KeyboardInterrupt):
        plait.encode_file(Interrupted(), out, 4)
    assert not out.exists()
    with pytest.raises(TypeError):
        plait.encode_file(Source(lambda view: "text"), out, 4)
    assert not out.exists()


def test_a_failed_call_keeps_what_it_did_not_make(tmp_path):
    # A path replaced during the call, a link's target and a file object.
    out = tmp_path / "out"

    def replace():
        (tmp_path / "new").write_bytes(b"theirs")
        os.replace(tmp_path / "new", out)

    with pytest.raises(KeyboardInterrupt):
        plait.encode_file(Interrupted(replace), out, 4)
    assert out.read_bytes() == b"theirs"
    (tmp_path / "target").write_bytes(b"")
    (tmp_path / "link").symlink_to(tmp_path / "target")
    with pytest.raises(KeyboardInterrupt):
        plait.encode_file(Interrupted(), tmp_path / "link", 4)
    assert (tmp_path / "link").is_symlink() and (tmp_path / "target").exists()
    with open(tmp_path / "mine", "wb") as target:
        with pytest.raises(KeyboardInterrupt):
            plait.encode_file(Interrupted(), target, 4)
        assert not target.closed
    assert (tmp_path / "mine").stat().st_size == plait.CHUNK_BYTES


@pytest.mark.parametrize("threads", [1, 4])
def test_an_interruption_ends_a_run_between_chunks(tmp_path, threads):
    """Ctrl-C while the stream core runs without the GIL, its input not at
    its end: the call raises KeyboardInterrupt at the next chunk, without
    waiting for the end, and removes the output it made, whichever worker
    takes that chunk."""
    fifo, out = tmp_path / "fifo", tmp_path / "out"
    os.mkfifo(fifo)
    returned = threading.Event()
    waited = []

    def feed():
        f = open(fifo, "wb", buffering=0)
        # A call that stopped at once has closed the input: the second
        # write finds no reader.
        with contextlib.suppress(BrokenPipeError):
            f.write(bytes(plait.CHUNK_BYTES))
            _thread.interrupt_main()
            f.write(bytes(plait.CHUNK_BYTES))
        # The input stays open until the call has returned.
        waited.append(returned.wait(60))
        f.close()

    feeder = threading.Thread(target=feed)
    feeder.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            plait.encode_file(fifo, out, 4, threads=threads)
    finally:
        returned.set()
        feeder.join()
    assert waited == [True]
    assert not out.exists()


# layout= names the layouts as plait.h does; the older mode=, also the
# fourth positional argument, keeps the first names ("byte" the block layout).
@pytest.mark.parametrize("args, kwargs, letters", [
    ((), {"layout": "block"}, "CD"), ((), {"layout": "nibble"}, "cd"), ((), {}, "CD"),
    (("byte",), {}, "CD"), ((), {"mode": "byte"}, "CD"), (("nibble",), {}, "cd"),
], ids=repr)
def test_files_take_layout_and_the_older_mode(stream, tmp_path, args, kwargs, letters):
    ours, theirs, back = tmp_path / "ours", tmp_path / "theirs", tmp_path / "back"
    plait.encode_file(stream, ours, 4, *args, **kwargs)
    tool(letters[0], 4, stream, theirs)
    assert ours.read_bytes() == theirs.read_bytes()
    plait.decode_file(ours, back, 4, *args, **kwargs)
    assert back.read_bytes() == stream.read_bytes()


# The layouts no tool letter writes, in the tool's chunks: each chunk a
# buffer of its own (the delta restarts in every chunk).
@pytest.mark.parametrize("layout", ["byte", "byte-delta", "nibble-delta"])
def test_file_layouts_without_a_letter_go_per_chunk(tmp_path, layout):
    data = np.arange(3 * plait.CHUNK_BYTES // 8 + 5, dtype="<f8").tobytes()
    (tmp_path / "in").write_bytes(data)
    plait.encode_file(tmp_path / "in", tmp_path / "out", 8, layout=layout)
    chunks = [data[i:i + plait.CHUNK_BYTES] for i in range(0, len(data), plait.CHUNK_BYTES)]
    assert (tmp_path / "out").read_bytes() == b"".join(plait.encode(c, 8, layout=layout)
                                                        for c in chunks)
    plait.decode_file(tmp_path / "out", tmp_path / "back", 8, layout=layout)
    assert (tmp_path / "back").read_bytes() == data
    if layout == "byte":
        assert (tmp_path / "out").read_bytes() == b"".join(plait.encode(c, 8, mode="shuffle")
                                                            for c in chunks)
    for kwargs, error in [({"layout": "shuffle"}, ValueError), ({"layout": "auto"}, ValueError),
                          ({"layout": "byte", "mode": "byte"}, TypeError)]:
        with pytest.raises(error):
            plait.encode_file(tmp_path / "in", tmp_path / "bad", 8, **kwargs)
        assert not (tmp_path / "bad").exists()


# threads= runs that many transform workers in the stream core (0: one per
# processor), as plait -T does: the bytes of one, for paths and descriptors
# (a pipe is read, not mapped), encodes and decodes of every layout, over
# inputs shorter than a chunk, of a chunk and of several with a short tail.
@pytest.mark.parametrize("length", [100_003, plait.CHUNK_BYTES, 3 * plait.CHUNK_BYTES + 12347])
@pytest.mark.parametrize("size, layout", [(4, "block"), (8, "nibble"), (3, "byte")])
def test_threads_write_the_bytes_of_one_thread(tmp_path, length, size, layout):
    src, one, many, back = (tmp_path / n for n in ("src", "one", "many", "back"))
    src.write_bytes(np.random.default_rng(length).bytes(length))
    plait.encode_file(src, one, size, layout=layout)
    for threads in (0, 2, 4, 7):
        plait.encode_file(src, many, size, layout=layout, threads=threads)
        assert many.read_bytes() == one.read_bytes(), threads
        plait.decode_file(one, back, size, layout=layout, threads=threads)
        assert back.read_bytes() == src.read_bytes(), threads
    r, w = os.pipe()
    feeder = threading.Thread(target=lambda: (os.write(w, one.read_bytes()), os.close(w)))
    feeder.start()
    try:
        plait.decode_file(r, back, size, layout=layout, threads=4)
    finally:
        feeder.join()
        os.close(r)
    assert back.read_bytes() == src.read_bytes()


# A file object is read one chunk at a time on the calling thread: threads=
# is checked, and the bytes are the same.
def test_threads_on_file_objects_give_the_same_bytes(stream, tmp_path):
    tool("C", 4, stream, tmp_path / "theirs")
    sink = io.BytesIO()
    plait.encode_file(io.BytesIO(stream.read_bytes()), sink, 4, threads=4)
    assert sink.getvalue() == (tmp_path / "theirs").read_bytes()
    with pytest.raises(ValueError):
        plait.encode_file(io.BytesIO(b"1234"), io.BytesIO(), 4, threads=-1)


@pytest.mark.parametrize("threads, error", [(-1, ValueError), (257, ValueError),
                                            (True, TypeError), (1.5, TypeError),
                                            ("2", TypeError)])
def test_bad_threads_leave_the_output_alone(tmp_path, threads, error):
    (tmp_path / "in").write_bytes(bytes(100))
    (tmp_path / "out").write_bytes(b"keep")
    with pytest.raises(error):
        plait.encode_file(tmp_path / "in", tmp_path / "out", 4, threads=threads)
    with pytest.raises(error):
        plait.decode_file(tmp_path / "in", tmp_path / "new", 4, threads=threads)
    assert (tmp_path / "out").read_bytes() == b"keep"
    assert not (tmp_path / "new").exists()
