"""plait: reversible byte and nibble transposition for compressors.

Every function writes exactly what the libplait entry points write for the
same buffer; the module carries its own copy of the library, so a program
that loads another libplait and imposes a processor level there does not
change these bytes.

``encode(data, size=None, *, mode="byte", out=None)`` transposes any
C-contiguous buffer (bytes, bytearray, memoryview, a numpy array of any
dtype). ``size`` is the element size in bytes; it defaults to the buffer's
item size, which is 1 for bytes and bytearray (a no-op), so pass it for
those. ``mode`` is ``"byte"`` or ``"nibble"`` (nibble transposition for
sizes 2, 4 and 8). The result is new ``bytes``, or is written into ``out``
(a writable buffer of the same length, which is returned). ``decode`` takes
the same arguments and restores what ``encode`` wrote with the same size and
mode on a buffer of the same length. The interpreter lock is released during
the transform. A buffer must be shorter than 2**32 bytes.

``encode_file``/``decode_file`` write the command-line tool's stream layout.
With numcodecs installed, ``Plait`` is the numcodecs codec (id ``"plait"``).
"""

import os

from ._plait import __version__, cpu_level, cpu_level_name, decode, encode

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
        if readinto is not None:
            got = readinto(view[filled:])
        else:
            data = stream.read(len(view) - filled)
            got = len(data) if data else 0
            view[filled:filled + got] = data or b""
        if not got:
            break
        filled += got
    return filled


def _same_file(src, dst):
    try:
        return os.path.samefile(src, dst)
    except OSError:
        return False


def _stream(transform, src, dst, size, mode):
    # Checks size and mode before anything is opened, so that a bad argument
    # leaves dst untouched.
    transform(b"", size, mode=mode)
    src_is_path = isinstance(src, (str, bytes, os.PathLike))
    dst_is_path = isinstance(dst, (str, bytes, os.PathLike))
    if src_is_path and dst_is_path and _same_file(src, dst):
        raise ValueError(f"output {os.fsdecode(dst)!r} is the input file")
    fin = open(src, "rb") if src_is_path else src
    try:
        fout = open(dst, "wb") if dst_is_path else dst
        try:
            data = memoryview(bytearray(CHUNK_BYTES))
            out = memoryview(bytearray(CHUNK_BYTES))
            while True:
                n = _read_full(fin, data)
                if n:
                    transform(data[:n], size, mode=mode, out=out[:n])
                    fout.write(out[:n])
                if n < CHUNK_BYTES:
                    break
        finally:
            if dst_is_path:
                fout.close()
    finally:
        if src_is_path:
            fin.close()


def encode_file(src, dst, size, mode="byte"):
    """Encodes src into dst as ``plait C<size> src dst`` does (``c`` for
    mode="nibble"): chunks of CHUNK_BYTES, each its own buffer. src and dst
    are paths or binary file objects (file objects are left open)."""
    _stream(encode, src, dst, size, mode)


def decode_file(src, dst, size, mode="byte"):
    """Decodes what encode_file or ``plait C<size>`` wrote, as ``plait
    D<size> src dst`` does (``d`` for mode="nibble")."""
    _stream(decode, src, dst, size, mode)


try:
    from .codec import Plait  # registers the codec with numcodecs
except ImportError:  # numcodecs is optional
    pass
else:
    __all__.append("Plait")
