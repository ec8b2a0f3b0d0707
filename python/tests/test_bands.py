"""Planes of more pixels than one library call takes are blurred in bands
with 16 rows (and, for very long rows, columns) of context. The limit is
lowered so that small images take the same path as those over 2^31 pixels."""

import numpy
import pytest

import gaussblur
from conftest import noise
from gaussblur import _core

# A wide kernel: its outermost taps change bytes, so a cut one row or column
# short of its context shows.
SIGMA = 50.0


@pytest.fixture
def band_limit():
    previous = _core._band_limit()

    def lower(pixels):
        _core._set_band_limit(pixels)

    yield lower
    _core._set_band_limit(previous)


# (shape, limit): bands of full rows, with few rows out per band and with
# many; a plane one pixel over the limit; rows too long for 33 of them in
# one band, cut into tiles across rows and columns, across columns alone,
# and at the smallest limit, one pixel out per tile; channels.
CASES = [
    ((200, 40), 40 * 33),
    ((200, 40), 40 * 50),
    ((1000, 37), 37 * 100 + 5),
    ((300, 200), 300 * 200 - 1),
    ((100, 400), 2500),
    ((60, 3000), 4096),
    ((10, 5000), 5000),
    ((40, 40), 1089),
    ((120, 50, 3), 50 * 40),
]


@pytest.mark.parametrize("shape,limit", CASES, ids=[f"{s}-{l}" for s, l in CASES])
def test_bands_give_the_whole_planes_bytes(shape, limit, band_limit):
    image = noise(shape, seed=shape[0] + shape[1])
    image[: shape[0] // 2, : shape[1] // 3] = 255  # steps across the cuts
    expected = gaussblur.blur(image, SIGMA)
    band_limit(limit)
    numpy.testing.assert_array_equal(gaussblur.blur(image, SIGMA, threads=2), expected)
    numpy.testing.assert_array_equal(gaussblur.blur(image[::-1], SIGMA),
                                     expected_flipped(image))
    in_place = image.copy()
    gaussblur.blur(in_place, SIGMA, out=in_place)
    numpy.testing.assert_array_equal(in_place, expected)


def expected_flipped(image):
    previous = _core._set_band_limit(2**31 - 1)
    try:
        return gaussblur.blur(numpy.ascontiguousarray(image[::-1]), SIGMA)
    finally:
        _core._set_band_limit(previous)


@pytest.mark.parametrize("limit", [1088, 0, -1, 2**31])
def test_band_limit_outside_what_a_plane_can_be_cut_for_is_refused(limit, band_limit):
    with pytest.raises(ValueError, match="band limit"):
        _core._set_band_limit(limit)
