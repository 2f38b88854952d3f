#!/usr/bin/env python3
"""A dashboard on the panel: the time, the date and a line of text, updated every minute.

It starts with a full refresh; then each minute the time and the date are redrawn and sent with a
ghost-free partial update of their region alone. Now and then the refresh policy makes an update
a full refresh of the whole glass, which partial refreshes need over hours: after
EPD_REFRESH_PARTIALS partial updates (60) or EPD_REFRESH_MINUTES minutes (60), whichever comes
first.

    python3 examples/python/dashboard.py --text "Back at 14:00"

Ctrl-C, or SIGTERM (systemd stopping it as a service), ends it: the update under way finishes
and the controller is left in deep sleep.
"""

import argparse
import datetime
import signal
import sys
import time

import epd213
from PIL import Image, ImageDraw, ImageFont

FONTS = "/usr/share/fonts/truetype/dejavu/"
WIDTH, HEIGHT = epd213.SIZE
# The time and the date: everything above the rule over the line of text.
CLOCK_BOX = (0, 0, WIDTH, 92)


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--text", default="Meeting room 2: free until 14:00",
                        help="the line at the bottom")
    parser.add_argument("--updates", type=int, default=0, metavar="N",
                        help="stop after N updates (default: run until Ctrl-C)")
    return parser.parse_args()


def fitting_font(draw, text, path, size, width):
    """The font of `path` at `size` or smaller, so that `text` is at most `width` wide."""
    while size > 8:
        font = ImageFont.truetype(path, size)
        if draw.textlength(text, font=font) <= width:
            return font
        size -= 1
    return ImageFont.truetype(path, size)


def draw_dashboard(now, text):
    picture = Image.new("1", epd213.SIZE, 255)
    draw = ImageDraw.Draw(picture)
    draw.text((WIDTH // 2, 4), now.strftime("%H:%M"), font=ImageFont.truetype(
        FONTS + "DejaVuSans-Bold.ttf", 56), fill=0, anchor="mt")
    date = f"{now:%A} {now.day} {now:%B %Y}"
    draw.text((WIDTH // 2, 68), date, font=fitting_font(draw, date, FONTS + "DejaVuSans.ttf", 18,
                                                        WIDTH - 8), fill=0, anchor="mt")
    draw.line((6, 94, WIDTH - 7, 94), fill=0, width=2)
    draw.text((WIDTH // 2, 108), text, font=fitting_font(draw, text, FONTS + "DejaVuSans.ttf", 16,
                                                         WIDTH - 8), fill=0, anchor="mm")
    return picture


def main():
    options = arguments()
    with epd213.Panel() as panel:
        updates = 0
        while True:
            now = datetime.datetime.now()
            picture = draw_dashboard(now, options.text)
            if updates == 0:
                panel.show(picture)
            else:
                panel.update(picture, CLOCK_BOX)
            updates += 1
            if options.updates and updates >= options.updates:
                break
            # Until the next minute begins.
            time.sleep(60 - now.second - now.microsecond / 1e6 + 0.05)


if __name__ == "__main__":
    # SIGTERM as Ctrl-C: the module lets the refresh under way finish, then the exit runs.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(0))
    try:
        main()
    except KeyboardInterrupt:
        pass
