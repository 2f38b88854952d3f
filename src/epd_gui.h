// Canvas graphics: a 1-bit canvas over a caller's frame buffer, with rotation and mirroring, pixel
// addressing, area fills, shapes and text. Every pixel a drawing call sets is the pixel
// Gui_SetPixel would set for it, through the rotation and the mirror mode and the canvas bounds;
// the canvas never talks to the panel. It calls only the C library and reads the glyph tables of
// the fonts.
//
// Conventions (docs/canvas_conventions.png shows each of them):
// - Logical coordinates. Drawing calls take logical positions: x counts columns from 0 at the
//   left, y rows from 0 at the top, of a canvas `Image.width` by `Image.height`. Image_Init takes
//   the size of the frame buffer; rotation 90 and 270 swap it, so the panel's frame set up as
//   Image_Init(frame, 128, 250, 90, PIXEL_WHITE) is a landscape canvas 250 wide and 128 high,
//   whose logical (x, y) is bit y (mask 0x80 >> y % 8) of byte x * 16 + y / 8 of the frame.
// - Shapes sit one pixel up and left of their anchor: Gui_Draw_Point(x, y, colour, 1, ...) writes
//   pixel (x - 1, y - 1), a centred dot of size n covers x - n to x + n - 2, and a line or circle
//   of size-1 dots lies one column left and one row above the positions it is given.
// - Rectangles: Gui_Draw_Rectangle(x0, y0, x1, y1, colour, SHAPE_OUTLINE, 1) outlines columns
//   x0 - 1 to x1 - 1 of rows y0 - 1 to y1 - 1; with SHAPE_FILLED it fills columns x0 - 1 to
//   x1 - 1 of rows y0 - 1 to y1 - 2, one row fewer than the outline.
// - Gui_ClearWindows(x0, y0, x1, y1, colour) writes columns x0 to x1 - 1 of rows y0 to y1 - 1:
//   the start included, the end not, and no shift.
// - Text cells start at their top-left pixel: a character at (x, y) covers columns x to x +
//   width - 1 and rows y to y + height - 1 of its font's cell, with no shift.
// - A text background of 255 leaves the background pixels untouched, and PIXEL_WHITE is 255: to
//   paint a white background, pass another non-zero colour, such as 1.
// - A frame buffer of width by height pixels takes Image_BufferBytes(width, height) bytes: rows of
//   width / 8 bytes rounded up. The canvas cannot know the buffer's size, and writes that many.
//
// How the canvas treats arguments at the edges of what it is for:
// - Positions. Arguments are 16-bit. The shapes compute the positions of their dots and pixels
//   (the pixels of a dot, the points of a circle) in full: one left of column 0 or above row 0 is
//   off the canvas, so an anchor there fails its anchor test and a pixel there is dropped, and one
//   beyond 65535 (a dot size or radius larger than any canvas) is off the canvas as well, rather
//   than wrapping round onto the opposite edge. The text operations keep their positions 16-bit
//   as they are defined: a string's position, a clock time's cells and a cell's pixels wrap past
//   65535 (only the edge tests of a string compare full sums), so a string started just left of
//   the canvas comes onto it with its next cell. Gui_SetPixel's own mapping of rotation and
//   mirror keeps its unsigned 16-bit arithmetic.
// - Pointers. A null buffer (Image_Init, Gui_SelectImage) makes every operation write nothing and
//   read nothing; a null bitmap makes Gui_DrawBitMap copy nothing; a null font, a font with a null
//   table, a null text or a null time draws nothing.
// - Cost. Every drawing call reads the record once and clips once to the part of the canvas whose
//   pixels can land in the buffer. Areas, dots, straight solid lines and rectangle edges are boxes
//   of pixels; a filled circle is bars of dots through its centre, one line of the canvas each; a
//   dot that overlaps the one drawn before it in the same slanted line or circle octant is painted
//   only where it is new. So an area or shape call does at most a few canvas-fulls of pixel writes
//   whatever its sizes (a window of 65535 x 65535, a dot of size 4000000000, a filled circle of
//   radius 65535), besides at most 65536 steps of a line's or circle's walk, and a text call at
//   most the visible part of one cell per character. The pixels written are exactly those the
//   operation defines.
// - Runs. A box of pixels is written by a run writer: it maps the box once onto the frame buffer
//   (a quarter turn and a mirror map a box onto a box) and writes it row by row, a whole byte
//   wherever a row's run covers one and only the run's bits of the bytes at its ends; a box one
//   byte wide (a logical row on a quarter-turned canvas) is a column of bytes, each given the
//   same bits. For every run it writes exactly the bits that Gui_SetPixel, applied to each pixel
//   of the run, would write; single pixels (slanted lines, one-pixel circle outlines, text) go
//   through the same mapping one by one.
#pragma once

