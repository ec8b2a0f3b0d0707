from typing import SupportsFloat

import dask.array

def blur(array: dask.array.Array, sigma: SupportsFloat) -> dask.array.Array: ...
