"""gaussblur for dask arrays: images larger than one call or one machine."""

import functools

import dask.array
import numpy

from ._core import KERNEL_RADIUS
from ._core import _single_precision_sigma
from ._core import blur as _blur

__all__ = ["blur"]

# What gaussblur.blur takes.
_SAMPLE_DTYPES = tuple(numpy.dtype(name) for name in ("uint8", "uint16", "int16", "float32"))


def _blur_block(block, sigma):
    # dask gives the parallelism: one thread per block.
    return _blur(block, sigma, threads=1)


def _merge_small_chunks(chunks, smallest):
    """Chunks of one axis, neighbours merged until each is at least smallest
    (a whole axis shorter than that is one chunk)."""
    merged = []
    pending = 0
    for size in chunks:
        pending += size
        if pending >= smallest:
            merged.append(pending)
            pending = 0
    if pending:
        if merged:
            merged[-1] += pending
        else:
            merged.append(pending)
    return tuple(merged)


def blur(array, sigma):
    """Blur a dask array as gaussblur.blur blurs the whole array.

    array: a 2-D (height, width) or 3-D (height, width, channels) dask array
        of uint8, uint16, int16 or float32 (or anything dask.array.asarray
        takes); each channel is a plane of its own. The result has its dtype,
        in the machine's byte order.
    sigma: as for gaussblur.blur.

    Each block is blurred on one thread with 16 rows and columns of its
    neighbours (the kernel's radius) and edge pixels repeated at the image's
    borders, so the bytes equal gaussblur.blur of the whole array, whatever
    the chunks.

    The result has the chunks of array, except along an image axis where a
    chunk is shorter than 16: that axis is first rechunked, each chunk merged
    with the ones after it until it is at least 16 long (a last short one
    joins the one before it), and the result has those chunks. The channel
    axis is never rechunked.

    Raises TypeError for any other dtype or a sigma that is not a
    real number and ValueError for another number of dimensions or an empty
    array, before anything is computed.
    """
    # What each block is given: float() would refuse an int beyond a double
    # that gaussblur.blur takes as an infinity.
    sigma = _single_precision_sigma(sigma)
    array = dask.array.asarray(array)
    # A block in the other byte order comes back in the machine's.
    dtype = array.dtype.newbyteorder("=")
    if dtype not in _SAMPLE_DTYPES:
        raise TypeError(f"array must be uint8, uint16, int16 or float32, not {array.dtype}")
    if array.ndim not in (2, 3):
        raise ValueError(
            "array must have 2 dimensions (height, width) or 3 (height, width, "
            f"channels), not {array.ndim}"
        )
    if array.size == 0:
        raise ValueError(f"array is empty: shape {array.shape}")
    chunks = tuple(
        _merge_small_chunks(axis_chunks, KERNEL_RADIUS) if axis < 2 else axis_chunks
        for axis, axis_chunks in enumerate(array.chunks)
    )
    if chunks != array.chunks:
        array = array.rechunk(chunks)
    # An image axis in one chunk needs no neighbours: the block's own edges
    # are the image's, which the blur repeats as the tool does.
    depth = {}
    boundary = {}
    for axis in range(array.ndim):
        overlaps = axis < 2 and len(array.chunks[axis]) > 1
        depth[axis] = KERNEL_RADIUS if overlaps else 0
        boundary[axis] = "nearest" if overlaps else "none"
    return array.map_overlap(
        functools.partial(_blur_block, sigma=sigma),
        depth=depth,
        boundary=boundary,
        dtype=dtype,
        meta=numpy.empty((0,) * array.ndim, dtype=dtype),
    )
