"""Exact 33-tap Gaussian blur of uint8, uint16, int16 and float32 images
over numpy arrays.

The bytes are defined: the same on every machine, with every instruction set
and every thread count, and for uint8 those of the gaussblur tool.

>>> import numpy, gaussblur
>>> image = numpy.zeros((1080, 1920), numpy.uint8)
>>> blurred = gaussblur.blur(image, 3.0)

gaussblur.dask.blur does the same for dask arrays, chunk by chunk; importing
gaussblur does not import dask.
"""

from ._core import KERNEL_RADIUS, __version__, blur, kernel

__all__ = ["KERNEL_RADIUS", "__version__", "blur", "kernel"]
