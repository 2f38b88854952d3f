// The canvas as it was before its drawing calls were clipped once per call and its pixel function
// inlined: a frozen copy, kept word for word in its own namespace (the three calls between text
// operations name it, since the fonts' type would find the canvas's own as well), that the fuzz
// target runs in lockstep with the canvas to show that no pixel and no field of the record differs.
#include "epd_gui.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "reference_canvas.h"

namespace epd::fuzz::reference_canvas {

GuiImage Image;

namespace {

constexpr uint16_t kBackgroundUntouched = 255;

// Logical positions from (left, top) to (right, bottom), both ends included; empty when left >
// right or top > bottom. Kept in 64 bits so that no position wraps: one left of column 0 stays
// negative and one beyond 65535 stays beyond it, and both lie off every canvas.
struct Box {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};

constexpr Box kNoBox = {0, 0, -1, -1};

bool is_empty(const Box& box) {
  return box.left > box.right || box.top > box.bottom;
}

// Whether every position of `inner` lies in `outer`; an empty `inner` always does.
bool contains(const Box& outer, const Box& inner) {
  return is_empty(inner) || (outer.left <= inner.left && outer.top <= inner.top &&
                             inner.right <= outer.right && inner.bottom <= outer.bottom);
}

Box intersect(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// The logical positions whose pixels can land in the buffer. Gui_SetPixel drops every write
// outside them (off the canvas, off the frame buffer after the mapping, an invalid rotation or
// mirror, no buffer), so loops that stop at their edges write exactly the same pixels.
Box reachable() {
  if (Image.buffer == nullptr || Image.mirror > FLIP_XY) return kNoBox;
  int64_t across = 0;
  int64_t down = 0;
  switch (Image.rotate) {
    case 0:
    case 180:
      across = Image.memWidth;
      down = Image.memHeight;
      break;
    case 90:
    case 270:
      across = Image.memHeight;
      down = Image.memWidth;
      break;
    default:
      return kNoBox;
  }
  return {0, 0, std::min<int64_t>(Image.width, across) - 1,
          std::min<int64_t>(Image.height, down) - 1};
}

// The positions a drawing call's anchor may take: a column up to `width` and a row up to `height`,
// the sizes themselves included.
Box anchor_range() {
  return {0, 0, Image.width, Image.height};
}

// Every pixel of `box`, which lies inside reachable(), columns in the outer loop.
void paint(const Box& box, uint16_t color) {
  if (is_empty(box)) return;
  for (int64_t x = box.left; x <= box.right; ++x) {
    for (int64_t y = box.top; y <= box.bottom; ++y) {
      Gui_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
    }
  }
}

// Paints the pixels of `area` that can land in the buffer, except those inside `done`, which the
// same call has painted in the same colour already: the rest of `area` is up to four boxes.
void paint_new(const Box& area, const Box& done, uint16_t color) {
  const Box target = intersect(area, reachable());
  if (is_empty(target)) return;
  const Box overlap = intersect(target, done);
  if (is_empty(overlap)) {
    paint(target, color);
    return;
  }
  paint({target.left, target.top, overlap.left - 1, target.bottom}, color);
  paint({overlap.right + 1, target.top, target.right, target.bottom}, color);
  paint({overlap.left, target.top, overlap.right, overlap.top - 1}, color);
  paint({overlap.left, overlap.bottom + 1, overlap.right, target.bottom}, color);
}

// The DOT_CENTRED dots of size `dotSize` at every anchor of `anchors` that passes the anchor test.
// The squares of neighbouring anchors touch, so together they cover one box. `done` is the box
// the previous run of the same sequence painted and `latest` the box the call painted last (the
// same one for a line); both become this one.
void draw_centred_dots(const Box& anchors, uint32_t dotSize, uint16_t color, Box& done,
                       Box& latest) {
  const Box accepted = intersect(anchors, anchor_range());
  if (is_empty(accepted) || dotSize == 0) return;
  const Box dots = {accepted.left - dotSize, accepted.top - dotSize, accepted.right + dotSize - 2,
                    accepted.bottom + dotSize - 2};
  if (!contains(latest, intersect(dots, reachable()))) paint_new(dots, done, color);
  done = dots;
  latest = dots;
}

// The run of positions from c + sign * from to c + sign * to, as a range of one axis.
void run_of(int64_t c, int sign, int64_t from, int64_t to, int64_t& low, int64_t& high) {
  low = std::min(c + sign * from, c + sign * to);
  high = std::max(c + sign * from, c + sign * to);
}

// The eight symmetric points of the circle walk, in drawing order: the signs applied to the
// offsets from the centre, and whether the octant's x and y are exchanged.
struct Octant {
  int column_sign;
  int row_sign;
  bool exchanged;
};

constexpr Octant kOctants[8] = {{+1, +1, false}, {+1, +1, true}, {-1, +1, false}, {-1, +1, true},
                                {-1, -1, false}, {-1, -1, true}, {+1, -1, false}, {+1, -1, true}};

// The offsets first..last within a text cell of `length` pixels from `start` whose positions,
// taken modulo 65536 as the text operations compute them, lie in 0..`reachLast`: the run before
// the positions wrap past 65535 and the run after it. Returns how many runs there are.
struct CellRun {
  uint32_t first;
  uint32_t last;
};

int cell_runs(uint16_t start, uint16_t length, int64_t reachLast, CellRun runs[2]) {
  int count = 0;
  const int64_t beforeWrap = std::min<int64_t>(length, 65536 - int64_t{start});
  const int64_t lastUnwrapped = std::min<int64_t>(beforeWrap - 1, reachLast - start);
  if (lastUnwrapped >= 0) runs[count++] = {0, static_cast<uint32_t>(lastUnwrapped)};
  const int64_t lastWrapped = std::min<int64_t>(int64_t{length} - 1, beforeWrap + reachLast);
  if (lastWrapped >= beforeWrap) {
    runs[count++] = {static_cast<uint32_t>(beforeWrap), static_cast<uint32_t>(lastWrapped)};
  }
  return count;
}

}  // namespace

void Image_Init(uint8_t* image, uint16_t width, uint16_t height, uint16_t rotate, uint16_t color) {
  Image.buffer = image;
  Image.memWidth = width;
  Image.memHeight = height;
  Image.color = color;
  Image.rowBytes = static_cast<uint16_t>(width / 8 + (width % 8 != 0 ? 1 : 0));
  Image.rowCount = height;
  Image.rotate = rotate;
  Image.mirror = FLIP_X;
  if (rotate == 0 || rotate == 180) {
    Image.width = width;
    Image.height = height;
  } else {
    Image.width = height;
    Image.height = width;
  }
}

void Gui_SelectImage(uint8_t* image) {
  Image.buffer = image;
}

void Gui_SetRotate(uint16_t rotate) {
  if (rotate == 0 || rotate == 90 || rotate == 180 || rotate == 270) Image.rotate = rotate;
}

void Gui_SetMirror(uint8_t mirror) {
  if (mirror <= FLIP_XY) Image.mirror = mirror;
}

void Gui_SetPixel(uint16_t x, uint16_t y, uint16_t color) {
  if (x >= Image.width || y >= Image.height || Image.buffer == nullptr) return;
  const uint16_t w = Image.memWidth;
  const uint16_t h = Image.memHeight;
  uint16_t column = 0;
  uint16_t row = 0;
  switch (Image.rotate) {
    case 0:
      column = x;
      row = y;
      break;
    case 90:
      column = static_cast<uint16_t>(w - 1 - y);
      row = x;
      break;
    case 180:
      column = static_cast<uint16_t>(w - 1 - x);
      row = static_cast<uint16_t>(h - 1 - y);
      break;
    case 270:
      column = y;
      row = static_cast<uint16_t>(h - 1 - x);
      break;
    default:
      return;
  }
  switch (Image.mirror) {
    case FLIP_NONE:
      break;
    case FLIP_X:
      column = static_cast<uint16_t>(w - 1 - column);
      break;
    case FLIP_Y:
      row = static_cast<uint16_t>(h - 1 - row);
      break;
    case FLIP_XY:
      column = static_cast<uint16_t>(w - 1 - column);
      row = static_cast<uint16_t>(h - 1 - row);
      break;
    default:
      return;
  }
  // A mapping that went below 0 wrapped to a large number and fails here.
  if (column >= w || row >= h) return;
  const std::size_t index = column / 8 + std::size_t{row} * Image.rowBytes;
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (column % 8));
  if (color == 0) {
    Image.buffer[index] = static_cast<uint8_t>(Image.buffer[index] & ~mask);
  } else {
    Image.buffer[index] = static_cast<uint8_t>(Image.buffer[index] | mask);
  }
}

void Gui_Clear(uint16_t color) {
  if (Image.buffer == nullptr) return;
  for (std::size_t row = 0; row < Image.rowCount; ++row) {
    for (std::size_t byte = 0; byte < Image.rowBytes; ++byte) {
      Image.buffer[row * Image.rowBytes + byte] = static_cast<uint8_t>(color & 0xFF);
    }
  }
}

void Gui_ClearWindows(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd,
                      uint16_t color) {
  const Box window = intersect({xStart, yStart, int64_t{xEnd} - 1, int64_t{yEnd} - 1}, reachable());
  for (int64_t y = window.top; y <= window.bottom; ++y) {
    for (int64_t x = window.left; x <= window.right; ++x) {
      Gui_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
    }
  }
}

void Gui_DrawBitMap(const uint8_t* bitmap) {
  if (Image.buffer == nullptr || bitmap == nullptr) return;
  for (std::size_t row = 0; row < Image.rowCount; ++row) {
    for (std::size_t byte = 0; byte < Image.rowBytes; ++byte) {
      const std::size_t index = row * Image.rowBytes + byte;
      Image.buffer[index] = bitmap[index];
    }
  }
}

void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t color, uint32_t dotSize, uint32_t dotStyle) {
  if (x > Image.width || y > Image.height || dotSize == 0) return;
  const int64_t n = dotSize;
  // Both styles sit one column and one row up-left of the anchor.
  const Box square = dotStyle == DOT_CENTRED ? Box{x - n, y - n, x + n - 2, y + n - 2}
                                             : Box{x - 1, y - 1, x + n - 2, y + n - 2};
  paint_new(square, kNoBox, color);
}

