"""The 2.13-inch black-and-white e-paper panel from Python, with Pillow images.

    import epd213
    from PIL import Image, ImageDraw

    picture = Image.new("1", epd213.SIZE, 255)
    ImageDraw.Draw(picture).text((10, 10), "Hello", fill=0)
    with epd213.Panel() as panel:
        panel.show(picture)

Pictures are made into frames by the same code as `epd_panel show`: any Pillow image (any mode,
any size), the name of a picture file, or the bytes of a PNG, JPEG, PBM or PGM file, turned, scaled
and dithered onto the glass (250 by 122 pixels, landscape). A 1-bit image of exactly the glass's
size is drawn as it is. `frame()` and `image()` make frames and show what the glass would show of
them without a panel.

Errors: a picture that cannot be read or a wrong argument raises ValueError, a missing file an
OSError; SetupError (an OSError) when the panel's GPIO lines or SPI channel cannot be set up,
TimeoutError when the controller's busy line never falls, TransferError (an OSError) when a
transfer fails, PanelInUseError (a RuntimeError) for a second Panel in one process.
"""

import os as _os

from PIL import Image as _Image

from . import _epd213

__all__ = ["Panel", "frame", "image", "text_frame", "layout_frame", "SIZE", "FONTS",
           "FRAME_BYTES", "BACKEND", "SetupError", "TransferError", "PanelInUseError"]

SIZE = (_epd213.GLASS_WIDTH, _epd213.GLASS_HEIGHT)
"""The glass in the landscape view, (width, height): (250, 122)."""
FONTS = (8, 12, 16, 20, 24)
"""The heights of the five fonts of `text`."""
BACKEND = _epd213.BACKEND
"""What the panel is: "sim" (the simulated panel) or "linux" (a Raspberry Pi's)."""
FRAME_BYTES = _epd213.FRAME_BYTES
"""The bytes of a frame: 250 rows of 16 (the controller's memory, portrait), 1 white."""

SetupError = _epd213.SetupError
TransferError = _epd213.TransferError
PanelInUseError = _epd213.PanelInUseError

_FITS = {"fit": 0, "fill": 1, "none": 2}
_TURNS = {0: 0, 90: 1, 180: 2, 270: 3, "auto": 4}
_DITHERS = {"floyd-steinberg": 0, "atkinson": 1, "bayer": 2, "threshold": 3}
_ALIGNS = {"left": 0, "centre": 1, "center": 1, "right": 2}
_VALIGNS = {"top": 0, "middle": 1, "bottom": 2}

# Pixel formats of the extension's picture reader.
_GREY, _GREY_ALPHA, _RGB, _RGBA, _GREY32 = 1, 2, 3, 4, 6
_FORMATS = {"L": _GREY, "LA": _GREY_ALPHA, "RGB": _RGB, "RGBA": _RGBA, "I": _GREY32}


def _choice(name, value, choices):
    # bool is an int: True must not pass for turn 1 or anything else.
    if isinstance(value, bool) or not isinstance(value, (str, int)) or value not in choices:
        names = ", ".join(str(c) for c in choices)
        raise ValueError(f"{name} {value!r}: {name} takes {names}")
    return choices[value]


def _reader_pixels(picture):
    """The picture's mode and pixels as the extension's reader takes them."""
    mode = picture.mode
    if mode == "1":
        picture = picture.convert("L")
    elif mode.startswith("I;16"):
        picture = picture.convert("I")
    elif mode == "F":
        picture = picture.convert("L")
    elif mode not in _FORMATS:
        transparent = "A" in mode or "a" in mode or "transparency" in picture.info
        picture = picture.convert("RGBA" if transparent else "RGB")
    return _FORMATS[picture.mode], picture.tobytes()


def frame(picture, *, fit="fit", turn="auto", dither="floyd-steinberg", invert=False):
    """The 4000 bytes of the frame that shows `picture` on the panel.

    `picture` is a Pillow image, a file name (str or path) or the bytes of a PNG, JPEG, PBM or
    PGM file. `fit` is "fit" (the whole picture, white margins), "fill" (the whole glass,
    cropped) or "none" (pixel for pixel, centred); `turn` is 0, 90, 180, 270 (clockwise) or
    "auto" (a quarter turn for a picture taller than wide); `dither` is "floyd-steinberg",
    "atkinson", "bayer" or "threshold"; `invert` exchanges black and white. A 1-bit image of
    exactly SIZE is drawn as it is (inverted if asked), whatever the fit and dither.
    """
    fit_code = _choice("fit", fit, _FITS)
    turn_code = _choice("turn", turn, _TURNS)
    dither_code = _choice("dither", dither, _DITHERS)
    invert = bool(invert)
    if isinstance(picture, _Image.Image):
        if picture.mode == "1" and picture.size == SIZE and turn in ("auto", 0):
            bits = picture.tobytes()
            if invert:
                bits = bytes(~b & 0xFF for b in bits)
            return _epd213.frame_from_bits(bits)
        pixel_format, pixels = _reader_pixels(picture)
        return _epd213.frame_from_pixels(pixels, picture.width, picture.height, pixel_format,
                                         fit_code, turn_code, dither_code, invert)
    if isinstance(picture, (bytes, bytearray, memoryview)):
        return _epd213.frame_from_bytes(bytes(picture), fit_code, turn_code, dither_code, invert)
    if isinstance(picture, (str, _os.PathLike)):
        return _epd213.frame_from_path(_os.fsdecode(picture), fit_code, turn_code, dither_code,
                                       invert)
    raise TypeError(f"a picture is a Pillow image, a file name or a file's bytes, not "
                    f"{type(picture).__name__}")


