import dask.array

from ._core import _RealNumber

def blur(array: dask.array.Array, sigma: _RealNumber) -> dask.array.Array: ...
