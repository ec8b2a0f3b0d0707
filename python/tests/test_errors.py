"""What a caller gets wrong is refused with the exception Python code
expects, before a byte of out is written."""

import numpy
import pytest

import gaussblur
from conftest import noise


def _readonly(array):
    array.flags.writeable = False
    return array


def _beyond_memory():
    # 2^60 pixels, with no memory behind them: their copy and the result
    # cannot be had.
    return numpy.lib.stride_tricks.as_strided(numpy.zeros(1, numpy.uint8),
                                              shape=(2**30, 2**30), strides=(0, 0))


def _overlapping_rows(shape, strides):
    # Writable, over a buffer that holds every byte they reach.
    base = numpy.zeros(2 * shape[0] * shape[1] * 4, numpy.uint8)
    start = base[shape[0]:] if strides[0] < 0 else base
    return numpy.lib.stride_tricks.as_strided(start, shape=shape, strides=strides)


IMAGE = noise((20, 30), seed=20)

# (arguments, keywords, exception, words the message must contain)
CASES = {
    "float64 image": ((IMAGE.astype(numpy.float64), 2.0), {}, TypeError,
                      "^image must be uint8, uint16, int16 or float32, not float64"),
    "float16 image": ((IMAGE.astype(numpy.float16), 2.0), {}, TypeError, "float16"),
    "int8 image": ((IMAGE.astype(numpy.int8), 2.0), {}, TypeError, "int8"),
    "int32 image": ((IMAGE.astype(numpy.int32), 2.0), {}, TypeError, "int32"),
    "uint32 image": ((IMAGE.astype(numpy.uint32), 2.0), {}, TypeError, "uint32"),
    "big-endian int32 image": ((IMAGE.astype(">i4"), 2.0), {}, TypeError, ">i4"),
    "complex64 image": ((IMAGE.astype(numpy.complex64), 2.0), {}, TypeError, "complex64"),
    "bool image": ((IMAGE > 5, 2.0), {}, TypeError, "bool"),
    "a list": (([[1, 2], [3, 4]], 2.0), {}, TypeError, "list"),
    "1-D image": ((IMAGE[0], 2.0), {}, ValueError, "dimensions"),
    "4-D image": ((IMAGE.reshape(2, 10, 30, 1), 2.0), {}, ValueError, "dimensions"),
    "0-D image": ((numpy.uint8(3), 2.0), {}, TypeError,
                  "numpy.ndarray of uint8, uint16, int16 or float32"),
    "no rows": ((IMAGE[:0], 2.0), {}, ValueError, "empty"),
    "no columns": ((IMAGE[:, :0], 2.0), {}, ValueError, "empty"),
    "no channels": ((numpy.zeros((4, 4, 0), numpy.uint8), 2.0), {}, ValueError, "empty"),
    "more pixels than memory": ((_beyond_memory(), 2.0), {}, MemoryError, ""),
    "sigma a string": ((IMAGE, "3"), {}, TypeError, "sigma must be a real number.*str"),
    "sigma None": ((IMAGE, None), {}, TypeError, "sigma must be a real number.*NoneType"),
    "sigma complex": ((IMAGE, 1j), {}, TypeError, "sigma must be a real number.*complex"),
    "sigma numpy complex": ((IMAGE, numpy.complex64(3)), {}, TypeError, "complex64"),
    "sigma an array of two": ((IMAGE, numpy.array([1.0, 2.0])), {}, TypeError, "ndarray"),
    "threads a float": ((IMAGE, 2.0), {"threads": 1.5}, TypeError,
                        "threads must be an int, not float"),
    "threads a string": ((IMAGE, 2.0), {"threads": "2"}, TypeError, "not str"),
    "threads positional": ((IMAGE, 2.0, 1), {}, TypeError, ""),
}


@pytest.mark.parametrize("args,kwargs,exception,words", CASES.values(), ids=CASES.keys())
def test_bad_arguments_raise(args, kwargs, exception, words):
    with pytest.raises(exception, match=words):
        gaussblur.blur(*args, **kwargs)


