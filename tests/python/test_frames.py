"""Frames from Python: the same glass as epd_panel makes of the same picture, bit for bit, and
the errors a picture or an argument can meet, without a panel."""

import pathlib
import random
import subprocess

import pytest
from PIL import Image

import epd213
from conftest import file_bytes, glass_of_frame, glass_of_png, scene

DOCS_PANEL = pathlib.Path(__file__).resolve().parents[2] / "docs" / "panel"

# The options as epd213 takes them and as epd_panel takes them.
SETTINGS = [
    ({}, []),
    ({"fit": "fill", "dither": "atkinson"}, ["--fit", "fill", "--dither", "atkinson"]),
    ({"fit": "none", "dither": "bayer", "invert": True},
     ["--fit", "none", "--dither", "bayer", "--invert"]),
    ({"turn": 90, "dither": "threshold"}, ["--turn", "90", "--dither", "threshold"]),
    ({"turn": 270, "fit": "fill"}, ["--turn", "270", "--fit", "fill"]),
]


def tool_glass(epd_panel, path, arguments, tmp_path):
    out = tmp_path / "tool.png"
    subprocess.run([epd_panel, "show", str(path), "--out", str(out), *arguments], check=True,
                   capture_output=True)
    return glass_of_png(out)


@pytest.mark.parametrize("settings,arguments", SETTINGS)
@pytest.mark.parametrize("mode", ["RGB", "RGBA", "L", "LA", "P", "I", "1"])
def test_a_pillow_image_gives_the_frame_epd_panel_makes_of_its_png(epd_panel, tmp_path, mode,
                                                                   settings, arguments):
    picture = scene(mode)
    path = tmp_path / "picture.png"
    picture.save(path)
    reopened = Image.open(path)
    expected = tool_glass(epd_panel, path, arguments, tmp_path)
    assert glass_of_frame(epd213.frame(reopened, **settings)) == expected
    assert glass_of_frame(epd213.frame(picture, **settings)) == expected


@pytest.mark.parametrize("settings,arguments", SETTINGS[:3])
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


def test_a_one_bit_image_of_the_glass_is_drawn_as_it_is():
    noise = random.Random(7)
    picture = Image.new("1", epd213.SIZE)
    picture.putdata([noise.choice((0, 255)) for _ in range(250 * 122)])
    pixels = [1 if v else 0 for v in picture.getdata()]
    # Neither the fit nor the dither touches it; inverting exchanges every pixel.
    assert glass_of_frame(epd213.frame(picture, fit="fill", dither="bayer")) == pixels
    assert glass_of_frame(epd213.frame(picture, invert=True)) == [1 - p for p in pixels]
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
    subprocess.run([epd_panel, "text", text, "--out", str(out), *arguments], check=True,
                   capture_output=True)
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
    subprocess.run([epd_panel, "compose", "--layout", str(layout), "--out", str(out)], check=True,
                   capture_output=True)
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


@pytest.mark.parametrize("call,error,message", [
    (lambda: epd213.frame(b"GIF89a......"), ValueError,
     "picture bytes: not a picture this tool reads (PNG, JPEG, PBM or PGM)"),
    (lambda: epd213.frame(b""), ValueError, "picture bytes: empty file, not a picture"),
    (lambda: epd213.frame(truncated_png()), ValueError, "picture bytes: truncated or corrupt PNG"),
    (lambda: epd213.frame(b"P5\n0 0\n255\n"), ValueError, "picture bytes: PGM picture of zero size"),
    (lambda: epd213.frame(Image.new("L", (0, 4))), ValueError, "image: Pillow picture of zero size (0 x 4)"),
    (lambda: epd213.frame(Image.new("L", (40000, 1))), ValueError, "image: Pillow picture too large: 40000 x 1"),
    (lambda: epd213.frame("/nonexistent/picture.png"), FileNotFoundError, "picture.png"),
    (lambda: epd213.frame(42), TypeError, "not int"),
    (lambda: epd213.frame(scene(), fit="stretch"), ValueError, "fit 'stretch': fit takes fit"),
    (lambda: epd213.frame(scene(), turn=45), ValueError, "turn 45: turn takes 0, 90, 180, 270"),
    (lambda: epd213.frame(scene(), turn=True), ValueError, "turn True"),
    (lambda: epd213.frame(scene(), dither="none"), ValueError, "dither 'none'"),
    (lambda: epd213.text_frame("x", font=10), ValueError, "font 10: the fonts are 8, 12, 16"),
    (lambda: epd213.text_frame("x", scale=16), ValueError, "scale 16: the scale is 1 to 15"),
    (lambda: epd213.text_frame("x", font=24, scale=6), ValueError,
     "Font24 at scale 6 has cells of 102 x 144 pixels, larger than the glass (250 x 122)"),
    (lambda: epd213.text_frame("x", align="justify"), ValueError, "align 'justify'"),
    (lambda: epd213.text_frame(b"x"), TypeError, "text is a str"),
    (lambda: epd213.image(b"\xff" * 3999), ValueError, "a frame is 4000 bytes, not 3999"),
])
def test_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)
