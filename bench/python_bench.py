#!/usr/bin/env python3
"""Frames from Python, the module against plain Pillow, both ways drawing the same picture:

  photo      a 1024 x 768 RGB image to a frame: epd213.frame(image) against Pillow's
             ImageOps.pad to the glass, convert('1') (its own Floyd-Steinberg) and the frame
             packed from tobytes(); once at the module's default tone ("auto", which surveys
             the picture's histogram first) against Pillow with ImageOps.autocontrast before
             the dithering (the same kind of work), once at tone="faithful" against Pillow
             without it;
  dashboard  a big time, the date and the temperature: epd213.layout_frame(layout) against
             ImageFont.truetype, ImageDraw.text and the same packing (fonts loaded on every
             call, and fonts loaded once and kept);
  wire       Panel.show(image) on the simulated panel (fast) against the Pillow frame sent one
             byte a call between the driver's own set-up and refresh.

The ways run interleaved, one frame of each in turn, so that the machine's load falls on all of
them alike; each frame's CPU time (time.process_time) is taken on its own. Before timing, the
benchmark checks that both ways draw the same picture: a 1-bit picture (which every way keeps
as it is) gives equal frame bytes, and the photo's and the dashboard's glass pictures agree
block by block. Run by hand, not by the tests:

    /usr/bin/python3 bench/python_bench.py build/default [--frames N]

(after `scripts/test.sh`, whose build holds the module). Prints per way the median and the mean
CPU time of a frame in milliseconds, and each pair's ratio of medians (the module's over
Pillow's).
"""

import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("build", type=Path, help="the build folder (build/default)")
parser.add_argument("--frames", type=int, default=200)
options = parser.parse_args()

output = tempfile.mkdtemp(prefix="epd213-bench-")
os.environ.update({"EPD_SIM_SPEED": "fast", "EPD_SIM_OUT": output})
sys.path.insert(0, str(options.build / "python"))

import epd213  # noqa: E402  (after the module's folder is on the path)
from epd213 import _epd213  # noqa: E402
from PIL import Image, ImageDraw, ImageFont, ImageOps  # noqa: E402

FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
# Each line: its text, size in pixels per em and box (x, y, width, height), centred in the box.
DASHBOARD = [("12:30", 56, (0, 0, 250, 74)), ("Monday 4 January", 20, (0, 74, 250, 24)),
             ("21.5 °C", 20, (0, 98, 250, 24))]


def photograph():
    """A 1024 x 768 RGB picture with gradients, shapes and fine lines, like a photograph's mix."""
    picture = Image.linear_gradient("L").resize((1024, 768)).convert("RGB")
    draw = ImageDraw.Draw(picture)
    for n in range(40):
        draw.ellipse((n * 24, 100 + n * 8, n * 24 + 200, 300 + n * 8),
                     outline=(n * 6, 255 - n * 6, 128), width=3)
    draw.rectangle((600, 400, 1000, 700), fill=(30, 60, 200))
    return picture


# The frame holds the glass in the controller's portrait rows: 122 pixels (16 bytes, the last six
# bits unused and white) by 250 rows, 1 white, the most significant bit leftmost. The glass's
# (x, y) is the portrait's column y of row x: the glass transposed.
PAD_BITS = bytes(range(256)).translate(bytes(b | 0x3F for b in range(256)))


def packed(glass):
    """The frame of a 1-bit glass picture (250 x 122)."""
    rows = bytearray(glass.transpose(Image.Transpose.TRANSPOSE).tobytes())
    rows[15::16] = rows[15::16].translate(PAD_BITS)
    return bytes(rows)


def pillow_photo(picture, stretch):
    glass = ImageOps.pad(picture, epd213.SIZE, color="white")
    if stretch:
        glass = ImageOps.autocontrast(glass.convert("L"))
    return packed(glass.convert("1"))


LAYOUT = "\n".join(f'text "{text}" face=default size={size} box={",".join(map(str, box))} '
                   "align=centre valign=middle" for text, size, box in DASHBOARD)


def module_dashboard():
    return epd213.layout_frame(LAYOUT)[0]


KEPT = {size: ImageFont.truetype(FACE, size) for _, size, _ in DASHBOARD}


