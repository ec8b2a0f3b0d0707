"""The extension exports no name of the library it carries: a process that
also loads the shared library (through ctypes, or another extension linked
with it) would otherwise bind the calls of one to the other's copy."""

import shutil
import subprocess

import pytest

import gaussblur._core


def test_the_extension_exports_only_pythons_entry():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("no nm to list the extension's dynamic names (Debian: binutils)")
    listed = subprocess.run([nm, "-D", "--defined-only", gaussblur._core.__file__],
                            capture_output=True, text=True, check=True).stdout
    assert [line.split()[-1] for line in listed.splitlines()] == ["PyInit__core"]
