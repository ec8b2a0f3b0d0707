from typing import Optional, SupportsFloat, SupportsIndex, Union

import numpy
import numpy.typing

__version__: str
KERNEL_RADIUS: int

# int of any size, float, numpy numbers, Fraction, Decimal, ...
_RealNumber = Union[SupportsFloat, SupportsIndex]

def blur(
    image: numpy.typing.NDArray[numpy.uint8],
    sigma: _RealNumber,
    *,
    threads: SupportsIndex = 0,
    out: Optional[numpy.typing.NDArray[numpy.uint8]] = None,
) -> numpy.typing.NDArray[numpy.uint8]: ...
def kernel(sigma: _RealNumber) -> numpy.typing.NDArray[numpy.float32]: ...
def _single_precision_sigma(sigma: _RealNumber) -> float: ...
def _time_c_blur(
    image: numpy.typing.NDArray[numpy.uint8],
    sigma: SupportsFloat,
    threads: int,
    rounds: int,
    in_place: bool,
) -> float: ...
