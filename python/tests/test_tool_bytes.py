"""gaussblur.blur gives the tool's bytes: shapes from one pixel to 1080p,
the sizes where the library's vector paths change schedule, and every kind
of sigma the tool accepts."""

import decimal
import fractions
import math

import numpy
import pytest

import gaussblur
from conftest import noise

# One pixel; single rows and columns; fewer rows or columns than the
# kernel's radius; and 64/65/128-row and -column edges of the vector
# schedules.
SHAPES = [
    (1, 1),
    (1, 300),
    (300, 1),
    (2, 3),
    (15, 17),
    (33, 33),
    (64, 64),
    (65, 64),
    (64, 65),
    (128, 129),
    (129, 128),
    (7, 1000),
]

# The tool never refuses a sigma: 0 and NaN give NaN weights, infinities
# and huge values a box, tiny ones the identity; 3.0000001 is not a float
# and is rounded to one as the tool rounds its argument.
SIGMAS = [0.0, math.nan, math.inf, -math.inf, -2.5, 1e-30, 1e-45, 1e30, 1e300,
          0.5, 3, 3.0000001, 16.0]


@pytest.mark.parametrize("shape", SHAPES, ids=lambda s: f"{s[0]}x{s[1]}")
def test_bytes_equal_the_tools_for_every_sigma(shape, tool_blur):
    image = noise(shape, seed=shape[0] * 1000 + shape[1])
    for sigma in SIGMAS:
        [expected] = tool_blur([image], sigma)
        numpy.testing.assert_array_equal(gaussblur.blur(image, sigma), expected,
                                         err_msg=f"sigma {sigma!r}")


@pytest.mark.parametrize("sigma", [0.7, 3.0, 1e30])
def test_1080p_equals_the_tool_with_every_thread_count(sigma, tool_blur):
    image = noise((1080, 1920), seed=1)
    # Flat areas and sharp steps as well as noise.
    image[100:400, 200:900] = 0
    image[500:1000, 1000:1900] = 255
    [expected] = tool_blur([image], sigma)
    for threads in (1, 2, 3, 16, 0, -1):
        numpy.testing.assert_array_equal(gaussblur.blur(image, sigma, threads=threads),
                                         expected, err_msg=f"threads={threads}")


def test_channels_are_planes_of_their_own(tool_blur):
    image = noise((70, 90, 3), seed=2)
    expected = tool_blur([image[:, :, c] for c in range(3)], 2.0)
    result = gaussblur.blur(image, 2.0)
    assert result.shape == image.shape and result.flags.c_contiguous
    for channel in range(3):
        numpy.testing.assert_array_equal(result[:, :, channel], expected[channel])


class _Index:
    """Not a number itself, but stands for an int, as numpy's and others'
    integer types do."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


# (sigma, the tool's argument for the same number): beyond a double's range
# strtod gives an infinity, which float() refuses; beyond a float's it is an
# infinity once rounded to single precision.
SIGMA_NUMBERS = {
    "float": (0.1, "0.1"),
    "numpy float32": (numpy.float32(0.1), repr(float(numpy.float32(0.1)))),
    "numpy float64": (numpy.float64(0.1), "0.1"),
    "0-d array": (numpy.array(2.5), "2.5"),
    "int": (2, "2"),
    "bool": (True, "1"),
    "int rounded to single precision": (2**24 + 1, "16777217"),
    "int beyond a float": (10**39, "1" + "0" * 39),
    "int beyond a double": (10**400, str(10**400)),
    "negative int beyond a double": (-(10**400), str(-(10**400))),
    "numpy int64": (numpy.int64(7), "7"),
    "numpy uint64": (numpy.uint64(2**64 - 1), str(2**64 - 1)),
    "__index__ beyond a double": (_Index(-(10**400)), str(-(10**400))),
    "Fraction": (fractions.Fraction(7, 2), "3.5"),
    "Fraction beyond a double": (fractions.Fraction(10**400, 3), "3e399"),
    "negative Fraction beyond a double": (fractions.Fraction(-(10**400), 3), "-3e399"),
    "Decimal beyond a double": (decimal.Decimal("1e400"), "1e400"),
    "numpy longdouble beyond a double": (numpy.longdouble("1e400"), "1e400"),
}


@pytest.mark.parametrize("sigma,text", SIGMA_NUMBERS.values(), ids=SIGMA_NUMBERS.keys())
def test_sigma_is_any_real_number_read_as_the_tool_reads_its_text(sigma, text, tool_blur,
                                                                  tool_kernel_line):
    image = noise((40, 40), seed=3)
    [expected] = tool_blur([image], text)
    numpy.testing.assert_array_equal(gaussblur.blur(image, sigma), expected)
    printed = " ".join(f"{w:.6f}" for w in gaussblur.kernel(sigma).astype(float))
    assert tool_kernel_line(text) == f"Convolution kernel: {printed}"


@pytest.mark.parametrize("sigma", [0.3, 1.0, 3.0, 7.5, 100.0])
def test_kernel_is_the_tools_kernel_line_outermost_first(sigma, tool_kernel_line):
    weights = gaussblur.kernel(sigma)
    assert weights.dtype == numpy.float32 and weights.shape == (33,)
    assert numpy.array_equal(weights, weights[::-1])
    printed = " ".join(f"{w:.6f}" for w in weights.astype(float))
    assert tool_kernel_line(sigma) == f"Convolution kernel: {printed}"


@pytest.mark.parametrize("sigma", [0.0, math.nan])
def test_kernel_of_a_degenerate_sigma_is_nan(sigma):
    assert numpy.isnan(gaussblur.kernel(sigma)).all()
