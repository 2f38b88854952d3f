"""Frames from Python: the same glass as epd_panel makes of the same picture, bit for bit, and
the errors a picture or an argument can meet, without a panel."""

import array
import io
import pathlib
import random
import struct
import zlib

import pytest
from PIL import Image

import epd213
from conftest import file_bytes, glass_of_frame, glass_of_png, run, scene

DOCS_PANEL = pathlib.Path(__file__).resolve().parents[2] / "docs" / "panel"

# The options as epd213 takes them and as epd_panel takes them.
SETTINGS = [
    ({}, []),
    ({"fit": "fill", "dither": "atkinson"}, ["--fit", "fill", "--dither", "atkinson"]),
    ({"fit": "none", "dither": "bayer", "invert": True},
     ["--fit", "none", "--dither", "bayer", "--invert"]),
    ({"turn": 90, "dither": "threshold"}, ["--turn", "90", "--dither", "threshold"]),
    ({"turn": 270, "fit": "fill"}, ["--turn", "270", "--fit", "fill"]),
    ({"tone": "faithful"}, ["--tone", "faithful"]),
    ({"tone": "faithful", "fit": "fill", "dither": "atkinson", "invert": True},
     ["--tone", "faithful", "--fit", "fill", "--dither", "atkinson", "--invert"]),
    ({"tone": "auto", "dither": "bayer"}, ["--tone", "auto", "--dither", "bayer"]),
]


def tool_glass(epd_panel, path, arguments, tmp_path):
    out = tmp_path / "tool.png"
    run([epd_panel, "show", str(path), "--out", str(out), *arguments], check=True)
    return glass_of_png(out)


def transparent_palette():
    """A palette picture whose background index is black and transparent, its shapes opaque: on
    white, as a viewer shows it, the background is white."""
    picture = scene("P")
    pixels = list(picture.getdata())
    background = max(set(pixels), key=pixels.count)
    palette = picture.getpalette()
    palette[background * 3:background * 3 + 3] = [0, 0, 0]
    picture.putpalette(palette)
    picture.info["transparency"] = background
    return picture


def translucent_palette():
    """A palette picture with a coverage for each entry (a PNG's tRNS of several entries)."""
    picture = scene("P")
    picture.info["transparency"] = bytes(range(0, 256, 16))
    return picture


def grey_with_transparent_level():
    picture = scene("L")
    picture.info["transparency"] = picture.getpixel((0, 0))
    return picture


def colour_with_transparent_colour():
    picture = scene("RGB")
    picture.info["transparency"] = picture.getpixel((2, 2))
    return picture


def numbers(mode, scale):
    """A picture of whole numbers or fractions: the scene's grey levels times `scale`, past 255
    where `scale` is above 1 (which convert("L") clips to white)."""
    grey = scene("L")
    if mode == "F":
        return grey.point(lambda v: v * scale, "F")
    return grey.point(lambda v: v * scale, "I").convert(mode) if mode != "I" else \
        grey.point(lambda v: v * scale, "I")


# Each mode of Pillow's, the picture made in it, and the picture epd_panel is given as a PNG for
# the same glass: the picture itself where a PNG holds it (its transparency included), else what
# Pillow shows of it in a mode a PNG holds.
MODES = {
    "RGB": (lambda: scene("RGB"), None),
    "RGBA": (lambda: scene("RGBA"), None),
    "L": (lambda: scene("L"), None),
    "LA": (lambda: scene("LA"), None),
    "P": (lambda: scene("P"), None),
    "P transparent index": (transparent_palette, None),
    "P translucent entries": (translucent_palette, None),
    "L transparent level": (grey_with_transparent_level, None),
    "RGB transparent colour": (colour_with_transparent_colour, None),
    "1": (lambda: scene("1"), None),
    "PA": (lambda: scene("RGBA").convert("PA"), "RGBA"),
    "La": (lambda: scene("LA").convert("La"), "LA"),
    "RGBa": (lambda: scene("RGBA").convert("RGBa"), "RGBA"),
    "I 8-bit": (lambda: numbers("I", 1), "L"),
    "I beyond 255": (lambda: numbers("I", 3), "L"),
    "I;16": (lambda: numbers("I;16", 2), "L"),
    "F": (lambda: numbers("F", 1.5), "L"),
    "CMYK": (lambda: scene("CMYK"), "RGB"),
    "YCbCr": (lambda: scene("YCbCr"), "RGB"),
    "HSV": (lambda: scene("HSV"), "RGB"),
    "LAB": (lambda: scene("RGB").convert("LAB"), "RGB"),
    "RGBX": (lambda: scene("RGBX"), "RGB"),
}


