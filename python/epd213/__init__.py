"""The 2.13-inch black-and-white e-paper panel from Python, with Pillow images.

    import epd213
    from PIL import Image, ImageDraw

    picture = Image.new("1", epd213.SIZE, 255)
    ImageDraw.Draw(picture).text((10, 10), "Hello", fill=0)
    with epd213.Panel() as panel:
        panel.show(picture)

Pictures are made into frames by the same code as `epd_panel show`: a Pillow image (any mode
Pillow converts, within epd_panel's sizes), the name of a picture file, or the bytes of a PNG,
JPEG, PBM or PGM file, turned, scaled and dithered onto the glass (250 by 122 pixels, landscape).
A 1-bit image of exactly the glass's size, or of the controller's memory (250 by 128), is drawn as
it is. `frame()` and `image()` make frames and show what the glass would show of them without a
panel.

Errors: an argument of the wrong type raises TypeError, a wrong value or a picture that cannot be
read ValueError (each naming the argument or the picture), a missing file an OSError; SetupError (an OSError) when the panel's GPIO lines or SPI channel cannot be set up,
TimeoutError when the controller's busy line never falls, TransferError (an OSError) when a
transfer fails, PanelInUseError (a RuntimeError) for a second Panel in one process.
"""

import io as _io
import os as _os
import stat as _stat

from PIL import Image as _Image
from PIL import ImageMath as _ImageMath

from . import _epd213

__all__ = ["Panel", "frame", "image", "text_frame", "layout_frame", "SIZE", "MEMORY_SIZE", "FONTS",
           "FRAME_BYTES", "BACKEND", "SetupError", "TransferError", "PanelInUseError"]

SIZE = (_epd213.GLASS_WIDTH, _epd213.GLASS_HEIGHT)
"""The glass in the landscape view, (width, height): (250, 122)."""
MEMORY_SIZE = (_epd213.GLASS_WIDTH, _epd213.MEMORY_HEIGHT)
"""The controller's memory in the same view: (250, 128), the glass and six lines beyond it."""
FONTS = _epd213.FONT_HEIGHTS
"""The heights of the five fonts of `text`."""
BACKEND = _epd213.BACKEND
"""What the panel is: "sim" (the simulated panel) or "linux" (a Raspberry Pi's)."""
FRAME_BYTES = _epd213.FRAME_BYTES
"""The bytes of a frame: 250 rows of 16 (the controller's memory, portrait), 1 white."""

SetupError = _epd213.SetupError
TransferError = _epd213.TransferError
PanelInUseError = _epd213.PanelInUseError

# Modes whose pixels are whole numbers or fractions: Pillow's convert("L") maps them (clipping to
# 0 to 255).
_NUMBER_MODES = ("I", "I;16", "I;16L", "I;16B", "I;16N", "F")


def _converted(picture):
    """The picture in a mode the extension's reader takes (L, LA, RGB or RGBA), pixel for pixel
    as Pillow converts it; transparency (an alpha band, a palette's transparent entries,
    info["transparency"]) as an alpha band, which the reader lays over white as epd_panel does."""
    mode = picture.mode
    transparency = picture.info.get("transparency")
    try:
        if mode in _NUMBER_MODES:
            grey = picture.convert("L")
            if isinstance(transparency, (int, float)) and not isinstance(transparency, bool):
                numbers = picture if mode in ("I", "F") else picture.convert("I")
                grey.putalpha(_ImageMath.eval("convert((a != t) * 255, 'L')", a=numbers,
                                              t=transparency))
            picture = grey
        elif mode in ("L", "LA", "RGB", "RGBA") and (transparency is None or mode.endswith("A")):
            pass
        elif mode in ("1", "L", "La"):
            picture = picture.convert("LA" if transparency is not None or mode == "La" else "L")
        else:
            see_through = transparency is not None or "A" in mode or "a" in mode
            picture = picture.convert("RGBA" if see_through else "RGB")
    except (ValueError, OSError) as error:
        raise ValueError(f"image: Pillow mode {mode!r} cannot be shown ({error})") from None
    return picture


def _reader_bands(picture):
    """The mode the extension's reader takes `picture` in, and the function it asks for the
    pixels of `rows` rows from row `y` in that mode: converted a band at a time, so that a large
    picture takes no copy of its size."""
    mode = _converted(picture.crop((0, 0, 1, 1))).mode
    # Pillow holds RGB in four bytes a pixel: handed on as they are, not packed to three.
    raw = "RGBX" if mode == "RGB" else mode
    width = picture.width

    def band(y, rows):
        return _converted(picture.crop((0, y, width, y + rows))).tobytes("raw", raw)

    return raw, band


