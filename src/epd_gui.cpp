// Canvas graphics: the canvas record, pixel addressing, area fills, shapes and text. It calls only
// the C library (puts for the circle's message, memset) and reads the glyph tables of the fonts it
// is given; every pixel it draws goes through Gui_SetPixel's sink, put_pixel.
#include "epd_gui.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

GuiImage Image;

namespace {

constexpr uint16_t kBackgroundUntouched = 255;

// One memory coordinate from one logical coordinate: `offset` + the coordinate, or `offset` - 1 -
// the coordinate for a reversed axis, written as (coordinate ^ `flip`) + `offset` with `flip` 0 or
// all ones, since -c is ~c + 1.
struct Axis {
  uint32_t flip;
  uint32_t offset;
};

// What a drawing call needs of the record, read once at its start: the rotation and the mirror
// mode folded into one mapping (memory column from logical x, or from y when `exchanged`, and the
// memory row from the other), and the logical positions whose pixels land in the buffer, columns
// 0 to `columns` - 1 of rows 0 to `rows` - 1 (none without a buffer, or with an invalid rotation
// or mirror mode). Inside them the mapping stays inside the frame buffer; outside them
// Gui_SetPixel drops every pixel (off the canvas, or off the frame buffer after the mapping).
struct Canvas {
  uint8_t* buffer;
  uint32_t rowBytes;
  uint32_t width;
  uint32_t height;
  uint32_t columns;
  uint32_t rows;
  bool exchanged;
  Axis column;
  Axis row;
};

// The axis that runs from `last` down to 0 when `backward`, else from 0 up.
constexpr Axis axis_of(bool backward, uint32_t last) {
  const uint32_t flip = backward ? ~0u : 0u;
  return {flip, flip & (last + 1)};
}

// For each quarter turn (rotation 0, 90, 180, 270) and mirror mode: whether the memory column
// comes from logical y, and whether the column and the row run backward. The rotation gives
// column x, 127 - y (memory width 128), 127 - x and y, and row y, x, 249 - y (memory height 250)
// and 249 - x; FLIP_X turns the column round after it and FLIP_Y the row.
struct Orientation {
  bool exchanged;
  bool columnBackward;
  bool rowBackward;
};

constexpr Orientation orientation(int turn, int mirror) {
  const bool exchanged = turn % 2 == 1;
  const bool column = turn == 1 || turn == 2;
  const bool row = turn == 2 || turn == 3;
  return {exchanged, column != ((mirror & FLIP_X) != 0), row != ((mirror & FLIP_Y) != 0)};
}

constexpr Orientation kOrientations[4][4] = {
    {orientation(0, 0), orientation(0, 1), orientation(0, 2), orientation(0, 3)},
    {orientation(1, 0), orientation(1, 1), orientation(1, 2), orientation(1, 3)},
    {orientation(2, 0), orientation(2, 1), orientation(2, 2), orientation(2, 3)},
    {orientation(3, 0), orientation(3, 1), orientation(3, 2), orientation(3, 3)},
};

Canvas read_canvas() {
  Canvas canvas = {Image.buffer, Image.rowBytes, Image.width, Image.height, 0, 0, false, {}, {}};
  if (Image.buffer == nullptr || Image.mirror > FLIP_XY) return canvas;
  int turn = 0;
  switch (Image.rotate) {
    case 0:
      turn = 0;
      break;
    case 90:
      turn = 1;
      break;
    case 180:
      turn = 2;
      break;
    case 270:
      turn = 3;
      break;
    default:
      return canvas;
  }
  const Orientation& o = kOrientations[turn][Image.mirror];
  canvas.exchanged = o.exchanged;
  canvas.column = axis_of(o.columnBackward, Image.memWidth - 1u);
  canvas.row = axis_of(o.rowBackward, Image.memHeight - 1u);
  // Logical x runs along the memory's columns, or along its rows when exchanged.
  const uint32_t across = o.exchanged ? Image.memHeight : Image.memWidth;
  const uint32_t down = o.exchanged ? Image.memWidth : Image.memHeight;
  canvas.columns = std::min(canvas.width, across);
  canvas.rows = std::min(canvas.height, down);
  return canvas;
}

// The one pixel sink: writes logical (x, y) when it lies in the reachable columns and rows.
inline void put_pixel(const Canvas& canvas, int32_t x, int32_t y, uint16_t color) {
  const auto lx = static_cast<uint32_t>(x);
  const auto ly = static_cast<uint32_t>(y);
  if (lx >= canvas.columns || ly >= canvas.rows) return;
  const uint32_t along = canvas.exchanged ? ly : lx;
  const uint32_t across = canvas.exchanged ? lx : ly;
  const uint32_t column = (along ^ canvas.column.flip) + canvas.column.offset;
  const uint32_t row = (across ^ canvas.row.flip) + canvas.row.offset;
  uint8_t& byte = canvas.buffer[column / 8 + std::size_t{row} * canvas.rowBytes];
  const auto mask = static_cast<uint8_t>(0x80u >> (column % 8));
  byte = static_cast<uint8_t>(color == 0 ? byte & ~mask : byte | mask);
}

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

Box intersect(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// The part of `box` whose pixels land in the buffer.
Box clip(const Box& box, const Canvas& canvas) {
  return intersect(box, {0, 0, int64_t{canvas.columns} - 1, int64_t{canvas.rows} - 1});
}

// The positions a shape's anchor may take: a column up to `width` and a row up to `height`, the
// sizes themselves included.
Box anchor_range(const Canvas& canvas) {
  return {0, 0, canvas.width, canvas.height};
}

// The square of a DOT_CENTRED dot of size `dotSize` (at least 1) at the anchor (x, y): side
// 2 x dotSize - 1, one column and one row up-left of the anchor's centre.
Box centred_dot(int64_t x, int64_t y, int64_t dotSize) {
  return {x - dotSize, y - dotSize, x + dotSize - 2, y + dotSize - 2};
}

// Every pixel of `box`, which clip() has cut to the reachable positions.
void paint(const Canvas& target, const Box& box, uint16_t color) {
  if (is_empty(box)) return;
  const Canvas canvas = target;
  for (int64_t y = box.top; y <= box.bottom; ++y) {
    for (int64_t x = box.left; x <= box.right; ++x)
      put_pixel(canvas, static_cast<int32_t>(x), static_cast<int32_t>(y), color);
  }
}

// Paints the reachable pixels of `area` except those of `painted`, which the same call has painted
// in the same colour already: what is left of `area` is the columns left of `painted`, those
// right of it, and between them the rows above and below it.
void paint_except(const Canvas& canvas, const Box& area, const Box& painted, uint16_t color) {
  const Box target = clip(area, canvas);
  if (is_empty(target)) return;
  const Box overlap = intersect(target, painted);
  if (is_empty(overlap)) {
    paint(canvas, target, color);
    return;
  }
  paint(canvas, {target.left, target.top, overlap.left - 1, target.bottom}, color);
  paint(canvas, {overlap.right + 1, target.top, target.right, target.bottom}, color);
  paint(canvas, {overlap.left, target.top, overlap.right, overlap.top - 1}, color);
  paint(canvas, {overlap.left, overlap.bottom + 1, overlap.right, target.bottom}, color);
}

// A line of centred dots. A dot of size 1 is the one pixel up-left of its anchor, which the sink
// drops exactly when the anchor test would fail; a larger dot moves by at most three columns and
// rows from the one before, so only its new part is painted, and each column and row of the
// canvas is new at most once per line.
void draw_line(const Canvas& canvas, uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd,
               uint16_t color, uint32_t dotSize, uint32_t lineStyle) {
  if (lineStyle != STROKE_SOLID && lineStyle != STROKE_DOTTED) return;
  if (dotSize == 0) return;
  const int32_t dx = xEnd > xStart ? xEnd - xStart : xStart - xEnd;
  const int32_t dy = yEnd > yStart ? yEnd - yStart : yStart - yEnd;
  const int32_t sx = xStart > xEnd ? -1 : 1;
  const int32_t sy = yStart > yEnd ? -1 : 1;
  const Box anchors = anchor_range(canvas);
  int32_t err = dx - dy;
  int32_t x = xStart;
  int32_t y = yStart;
  Box painted = kNoBox;
  for (uint32_t step = 1;; ++step) {
    if (lineStyle == STROKE_SOLID || step % 3 == 0) {
      if (dotSize == 1) {
        put_pixel(canvas, x - 1, y - 1, color);
      } else if (x <= anchors.right && y <= anchors.bottom) {
        const Box dot = centred_dot(x, y, dotSize);
        paint_except(canvas, dot, painted, color);
        painted = dot;
      }
    }
    if (x == xEnd && y == yEnd) break;
    const int32_t e2 = 2 * err;
    if (e2 >= -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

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

// The ink of a glyph whose rows are `rowBytes` bytes, on the cell at (x, y): the set bits of the
// given runs of columns and rows. Each column run is taken 32 columns at a time from the byte that
// holds its first column, so that a row's bits of it are one word, walked bit by bit.
void draw_ink(const Canvas& target, uint16_t x, uint16_t y, const uint8_t* glyph,
              std::size_t rowBytes, const CellRun* columns, int columnRuns, const CellRun* rows,
              int rowRuns, uint16_t color) {
  const Canvas canvas = target;
  for (int cr = 0; cr < columnRuns; ++cr) {
    const uint32_t first = columns[cr].first;
    const uint32_t last = columns[cr].last;
    for (uint32_t start = first - first % 8; start <= last; start += 32) {
      const uint32_t end = std::min(last, start + 31);
      const uint32_t keep =
          (~0u >> (first > start ? first - start : 0)) & (~0u << (start + 31 - end));
      for (int rr = 0; rr < rowRuns; ++rr) {
        for (uint32_t r = rows[rr].first; r <= rows[rr].last; ++r) {
          const uint8_t* line = glyph + r * rowBytes;
          uint32_t bits = 0;
          for (uint32_t byte = start / 8; byte <= end / 8; ++byte)
            bits |= uint32_t{line[byte]} << (24 - (byte - start / 8) * 8);
          bits &= keep;
          while (bits != 0) {
            const auto bit = static_cast<uint32_t>(std::countl_zero(bits));
            put_pixel(canvas, static_cast<uint16_t>(x + start + bit), static_cast<uint16_t>(y + r),
                      color);
            bits &= ~(0x80000000u >> bit);
          }
        }
      }
    }
  }
}

// One character cell of a font with a table. With background 255 only the set bits of the glyph
// are visited; otherwise every pixel of the cell is written.
void draw_char(const Canvas& target, uint16_t x, uint16_t y, uint8_t code, const GuiFont& font,
               uint16_t background, uint16_t foreground) {
  const Canvas canvas = target;
  if (x > canvas.width || y > canvas.height) return;
  const std::size_t rowBytes = font.width / 8u + (font.width % 8 != 0 ? 1u : 0u);
  const std::size_t glyphBytes = std::size_t{font.height} * rowBytes;
  // Codes without a glyph take their cell like a space.
  const uint8_t* glyph = nullptr;
  if (code >= 32 && code <= 126) glyph = font.table + (code - 32u) * glyphBytes;
  if (glyph == nullptr && background == kBackgroundUntouched) return;
  CellRun columns[2];
  CellRun rows[2];
  const int columnRuns = cell_runs(x, font.width, int64_t{canvas.columns} - 1, columns);
  const int rowRuns = cell_runs(y, font.height, int64_t{canvas.rows} - 1, rows);
  if (background == kBackgroundUntouched) {
    draw_ink(canvas, x, y, glyph, rowBytes, columns, columnRuns, rows, rowRuns, foreground);
    return;
  }
  for (int rr = 0; rr < rowRuns; ++rr) {
    for (uint32_t r = rows[rr].first; r <= rows[rr].last; ++r) {
      for (int cr = 0; cr < columnRuns; ++cr) {
        for (uint32_t c = columns[cr].first; c <= columns[cr].last; ++c) {
          const bool ink =
              glyph != nullptr && (glyph[r * rowBytes + c / 8] & (0x80u >> (c % 8))) != 0;
          put_pixel(canvas, static_cast<uint16_t>(x + c), static_cast<uint16_t>(y + r),
                    ink ? foreground : background);
        }
      }
    }
  }
}

// A zero-terminated string in a font with a table, cell by cell as Gui_Draw_Str places them.
void draw_str(const Canvas& canvas, uint16_t x, uint16_t y, const char* text, const GuiFont& font,
              uint16_t background, uint16_t foreground) {
  // The position is 16-bit and wraps past 65535; the edge tests compare the full sums.
  uint16_t cx = x;
  uint16_t cy = y;
  for (const char* p = text; *p != '\0'; ++p) {
    if (uint32_t{cx} + font.width > canvas.width) {
      cx = x;
      cy = static_cast<uint16_t>(cy + font.height);
    }
    if (uint32_t{cy} + font.height > canvas.height) {
      cy = y;
      cx = static_cast<uint16_t>(cx + font.width);
    }
    draw_char(canvas, cx, cy, static_cast<uint8_t>(*p), font, background, foreground);
    cx = static_cast<uint16_t>(cx + font.width);
  }
}

// The eight symmetric points of the circle walk, in drawing order: the signs applied to the
// offsets from the centre, and whether the octant's x and y are exchanged.
struct Octant {
  int32_t columnSign;
  int32_t rowSign;
  bool exchanged;
};

constexpr Octant kOctants[8] = {{+1, +1, false}, {+1, +1, true}, {-1, +1, false}, {-1, +1, true},
                                {-1, -1, false}, {-1, -1, true}, {+1, -1, false}, {+1, -1, true}};

// The run of positions from centre + sign x from to centre + sign x to, as the range low..high.
void run_of(int64_t centre, int32_t sign, int64_t from, int64_t to, int64_t& low, int64_t& high) {
  low = std::min(centre + sign * from, centre + sign * to);
  high = std::max(centre + sign * from, centre + sign * to);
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
  put_pixel(read_canvas(), x, y, color);
}

void Gui_Clear(uint16_t color) {
  if (Image.buffer == nullptr) return;
  std::memset(Image.buffer, color & 0xFF, std::size_t{Image.rowCount} * Image.rowBytes);
}

void Gui_ClearWindows(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd,
                      uint16_t color) {
  const Canvas canvas = read_canvas();
  paint(canvas, clip({xStart, yStart, int64_t{xEnd} - 1, int64_t{yEnd} - 1}, canvas), color);
}

void Gui_DrawBitMap(const uint8_t* bitmap) {
  uint8_t* const buffer = Image.buffer;
  if (buffer == nullptr || bitmap == nullptr) return;
  const std::size_t size = std::size_t{Image.rowCount} * Image.rowBytes;
  // Byte after byte from the first, as a copy between overlapping buffers has always gone.
  for (std::size_t index = 0; index < size; ++index)
    buffer[index] = bitmap[index];
}

void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t color, uint32_t dotSize, uint32_t dotStyle) {
  const Canvas canvas = read_canvas();
  if (x > canvas.width || y > canvas.height || dotSize == 0) return;
  const int64_t n = dotSize;
  // Both styles sit one column and one row up-left of the anchor.
  const Box square =
      dotStyle == DOT_CENTRED ? centred_dot(x, y, n) : Box{x - 1, y - 1, x + n - 2, y + n - 2};
  paint(canvas, clip(square, canvas), color);
}

void Gui_Draw_Line(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd, uint16_t color,
                   uint32_t dotSize, uint32_t lineStyle) {
  draw_line(read_canvas(), xStart, yStart, xEnd, yEnd, color, dotSize, lineStyle);
}

void Gui_Draw_Rectangle(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd,
                        uint16_t color, uint32_t fill, uint32_t dotSize) {
  const Canvas canvas = read_canvas();
  if (xStart > canvas.width || yStart > canvas.height || xEnd > canvas.width ||
      yEnd > canvas.height) {
    return;
  }
  if (fill == SHAPE_FILLED) {
    if (yStart >= yEnd || dotSize == 0) return;
    // The solid lines of rows yStart to yEnd - 1 put a dot on every anchor of this box, and
    // together the dots cover one box, which is painted once rather than line by line.
    const Box first = centred_dot(std::min(xStart, xEnd), yStart, dotSize);
    const Box last = centred_dot(std::max(xStart, xEnd), yEnd - 1, dotSize);
    paint(canvas, clip({first.left, first.top, last.right, last.bottom}, canvas), color);
    return;
  }
  draw_line(canvas, xStart, yStart, xEnd, yStart, color, dotSize, STROKE_SOLID);
  draw_line(canvas, xStart, yStart, xStart, yEnd, color, dotSize, STROKE_SOLID);
  draw_line(canvas, xEnd, yStart, xEnd, yEnd, color, dotSize, STROKE_SOLID);
  draw_line(canvas, xStart, yEnd, xEnd, yEnd, color, dotSize, STROKE_SOLID);
}

void Gui_Draw_Circle(uint16_t xCenter, uint16_t yCenter, uint16_t radius, uint16_t color,
                     uint32_t fill, uint32_t dotSize) {
  const Canvas canvas = read_canvas();
  if (xCenter > canvas.width || yCenter > canvas.height) {
    puts("ERR:circle center point out of screen area!\r");
    return;
  }
  // Any other fill value, and a dot of size 0, walk the circle and draw nothing.
  if ((fill != SHAPE_OUTLINE && fill != SHAPE_FILLED) || dotSize == 0) return;
  // Each octant's dots move by at most one column and one row from one step to the next, and a
  // filled run's span across only shrinks, so each octant paints only the part of its dots that
  // is new; each column and row of the canvas is new at most once per octant.
  Box painted[8] = {kNoBox, kNoBox, kNoBox, kNoBox, kNoBox, kNoBox, kNoBox, kNoBox};
  const Box anchors = anchor_range(canvas);
  // Each point lies x from the centre along one axis and at least x along the other, so once x
  // passes the centre's larger distance to the edges across, or the larger one down, all eight
  // fail the anchor test for the rest of the walk.
  const int64_t lastX = std::min(std::max<int64_t>(xCenter, canvas.width - xCenter),
                                 std::max<int64_t>(yCenter, canvas.height - yCenter));
  int64_t x = 0;
  int64_t y = radius;
  int64_t d = 1 - int64_t{radius};
  while (x < y && x <= lastX) {
    // The outline has one point per octant; the filled form a run from offset x to offset y.
    const int64_t first = fill == SHAPE_FILLED ? x : y;
    for (int k = 0; k < 8; ++k) {
      const Octant& octant = kOctants[k];
      Box run = kNoBox;
      if (octant.exchanged) {
        run_of(xCenter, octant.columnSign, first, y, run.left, run.right);
        run_of(yCenter, octant.rowSign, x, x, run.top, run.bottom);
      } else {
        run_of(xCenter, octant.columnSign, x, x, run.left, run.right);
        run_of(yCenter, octant.rowSign, first, y, run.top, run.bottom);
      }
      const Box accepted = intersect(run, anchors);
      if (is_empty(accepted)) continue;
      const Box dots = {accepted.left - dotSize, accepted.top - dotSize,
                        accepted.right + dotSize - 2, accepted.bottom + dotSize - 2};
      paint_except(canvas, dots, painted[k], color);
      painted[k] = dots;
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
  draw_char(read_canvas(), x, y, code, *font, background, foreground);
}

void Gui_Draw_Str(uint16_t x, uint16_t y, const char* text, const GuiFont* font,
                  uint16_t background, uint16_t foreground) {
  // Without a table every cell draws nothing.
  if (text == nullptr || font == nullptr || font->table == nullptr) return;
  draw_str(read_canvas(), x, y, text, *font, background, foreground);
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
  Gui_Draw_Str(x, y, text, font, background, foreground);
}

void Gui_draw_time(uint16_t x, uint16_t y, const GuiTime* time, const GuiFont* font,
                   uint16_t background, uint16_t foreground) {
  if (time == nullptr || font == nullptr || font->table == nullptr) return;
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
  const Canvas canvas = read_canvas();
  for (int i = 0; i < 8; ++i) {
    draw_char(canvas, static_cast<uint16_t>(x + offsets[i]), y, static_cast<uint8_t>(characters[i]),
              *font, background, foreground);
  }
}
