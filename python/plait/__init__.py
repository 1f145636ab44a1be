"""plait: reversible byte and nibble transposition for compressors.

Every function writes the layout named, defined byte for byte in
doc/format.md, whatever the processor and whatever any other code in the
process does: the module calls the library's named-layout operations, in
its own copy of the library.

``encode(data, size=None, *, layout="block", out=None)`` transposes any
C-contiguous buffer of plain data (bytes, bytearray, memoryview, a numpy
array of a numeric, string or structured dtype); object and pointer formats
are refused. ``size`` is the element size in bytes; it defaults to the
buffer's item size, and must be given for bytes, bytearray and uint8 (item
size 1), which cannot tell it. ``layout`` names the layout, as plait.h does:

- ``"byte"``: the byte layout, the common shuffle, the bytes of HDF5's
  shuffle filter and numcodecs' ``Shuffle`` (which also write no tail);
- ``"block"``: the block layout for sizes 2, 4 and 8 (the tool's ``C``);
- ``"nibble"``: the nibble layout for sizes 2, 4 and 8 (the tool's ``c``);
- ``"byte-delta"``, ``"nibble-delta"``: the byte or nibble layout with each
  stream stored as its first byte and the differences of consecutive bytes
  (library and bindings only; the tool has no letter for them).

"block" and "nibble" are plait's own layouts, which only plait reads; for
every other size they write the byte layout too. The result is new
``bytes``, or is written into ``out`` (a writable buffer of the same length,
not overlapping ``data``, which is returned). ``decode`` takes the same
arguments and restores what ``encode`` wrote with the same size and layout
on a buffer of the same length. The interpreter lock is released during the
transform. A buffer may have any length.

``mode=`` is the older keyword, with the older names: ``"shuffle"`` the byte
layout, ``"byte"`` the block layout, ``"nibble"``. Code that uses it keeps
its meaning; giving both is an error.

``encode_file``/``decode_file`` write the command-line tool's stream layout.
With numcodecs installed, ``Plait`` is the numcodecs codec (id ``"plait"``),
``Shuffle`` writes numcodecs' ``Shuffle`` bytes under its configuration, and
``use_for_shuffle()`` makes numcodecs use it for the id ``"shuffle"``.
"""

import contextlib
import operator
import os

from . import _plait
from ._plait import __version__, check_settings, cpu_level, cpu_level_name, decode, encode

__all__ = ["encode", "decode", "encode_file", "decode_file", "cpu_level", "cpu_level_name",
           "CHUNK_BYTES", "__version__"]

#: The tool's chunk: a stream is cut into pieces of exactly this many bytes
#: (the last one shorter), each transformed as a buffer of its own.
CHUNK_BYTES = 16 * 1024 * 1024


def _read_full(stream, view):
    """Fills view from stream until it is full or the stream ends: a pipe or
    socket returns short reads, and a short chunk would change the layout."""
    filled = 0
    readinto = getattr(stream, "readinto", None)
    while filled < len(view):
        want = len(view) - filled
        if readinto is not None:
            got = readinto(view[filled:])
        else:
            data = stream.read(want)
            got = None if data is None else len(data)
        if got is None:
            # A non-blocking source with nothing ready: that is not the end.
            raise BlockingIOError(f"the input has no data ready (read returned None after "
                                  f"{filled} bytes of a chunk); the copy needs a blocking "
                                  f"source")
        if not 0 <= got <= want:
            raise OSError(f"the input returned {got} bytes when asked for at most {want}")
        if not got:
            break
        if readinto is None:
            view[filled:filled + got] = data
        filled += got
    return filled


def _write_all(stream, view):
    """Writes all of view: a raw stream, a pipe or a socket may take part."""
    while len(view):
        done = stream.write(view)
        if done is None:
            raise BlockingIOError(f"the output would block with {len(view)} bytes of a chunk "
                                  f"unwritten; the copy needs a blocking target")
        if not 0 < done <= len(view):
            raise OSError(f"the output's write returned {done} for {len(view)} bytes")
        view = view[done:]


def _is_path(obj):
    return isinstance(obj, (str, bytes, os.PathLike))


def _descriptor(obj):
    """The OS descriptor obj is or is open on, or -1 (BytesIO, a wrapper)."""
    if isinstance(obj, int):
        return obj
    try:
        return obj.fileno()
    except (OSError, AttributeError, ValueError, TypeError):
        return -1


def _check_target(obj, what):
    methods = ("write",) if what == "dst" else ("readinto", "read")
    if isinstance(obj, bool) or not (_is_path(obj) or isinstance(obj, int)
                                     or any(hasattr(obj, m) for m in methods)):
        raise TypeError(f"{what} must be a path, a file descriptor or a binary file object, "
                        f"not {type(obj).__name__}")