def text_frame(text, *, font=16, scale=1, align="left", valign="top", invert=False):
    """The frame of `text` as `epd_panel text` draws it, and the lines that did not fit.

    Returns (frame, left_out): `text` wrapped at spaces in one of the five fonts (`font` is its
    height, one of FONTS), each glyph enlarged `scale` times (1 to 15), each line aligned "left",
    "centre" or "right", the block at the "top", "middle" or "bottom"; black on white, or white
    on black with `invert`. Text is UTF-8 as the fonts draw it (a character they lack as a box);
    `left_out` holds the lines below the last one the glass has room for.
    """
    if not isinstance(text, str):
        raise TypeError(f"text is a str, not {type(text).__name__}")
    if isinstance(font, bool) or not isinstance(font, int):
        raise ValueError(f"font {font!r}: the fonts are 8, 12, 16, 20 and 24 pixels high")
    if isinstance(scale, bool) or not isinstance(scale, int):
        raise ValueError(f"scale {scale!r}: the scale is 1 to 15")
    align_code = _choice("align", align, _ALIGNS)
    valign_code = _choice("valign", valign, _VALIGNS)
    made, left_out, _ = _epd213.frame_of_text(text, font, scale, align_code, valign_code,
                                              bool(invert))
    return made, left_out


def layout_frame(layout, *, folder=None):
    """The frame of a layout as `epd_panel compose --layout` draws it, and its warnings.

    `layout` is the text of a layout in epd_panel's format, one item a line (text, picture, line,
    rectangle; docs/pictures-and-text.md), drawn in order; relative picture and face file names
    start in `folder` (the current folder when None). Returns (frame, warnings). A mistake raises
    ValueError with epd_panel's one line naming the item and the field.
    """
    if not isinstance(layout, str):
        raise TypeError(f"a layout is a str, not {type(layout).__name__}")
    where = "" if folder is None else _os.fsdecode(folder)
    made, warnings = _epd213.frame_of_layout(layout, where)
    return made, list(warnings)


def image(frame):
    """What the glass shows of `frame` (4000 bytes): a 1-bit Pillow image of SIZE."""
    return _Image.frombytes("1", SIZE, _epd213.glass_bits(bytes(frame)))


class Panel:
    """The panel, one per process: sets the GPIO lines and SPI channel up when made.

    Use it in a `with` block; on leaving it (an exception, Ctrl-C included) the operation under
    way finishes and the panel is free for another Panel. Every operation ends with the
    controller in deep sleep, where the panel rests best between pictures.
    """

    size = SIZE

    def __init__(self):
        _epd213.open_panel()
        self._open = True

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def __del__(self):
        # A Panel dropped without close() frees the panel for the next one.
        if getattr(self, "_open", False):
            self.close()

    def close(self):
        """Waits for the operation under way and frees the panel. Closing twice does nothing."""
        if self._open:
            self._open = False
            _epd213.close_panel()

    @property
    def closed(self):
        return not self._open

    def _driver(self):
        # The driver's state is the process's: a closed Panel must not reach a newer one's.
        if not self._open:
            raise RuntimeError("the panel is closed")
        return _epd213

    def show(self, picture, *, partial=False, fit="fit", turn="auto", dither="floyd-steinberg",
             invert=False):
        """Shows `picture` (see frame()) with a full refresh, or with `partial` as the refresh
        policy says: a ghost-free partial refresh, or a full one when the glass is unknown or one
        is due (EPD_REFRESH_PARTIALS, EPD_REFRESH_MINUTES). The picture is made into a frame before the panel is touched: one that
        cannot be read raises ValueError and leaves the panel as it was."""
        made = frame(picture, fit=fit, turn=turn, dither=dither, invert=invert)
        self._driver().show(made, bool(partial))

    def show_frame(self, frame_bytes, *, partial=False):
        """Shows a frame of 4000 bytes (from frame() or text_frame(), or made by hand)."""
        self._driver().show(bytes(frame_bytes), bool(partial))

    def update(self, picture, box, *, fit="fit", turn="auto", dither="floyd-steinberg",
               invert=False):
        """Shows the part `box` = (x0, y0, x1, y1) of `picture` with a ghost-free partial
        refresh: columns x0 to x1 - 1 of lines y0 to y1 - 1 of the landscape glass, widened to
        whole bytes of the controller's memory (8 lines). `picture` is made into a frame as
        show() makes it, normally an image of SIZE; the rest of the glass stays as it is. When
        the refresh policy says a full refresh is due, the whole picture gets one."""
        made = frame(picture, fit=fit, turn=turn, dither=dither, invert=invert)
        try:
            x0, y0, x1, y1 = (int(v) for v in box)
        except (TypeError, ValueError):
            raise ValueError(f"box {box!r}: a box is four whole numbers (x0, y0, x1, y1)") from None
        self._driver().update(made, x0, y0, x1, y1)

    def clear(self):
        """Makes the glass white with a full refresh."""
        self._driver().show(bytes([0xFF]) * FRAME_BYTES, False)

    def sleep(self):
        """Waits for the operation under way and puts the controller into deep sleep."""
        self._driver().sleep()

    def compose(self, layout, *, folder=None, partial=False):
        """Shows the frame layout_frame() makes of `layout`; returns its warnings."""
        made, warnings = layout_frame(layout, folder=folder)
        self._driver().show(made, bool(partial))
        return warnings

    def text(self, text, *, font=16, scale=1, align="left", valign="top", invert=False,
             partial=False):
        """Shows `text` as text_frame() draws it; returns the lines that did not fit."""
        made, left_out = text_frame(text, font=font, scale=scale, align=align, valign=valign,
                                    invert=invert)
        self._driver().show(made, bool(partial))
        return left_out