def pillow_dashboard(fonts=None):
    glass = Image.new("1", epd213.SIZE, 1)
    draw = ImageDraw.Draw(glass)
    for text, size, (left, top, width, height) in DASHBOARD:
        font = fonts[size] if fonts else ImageFont.truetype(FACE, size)
        draw.text((left + width / 2, top + height / 2), text, font=font, fill=0, anchor="mm")
    return packed(glass)


def blocks(frame, side):
    """The ink of each side x side block of the glass, as a fraction."""
    pixels = epd213.image(frame).convert("L").reduce(side)
    return [1 - value / 255 for value in pixels.getdata()]


def check_same_picture():
    """Exits unless both ways draw the same picture."""
    marks = Image.new("1", epd213.SIZE, 1)
    ImageDraw.Draw(marks).rectangle((10, 5, 40, 20), fill=0)
    marks.putpixel((249, 121), 0)
    marks.putpixel((0, 121), 0)
    if epd213.frame(marks) != packed(marks):
        sys.exit("a 1-bit picture: the module's and Pillow's frames differ")
    # The two differ in their scaling and dithering (and the dashboard in the hinting), so their
    # pictures agree block by block, not pixel by pixel: turned half round, one of these differs
    # from the other by a quarter of a block's ink on average and somewhere by all of it.
    for name, ours, theirs, side in [
            ("the photo", epd213.frame(photograph(), tone="faithful"),
             pillow_photo(photograph(), False), 8),
            ("the dashboard", module_dashboard(), pillow_dashboard(KEPT), 4)]:
        differences = [abs(a - b) for a, b in zip(blocks(ours, side), blocks(theirs, side))]
        mean, most = statistics.fmean(differences), max(differences)
        if mean > 0.05 or most > 0.5:
            sys.exit(f"{name}: the module's and Pillow's pictures differ: {side} x {side} blocks "
                     f"by {mean:.2f} of their ink on average, {most:.2f} at most")
        print(f"same picture: {name}, {side} x {side} blocks differ by {mean:.3f} of their ink "
              f"on average, {most:.2f} at most")
    print("same picture: a 1-bit picture gives equal frame bytes")


def interleaved(ways, frames):
    times = {name: [] for name in ways}
    for _ in range(frames):
        for name, run in ways.items():
            start = time.process_time()
            run()
            times[name].append((time.process_time() - start) * 1000)
    return times


def python_send(frame):
    _epd213._step_set_up()
    for command in (0x24, 0x26):  # the picture memory, then the base memory
        _epd213._step_command(command)
        for byte in frame:
            _epd213._step_data(byte)
    _epd213._step_refresh_and_sleep()


check_same_picture()
picture = photograph()
with epd213.Panel() as panel:
    ways = {
        "photo, module (tone auto)": lambda: epd213.frame(picture),
        "photo, Pillow with autocontrast": lambda: pillow_photo(picture, True),
        "photo, module (tone faithful)": lambda: epd213.frame(picture, tone="faithful"),
        "photo, Pillow": lambda: pillow_photo(picture, False),
        "dashboard, module": module_dashboard,
        "dashboard, Pillow (fonts kept)": lambda: pillow_dashboard(KEPT),
        "dashboard, Pillow (truetype each call)": pillow_dashboard,
        "wire, module Panel.show": lambda: panel.show(picture),
        "wire, Pillow + byte a call": lambda: python_send(pillow_photo(picture, True)),
    }
    for run in ways.values():  # warm up: files read, caches filled
        run()
    times = interleaved(ways, options.frames)

print(f"CPU time of a frame, {options.frames} frames of each way interleaved, ms:")
medians = {}
for name, values in times.items():
    medians[name] = statistics.median(values)
    print(f"  {name:42s} median {medians[name]:7.3f}   mean {statistics.fmean(values):7.3f}")
print("ratios of medians, the module's over Pillow's:")
for ours, theirs in [("photo, module (tone auto)", "photo, Pillow with autocontrast"),
                     ("photo, module (tone auto)", "photo, Pillow"),
                     ("photo, module (tone faithful)", "photo, Pillow"),
                     ("dashboard, module", "dashboard, Pillow (fonts kept)"),
                     ("dashboard, module", "dashboard, Pillow (truetype each call)"),
                     ("wire, module Panel.show", "wire, Pillow + byte a call")]:
    print(f"  {ours} / {theirs}: {medians[ours] / medians[theirs]:.2f}")