#include <cstdint>

#include "fonts.h"

// Colours: a pixel write clears its bit for 0 and sets it for any other value.
constexpr uint16_t PIXEL_WHITE = 0xFF;
constexpr uint16_t PIXEL_BLACK = 0x00;

// Mirror modes, applied to the memory position after the rotation.
constexpr uint16_t FLIP_NONE = 0;
constexpr uint16_t FLIP_X = 1;
constexpr uint16_t FLIP_Y = 2;
constexpr uint16_t FLIP_XY = 3;

// Dot styles, line styles and fill flags. Every dot style other than DOT_CENTRED is the corner
// style; a line style other than these two draws nothing; a rectangle takes every fill other than
// SHAPE_FILLED as an outline, a circle draws nothing for a fill other than these two.
constexpr uint32_t DOT_CENTRED = 1;
constexpr uint32_t DOT_CORNER = 2;
constexpr uint32_t STROKE_SOLID = 0;
constexpr uint32_t STROKE_DOTTED = 1;
constexpr uint32_t SHAPE_OUTLINE = 0;
constexpr uint32_t SHAPE_FILLED = 1;

// The canvas record. `width` and `height` are the logical size after rotation; the frame buffer
// is `rowCount` rows of `rowBytes` bytes, most significant bit leftmost, bit 1 white.
struct GuiImage {
  uint8_t* buffer;
  uint16_t width;
  uint16_t height;
  uint16_t memWidth;
  uint16_t memHeight;
  uint16_t color;
  uint16_t rotate;
  uint16_t mirror;
  uint16_t rowBytes;
  uint16_t rowCount;
};

extern GuiImage Image;

// A clock time for Gui_draw_time. Nothing reads the four leading bytes; callers may leave them 0.
struct GuiTime {
  uint8_t reserved[4];
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
};

// Set-up. Image_Init sets every field of `Image` for a frame buffer of `width` by `height` pixels
// in `image` (at least `rowBytes` x `height` bytes), stores `rotate` unchecked (90, 270 and any
// invalid value swap the logical size) and sets the mirror mode FLIP_X; it neither reads nor
// clears the buffer. Gui_SelectImage changes only the buffer; Gui_SetRotate stores 0, 90, 180 or
// 270 and ignores anything else, without changing the logical size; Gui_SetMirror stores 0 to 3
// and ignores anything else.
void Image_Init(uint8_t* image, uint16_t width, uint16_t height, uint16_t rotate, uint16_t color);
// Addition: the bytes a frame buffer of `width` by `height` pixels takes, and so the least buffer
// Image_Init(buffer, width, height, ...) may be given, whatever the rotation: `height` rows of
// `width` / 8 bytes rounded up. Image_BufferBytes(128, 250) is the panel's 4000; a landscape
// frame buffer of 250 by 128 takes 4096.
constexpr uint32_t Image_BufferBytes(uint16_t width, uint16_t height) {
  return (uint32_t{width} + 7) / 8 * height;
}
void Gui_SelectImage(uint8_t* image);
void Gui_SetRotate(uint16_t rotate);
void Gui_SetMirror(uint8_t mirror);

