from typing import Optional, SupportsFloat, SupportsIndex, TypeVar, Union

import numpy
import numpy.typing

__version__: str
KERNEL_RADIUS: int

# int of any size, float, numpy numbers, Fraction, Decimal, ...
_RealNumber = Union[SupportsFloat, SupportsIndex]

# The sample types blur takes; it returns the one it is given.
_Sample = TypeVar("_Sample", numpy.uint8, numpy.uint16, numpy.int16, numpy.float32)

def blur(
    image: numpy.typing.NDArray[_Sample],
    sigma: _RealNumber,
    *,
    threads: SupportsIndex = 0,
    out: Optional[numpy.typing.NDArray[_Sample]] = None,
) -> numpy.typing.NDArray[_Sample]: ...
def kernel(sigma: _RealNumber) -> numpy.typing.NDArray[numpy.float32]: ...
def _single_precision_sigma(sigma: _RealNumber) -> float: ...
def _time_c_blur(
    image: numpy.typing.NDArray[_Sample],
    sigma: SupportsFloat,
    threads: int,
    rounds: int,
    in_place: bool,
) -> float: ...