OUTS = {
    "of another shape": (numpy.zeros((30, 20), numpy.uint8), ValueError, "shape"),
    "with a channel axis": (numpy.zeros((20, 30, 1), numpy.uint8), ValueError, "shape"),
    "read-only": (_readonly(numpy.zeros((20, 30), numpy.uint8)), ValueError, "read-only"),
    "not C-contiguous": (numpy.zeros((20, 30), numpy.uint8, order="F"), ValueError,
                         "C-contiguous"),
    "a strided view": (numpy.zeros((20, 60), numpy.uint8)[:, ::2], ValueError,
                       "C-contiguous"),
    "rows on one another": (_overlapping_rows((20, 30), (0, 1)), ValueError,
                            "rows overlap: they are 0 bytes apart and each is 30 bytes long"),
    "rows a byte apart": (_overlapping_rows((20, 30), (1, 1)), ValueError, "rows overlap"),
    "rows upside down, a byte apart": (_overlapping_rows((20, 30), (-1, 1)), ValueError,
                                       "rows overlap"),
    "rows a byte short of a row apart": (_overlapping_rows((20, 30), (29, 1)), ValueError,
                                         "rows overlap: they are 29 bytes apart"),
    "float64": (numpy.zeros((20, 30)), TypeError, "float64"),
    "uint16, the image uint8": (numpy.zeros((20, 30), numpy.uint16), TypeError,
                                "^out is uint16 and image uint8: out must have the image's dtype$"),
    "int8, the image uint8": (numpy.zeros((20, 30), numpy.int8), TypeError, "out must be uint8"),
    "a list": ([[0] * 30] * 20, TypeError, "list"),
}


@pytest.mark.parametrize("out,exception,words", OUTS.values(), ids=OUTS.keys())
def test_unusable_out_is_refused_and_left_alone(out, exception, words):
    before = numpy.array(out, copy=True)
    with pytest.raises(exception, match=words):
        gaussblur.blur(IMAGE, 2.0, out=out)
    numpy.testing.assert_array_equal(out, before)


# (image dtype, out dtype): every pair of the four that differ, and the
# same type in the other byte order with another beside it.
MISMATCHES = [(a, b) for a in ("u1", "<u2", "<i2", "<f4") for b in ("u1", "<u2", "<i2", "<f4")
              if a != b] + [(">u2", "<i2"), (">f4", ">i2")]


@pytest.mark.parametrize("image_dtype,out_dtype", MISMATCHES)
def test_out_of_another_sample_type_is_refused_and_left_alone(image_dtype, out_dtype):
    image = IMAGE.astype(image_dtype)
    out = numpy.full(IMAGE.shape, 9, out_dtype)
    with pytest.raises(TypeError, match="out must have the image's dtype"):
        gaussblur.blur(image, 2.0, out=out)
    assert (out == 9).all()


def test_a_refused_in_place_call_leaves_the_image_alone():
    image = numpy.asfortranarray(noise((20, 30), seed=21))
    before = image.copy()
    with pytest.raises(ValueError):
        gaussblur.blur(image, 2.0, out=image)
    numpy.testing.assert_array_equal(image, before)


def test_kernel_sigma_must_be_a_real_number():
    with pytest.raises(TypeError, match="sigma must be a real number.*str"):
        gaussblur.kernel("3")


# Run in a process of its own, whose address space is capped just above what
# it holds: the blur's working memory is then not to be had. Rows this long
# need more than the cap's 4 MiB on one thread, where the rows above each
# band are kept for every byte of a row, as on several.
NO_WORKING_MEMORY = r"""
import resource
import numpy
import gaussblur

image = numpy.full((40, 150000, 2), 200, numpy.uint8)
image[::7] = 3
out = numpy.full_like(image, 9)
gaussblur.blur(image[:40, :40], 2.0, threads=1)
held = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (held + (4 << 20), resource.RLIM_INFINITY))
try:
    gaussblur.blur(image, 2.0, threads=1, out=out)
except MemoryError as error:
    print("MemoryError", error)
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
print("out untouched" if (out == 9).all() else "out written")
"""


def test_working_memory_that_cannot_be_had_raises_memory_error_and_writes_nothing():
    import os
    import subprocess
    import sys

    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("AddressSanitizer reserves more address space than any cap leaves")
    completed = subprocess.run([sys.executable, "-c", NO_WORKING_MEMORY], capture_output=True,
                               text=True, timeout=120)
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.splitlines() == [
        "MemoryError gaussblur: the blur's working memory cannot be allocated", "out untouched"]