// Writes the pixel at logical (`x`, `y`), mapped through the rotation and then the mirror mode;
// drops it when it lies off the canvas or off the frame buffer, or the rotation or mirror mode is
// invalid.
void Gui_SetPixel(uint16_t x, uint16_t y, uint16_t color);
// Stores the low byte of `color` in every byte of the frame buffer.
void Gui_Clear(uint16_t color);
// Writes every pixel of the columns `xStart` to `xEnd` - 1 of the rows `yStart` to `yEnd` - 1.
void Gui_ClearWindows(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd,
                      uint16_t color);
// Copies `rowBytes` x `rowCount` bytes of `bitmap`, already in the memory layout, into the buffer.
void Gui_DrawBitMap(const uint8_t* bitmap);

// Shapes. An anchor is rejected only when its column is greater than `width` or its row greater
// than `height`; every dot sits one column and one row up-left of its anchor. A dot larger than
// the canvas is clipped to it like any other.
//
// A square dot of size `dotSize` at (`x`, `y`): side 2 x dotSize - 1 centred on (x - 1, y - 1)
// for DOT_CENTRED, side dotSize from (x - 1, y - 1) for the corner style; size 0 draws nothing.
void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t color, uint32_t dotSize, uint32_t dotStyle);
// An error-term line from start to end with a centred dot at every step (STROKE_SOLID) or every
// third step (STROKE_DOTTED); each dot is tested on its own.
void Gui_Draw_Line(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd, uint16_t color,
                   uint32_t dotSize, uint32_t lineStyle);
// Four solid lines through both end columns and rows, or, with SHAPE_FILLED, a solid line on each
// row from `yStart` to `yEnd` - 1. Nothing when any corner coordinate lies beyond the canvas.
void Gui_Draw_Rectangle(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd,
                        uint16_t color, uint32_t fill, uint32_t dotSize);
// A midpoint circle of centred dots, its octant walked while x < y. A centre beyond the canvas
// prints "ERR:circle center point out of screen area!\r" on standard output and draws nothing.
void Gui_Draw_Circle(uint16_t xCenter, uint16_t yCenter, uint16_t radius, uint16_t color,
                     uint32_t fill, uint32_t dotSize);

// Text. The position is the top-left pixel of the cell; background 255 leaves the background
// pixels as they are, any other background paints the whole cell.
//
// One character. Codes below 32 or above 126 have no glyph: they read nothing from the table and
// take their cell like a space (nothing with background 255, the cell in the background colour
// otherwise). The glyph is found at (code - 32) x height x bytes per row, computed in full.
void Gui_Draw_Char(uint16_t x, uint16_t y, uint8_t code, const GuiFont* font, uint16_t background,
                   uint16_t foreground);
// A zero-terminated string, one cell per byte: when a cell would pass the right edge the string
// goes on one line lower at the start x; below the last line that fits it goes on at the start y,
// one cell further right. The position wraps past 65535 like any 16-bit position.
void Gui_Draw_Str(uint16_t x, uint16_t y, const char* text, const GuiFont* font,
                  uint16_t background, uint16_t foreground);
// The decimal digits of `number` as a string, most significant first; a negative number gets a
// minus sign before the digits of its magnitude (INT32_MIN draws -2147483648).
void Gui_Draw_Num(uint16_t x, uint16_t y, int32_t number, const GuiFont* font, uint16_t background,
                  uint16_t foreground);
// HH:MM:SS on row `y`: digit pairs at 0, 2.5 and 5 cells from `x`, each colon's cell centred in
// the half-cell gap. A field of 100 or more has no two-digit form and shows as "--"; nothing
// beyond the digit table is read.
void Gui_draw_time(uint16_t x, uint16_t y, const GuiTime* time, const GuiFont* font,
                   uint16_t background, uint16_t foreground);