void Gui_Draw_Line(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd, uint16_t color,
                   uint32_t dotSize, uint32_t lineStyle) {
  if (lineStyle != STROKE_SOLID && lineStyle != STROKE_DOTTED) return;
  const int32_t dx = xEnd > xStart ? xEnd - xStart : xStart - xEnd;
  const int32_t dy = yEnd > yStart ? yEnd - yStart : yStart - yEnd;
  const int sx = xStart > xEnd ? -1 : 1;
  const int sy = yStart > yEnd ? -1 : 1;
  int32_t err = dx - dy;
  uint32_t step = 0;
  uint16_t x = xStart;
  uint16_t y = yStart;
  // Each dot overlaps the one before; only the part that is new gets painted.
  Box done = kNoBox;
  for (;;) {
    ++step;
    if (lineStyle == STROKE_SOLID || step % 3 == 0) {
      draw_centred_dots({x, y, x, y}, dotSize, color, done, done);
    }
    if (x == xEnd && y == yEnd) break;
    const int32_t e2 = 2 * err;
    if (e2 >= -dy) {
      err -= dy;
      x = static_cast<uint16_t>(x + sx);
    }
    if (e2 <= dx) {
      err += dx;
      y = static_cast<uint16_t>(y + sy);
    }
  }
}

void Gui_Draw_Rectangle(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd,
                        uint16_t color, uint32_t fill, uint32_t dotSize) {
  if (xStart > Image.width || yStart > Image.height || xEnd > Image.width || yEnd > Image.height) {
    return;
  }
  if (fill == SHAPE_FILLED) {
    if (yStart >= yEnd) return;
    // The solid lines of rows yStart to yEnd - 1 put their dots on every anchor of this box, and
    // together the dots cover one box, which is painted once rather than line by line.
    Box done = kNoBox;
    draw_centred_dots({std::min(xStart, xEnd), yStart, std::max(xStart, xEnd), yEnd - 1}, dotSize,
                      color, done, done);
    return;
  }
  Gui_Draw_Line(xStart, yStart, xEnd, yStart, color, dotSize, STROKE_SOLID);
  Gui_Draw_Line(xStart, yStart, xStart, yEnd, color, dotSize, STROKE_SOLID);
  Gui_Draw_Line(xEnd, yStart, xEnd, yEnd, color, dotSize, STROKE_SOLID);
  Gui_Draw_Line(xStart, yEnd, xEnd, yEnd, color, dotSize, STROKE_SOLID);
}

