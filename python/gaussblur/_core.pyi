from typing import Optional, SupportsFloat

import numpy
import numpy.typing

__version__: str
KERNEL_RADIUS: int

def blur(
    image: numpy.typing.NDArray[numpy.uint8],
    sigma: SupportsFloat,
    *,
    threads: int = 0,
    out: Optional[numpy.typing.NDArray[numpy.uint8]] = None,
) -> numpy.typing.NDArray[numpy.uint8]: ...
def kernel(sigma: SupportsFloat) -> numpy.typing.NDArray[numpy.float32]: ...
def _time_c_blur(
    image: numpy.typing.NDArray[numpy.uint8],
    sigma: SupportsFloat,
    threads: int,
    rounds: int,
    in_place: bool,
) -> float: ...