@pytest.mark.parametrize("settings,arguments", SETTINGS)
@pytest.mark.parametrize("mode", MODES)
def test_a_pillow_image_gives_the_frame_epd_panel_makes_of_its_png(epd_panel, tmp_path, mode,
                                                                   settings, arguments):
    make, shown_as = MODES[mode]
    picture = make()
    path = tmp_path / "picture.png"
    (picture if shown_as is None else picture.convert(shown_as)).save(path)
    expected = tool_glass(epd_panel, path, arguments, tmp_path)
    assert glass_of_frame(epd213.frame(picture, **settings)) == expected
    if shown_as is None:
        assert glass_of_frame(epd213.frame(Image.open(path), **settings)) == expected


def test_a_transparent_palette_entry_is_white_not_its_colour():
    # The table compares with epd_panel; this holds both to what a viewer shows: the palette
    # picture's background, black in its palette but transparent, shows as a white entry would.
    transparent = transparent_palette()
    white = transparent.copy()
    index = white.info.pop("transparency")
    palette = white.getpalette()
    palette[index * 3:index * 3 + 3] = [255, 255, 255]
    white.putpalette(palette)
    assert glass_of_frame(epd213.frame(transparent)) == glass_of_frame(epd213.frame(white))


@pytest.mark.parametrize("settings,arguments", SETTINGS[:3] + SETTINGS[5:7])
@pytest.mark.parametrize("format_name,suffix,mode", [
    ("JPEG", ".jpg", "RGB"), ("PPM", ".pgm", "L"), ("PPM", ".pbm", "1"), ("PNG", ".png", "P")])
def test_a_file_by_name_or_by_bytes_gives_the_frame_epd_panel_makes_of_it(
        epd_panel, tmp_path, format_name, suffix, mode, settings, arguments):
    path = tmp_path / ("picture" + suffix)
    path.write_bytes(file_bytes(scene(mode, (500, 900)), format_name))
    expected = tool_glass(epd_panel, path, arguments, tmp_path)
    assert glass_of_frame(epd213.frame(str(path), **settings)) == expected
    assert glass_of_frame(epd213.frame(path, **settings)) == expected
    assert glass_of_frame(epd213.frame(path.read_bytes(), **settings)) == expected
    assert glass_of_frame(epd213.frame(bytearray(path.read_bytes()), **settings)) == expected


@pytest.mark.parametrize("source", ["image", "file", "bytes"])
def test_a_photograph_takes_the_automatic_tone_unless_faithful_is_asked(epd_panel, tmp_path,
                                                                        source):
    # Each tone as epd_panel's, and the two unlike on a photograph: the table's faithful rows
    # would pass were the tone left at its default on pictures both tones leave alike.
    photograph = DOCS_PANEL / "cat.jpg"
    picture = {"image": lambda: Image.open(photograph), "file": lambda: photograph,
               "bytes": photograph.read_bytes}[source]
    glasses = {}
    for tone in ("auto", "faithful"):
        glasses[tone] = tool_glass(epd_panel, photograph, ["--tone", tone], tmp_path)
        assert glass_of_frame(epd213.frame(picture(), tone=tone)) == glasses[tone], tone
    assert glass_of_frame(epd213.frame(picture())) == glasses["auto"]
    assert glasses["auto"] != glasses["faithful"]


def noise(size, seed=7):
    picture = Image.new("1", size)
    random_bits = random.Random(seed)
    picture.putdata([random_bits.choice((0, 255)) for _ in range(size[0] * size[1])])
    return picture


