#!/usr/bin/env python3
"""From a Pillow image to the frame on the wire, three ways, in one run on the simulated panel:

  module    epd213's Panel.show(image): the library's picture pipeline, driver and wire, with
            the interpreter's lock released;
  epd_panel the image saved as a PNG file and `epd_panel show FILE` run on it, as a program
            without the module would do;
  python    the usual way of Python programs for such panels: Pillow's convert('1') (its own
            Floyd-Steinberg dithering) after a resize to the glass, a loop over the pixels
            packing the frame, and a loop that sends the frame one byte a call.

Each way puts the same commands on the wire: a full set-up, the frame into both image memories
(8000 bytes), a full refresh, deep sleep. The simulated panel runs in fast mode (its refresh takes
no real time), so what is timed is the host's work and the simulator's handling of each byte; on
a Raspberry Pi the SPI transfers add their own time. Run by hand, not by the tests:

    /usr/bin/python3 bench/python_bench.py build/default [--rounds N]

(after `scripts/test.sh`, whose build holds the module and epd_panel). Prints one line per way:
the median and the quickest of N rounds, in milliseconds.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("build", type=Path, help="the build folder (build/default)")
parser.add_argument("--rounds", type=int, default=15)
options = parser.parse_args()

output = tempfile.mkdtemp(prefix="epd213-bench-")
os.environ.update({"EPD_SIM_SPEED": "fast", "EPD_SIM_OUT": output})
sys.path.insert(0, str(options.build / "python"))
epd_panel = options.build / "examples" / "epd_panel"

import epd213  # noqa: E402  (after the module's folder is on the path)
from epd213 import _epd213  # noqa: E402
from PIL import Image, ImageDraw  # noqa: E402


def photograph():
    """A 1024 x 768 RGB picture with gradients, shapes and fine lines, like a photograph's mix."""
    picture = Image.linear_gradient("L").resize((1024, 768)).convert("RGB")
    draw = ImageDraw.Draw(picture)
    for n in range(40):
        draw.ellipse((n * 24, 100 + n * 8, n * 24 + 200, 300 + n * 8),
                     outline=(n * 6, 255 - n * 6, 128), width=3)
    draw.rectangle((600, 400, 1000, 700), fill=(30, 60, 200))
    return picture


def python_frame(picture):
    """The frame as such Python programs make it: resize, convert('1'), turn to the controller's
    portrait rows, then pack the pixels one by one (1 white, most significant bit leftmost)."""
    glass = picture.resize(epd213.SIZE).convert("1")
    portrait = glass.transpose(Image.Transpose.ROTATE_270)  # 122 wide, 250 high
    pixels = portrait.load()
    frame = bytearray([0xFF]) * epd213.FRAME_BYTES
    width, height = portrait.size
    for y in range(height):
        for x in range(width):
            if pixels[x, y] == 0:
                frame[y * 16 + x // 8] &= ~(0x80 >> (x % 8)) & 0xFF
    return frame


def python_send(frame):
    """The frame into both image memories, one byte a call, between the driver's own set-up and
    refresh."""
    _epd213._step_set_up()
    for command in (0x24, 0x26):  # the picture memory, then the base memory
        _epd213._step_command(command)
        for byte in frame:
            _epd213._step_data(byte)
    _epd213._step_refresh_and_sleep()


def timed(run, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), min(times)


picture = photograph()
png = Path(output) / "photograph.png"
results = {}
with epd213.Panel() as panel:
    results["module: Panel.show(image)"] = timed(lambda: panel.show(picture), options.rounds)
    results["  of which epd213.frame(image)"] = timed(lambda: epd213.frame(picture), options.rounds)

    def through_python():
        python_send(python_frame(picture))

    results["python: convert('1') + loops"] = timed(through_python, options.rounds)
    results["  of which making the frame"] = timed(lambda: python_frame(picture), options.rounds)


# A simulated panel of its own: this process's simulator holds its folder until it ends.
tool_env = {**os.environ, "EPD_SIM_OUT": tempfile.mkdtemp(prefix="epd213-bench-tool-")}


def through_epd_panel():
    picture.save(png)
    subprocess.run([str(epd_panel), "show", str(png)], check=True, env=tool_env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


results["epd_panel: save PNG + epd_panel show"] = timed(through_epd_panel, options.rounds)
results["  of which saving the PNG"] = timed(lambda: picture.save(png), options.rounds)

print(f"a {picture.width} x {picture.height} RGB image to the wire on the simulated panel (fast), "
      f"{options.rounds} rounds, ms:")
for name, (median, quickest) in results.items():
    print(f"{name:40s} median {median:8.2f}   quickest {quickest:8.2f}")
