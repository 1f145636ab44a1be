# The package's signatures (__init__.py); Plait is there when numcodecs is.
import os
from typing import IO, SupportsIndex, Union

from ._plait import __version__ as __version__
from ._plait import cpu_level as cpu_level
from ._plait import cpu_level_name as cpu_level_name
from ._plait import decode as decode
from ._plait import encode as encode
from .advise import advise as advise
from .codec import Plait as Plait
from .codec import Shuffle as Shuffle
from .codec import use_for_shuffle as use_for_shuffle

_Target = Union[str, bytes, os.PathLike[str], os.PathLike[bytes], int, IO[bytes]]

CHUNK_BYTES: int

# A size is an int or any integer with __index__ (a numpy integer), as for encode;
# mode is the older name of layout, with the older names.
def encode_file(src: _Target, dst: _Target, size: SupportsIndex, mode: str | None = None, *,
                layout: str | None = None, threads: SupportsIndex = 1) -> None: ...
def decode_file(src: _Target, dst: _Target, size: SupportsIndex, mode: str | None = None, *,
                layout: str | None = None, threads: SupportsIndex = 1) -> None: ...