void Gui_Draw_Circle(uint16_t xCenter, uint16_t yCenter, uint16_t radius, uint16_t color,
                     uint32_t fill, uint32_t dotSize) {
  if (xCenter > Image.width || yCenter > Image.height) {
    puts("ERR:circle center point out of screen area!\r");
    return;
  }
  // Any other fill value walks the circle and draws nothing.
  if (fill != SHAPE_OUTLINE && fill != SHAPE_FILLED) return;
  uint16_t x = 0;
  uint16_t y = radius;
  int32_t d = 1 - int32_t{radius};
  // Each octant's points move by at most one step in each direction, so each octant keeps the box
  // it painted last and paints only what is new; dots that the box painted last by any octant
  // covers already are skipped.
  Box done[8] = {kNoBox, kNoBox, kNoBox, kNoBox, kNoBox, kNoBox, kNoBox, kNoBox};
  Box latest = kNoBox;
  // Each point lies x from the centre along one axis and at least x along the other, so once x
  // passes the centre's larger distance to the edges across, or the larger one down, all eight
  // fail the anchor test for the rest of the walk.
  const int64_t last_x = std::min(std::max<int64_t>(xCenter, Image.width - xCenter),
                                  std::max<int64_t>(yCenter, Image.height - yCenter));
  while (x < y && x <= last_x) {
    // The outline has one point per octant; the filled form a run from offset x to offset y.
    const int64_t first = fill == SHAPE_FILLED ? x : y;
    for (int k = 0; k < 8; ++k) {
      const Octant& octant = kOctants[k];
      Box anchors = kNoBox;
      if (octant.exchanged) {
        run_of(xCenter, octant.column_sign, first, y, anchors.left, anchors.right);
        run_of(yCenter, octant.row_sign, x, x, anchors.top, anchors.bottom);
      } else {
        run_of(xCenter, octant.column_sign, x, x, anchors.left, anchors.right);
        run_of(yCenter, octant.row_sign, first, y, anchors.top, anchors.bottom);
      }
      draw_centred_dots(anchors, dotSize, color, done[k], latest);
    }
    if (d < 0) {
      d += 2 * x + 3;
    } else {
      d += 2 * (x - y) + 5;
      --y;
    }
    ++x;
  }
}

