"""Builds the Python package gaussblur with the project's CMake (see
python/CMakeLists.txt); the version is the CMake project's."""

import re
from pathlib import Path

from skbuild import setup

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
