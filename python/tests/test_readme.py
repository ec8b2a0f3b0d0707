"""The README's Python section works as written."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import numpy

ROOT = Path(__file__).resolve().parents[2]


def python_section():
    readme = (ROOT / "README.md").read_text()
    return readme.split("\n### Python\n", 1)[1].split("\n## ", 1)[0].split("\n### ", 1)[0]


def test_the_example_gives_the_tools_bytes(tool_blur, tmp_path, monkeypatch):
    code = re.search(r"```python\n(.*?)```", python_section(), re.S).group(1)
    (tmp_path / "samples").mkdir()
    shutil.copy(ROOT / "samples" / "scene.gray", tmp_path / "samples")
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(code, names)  # noqa: S102  (the README's own code)
    image = numpy.fromfile(ROOT / "samples" / "scene.gray", numpy.uint8).reshape(480, 640)
    [expected] = tool_blur([image], 3.0)
    numpy.testing.assert_array_equal(names["blurred"], expected)


def test_the_install_command_is_the_one_the_pip_test_runs():
    docs = (ROOT / "docs" / "python.md").read_text()
    block = docs.split("<!-- install command -->", 1)[1]
    command = re.search(r"```sh\n(.*?)\n```", block, re.S).group(1)
    assert f"\n    {command}\n" in python_section()


def test_an_interpreter_without_scikit_build_is_told_the_command(tmp_path):
    # A Python that cannot import skbuild (pyenv's or conda's, first on PATH)
    # must stop with the README's own install command, not a bare traceback.
    (tmp_path / "skbuild.py").write_text("raise ImportError('not this interpreter')\n")
    result = subprocess.run([sys.executable, str(ROOT / "setup.py"), "--name"], cwd=tmp_path,
                            env={**os.environ, "PYTHONPATH": str(tmp_path)},
                            capture_output=True, text=True, check=False)
    assert result.returncode != 0
    [line] = result.stderr.splitlines()
    assert "has no scikit-build" in line
    install = re.search(r"\n    (/usr/bin/python3 -m venv [^\n]*)\n", python_section()).group(1)
    assert install in line
