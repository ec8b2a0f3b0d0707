"""Arrays of 1 to 4 interleaved channels, read and written where they lie
(padded rows, regions, rows upside down) or copied where the library cannot
take them, each channel with the tool's bytes for that plane."""

import numpy
import pytest

import gaussblur
from conftest import noise

SIGMA = 2.5
HEIGHT, WIDTH = 37, 70


def _base(channels, seed):
    """A larger array the views are cut from, with steps across it."""
    image = noise((HEIGHT + 9, WIDTH + 13, channels), seed=seed)
    image[: HEIGHT // 2, : WIDTH // 3] = 255
    return image


# name -> view of a (HEIGHT + 9, WIDTH + 13, channels) array, as (h, w, c).
SOURCES = {
    "packed": lambda a: numpy.ascontiguousarray(a[:HEIGHT, :WIDTH]),
    "a region (padded rows)": lambda a: a[4 : 4 + HEIGHT, 6 : 6 + WIDTH],
    "rows upside down": lambda a: a[HEIGHT - 1 :: -1, :WIDTH],
    "every other row": lambda a: numpy.concatenate([a, a])[: 2 * HEIGHT : 2, 3 : 3 + WIDTH],
    "a region upside down": lambda a: a[HEIGHT + 2 : 2 : -1, 13:],
    "every other pixel (copied)": lambda a: numpy.concatenate([a, a], axis=1)[:HEIGHT, : 2 * WIDTH : 2],
    "columns reversed (copied)": lambda a: a[:HEIGHT, WIDTH - 1 :: -1],
    "channels reversed (copied)": lambda a: a[:HEIGHT, :WIDTH, ::-1],
}


def _tool_planes(tool_blur, image):
    return tool_blur([image[:, :, c] for c in range(image.shape[2])], SIGMA)


def _expect_planes(result, planes):
    for channel, plane in enumerate(planes):
        numpy.testing.assert_array_equal(result[:, :, channel], plane,
                                         err_msg=f"channel {channel}")


@pytest.mark.parametrize("channels", [1, 2, 3, 4])
@pytest.mark.parametrize("source", SOURCES.values(), ids=SOURCES.keys())
def test_each_channel_of_any_source_is_the_tools_plane(source, channels, tool_blur):
    view = source(_base(channels, seed=channels))
    assert view.shape == (HEIGHT, WIDTH, channels)
    before = view.copy()
    planes = _tool_planes(tool_blur, view)
    for threads in (1, 2, 0):
        result = gaussblur.blur(view, SIGMA, threads=threads)
        assert result.flags.c_contiguous and result.shape == view.shape
        _expect_planes(result, planes)
    numpy.testing.assert_array_equal(view, before)
    if channels == 1:
        # The same plane as a 2-D array.
        numpy.testing.assert_array_equal(gaussblur.blur(view[:, :, 0], SIGMA), planes[0])


def _padded_out(channels):
    memory = numpy.full((HEIGHT + 5, WIDTH + 11, channels), 7, numpy.uint8)
    return memory, memory[2 : 2 + HEIGHT, 3 : 3 + WIDTH]


def _upside_down_out(channels):
    memory = numpy.full((HEIGHT + 5, WIDTH + 11, channels), 7, numpy.uint8)
    return memory, memory[HEIGHT - 1 :: -1, 11:]


OUTS = {"padded rows": _padded_out, "rows upside down": _upside_down_out}


@pytest.mark.parametrize("channels", [1, 3, 4])
@pytest.mark.parametrize("make_out", OUTS.values(), ids=OUTS.keys())
def test_out_with_rows_apart_gets_the_bytes_and_nothing_around_them(make_out, channels,
                                                                    tool_blur):
    base = _base(channels, seed=10 + channels)
    image = base[:HEIGHT, :WIDTH]
    planes = _tool_planes(tool_blur, image)
    # Read where it lies, upside down, and copied first.
    for source in (image, image[::-1][::-1], base[:HEIGHT, WIDTH - 1 :: -1][:, ::-1]):
        memory, out = make_out(channels)
        assert gaussblur.blur(source, SIGMA, out=out) is out
        _expect_planes(out, planes)
        expected_memory, expected_out = make_out(channels)
        expected_out[...] = out
        numpy.testing.assert_array_equal(memory, expected_memory)  # the padding is untouched


@pytest.mark.parametrize("channels", [1, 2, 4])
@pytest.mark.parametrize("name", ["a region (padded rows)", "rows upside down",
                                  "a region upside down"])
def test_in_place_on_a_view_with_rows_apart(name, channels, tool_blur):
    base = _base(channels, seed=20 + channels)
    view = SOURCES[name](base)
    planes = _tool_planes(tool_blur, view)
    untouched = base.copy()
    assert gaussblur.blur(view, SIGMA, out=view) is view
    _expect_planes(view, planes)
    view[...] = 0
    untouched_view = SOURCES[name](untouched)
    untouched_view[...] = 0
    numpy.testing.assert_array_equal(base, untouched)  # nothing outside the view changed


def test_out_interleaved_with_the_image_rows_is_read_before_it_is_written(tool_blur):
    # Even rows in, odd rows out: the views share no byte.
    memory = numpy.concatenate([_base(3, seed=30), _base(3, seed=31)])
    image, out = memory[0 : 2 * HEIGHT : 2, :WIDTH], memory[1 : 2 * HEIGHT : 2, :WIDTH]
    planes = _tool_planes(tool_blur, image.copy())
    gaussblur.blur(image, SIGMA, out=out)
    _expect_planes(out, planes)


@pytest.mark.parametrize("make_view", [lambda a: a, lambda a: a[::-1, :, 1:]],
                         ids=["6 channels", "5 channels upside down"])
def test_more_than_four_channels_are_planes_of_their_own(make_view, tool_blur):
    view = make_view(noise((HEIGHT, WIDTH, 6), seed=40))
    planes = _tool_planes(tool_blur, view)
    _expect_planes(gaussblur.blur(view, SIGMA, threads=2), planes)
    in_place = view.copy()
    gaussblur.blur(in_place, SIGMA, out=in_place)
    _expect_planes(in_place, planes)
