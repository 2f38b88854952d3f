#!/usr/bin/python3
"""The photo sheet of docs/pictures-and-text.md: free photographs from Debian packages, each as
epd_panel shows it by default, with its tone options and as Pillow's usual recipes make it, at the
glass's size (250 x 122, as the simulator shows it), side by side.

    scripts/photo_sheet.py EPD_PANEL FOLDER OUT.png

FOLDER holds the photographs' packages unpacked; what is missing there is fetched with
`apt-get download` and unpacked with `dpkg-deb -x`. Needs python3-pil. Run by the CMake target
photo_sheet.
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageOps

GLASS = (250, 122)
SCALE = 1  # as the simulator shows the glass by default
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def read_photos():
    """The photographs of photo_sheet_photos.tsv, in its order: (file, package or None, folder,
    what it shows, licence)."""
    photos = []
    with open(os.path.join(SOURCE, "scripts", "photo_sheet_photos.tsv"), encoding="utf-8") as table:
        for line in table:
            if line.strip() and not line.startswith("#"):
                name, package, place, what, licence = line.rstrip("\n").split("\t")
                photos.append((name, None if package == "-" else package, place, what, licence))
    return photos


PHOTOS = read_photos()

# epd_panel's ways: a label and the options of `show`.
PANEL_WAYS = [
    ("the default (--tone auto)", []),
    ("--tone faithful", ["--tone", "faithful"]),
    ("--stretch", ["--stretch"]),
    ("--stretch --gamma 1.4", ["--stretch", "--gamma", "1.4"]),
    ("--contrast 40 --gamma 1.4", ["--contrast", "40", "--gamma", "1.4"]),
    ("--fit fill --stretch --dither atkinson", ["--fit", "fill", "--stretch", "--dither", "atkinson"]),
    ("--dither atkinson", ["--dither", "atkinson"]),
]


def fetch(folder, package):
    """Unpacks `package` into `folder`, fetched with apt-get download."""
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["apt-get", "download", package], cwd=scratch, check=True)
        for name in os.listdir(scratch):
            if name.endswith(".deb"):
                subprocess.run(["dpkg-deb", "-x", os.path.join(scratch, name), folder], check=True)


def panel_way(panel, photo, options):
    """The glass as `epd_panel show PHOTO OPTIONS` makes it, as a 1-bit picture."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "glass.png")
        subprocess.run([panel, "show", photo, *options, "--out", out], check=True,
                       stdout=subprocess.DEVNULL)
        return Image.open(out).convert("1")


def pillow_way(photo, tone):
    """The usual Pillow recipe: grey, contained in the glass, `tone` (an ImageOps call or none),
    centred on white, Floyd-Steinberg by convert("1")."""
    grey = ImageOps.contain(Image.open(photo).convert("L"), GLASS)
    if tone is not None:
        grey = tone(grey)
    glass = Image.new("L", GLASS, 255)
    glass.paste(grey, ((GLASS[0] - grey.width) // 2, (GLASS[1] - grey.height) // 2))
    return glass.convert("1")


PILLOW_WAYS = [
    ("Pillow: convert('1')", None),
    ("Pillow: autocontrast(cutoff=1)", lambda grey: ImageOps.autocontrast(grey, cutoff=1)),
    ("Pillow: equalize", ImageOps.equalize),
]


def main():
    panel, folder, out = sys.argv[1:4]
    for name, package, place, _, _ in PHOTOS:
        if package is not None and not os.path.exists(os.path.join(folder, place, name)):
            fetch(folder, package)
    ways = [(label, lambda photo, o=options: panel_way(panel, photo, o)) for label, options in PANEL_WAYS]
    ways += [(label, lambda photo, t=tone: pillow_way(photo, t)) for label, tone in PILLOW_WAYS]

    cell_w, cell_h, label_h, side, gap = GLASS[0] * SCALE, GLASS[1] * SCALE, 14, 236, 4
    width = side + len(ways) * (cell_w + gap)
    height = label_h + len(PHOTOS) * (cell_h + gap)
    sheet = Image.new("L", (width, height), 170)
    draw = ImageDraw.Draw(sheet)
    for column, (label, _) in enumerate(ways):
        draw.text((side + column * (cell_w + gap) + 2, 1), label, fill=0)
    for row, (name, package, place, what, licence) in enumerate(PHOTOS):
        photo = os.path.join(folder if package else SOURCE, place, name)
        top = label_h + row * (cell_h + gap)
        thumb = Image.open(photo).convert("L")
        thumb.thumbnail((side - 8, cell_h - 42))
        sheet.paste(thumb, (4, top))
        for line, text in enumerate([what, name + " (" + (package or place) + ")", licence]):
            draw.text((4, top + cell_h - 40 + line * 13), text, fill=0)
        for column, (_, make) in enumerate(ways):
            glass = make(photo).convert("L").resize((cell_w, cell_h), Image.NEAREST)
            sheet.paste(glass, (side + column * (cell_w + gap), top))
    sheet.save(out, optimize=True)


if __name__ == "__main__":
    main()