def _opened(picture):
    """The picture file `picture` (a name or bytes) opened by Pillow, its pixels not yet read;
    None when Pillow cannot open it, or when it is no regular file (a FIFO, which only the
    readers wait on without holding the interpreter)."""
    try:
        if isinstance(picture, (bytes, bytearray, memoryview)):
            return _Image.open(_io.BytesIO(picture))
        if _stat.S_ISREG(_os.stat(picture).st_mode):
            return _Image.open(picture)
    except (OSError, ValueError, _Image.DecompressionBombError):
        pass
    return None


def _drawn_as_it_is(picture, turn):
    """Whether `picture` (a Pillow image) is drawn pixel for pixel: 1-bit, of the glass's or the
    memory's size (the simulator's pictures), not turned."""
    return picture.mode == "1" and picture.size in (SIZE, MEMORY_SIZE) and turn in ("auto", 0)


def _made(picture, fit, turn, dither, tone, invert, box=None):
    """The frame of `picture`, or with `box` (width, height) the bytes of a 1-bit image of that
    size: the arguments checked, a Pillow image's size before anything of it is copied."""
    _epd213.check_settings(fit, turn, dither, tone, invert)
    if box is None and isinstance(picture, (str, bytes, bytearray, memoryview, _os.PathLike)):
        # A 1-bit file of the glass's or the memory's size is drawn as it is, as its image is.
        opened = _opened(picture)
        if opened is not None and _drawn_as_it_is(opened, turn):
            with opened:
                return _epd213.frame_from_bits(opened.tobytes(), invert)
    if isinstance(picture, _Image.Image):
        _epd213.check_size(picture.width, picture.height)
        if box is None and _drawn_as_it_is(picture, turn):
            return _epd213.frame_from_bits(picture.tobytes(), invert)
        mode, bands = _reader_bands(picture)
        return _epd213.frame_from_pixels(bands, picture.width, picture.height, mode, fit, turn,
                                         dither, tone, invert, box)
    if isinstance(picture, (str, _os.PathLike)):
        return _epd213.frame_from_path(_os.fsencode(picture), fit, turn, dither, tone, invert,
                                       box)
    if isinstance(picture, (bytes, bytearray, memoryview)):
        return _epd213.frame_from_bytes(picture, fit, turn, dither, tone, invert, box)
    raise TypeError(f"picture is a Pillow image, a file name or a file's bytes, not "
                    f"{type(picture).__name__}")


def frame(picture, *, fit="fit", turn="auto", dither="floyd-steinberg", tone="auto",
          invert=False):
    """The 4000 bytes of the frame that shows `picture` on the panel.

    `picture` is a Pillow image (any mode Pillow converts to grey or colour: transparency is laid
    over white; "I", "I;16" and "F" as convert("L") maps them), a file name (str or path) or the
    bytes of a PNG, JPEG, PBM or PGM file. `fit` is "fit" (the whole picture, white margins),
    "fill" (the whole glass, cropped) or "none" (pixel for pixel, centred); `turn` is 0, 90, 180,
    270 (clockwise) or "auto" (a quarter turn for a picture taller than wide); `dither` is
    "floyd-steinberg", "atkinson", "bayer" or "threshold"; `tone` is "auto" (as `epd_panel show`:
    a photograph stretched from its own histogram, with more contrast; a picture already black
    and white as it is) or "faithful" (the picture's own levels); `invert` (True or False)
    exchanges black and white. A 1-bit image or picture file of SIZE, or of MEMORY_SIZE (the
    controller's memory: its first 122 lines are the glass; the simulator's pictures), is drawn
    as it is (inverted if asked), whatever the fit, dither and tone.
    Pictures larger than epd_panel reads are refused before anything of them is copied.
    """
    return _made(picture, fit, turn, dither, tone, invert)


def text_frame(text, *, font=16, scale=1, align="left", valign="top", invert=False):
    """The frame of `text` as `epd_panel text` draws it, and the lines that did not fit.

    Returns (frame, left_out): `text` wrapped at spaces in one of the five fonts (`font` is its
    height, one of FONTS), each glyph enlarged `scale` times (1 to 15), each line aligned "left",
    "centre" or "right", the block at the "top", "middle" or "bottom"; black on white, or white
    on black with `invert`. Text is UTF-8 as the fonts draw it (a character they lack as a box);
    `left_out` holds the lines below the last one the glass has room for.
    """
    made, left_out, _ = _epd213.frame_of_text(text, font, scale, align, valign, invert)
    return made, left_out


def layout_frame(layout, *, folder=None):
    """The frame of a layout as `epd_panel compose --layout` draws it, and its warnings.

    `layout` is the text of a layout in epd_panel's format, one item a line (text, picture, line,
    rectangle; docs/pictures-and-text.md), drawn in order; relative picture and face file names
    start in `folder` (the current folder when None). Returns (frame, warnings). A mistake raises
    ValueError with epd_panel's one line naming the item and the field.
    """
    if folder is not None and not isinstance(folder, (str, bytes, _os.PathLike)):
        raise TypeError(f"folder is a str or a path, not {type(folder).__name__}")
    where = b"" if folder is None else _os.fsencode(folder)
    made, warnings = _epd213.frame_of_layout(layout, where)
    return made, list(warnings)


