"""A kernel wider than most planes here, on long, thin and channelled
planes, gives the tool's bytes through a new array, rows upside down and in
place, on more than one thread. (The library cuts planes over 2^31 pixels
into tiles itself; its own tests take small planes along that path.)"""

import numpy
import pytest

import gaussblur
from conftest import noise

# Its outermost taps change bytes, so a pixel read one row or column off
# shows.
SIGMA = 50.0

SHAPES = [(200, 40), (1000, 37), (300, 200), (100, 400), (60, 3000), (10, 5000), (40, 40),
          (120, 50, 3)]


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_wide_kernel_gives_the_tools_bytes(shape, tool_blur):
    image = noise(shape, seed=shape[0] + shape[1])
    image[: shape[0] // 2, : shape[1] // 3] = 255  # steps
    planes = image if image.ndim == 3 else image[:, :, numpy.newaxis]
    expected = numpy.stack(tool_blur([planes[:, :, c] for c in range(planes.shape[2])], SIGMA),
                           axis=2).reshape(shape)
    numpy.testing.assert_array_equal(gaussblur.blur(image, SIGMA, threads=2), expected)
    flipped = numpy.ascontiguousarray(image[::-1])
    numpy.testing.assert_array_equal(gaussblur.blur(flipped[::-1], SIGMA), expected)
    in_place = image.copy()
    gaussblur.blur(in_place, SIGMA, out=in_place)
    numpy.testing.assert_array_equal(in_place, expected)
