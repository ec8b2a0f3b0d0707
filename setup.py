"""Builds the Python package gaussblur with the project's CMake (see
python/CMakeLists.txt); the version is the CMake project's."""

import re
import sys
from pathlib import Path

try:
    from skbuild import setup
except ImportError:
    # Most often a Python of pyenv or conda that came first on PATH and sees
    # none of Debian's packages: pip shows this line above its own error.
    sys.exit(
        f"gaussblur: this Python ({sys.executable}) has no scikit-build. Make the "
        "environment with Debian's Python, after apt-get install python3-skbuild "
        "python3-pybind11 pybind11-dev python3-numpy: rm -rf .venv && /usr/bin/python3 -m venv "
        "--system-site-packages .venv && .venv/bin/pip install --no-build-isolation . "
        "(see docs/python.md)"
    )

root = Path(__file__).resolve().parent
version = re.search(
    r"project\(gaussblur VERSION ([0-9.]+)", (root / "CMakeLists.txt").read_text()
).group(1)

setup(
    name="gaussblur",
    version=version,
    description="Exact 33-tap Gaussian blur of 8-bit images over numpy arrays, "
    "with the same bytes on every machine",
    long_description=(root / "docs" / "python.md").read_text(),
    long_description_content_type="text/markdown",
    license="MIT",
    author="the gaussblur authors",
    classifiers=[
        "License :: OSI Approved :: MIT License",
        "Programming Language :: C++",
        "Programming Language :: Python :: 3",
        "Topic :: Scientific/Engineering :: Image Processing",
    ],
    python_requires=">=3.8",
    install_requires=["numpy"],
    extras_require={"dask": ["dask[array]"], "distributed": ["distributed"]},
    packages=["gaussblur"],
    package_dir={"": "python"},
    package_data={"gaussblur": ["py.typed", "*.pyi"]},
    cmake_install_dir="python",
    cmake_install_target="install-python-package",
    cmake_args=[
        "-DGAUSSBLUR_TESTS=OFF",
        "-DGAUSSBLUR_BENCHMARKS=OFF",
        "-DGAUSSBLUR_PYTHON=ON",
    ],
)
