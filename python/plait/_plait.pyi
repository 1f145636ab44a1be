# The extension's signatures (python/src/plaitmodule.c): the result is new
# bytes, or the out buffer given.
from typing import Any, SupportsIndex, TypeVar, Union, overload

import numpy as np
from typing_extensions import Buffer

# numpy arrays are buffers, which numpy's stubs say only for Python 3.12 on.
_Data = Union[Buffer, np.ndarray[Any, Any]]
_Out = TypeVar("_Out", bound=_Data)

__version__: str

@overload
def encode(data: _Data, size: SupportsIndex | None = None, *, mode: str = "byte",
           out: None = None) -> bytes: ...
@overload
def encode(data: _Data, size: SupportsIndex | None = None, *, mode: str = "byte",
           out: _Out) -> _Out: ...
@overload
def decode(data: _Data, size: SupportsIndex | None = None, *, mode: str = "byte",
           out: None = None) -> bytes: ...
@overload
def decode(data: _Data, size: SupportsIndex | None = None, *, mode: str = "byte",
           out: _Out) -> _Out: ...
def check_settings(size: SupportsIndex, mode: str) -> int: ...
def cpu_level() -> int: ...
def cpu_level_name() -> str: ...
