"""gaussblur.dask.blur gives gaussblur.blur's bytes of the whole array for
every chunking, on dask's threads and on a cluster of worker processes."""

import os
import subprocess
import sys
from pathlib import Path

import numpy
import pytest

import gaussblur
from conftest import noise

da = pytest.importorskip("dask.array", reason="dask is not installed (Debian: python3-dask)")
import gaussblur.dask  # noqa: E402  (needs dask)

SIGMA = 4.0

# (shape, chunks, the result's chunks): chunks of the kernel's radius and
# more stay; shorter ones, down to one pixel, are merged; a last short chunk
# joins the one before; an axis shorter than 16 is one chunk.
CHUNKINGS = [
    ((150, 170), (16, 16), ((16,) * 8 + (22,), (16,) * 9 + (26,))),
    ((150, 170), (150, 170), ((150,), (170,))),
    ((150, 170), (37, 100), ((37, 37, 37, 39), (100, 70))),
    ((40, 45), (1, 1), ((16, 24), (16, 29))),
    ((150, 170), (5, 7), ((20,) * 6 + (30,), (21,) * 7 + (23,))),
    ((150, 170), ((1, 149), (169, 1)), ((150,), (170,))),
    ((150, 170), ((20, 3, 3, 124), (16, 15, 139)), ((20, 130), (16, 154))),
    ((10, 300), (3, 40), ((10,), (40,) * 7 + (20,))),
    ((90, 60, 3), (20, 25, 1), ((20, 20, 20, 30), (25, 35), (1, 1, 1))),
    ((90, 60, 3), (7, 60, 2), ((21, 21, 21, 27), (60,), (2, 1))),
]


@pytest.mark.parametrize("shape,chunks,result_chunks", CHUNKINGS,
                         ids=[f"{s}-{c}" for s, c, _ in CHUNKINGS])
def test_every_chunking_gives_the_whole_arrays_bytes(shape, chunks, result_chunks):
    image = noise(shape, seed=40)
    image[: shape[0] // 3] = 255
    array = da.from_array(image, chunks=chunks)
    blurred = gaussblur.dask.blur(array, SIGMA)
    assert blurred.chunks == result_chunks
    assert blurred.dtype == numpy.uint8
    numpy.testing.assert_array_equal(blurred.compute(scheduler="threads"),
                                     gaussblur.blur(image, SIGMA))


def test_a_numpy_array_is_taken_as_one_chunk():
    image = noise((40, 50), seed=41)
    numpy.testing.assert_array_equal(gaussblur.dask.blur(image, SIGMA).compute(),
                                     gaussblur.blur(image, SIGMA))


@pytest.mark.parametrize("dtype", ["u1", "<u2", "<i2", "<f4", ">u2", ">i2", ">f4"])
def test_each_sample_type_keeps_its_dtype_and_gives_the_whole_arrays_bytes(dtype):
    rng = numpy.random.default_rng(43)
    image = (rng.normal(0, 1000, (90, 70, 2)) if dtype[-2] == "f" else
             rng.integers(0, 256, (90, 70, 2)) * 200 - 20000).astype(dtype)
    blurred = gaussblur.dask.blur(da.from_array(image, chunks=(20, 30, 1)), SIGMA)
    native = numpy.dtype(dtype).newbyteorder("=")
    assert blurred.dtype == native
    result = blurred.compute(scheduler="threads")
    assert result.dtype == native
    assert result.tobytes() == gaussblur.blur(image, SIGMA).tobytes()


@pytest.mark.parametrize("array,exception", [
    (da.zeros((20, 20), dtype=numpy.float64), TypeError),
    (da.zeros((20, 20), dtype=numpy.int32), TypeError),
    (da.zeros((20,), dtype=numpy.uint8), ValueError),
    (da.zeros((0, 20), dtype=numpy.uint8), ValueError),
], ids=["float64", "int32", "1-D", "empty"])
def test_bad_arrays_are_refused_before_computing(array, exception):
    with pytest.raises(exception):
        gaussblur.dask.blur(array, SIGMA)


def test_sigma_is_taken_as_gaussblur_blur_takes_it():
    image = noise((40, 50), seed=42)
    # Beyond a double: float() refuses it, gaussblur.blur takes it as a box.
    numpy.testing.assert_array_equal(gaussblur.dask.blur(image, 10**400).compute(),
                                     gaussblur.blur(image, 10**400))
    with pytest.raises(TypeError, match="sigma must be a real number"):
        gaussblur.dask.blur(image, "3")


def test_importing_gaussblur_does_not_import_dask():
    code = "import sys, gaussblur; sys.exit('dask' in sys.modules)"
    subprocess.run([sys.executable, "-c", code], check=True)


def test_a_local_cluster_of_worker_processes_gives_the_same_bytes():
    pytest.importorskip("distributed", reason="distributed is not installed "
                        "(Debian: python3-distributed)")
    script = Path(__file__).with_name("distributed_check.py")
    # The workers import gaussblur from where this process does.
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    completed = subprocess.run([sys.executable, str(script)], env=environment,
                               capture_output=True, text=True, timeout=300)
    if completed.returncode == 77:
        pytest.skip(completed.stdout.strip())
    assert completed.returncode == 0, completed.stdout + completed.stderr