void Gui_Draw_Char(uint16_t x, uint16_t y, uint8_t code, const GuiFont* font, uint16_t background,
                   uint16_t foreground) {
  if (font == nullptr || font->table == nullptr) return;
  if (x > Image.width || y > Image.height) return;
  const std::size_t rowBytes = font->width / 8 + (font->width % 8 != 0 ? 1 : 0);
  const std::size_t glyphBytes = std::size_t{font->height} * rowBytes;
  // Codes without a glyph take their cell like a space.
  const uint8_t* glyph = nullptr;
  if (code >= 32 && code <= 126) glyph = font->table + (code - 32) * glyphBytes;
  if (glyph == nullptr && background == kBackgroundUntouched) return;
  const Box reach = reachable();
  CellRun columns[2];
  CellRun rows[2];
  const int columnRuns = cell_runs(x, font->width, reach.right, columns);
  const int rowRuns = cell_runs(y, font->height, reach.bottom, rows);
  for (int rr = 0; rr < rowRuns; ++rr) {
    for (uint32_t r = rows[rr].first; r <= rows[rr].last; ++r) {
      for (int cr = 0; cr < columnRuns; ++cr) {
        for (uint32_t c = columns[cr].first; c <= columns[cr].last; ++c) {
          const bool ink =
              glyph != nullptr && (glyph[r * rowBytes + c / 8] & (0x80 >> (c % 8))) != 0;
          const uint16_t column = static_cast<uint16_t>(x + c);
          const uint16_t row = static_cast<uint16_t>(y + r);
          if (ink) {
            Gui_SetPixel(column, row, foreground);
          } else if (background != kBackgroundUntouched) {
            Gui_SetPixel(column, row, background);
          }
        }
      }
    }
  }
}

