# The extension's signatures (python/src/plaitmodule.c): the result is new
# bytes, or the out buffer given.
from typing import SupportsIndex, TypeVar, overload

from typing_extensions import Buffer

_Out = TypeVar("_Out", bound=Buffer)

__version__: str

@overload
def encode(data: Buffer, size: SupportsIndex | None = None, *, mode: str = "byte",
           out: None = None) -> bytes: ...
@overload
def encode(data: Buffer, size: SupportsIndex | None = None, *, mode: str = "byte",
           out: _Out) -> _Out: ...
@overload
def decode(data: Buffer, size: SupportsIndex | None = None, *, mode: str = "byte",
           out: None = None) -> bytes: ...
@overload
def decode(data: Buffer, size: SupportsIndex | None = None, *, mode: str = "byte",
           out: _Out) -> _Out: ...
def check_settings(size: SupportsIndex, mode: str) -> int: ...
def cpu_level() -> int: ...
def cpu_level_name() -> str: ...