#: The most transform workers a stream takes (the stream core's
#: PLAIT_STREAM_MAX_WORKERS).
_MAX_THREADS = 256


def _threads(threads):
    if isinstance(threads, bool):
        raise TypeError("threads must be an int, not bool")
    n = operator.index(threads)
    if not 0 <= n <= _MAX_THREADS:
        raise ValueError(f"threads must be 0 (one per processor) to {_MAX_THREADS}, not {n}")
    return n


def _stream(transform, src, dst, size, layout, threads):
    # Checks everything before the output is opened, so that a bad argument
    # leaves dst untouched.
    check_settings(size, layout)
    threads = _threads(threads)
    _check_target(src, "src")
    _check_target(dst, "dst")
    with contextlib.ExitStack() as stack:
        # A descriptor is used as a file opened on it, and left open.
        fin = src
        if _is_path(src) or isinstance(src, int):
            fin = stack.enter_context(open(src, "rb", closefd=not isinstance(src, int)))
        in_fd = _descriptor(fin)
        # The stream core's output: a path under its rules (the regular file
        # this call created or truncated is removed on any failure, an
        # interruption included, if the path still names it), or the
        # caller's descriptor; both refused when they are the input's file.
        out = None
        if _is_path(dst) or isinstance(dst, int):
            out = _plait.open_output(dst, in_fd)
        elif in_fd >= 0 and _descriptor(dst) >= 0:
            _plait.end_output(_plait.open_output(_descriptor(dst), in_fd, dst), True)
        try:
            if out is not None and fin is not src:
                # Descriptors on both sides: the core's chunk loop, with its
                # workers.
                _plait.stream(in_fd, out, size, layout, transform is decode, threads)
            elif out is not None:
                _copy(transform, fin, lambda view: _plait.write_output(out, view), size, layout)
            else:
                _copy(transform, fin, lambda view: _write_all(dst, view), size, layout)
        except BaseException:
            if out is not None:
                _plait.end_output(out, False)
            raise
        if out is not None:
            _plait.end_output(out, True)  # a failing close is a failed call too


def _copy(transform, fin, write, size, layout):
    """The thin loop over the buffer calls for file objects, which have no
    descriptor the core could read or write: the same chunks, one at a time
    (threads= does not apply)."""
    data = memoryview(bytearray(CHUNK_BYTES))
    out = memoryview(bytearray(CHUNK_BYTES))
    while True:
        n = _read_full(fin, data)
        if n:
            transform(data[:n], size, layout=layout, out=out[:n])
            write(out[:n])
        if n < CHUNK_BYTES:
            break


def _layout(layout, mode):
    """The layout's name from layout= or the older mode= (its second
    positional place), with encode's checks."""
    return check_settings(1, layout, mode=mode)[1]


def encode_file(src, dst, size, mode=None, *, layout=None, threads=1):
    """Encodes src into dst as ``plait C<size> src dst`` does (layout="block",
    the default; ``c`` for layout="nibble"): chunks of CHUNK_BYTES, each its
    own buffer (layout="byte", "byte-delta" and "nibble-delta" write their
    layouts in the same chunks, which no tool letter does). ``mode`` is the older name of the setting,
    as for encode. src and dst are paths, file descriptors or binary file
    objects (descriptors and file objects are left open). On any failure, an
    interruption included, an output file that the call created or
    truncated at a path is removed.

    ``threads`` transforms that many chunks at once, as ``plait -T<threads>``
    does (0: one per processor; at most 256), with the same bytes; the
    interpreter lock is released for the whole call, and 2 * threads + 1
    chunk buffers are allocated. It applies when src and dst are both paths
    or descriptors; a file object is read or written one chunk at a time, on
    the calling thread, and threads is then checked but not used."""
    _stream(encode, src, dst, size, _layout(layout, mode), threads)


def decode_file(src, dst, size, mode=None, *, layout=None, threads=1):
    """Decodes what encode_file or ``plait C<size>`` wrote, as ``plait
    D<size> src dst`` does (``d`` for layout="nibble"), with ``threads`` as
    for encode_file."""
    _stream(decode, src, dst, size, _layout(layout, mode), threads)


from .advise import advise  # noqa: E402

__all__.append("advise")

try:
    # Registers Plait with numcodecs; Shuffle only through use_for_shuffle.
    from .codec import Plait, Shuffle, use_for_shuffle
except ImportError:  # numcodecs is optional
    pass
else:
    __all__ += ["Plait", "Shuffle", "use_for_shuffle"]
