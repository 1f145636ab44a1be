# The extension's signatures (python/src/plaitmodule.c): the result is new
# bytes, or the out buffer given.
from typing import Any, SupportsIndex, TypeVar, Union, overload

import numpy as np
from typing_extensions import Buffer

# numpy arrays are buffers, which numpy's stubs say only for Python 3.12 on.
_Data = Union[Buffer, np.ndarray[Any, Any]]
_Out = TypeVar("_Out", bound=_Data)

__version__: str
# Each layout's name under the older keyword mode=.
MODE_NAMES: dict[str, str]

@overload
def encode(data: _Data, size: SupportsIndex | None = None, *, layout: str | None = None,
           out: None = None, mode: str | None = None) -> bytes: ...
@overload
def encode(data: _Data, size: SupportsIndex | None = None, *, layout: str | None = None,
           out: _Out, mode: str | None = None) -> _Out: ...
@overload
def decode(data: _Data, size: SupportsIndex | None = None, *, layout: str | None = None,
           out: None = None, mode: str | None = None) -> bytes: ...
@overload
def decode(data: _Data, size: SupportsIndex | None = None, *, layout: str | None = None,
           out: _Out, mode: str | None = None) -> _Out: ...
def check_settings(size: SupportsIndex, layout: str | None = None, *, mode: str | None = None,
                   auto: bool = False) -> tuple[int, str]: ...
def cpu_level() -> int: ...
def cpu_level_name() -> str: ...
def auto_encode(data: _Data, size: SupportsIndex | None = None, *, choice: int = -1) -> bytes: ...
@overload
def auto_decode(data: _Data, *, out: None = None) -> bytes: ...
@overload
def auto_decode(data: _Data, *, out: _Out) -> _Out: ...
def auto_choose(data: _Data, size: SupportsIndex, *, estimator: int = 0, sample: int = 0) -> int: ...
