"""The installed Python package: its version and the corpus's digests, the
8-bit ones and the sample corpus's.

Usage: python check_python_package.py VERSION CORPUS_DIR, run from a folder
that holds no gaussblur of its own.
"""

import hashlib
import importlib.metadata
import sys
import sysconfig
from pathlib import Path

import numpy

import gaussblur

CONTENTS = ("noise", "black", "white", "grey", "checkerboard")

version, corpus = sys.argv[1], Path(sys.argv[2])
package = Path(gaussblur.__file__).resolve().parent
site = Path(sysconfig.get_paths()["purelib"]).resolve()
assert package.parent in (site, Path(sysconfig.get_paths()["platlib"]).resolve()), package
assert gaussblur.__version__ == version, gaussblur.__version__
assert importlib.metadata.version("gaussblur") == version, importlib.metadata.version("gaussblur")

checked, failed = 0, 0
for line in (corpus / "digests.txt").read_text().splitlines():
    if not line or line.startswith("#"):
        continue
    width, height, sigma, digest = line.split()
    outputs = hashlib.sha256()
    for content in CONTENTS:
        image = numpy.fromfile(corpus / f"{width}x{height}.{content}.gray", numpy.uint8)
        blurred = gaussblur.blur(image.reshape(int(height), int(width)), float(sigma))
        outputs.update(blurred.tobytes())
    if outputs.hexdigest() != digest:
        print(f"{width} x {height}, sigma {sigma}: {outputs.hexdigest()}, not {digest}")
        failed += 1
    checked += 1
assert checked > 0, "no digests"
assert failed == 0, f"{failed} of {checked} digests differ"

# 16-bit and float samples: the files and the digests little-endian.
FILE_DTYPES = {"u16": "<u2", "s16": "<i2", "f32": "<f4"}
samples, failed = 0, 0
for line in (corpus / "samples" / "digests.txt").read_text().splitlines():
    if not line or line.startswith("#"):
        continue
    kind, width, height, channels, content, sigma, digest = line.split()
    shape = (int(height), int(width), int(channels))
    image = numpy.fromfile(corpus / "samples" / f"{width}x{height}x{channels}.{content}.{kind}",
                           FILE_DTYPES[kind]).reshape(shape)
    blurred = gaussblur.blur(image, float(sigma)).astype(FILE_DTYPES[kind])
    got = hashlib.sha256(blurred.tobytes()).hexdigest()
    if got != digest:
        print(f"{width}x{height}x{channels} {content} {kind}, sigma {sigma}: {got}, not {digest}")
        failed += 1
    samples += 1
assert samples > 0, "no digests of samples"
assert failed == 0, f"{failed} of {samples} digests of samples differ"
print(f"gaussblur {gaussblur.__version__} from {package}: all {checked} digests of the corpus "
      f"and all {samples} of the sample corpus match")
