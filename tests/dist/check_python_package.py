"""The installed Python package: its version and the corpus's digests.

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
print(f"gaussblur {gaussblur.__version__} from {package}: all {checked} digests of the corpus match")
