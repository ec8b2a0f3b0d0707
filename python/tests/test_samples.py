"""uint16, int16 and float32 arrays: the sample corpus's digests, and the
bytes of the C interface's gaussblur_blur_samples for every layout numpy
hands over, in either byte order, into out= or in place."""

import hashlib
import os
import subprocess
from pathlib import Path

import numpy
import pytest

import gaussblur

CORPUS = Path(__file__).resolve().parents[2] / "tests" / "corpus" / "samples"

# The corpus's extensions, as little-endian dtypes (the files' order).
FILE_DTYPES = {"u16": "<u2", "s16": "<i2", "f32": "<f4"}


def _corpus_lines():
    if not (CORPUS / "digests.txt").is_file():
        return []
    lines = []
    for line in (CORPUS / "digests.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            kind, width, height, channels, content, sigma, digest = line.split()
            lines.append((kind, int(width), int(height), int(channels), content, sigma, digest))
    return lines


CORPUS_LINES = _corpus_lines()


def _little_endian_digest(array):
    return hashlib.sha256(numpy.ascontiguousarray(array, array.dtype.newbyteorder("<"))
                          .tobytes()).hexdigest()


def _corpus_image(kind, width, height, channels, content):
    name = f"{width}x{height}x{channels}.{content}.{kind}"
    return numpy.fromfile(CORPUS / name, FILE_DTYPES[kind]).reshape(height, width, channels)


@pytest.mark.skipif(not CORPUS_LINES, reason=f"no sample corpus at {CORPUS}")
@pytest.mark.parametrize("kind", sorted(FILE_DTYPES))
def test_the_corpus_gives_its_digests_in_either_byte_order(kind):
    lines = [line for line in CORPUS_LINES if line[0] == kind]
    assert lines
    for _, width, height, channels, content, sigma, digest in lines:
        image = _corpus_image(kind, width, height, channels, content)
        swapped = image.astype(image.dtype.newbyteorder(">"))
        arrays = {"little-endian": image, "big-endian": swapped}
        if channels == 1:
            arrays["2-D"] = image[:, :, 0]
        for name, array in arrays.items():
            blurred = gaussblur.blur(array, float(sigma))
            assert blurred.dtype == image.dtype.newbyteorder("=")
            assert _little_endian_digest(blurred) == digest, \
                f"{width}x{height}x{channels} {content} {kind}, sigma {sigma}, {name}"
        # In place in the file's own order, whatever the machine's.
        assert gaussblur.blur(swapped, float(sigma), out=swapped) is swapped
        assert swapped.dtype.byteorder == ">"
        assert _little_endian_digest(swapped) == digest, \
            f"{width}x{height}x{channels} {content} {kind}, sigma {sigma}, big-endian in place"


def _sample_check():
    configured = os.environ.get("GAUSSBLUR_SAMPLE_CHECK")
    if configured:
        return Path(configured)
    return Path(__file__).resolve().parents[2] / "build" / "tests" / "sample_corpus_check"


@pytest.fixture(scope="session")
def c_blur(tmp_path_factory):
    """The blur of a packed array by tests/sample_corpus_check.c, a C program
    calling gaussblur_blur_samples on the little-endian file of it, with
    threads=0."""
    program = _sample_check()
    if not program.is_file():
        pytest.skip(f"the C program sample_corpus_check is not built at {program} "
                    "(set GAUSSBLUR_SAMPLE_CHECK)")
    folder = tmp_path_factory.mktemp("c_blur")
    kinds = {"uint16": "u16", "int16": "s16", "float32": "f32"}

    def run(image, sigma):
        height, width, channels = image.shape
        if channels > 4:
            # More than one call takes: each channel is a plane of its own.
            return numpy.stack([run(image[:, :, c:c + 1], sigma)[:, :, 0]
                                for c in range(channels)], axis=2)
        source, result = folder / "in", folder / "out"
        little = image.dtype.newbyteorder("<")
        numpy.ascontiguousarray(image, little).tofile(source)
        subprocess.run([str(program), kinds[image.dtype.name], str(width), str(height),
                        str(channels), repr(sigma), str(source), str(result)], check=True)
        return numpy.fromfile(result, little).reshape(image.shape).astype(image.dtype.newbyteorder("="))

    return run


def _samples(dtype, shape, seed):
    """Every value of the type equally likely: for float32 any bits, NaNs of
    every payload, infinities and subnormals among them."""
    rng = numpy.random.default_rng(seed)
    if dtype == numpy.float32:
        return rng.integers(0, 2**32, shape, dtype=numpy.uint32).view(numpy.float32)
    info = numpy.iinfo(dtype)
    return rng.integers(info.min, info.max, shape, dtype=dtype, endpoint=True)


def _smooth(dtype, shape, seed):
    """Steps and a ramp inside the type's range, where the blur's sums stay
    finite and the truncation shows."""
    image = _samples(dtype, shape, seed)
    if dtype == numpy.float32:
        image = numpy.random.default_rng(seed).normal(0, 1000, shape).astype(numpy.float32)
    image[: shape[0] // 3] = image.dtype.type(7)
    return image


SAMPLE_DTYPES = [numpy.uint16, numpy.int16, numpy.float32]


def _base(dtype, channels, seed, make):
    return make(dtype, (47, 61, channels), seed)


# name -> view of a (47, 61, channels) array that the library reads where it
# lies or that is copied first.
VIEWS = {
    "packed": lambda a: a[:40, :50],
    "a region (padded rows)": lambda a: a[3:43, 5:55],
    "rows upside down": lambda a: a[39::-1, :50],
    "every other row": lambda a: numpy.repeat(a, 2, axis=0)[:80:2, :50],
    "columns reversed (copied)": lambda a: a[:40, 49::-1],
    "every other pixel (copied)": lambda a: numpy.repeat(a, 2, axis=1)[:40, :100:2],
    "channels reversed (copied)": lambda a: a[:40, :50, ::-1],
    "Fortran order (copied)": lambda a: numpy.asfortranarray(a[:40, :50]),
    "samples a byte off their alignment": lambda a: _misaligned(a[:40, :50]),
    "big-endian": lambda a: a[:40, :50].astype(a.dtype.newbyteorder(">")),
}


def _misaligned(array):
    """The same samples at an odd address, as numpy gives from a buffer."""
    raw = numpy.zeros(array.nbytes + 1, numpy.uint8)
    view = numpy.frombuffer(raw.data, array.dtype, array.size, offset=1).reshape(array.shape)
    view[...] = array
    assert not view.flags.aligned
    return view


@pytest.mark.parametrize("make", [_samples, _smooth], ids=["any values", "smooth"])
@pytest.mark.parametrize("dtype", SAMPLE_DTYPES, ids=lambda d: numpy.dtype(d).name)
@pytest.mark.parametrize("channels", [1, 2, 3, 4, 6])
def test_every_layout_gives_the_c_entrys_bytes(c_blur, channels, dtype, make):
    base = _base(dtype, channels, 100 * channels, make)
    sigma = 2.5
    for name, cut in VIEWS.items():
        view = cut(base)
        wanted = c_blur(numpy.ascontiguousarray(view), sigma)
        before = view.copy()
        result = gaussblur.blur(view, sigma, threads=2)
        assert result.dtype == numpy.dtype(dtype) and result.flags.c_contiguous, name
        assert result.tobytes() == wanted.tobytes(), name
        assert view.tobytes() == before.tobytes(), f"{name}: the input was written"
        if channels == 1:
            assert gaussblur.blur(view[:, :, 0], sigma).tobytes() == wanted[:, :, 0].tobytes()


@pytest.mark.parametrize("dtype", SAMPLE_DTYPES, ids=lambda d: numpy.dtype(d).name)
def test_out_in_place_and_threads_give_the_c_entrys_bytes(c_blur, dtype):
    image = _samples(dtype, (130, 70, 3), seed=7)
    expected = c_blur(image, 3.0).tobytes()
    # out a region of a larger array, upside down: nothing beside it is written.
    larger = numpy.full((140, 80, 3), 5, dtype)
    out = larger[134:4:-1, 3:73]
    assert gaussblur.blur(image, 3.0, out=out) is out
    assert numpy.ascontiguousarray(out).tobytes() == expected
    outside = larger.copy()
    outside[134:4:-1, 3:73] = 5
    assert (outside == dtype(5)).all(), "bytes beside out were written"
    for threads in (1, 2, 3, 8, 0):
        assert gaussblur.blur(image, 3.0, threads=threads).tobytes() == expected, threads
        in_place = image.copy()
        assert gaussblur.blur(in_place, 3.0, threads=threads, out=in_place) is in_place
        assert in_place.tobytes() == expected, f"in place, threads={threads}"
