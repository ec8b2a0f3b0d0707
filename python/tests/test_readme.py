"""The README's Python section works as written."""

import re
import shutil
from pathlib import Path

import numpy

ROOT = Path(__file__).resolve().parents[2]


def python_section():
    readme = (ROOT / "README.md").read_text()
    return readme.split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]


def test_the_example_gives_the_tools_bytes(tool_blur, tmp_path, monkeypatch):
    code = re.search(r"```python\n(.*?)```", python_section(), re.S).group(1)
    (tmp_path / "samples").mkdir()
    shutil.copy(ROOT / "samples" / "logo.gray", tmp_path / "samples")
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(code, names)  # noqa: S102  (the README's own code)
    image = numpy.fromfile(ROOT / "samples" / "logo.gray", numpy.uint8).reshape(480, 640)
    [expected] = tool_blur([image], 3.0)
    numpy.testing.assert_array_equal(names["blurred"], expected)


def test_the_install_command_is_the_one_the_pip_test_runs():
    docs = (ROOT / "docs" / "python.md").read_text()
    block = docs.split("<!-- install command -->", 1)[1]
    command = re.search(r"```sh\n(.*?)\n```", block, re.S).group(1)
    assert f"\n    {command}\n" in python_section()
