"""Every memory layout numpy can hand over gives the bytes of the same image
packed; out= writes there, image itself included."""

import numpy
import pytest

import gaussblur
from conftest import noise

SIGMA = 2.5


def packed_blur(image):
    """The reference: the same pixels in a fresh C-contiguous array."""
    return gaussblur.blur(numpy.array(image, order="C"), SIGMA)


def _base():
    return noise((90, 120, 4), seed=10)


VIEWS = {
    "every other row and third column": lambda: _base()[::2, ::3, 0],
    "transposed": lambda: _base()[:, :, 1].T,
    "negative strides": lambda: _base()[::-1, ::-1, 2],
    "negative row stride only": lambda: _base()[::-1, :, 0],
    "Fortran order": lambda: numpy.asfortranarray(_base()[:, :, 3]),
    "a column of a wider array": lambda: _base()[:, 5:6, 0],
    "a broadcast row": lambda: numpy.broadcast_to(_base()[0, :, 0], (50, 120)),
    "channels last over channels first": lambda: numpy.ascontiguousarray(
        _base().transpose(2, 0, 1)).transpose(1, 2, 0),
    "3-D with a channel step": lambda: _base()[::3, ::-2, ::2],
    "one channel": lambda: _base()[:, :, :1],
    "read-only": lambda: _readonly(_base()[:, :, 0]),
}


def _readonly(array):
    array.flags.writeable = False
    return array


@pytest.mark.parametrize("make_view", VIEWS.values(), ids=VIEWS.keys())
def test_any_strides_give_the_packed_bytes(make_view):
    view = make_view()
    before = view.copy()
    result = gaussblur.blur(view, SIGMA)
    assert result.flags.c_contiguous and result.shape == view.shape
    numpy.testing.assert_array_equal(result, packed_blur(before))
    numpy.testing.assert_array_equal(view, before)  # the input is never written


@pytest.mark.parametrize("shape", [(60, 70), (60, 70, 3)])
def test_out_receives_the_blur_and_is_returned(shape):
    image = noise(shape, seed=11)
    out = numpy.full(shape, 7, numpy.uint8)
    assert gaussblur.blur(image, SIGMA, out=out) is out
    numpy.testing.assert_array_equal(out, packed_blur(image))


@pytest.mark.parametrize("shape", [(60, 70), (60, 70, 3), (1, 1)])
def test_out_may_be_the_image_itself(shape):
    image = noise(shape, seed=12)
    expected = packed_blur(image)
    assert gaussblur.blur(image, SIGMA, out=image) is image
    numpy.testing.assert_array_equal(image, expected)


def test_out_overlapping_a_view_of_the_image_reads_the_image_first():
    buffer = noise((80, 80), seed=13)
    reversed_rows = buffer[::-1]
    expected = packed_blur(reversed_rows)
    gaussblur.blur(reversed_rows, SIGMA, out=buffer)
    numpy.testing.assert_array_equal(buffer, expected)


def test_out_overlapping_channels_of_the_image():
    buffer = noise((40, 50, 3), seed=14)
    swapped = buffer[:, :, ::-1]
    expected = packed_blur(swapped)
    gaussblur.blur(swapped, SIGMA, out=buffer)
    numpy.testing.assert_array_equal(buffer, expected)


@pytest.mark.parametrize("shape", [(1, 1), (17, 3), (300, 257), (257, 300, 2)])
def test_every_thread_count_gives_the_same_bytes(shape):
    image = noise(shape, seed=15)
    expected = gaussblur.blur(image, SIGMA, threads=1)
    for threads in (2, 3, 4, 7, 8, 64, 0, -1, -(2**40), 2**40):
        numpy.testing.assert_array_equal(gaussblur.blur(image, SIGMA, threads=threads),
                                         expected, err_msg=f"threads={threads}")
