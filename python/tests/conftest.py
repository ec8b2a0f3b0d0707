"""What the tests share: the gaussblur tool run on raw files, as the
reference every byte is compared with."""

import os
import subprocess
from pathlib import Path

import numpy
import pytest


def _tool_path():
    configured = os.environ.get("GAUSSBLUR_TOOL")
    if configured:
        return Path(configured)
    # pytest run by hand from a clone with the default build
    return Path(__file__).resolve().parents[2] / "build" / "gaussblur"


@pytest.fixture(scope="session")
def tool():
    path = _tool_path()
    if not path.is_file():
        pytest.skip(f"the gaussblur tool is not built at {path} (set GAUSSBLUR_TOOL)")
    return path


def sigma_text(sigma):
    """sigma as the tool's argument: a text as it is, a number as its repr,
    which gives back the same double."""
    return sigma if isinstance(sigma, str) else repr(float(sigma))


@pytest.fixture
def tool_blur(tool, tmp_path):
    """Blurs 2-D uint8 planes of one shape with the tool, in one run."""

    def run(planes, sigma):
        height, width = planes[0].shape
        names = []
        for index, plane in enumerate(planes):
            name = tmp_path / f"plane{index}.gray"
            numpy.ascontiguousarray(plane).tofile(name)
            names.append(str(name))
        subprocess.run(
            [str(tool), str(width), str(height), sigma_text(sigma), *names],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        results = [
            numpy.fromfile(name + ".out.gray", numpy.uint8).reshape(height, width)
            for name in names
        ]
        for name in names:
            os.remove(name)
            os.remove(name + ".out.gray")
        return results

    return run


@pytest.fixture
def tool_kernel_line(tool):
    def run(sigma):
        completed = subprocess.run(
            [str(tool), "1", "1", sigma_text(sigma)],
            check=True,
            capture_output=True,
            text=True,
        )
        return completed.stdout.splitlines()[0]

    return run


def noise(shape, seed=0):
    return numpy.random.default_rng(seed).integers(0, 256, shape, dtype=numpy.uint8)