@pytest.mark.parametrize("source", ["image", "file", "bytes"])
@pytest.mark.parametrize("size", [epd213.SIZE, epd213.MEMORY_SIZE], ids=["glass", "memory"])
def test_a_one_bit_image_of_the_glass_or_the_memory_is_drawn_as_it_is(tmp_path, size, source):
    # The memory's size is that of the simulator's pictures: one of them shown again is the same.
    made_of = noise(size)
    path = tmp_path / "picture.png"
    made_of.save(path)
    picture = {"image": made_of, "file": path, "bytes": path.read_bytes()}[source]
    pixels = [1 if v else 0 for v in made_of.crop((0, 0) + epd213.SIZE).getdata()]
    # Neither the fit nor the dither touches it; inverting exchanges every pixel.
    made = epd213.frame(picture, fit="fill", dither="bayer")
    assert glass_of_frame(made) == pixels
    assert glass_of_frame(epd213.frame(picture, tone="faithful")) == pixels
    assert glass_of_frame(epd213.frame(picture, invert=True)) == [1 - p for p in pixels]
    # The memory's lines beyond the glass are in the frame too: bit y of frame row x.
    for x, y in [(0, 122), (7, 125), (249, 127)]:
        bit = made[x * 16 + y // 8] >> (7 - y % 8) & 1
        assert bit == (1 if made_of.getpixel((x, y)) else 0) if y < size[1] else bit == 1
    # Turned, it is a picture like any other: taller than the glass, so scaled down.
    assert glass_of_frame(epd213.frame(picture, turn=90)) != pixels


def test_the_glass_of_a_frame_is_its_landscape_view():
    frame = bytearray([0xFF]) * epd213.FRAME_BYTES
    frame[3 * 16 + 1] = 0x7F  # frame row 3, byte 1, its first bit: landscape column 3, line 8
    glass = epd213.image(bytes(frame))
    assert glass.size == (250, 122) and glass.mode == "1"
    black = [(x, y) for y in range(122) for x in range(250) if not glass.getpixel((x, y))]
    assert black == [(3, 8)]


@pytest.mark.parametrize("text,settings,arguments", [
    ("Meeting room 2: free until 14:00", {"font": 20, "align": "centre", "valign": "middle"},
     ["--font", "20", "--align", "centre", "--valign", "middle"]),
    ("12:30", {"font": 24, "scale": 2, "align": "right", "valign": "bottom", "invert": True},
     ["--font", "24", "--scale", "2", "--align", "right", "--valign", "bottom", "--invert"]),
    ("caf\u00e9\ttab " + "word " * 40, {"font": 8}, ["--font", "8"]),
])
def test_text_gives_the_frame_epd_panel_text_makes(epd_panel, tmp_path, text, settings,
                                                   arguments):
    out = tmp_path / "text.png"
    run([epd_panel, "text", text, "--out", str(out), *arguments], check=True)
    frame, left_out = epd213.text_frame(text, **settings)
    assert glass_of_frame(frame) == glass_of_png(out)
    assert left_out == []


def test_text_says_which_lines_did_not_fit():
    lines = "\n".join(f"line {n}" for n in range(1, 11))
    _, left_out = epd213.text_frame(lines, font=24)
    assert left_out == [f"line {n}" for n in range(6, 11)]  # five lines of 24 fit in 122


@pytest.mark.parametrize("name", ["two-fonts.layout", "text-over-picture.layout"])
def test_a_layout_gives_the_frame_epd_panel_compose_makes(epd_panel, tmp_path, name):
    layout = DOCS_PANEL / name
    out = tmp_path / "compose.png"
    run([epd_panel, "compose", "--layout", str(layout), "--out", str(out)], check=True)
    frame, warnings = epd213.layout_frame(layout.read_text(encoding="utf-8"), folder=DOCS_PANEL)
    assert glass_of_frame(frame) == glass_of_png(out)
    assert warnings == []


def test_a_layout_mistake_is_epd_panel_s_one_line_naming_the_item_and_the_field():
    with pytest.raises(ValueError) as raised:
        epd213.layout_frame('text "a" font=12\nrectangle fill=maybe')
    assert str(raised.value) == ("item 2 (rectangle, layout line 2): fill: takes yes or no, "
                                 "not 'maybe'")
    with pytest.raises(ValueError) as raised:
        epd213.layout_frame("picture nothing.png", folder="/nonexistent")
    assert str(raised.value).startswith("item 1 (picture, layout line 1)")


def truncated_png():
    whole = file_bytes(scene("RGB"), "PNG")
    return whole[:len(whole) // 2]


def png_header(width, height, depth, colour_type):
    """The start of a PNG of `width` x `height` pixels whose pixels never come: Pillow opens it
    without reading them."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I",
                                                                      zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth,
                                                               colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 16)))


@pytest.mark.parametrize("depth,colour_type,mode", [
    (1, 0, "1"), (8, 0, "L"), (16, 0, "I"), (8, 2, "RGB"), (8, 3, "P"), (8, 4, "LA"),
    (8, 6, "RGBA")])
def test_a_picture_too_large_is_refused_before_its_pixels_are_read(monkeypatch, depth,
                                                                   colour_type, mode):
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", None)
    picture = Image.open(io.BytesIO(png_header(30000, 30000, depth, colour_type)))
    assert picture.mode == mode
    # Reading its pixels would fail otherwise (they are not in the file): the size comes first.
    with pytest.raises(ValueError, match="image: Pillow picture too large: 30000 x 30000"):
        epd213.frame(picture)


@pytest.mark.parametrize("call,error,message", [
    (lambda: epd213.frame(b"GIF89a......"), ValueError,
     "picture bytes: not a picture this tool reads (PNG, JPEG, PBM or PGM)"),
    (lambda: epd213.frame(b""), ValueError, "picture bytes: empty file, not a picture"),
    (lambda: epd213.frame(truncated_png()), ValueError, "picture bytes: truncated or corrupt PNG"),
    (lambda: epd213.frame(b"P5\n0 0\n255\n"), ValueError, "picture bytes: PGM picture of zero size"),
    (lambda: epd213.frame(Image.new("L", (0, 4))), ValueError, "image: Pillow picture of zero size (0 x 4)"),
    (lambda: epd213.frame(Image.new("L", (40000, 1))), ValueError, "image: Pillow picture too large: 40000 x 1"),
    (lambda: epd213.frame(Image.new("I;16N", (8, 8))), ValueError, "image: Pillow mode 'I;16N' cannot be shown"),
    (lambda: epd213.frame("/nonexistent/picture.png"), FileNotFoundError, "picture.png"),
    (lambda: epd213.frame("picture\0.png"), ValueError, "a file name holds no NUL byte"),
    (lambda: epd213.frame(42), TypeError, "picture is a Pillow image, a file name or a file's bytes, not int"),
    (lambda: epd213.frame(scene(), fit="stretch"), ValueError, "fit 'stretch': fit takes 'fit', 'fill' or 'none'"),
    (lambda: epd213.frame(scene(), fit=1), TypeError, "fit is a str, not int"),
    (lambda: epd213.frame(scene(), turn=45), ValueError, "turn 45: turn takes 0, 90, 180, 270 or 'auto'"),
    (lambda: epd213.frame(scene(), turn=2 ** 100), ValueError, "turn 1267650600228229401496703205376: turn takes"),
    (lambda: epd213.frame(scene(), turn=True), TypeError, "turn is an int or a str, not bool"),
    (lambda: epd213.frame(scene(), turn=90.0), TypeError, "turn is an int or a str, not float"),
    (lambda: epd213.frame(scene(), dither="none"), ValueError, "dither 'none': dither takes"),
    (lambda: epd213.frame(scene(), dither="x" * 300), ValueError, "dither '" + "x" * 36 + "...: dither takes"),
    (lambda: epd213.frame(scene(), tone="linear"), ValueError, "tone 'linear': tone takes 'auto' or 'faithful'"),
    (lambda: epd213.frame(scene(), tone=None), TypeError, "tone is a str, not NoneType"),
    (lambda: epd213.frame(str(DOCS_PANEL / "cat.jpg"), tone="Auto"), ValueError, "tone 'Auto': tone takes"),
    (lambda: epd213.frame(scene(), invert="no"), TypeError, "invert is True or False, not str"),
    (lambda: epd213.frame(scene(), invert=1), TypeError, "invert is True or False, not int"),
    (lambda: epd213.text_frame("x", font=10), ValueError, "font 10: the fonts are 8, 12, 16, 20 and 24 pixels high"),
    (lambda: epd213.text_frame("x", font=2 ** 80), ValueError, "font 1208925819614629174706176: the fonts are"),
    (lambda: epd213.text_frame("x", font="16"), TypeError, "font is an int, not str"),
    (lambda: epd213.text_frame("x", scale=16), ValueError, "scale 16: the scale is 1 to 15"),
    (lambda: epd213.text_frame("x", scale=-2 ** 70), ValueError, "scale -1180591620717411303424: the scale is 1 to 15"),
    (lambda: epd213.text_frame("x", font=24, scale=6), ValueError,
     "Font24 at scale 6 has cells of 102 x 144 pixels, larger than the glass (250 x 122)"),
    (lambda: epd213.text_frame("x", align="justify"), ValueError, "align 'justify': align takes 'left'"),
    (lambda: epd213.text_frame("x", valign=None), TypeError, "valign is a str, not NoneType"),
    (lambda: epd213.text_frame("x", invert="yes"), TypeError, "invert is True or False, not str"),
    (lambda: epd213.text_frame(b"x"), TypeError, "text is a str, not bytes"),
    (lambda: epd213.text_frame("a \ud800 b"), ValueError, "text holds a lone surrogate"),
    (lambda: epd213.layout_frame(b"text 'a'"), TypeError, "layout is a str, not bytes"),
    (lambda: epd213.layout_frame("text '\udc80'"), ValueError, "layout holds a lone surrogate"),
    (lambda: epd213.image(b"\xff" * 3999), ValueError, "frame: a frame is 4000 bytes, not 3999"),
    (lambda: epd213.image(4000), TypeError, "frame is bytes-like (bytes, bytearray, memoryview), not int"),
    (lambda: epd213.image("\xff" * 4000), TypeError, "frame is bytes-like"),
])
def test_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)
    assert len(str(raised.value)) < 200


def test_a_frame_is_any_bytes_like_object_of_4000_bytes():
    made = epd213.frame(scene())
    expected = glass_of_frame(made)
    for given in (bytearray(made), memoryview(made), array.array("B", made)):
        assert glass_of_frame(given) == expected