def image(frame):
    """What the glass shows of `frame` (4000 bytes, bytes-like): a 1-bit Pillow image of SIZE."""
    return _Image.frombytes("1", SIZE, _epd213.glass_bits(frame))


_WHITE = bytes([0xFF]) * FRAME_BYTES


def _size_of(picture):
    """The size of `picture` in pixels, a file's read from its header by Pillow; None when
    Pillow cannot tell (the readers then say what is wrong with it, or wait for a FIFO's
    writer)."""
    if isinstance(picture, _Image.Image):
        return picture.size
    if not isinstance(picture, (str, bytes, bytearray, memoryview, _os.PathLike)):
        raise TypeError(f"picture is a Pillow image, a file name or a file's bytes, not "
                        f"{type(picture).__name__}")
    opened = _opened(picture)
    if opened is None:
        return None
    with opened:
        return opened.size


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
        self._shown = _WHITE  # the frame last sent, which a box-sized update is placed over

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

    def _send(self, made, partial):
        self._driver().show(made, partial)
        self._shown = bytes(made)

    def show(self, picture, *, partial=False, fit="fit", turn="auto", dither="floyd-steinberg",
             tone="auto", invert=False):
        """Shows `picture` (see frame()) with a full refresh, or with `partial` (True or False)
        as the refresh policy says: a ghost-free partial refresh, or a full one when the glass is
        unknown or one is due (EPD_REFRESH_PARTIALS, EPD_REFRESH_MINUTES). The picture is made
        into a frame before the panel is touched: one that cannot be read raises ValueError and
        leaves the panel as it was."""
        made = frame(picture, fit=fit, turn=turn, dither=dither, tone=tone, invert=invert)
        self._send(made, partial)

    def show_frame(self, frame_bytes, *, partial=False):
        """Shows a frame of 4000 bytes, bytes-like (from frame() or text_frame(), or made by
        hand)."""
        self._send(frame_bytes, partial)

    def update(self, picture, box, *, fit="fit", turn="auto", dither="floyd-steinberg",
               tone="auto", invert=False):
        """Shows the part `box` = (x0, y0, x1, y1) of `picture` with a ghost-free partial
        refresh: columns x0 to x1 - 1 of lines y0 to y1 - 1 of the landscape glass, widened to
        whole bytes of the controller's memory (8 lines). `picture` (see frame()) is of the
        glass's size (SIZE, or MEMORY_SIZE), its part in the box shown, or of the box's size,
        placed in the box over what this Panel last showed (white for a new Panel); any other
        size is refused with ValueError. The rest of the glass stays as it is. When the refresh
        policy says a full refresh is due, the whole picture gets one."""
        x0, y0, x1, y1 = _epd213.check_box(box)
        _epd213.check_settings(fit, turn, dither, tone, invert)
        box_size = (x1 - x0, y1 - y0)
        size = _size_of(picture)
        if size in (SIZE, MEMORY_SIZE) or size is None:
            made = frame(picture, fit=fit, turn=turn, dither=dither, tone=tone, invert=invert)
        elif size == box_size:
            placed = _Image.frombytes("1", box_size, _made(picture, fit, turn, dither, tone,
                                                           invert, box_size))
            memory = _Image.new("1", MEMORY_SIZE, 255)
            memory.paste(image(self._shown), (0, 0))
            memory.paste(placed, (x0, y0))
            made = _epd213.frame_from_bits(memory.tobytes(), False)
        else:
            raise ValueError(f"picture of {size[0]} x {size[1]}: update takes a picture of the "
                             f"glass ({SIZE[0]} x {SIZE[1]}) or of the box ({box_size[0]} x "
                             f"{box_size[1]})")
        self._driver().update(made, (x0, y0, x1, y1))
        self._shown = made

    def clear(self):
        """Makes the glass white with a full refresh."""
        self._send(_WHITE, False)

    def sleep(self):
        """Waits for the operation under way and puts the controller into deep sleep."""
        self._driver().sleep()

    def compose(self, layout, *, folder=None, partial=False):
        """Shows the frame layout_frame() makes of `layout`; returns its warnings."""
        made, warnings = layout_frame(layout, folder=folder)
        self._send(made, partial)
        return warnings

    def text(self, text, *, font=16, scale=1, align="left", valign="top", invert=False,
             partial=False):
        """Shows `text` as text_frame() draws it; returns the lines that did not fit."""
        made, left_out = text_frame(text, font=font, scale=scale, align=align, valign=valign,
                                    invert=invert)
        self._send(made, partial)
        return left_out
