"""Shared pieces of the Python module's tests: the programs to compare with, small picture files
made with Pillow, and running a Python program on the simulated panel in a child process (the
panel is one per process, and the simulator writes its summary when the process ends). Every wait
on a child has a time limit, past which the test fails with what the child wrote so far."""

import csv
import io
import os
import select
import subprocess
import sys
import time
from pathlib import Path

import pytest
from PIL import Image, ImageDraw

EPD_PANEL = os.environ.get("EPD_PANEL")


@pytest.fixture(scope="session")
def epd_panel():
    if not EPD_PANEL:
        pytest.fail("EPD_PANEL names no epd_panel program (ctest sets it)")
    return EPD_PANEL


def scene(mode="RGB", size=(320, 200)):
    """A picture with flat areas, a gradient, thin lines and a circle, in `mode`."""
    picture = Image.new("RGB", size, (255, 255, 255))
    draw = ImageDraw.Draw(picture)
    for x in range(size[0]):
        grey = x * 255 // (size[0] - 1)
        draw.line([(x, 0), (x, size[1] // 3)], fill=(grey, 255 - grey, grey // 2))
    draw.ellipse([20, 80, 140, 190], fill=(200, 30, 40), outline=(0, 0, 0), width=3)
    draw.rectangle([180, 90, 300, 180], fill=(40, 40, 160))
    for y in range(100, 180, 6):
        draw.line([(190, y), (290, y + 3)], fill=(250, 250, 0))
    if mode == "RGB":
        return picture
    if mode == "RGBA":
        alpha = Image.linear_gradient("L").resize(size)
        picture.putalpha(alpha)
        return picture
    if mode == "LA":
        grey = picture.convert("L")
        grey.putalpha(Image.linear_gradient("L").rotate(90).resize(size))
        return grey
    if mode == "P":
        return picture.quantize(colors=16)
    if mode == "I":
        return picture.convert("L").point(lambda v: v * 257, "I")
    return picture.convert(mode)


def file_bytes(picture, format_name):
    out = io.BytesIO()
    picture.save(out, format_name)
    return out.getvalue()


def glass_of_png(path):
    """The glass in a 1-bit PNG of epd_panel --out, as a list of 0 (black) and 1 (white)."""
    return [1 if v else 0 for v in Image.open(path).convert("1").getdata()]


def glass_of_frame(frame_bytes):
    import epd213
    return [1 if v else 0 for v in epd213.image(frame_bytes).getdata()]


def child_environment(extra=None):
    """This process's environment for a child, with Python's output buffered as it is by
    default (a pipe's standard output in blocks), whatever the environment of the tests says."""
    env = {name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"}
    env.update(extra or {})
    return env


def run(arguments, timeout=120, **kwargs):
    """subprocess.run with its output captured, failing the test with that output when the child
    takes longer than `timeout` seconds."""
    try:
        return subprocess.run(arguments, capture_output=True, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired as expired:
        pytest.fail(f"{arguments[0]} still ran after {timeout} s; standard output so far "
                    f"{expired.stdout!r}, standard error {expired.stderr!r}")


def read_until(stream, end, timeout=60):
    """What a child writes on `stream` (a pipe) up to and including `end`, failing the test with
    what came when `end` has not come within `timeout` seconds or the pipe closes first."""
    got = b""
    deadline = time.monotonic() + timeout
    while not got.endswith(end):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            pytest.fail(f"no {end!r} within {timeout} s; the child wrote {got!r}")
        byte = os.read(stream.fileno(), 1)
        if not byte:
            pytest.fail(f"the child closed its output before {end!r}; it wrote {got!r}")
        got += byte
    return got


def finish(child, timeout=60):
    """The rest of a child's output once it has ended; a test failure with what it wrote when it
    has not ended within `timeout` seconds (it is killed then)."""
    try:
        return child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        pytest.fail(f"the child still ran after {timeout} s; it wrote {out!r} and {err!r}")


def run_python(program, out_folder, extra_env=None, timeout=120, **kwargs):
    """Runs `program` (Python source) with this interpreter on the simulated panel, its folder
    `out_folder`, fast unless `extra_env` says otherwise."""
    env = child_environment({"EPD_SIM_OUT": str(out_folder), "EPD_SIM_SPEED": "fast",
                             **(extra_env or {})})
    return run([sys.executable, "-c", program], env=env, timeout=timeout, **kwargs)


def summary(out_folder):
    """The simulator's summary.tsv: its key-value lines as a dict, and its refresh rows."""
    facts, refreshes = {}, []
    with open(Path(out_folder) / "summary.tsv", newline="") as table:
        for row in csv.reader(table, delimiter="\t"):
            if not row or row[0].startswith("#"):
                continue
            if row[0] == "refresh":
                refreshes.append(row)
            elif len(row) == 2:
                facts[row[0]] = row[1]
    return facts, refreshes