void Gui_Draw_Str(uint16_t x, uint16_t y, const char* text, const GuiFont* font,
                  uint16_t background, uint16_t foreground) {
  if (text == nullptr || font == nullptr) return;
  // The position is 16-bit and wraps past 65535; the edge tests compare the full sums.
  uint16_t cx = x;
  uint16_t cy = y;
  for (const char* p = text; *p != '\0'; ++p) {
    if (uint32_t{cx} + font->width > Image.width) {
      cx = x;
      cy = static_cast<uint16_t>(cy + font->height);
    }
    if (uint32_t{cy} + font->height > Image.height) {
      cy = y;
      cx = static_cast<uint16_t>(cx + font->width);
    }
    epd::fuzz::reference_canvas::Gui_Draw_Char(cx, cy, static_cast<uint8_t>(*p), font, background,
                                               foreground);
    cx = static_cast<uint16_t>(cx + font->width);
  }
}

void Gui_Draw_Num(uint16_t x, uint16_t y, int32_t number, const GuiFont* font, uint16_t background,
                  uint16_t foreground) {
  char digits[256];
  char text[256];
  std::memset(digits, 0, sizeof digits);
  std::memset(text, 0, sizeof text);
  if (x > Image.width || y > Image.height) return;
  // The magnitude in unsigned arithmetic, so that the most negative number has one too.
  uint32_t magnitude =
      number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (number < 0) text[length++] = '-';
  while (count > 0)
    text[length++] = digits[--count];
  epd::fuzz::reference_canvas::Gui_Draw_Str(x, y, text, font, background, foreground);
}

void Gui_draw_time(uint16_t x, uint16_t y, const GuiTime* time, const GuiFont* font,
                   uint16_t background, uint16_t foreground) {
  if (time == nullptr || font == nullptr) return;
  static constexpr char kDigits[] = "0123456789";
  const uint8_t fields[3] = {time->hour, time->minute, time->second};
  char characters[8];
  for (int f = 0; f < 3; ++f) {
    // A field of 100 or more has no two-digit form: it shows as "--".
    const bool shown = fields[f] < 100;
    characters[f * 3] = shown ? kDigits[fields[f] / 10] : '-';
    characters[f * 3 + 1] = shown ? kDigits[fields[f] % 10] : '-';
    if (f < 2) characters[f * 3 + 2] = ':';
  }
  const uint32_t w = font->width;
  const uint32_t offsets[8] = {
      0, w, w + w / 4 + w / 2, 2 * w + w / 2, 3 * w + w / 2, 4 * w + w / 2 - w / 4, 5 * w, 6 * w};
  // Left to right: each colon's cell overlaps its neighbours, and where the background is painted
  // the later cell covers the earlier one.
  for (int i = 0; i < 8; ++i) {
    epd::fuzz::reference_canvas::Gui_Draw_Char(static_cast<uint16_t>(x + offsets[i]), y,
                                               static_cast<uint8_t>(characters[i]), font,
                                               background, foreground);
  }
}

}  // namespace epd::fuzz::reference_canvas
