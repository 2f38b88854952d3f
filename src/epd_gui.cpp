// Canvas graphics: the canvas record, pixel addressing, area fills, shapes and text. It calls only
// the C library (puts for the circle's message, memset) and reads the glyph tables of the fonts it
// is given. Every pixel it draws goes through the one mapping of the rotation and mirror mode
// (epd_canvas_map.h): one by one through Gui_SetPixel's sink, put_pixel, or box by box through
// the run writer, paint (write_rows, and write_column for a box one byte wide), which writes the
// same bits.
#include "epd_gui.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "epd_canvas_map.h"

GuiImage Image;

namespace {

constexpr uint16_t kBackgroundUntouched = 255;

// What a drawing call needs of the record, read once at its start: the buffer, its rows, the
// logical size for the anchor tests, and the mapping onto the frame buffer, whose columns and rows
// are the logical positions whose pixels land in the buffer (none without a buffer). Outside them
// Gui_SetPixel drops every pixel (off the canvas, or off the frame buffer after the mapping).
struct Canvas {
  uint8_t* buffer;
  uint32_t rowBytes;
  uint32_t width;
  uint32_t height;
  epd::CanvasMap map;
};

inline Canvas read_canvas() {
  Canvas canvas = {Image.buffer, Image.rowBytes, Image.width, Image.height, epd::canvas_map(Image)};
  if (Image.buffer == nullptr) {
    canvas.map.columns = 0;
    canvas.map.rows = 0;
  }
  return canvas;
}

// Writes the bits of `mask` in `byte`: clears them for colour 0, sets them for any other.
inline void write_bits(uint8_t& byte, uint32_t mask, uint16_t color) {
  const uint32_t set = color == 0 ? 0u : mask;
  byte = static_cast<uint8_t>((byte & ~mask) | set);
}

// The one pixel sink: writes logical (x, y) when it lies in the reachable columns and rows.
inline void put_pixel(const Canvas& canvas, int32_t x, int32_t y, uint16_t color) {
  const auto lx = static_cast<uint32_t>(x);
  const auto ly = static_cast<uint32_t>(y);
  if (lx >= canvas.map.columns || ly >= canvas.map.rows) return;
  const epd::MemoryPoint point = epd::memory_point(canvas.map, lx, ly);
  write_bits(canvas.buffer[point.column / 8 + std::size_t{point.row} * canvas.rowBytes],
             0x80u >> (point.column % 8), color);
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
  return intersect(box, {0, 0, int64_t{canvas.map.columns} - 1, int64_t{canvas.map.rows} - 1});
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

// The pixels of the centred dots of size `dotSize` on every anchor of `anchors`.
Box dotted_box(const Box& anchors, int64_t dotSize) {
  return {anchors.left - dotSize, anchors.top - dotSize, anchors.right + dotSize - 2,
          anchors.bottom + dotSize - 2};
}

// Writes the bits of `mask` in `rows` bytes, `stride` bytes apart from `first` on: a column of
// the frame buffer one byte wide, such as a logical row on a quarter-turned canvas. Eight bytes a
// step, with the mask and the colour's operation chosen once.
void write_column(uint8_t* first, std::size_t stride, uint32_t rows, uint32_t mask,
                  uint16_t color) {
  // Offsets rather than pointers, which would step past the end of the buffer.
  const std::size_t eights = std::size_t{rows / 8} * 8 * stride;
  const std::size_t stride8 = 8 * stride;
  std::size_t at = 0;
  if (color == 0) {
    const auto keep = static_cast<uint8_t>(~mask);
    for (; at != eights; at += stride8) {
      uint8_t* const byte = first + at;
      uint8_t* const half = byte + 4 * stride;
      byte[0] &= keep;
      byte[stride] &= keep;
      byte[2 * stride] &= keep;
      byte[3 * stride] &= keep;
      half[0] &= keep;
      half[stride] &= keep;
      half[2 * stride] &= keep;
      half[3 * stride] &= keep;
    }
    for (uint32_t left = rows % 8; left != 0; --left, at += stride)
      first[at] &= keep;
    return;
  }
  const auto set = static_cast<uint8_t>(mask);
  for (; at != eights; at += stride8) {
    uint8_t* const byte = first + at;
    uint8_t* const half = byte + 4 * stride;
    byte[0] |= set;
    byte[stride] |= set;
    byte[2 * stride] |= set;
    byte[3 * stride] |= set;
    half[0] |= set;
    half[stride] |= set;
    half[2 * stride] |= set;
    half[3 * stride] |= set;
  }
  for (uint32_t left = rows % 8; left != 0; --left, at += stride)
    first[at] |= set;
}

// The bytes of a run of memory columns within a row of the frame buffer: the first and the last,
// and the run's bits in each of them.
struct ColumnSpan {
  uint32_t firstByte;
  uint32_t lastByte;
  uint32_t firstMask;
  uint32_t lastMask;
};

inline ColumnSpan column_span(uint32_t firstColumn, uint32_t lastColumn) {
  return {firstColumn / 8, lastColumn / 8, 0xFFu >> (firstColumn % 8),
          (0xFF00u >> (lastColumn % 8 + 1)) & 0xFFu};
}

// Writes the bits of `span` in `rows` rows of the frame buffer from `firstRow` on: a whole byte
// wherever the span covers one, and at its ends only its bits of the byte.
inline void write_rows(const Canvas& canvas, const ColumnSpan& span, uint32_t firstRow,
                       uint32_t rows, uint16_t color) {
  uint8_t* line = canvas.buffer + span.firstByte + std::size_t{firstRow} * canvas.rowBytes;
  // Rows of 0 bytes (a record written so) all fall on the first: it is written once.
  const std::size_t rowBytes = canvas.rowBytes == 0 ? 1 : canvas.rowBytes;
  if (canvas.rowBytes == 0) rows = 1;
  if (span.firstByte == span.lastByte) {
    write_column(line, rowBytes, rows, span.firstMask & span.lastMask, color);
    return;
  }
  const uint32_t last = span.lastByte - span.firstByte;
  const uint32_t firstMask = span.firstMask;
  const uint32_t lastMask = span.lastMask;
  const uint32_t ink = color == 0 ? 0x00 : 0xFF;
  for (; rows != 0; --rows, line += rowBytes) {
    line[0] = static_cast<uint8_t>((line[0] & ~firstMask) | (ink & firstMask));
    for (uint32_t byte = 1; byte < last; ++byte)
      line[byte] = static_cast<uint8_t>(ink);
    line[last] = static_cast<uint8_t>((line[last] & ~lastMask) | (ink & lastMask));
  }
}

// The run writer: every pixel of `box`, which clip() has cut to the reachable positions, with
// the bits put_pixel would write for each. The box lands on one rectangle of the frame buffer,
// written row by row (write_rows).
inline void paint(const Canvas& canvas, const Box& box, uint16_t color) {
  if (is_empty(box)) return;
  const epd::MemoryBox memory =
      epd::memory_box(canvas.map, static_cast<uint32_t>(box.left), static_cast<uint32_t>(box.top),
                      static_cast<uint32_t>(box.right), static_cast<uint32_t>(box.bottom));
  write_rows(canvas, column_span(memory.firstColumn, memory.lastColumn), memory.firstRow,
             memory.lastRow - memory.firstRow + 1, color);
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

// The error-term walk of a line: the position (x, y) from the start, one step at a time in x, in
// y or in both, until it reaches the end.
struct LineWalk {
  int32_t dx;
  int32_t dy;
  int32_t sx;
  int32_t sy;
  int32_t err;
  int32_t x;
  int32_t y;
};

LineWalk line_start(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd) {
  const int32_t dx = xEnd > xStart ? xEnd - xStart : xStart - xEnd;
  const int32_t dy = yEnd > yStart ? yEnd - yStart : yStart - yEnd;
  return {dx, dy, xStart > xEnd ? -1 : 1, yStart > yEnd ? -1 : 1, dx - dy, xStart, yStart};
}

void line_advance(LineWalk& walk) {
  const int32_t e2 = 2 * walk.err;
  if (e2 >= -walk.dy) {
    walk.err -= walk.dy;
    walk.x += walk.sx;
  }
  if (e2 <= walk.dx) {
    walk.err += walk.dx;
    walk.y += walk.sy;
  }
}

// A straight solid line of centred dots of size `dotSize` (at least 1), from (xStart, yStart) to
// (xEnd, yEnd) along a column or a row: the anchors that pass the anchor test are one box, and
// their dots together one box as well.
inline void paint_straight_line(const Canvas& canvas, uint16_t xStart, uint16_t yStart,
                                uint16_t xEnd, uint16_t yEnd, uint16_t color, uint32_t dotSize) {
  const Box anchors = intersect({std::min(xStart, xEnd), std::min(yStart, yEnd),
                                 std::max(xStart, xEnd), std::max(yStart, yEnd)},
                                anchor_range(canvas));
  if (!is_empty(anchors)) paint(canvas, clip(dotted_box(anchors, dotSize), canvas), color);
}

// A line of centred dots other than a straight solid one (which is a box: paint_straight_line).
// A solid one of one-pixel dots is the one pixel up-left of each position, which the sink drops
// exactly when the anchor test would fail. Otherwise a larger dot moves by at most three columns
// and rows from the one before, so only its new part is painted, and each column and row of the
// canvas is new at most once per line. Out of line, so that the straight lines' path through
// Gui_Draw_Line stays short.
[[gnu::noinline]] void draw_walked_line(uint16_t xStart, uint16_t yStart, uint16_t xEnd,
                                        uint16_t yEnd, uint16_t color, uint32_t dotSize,
                                        uint32_t lineStyle) {
  if (lineStyle != STROKE_SOLID && lineStyle != STROKE_DOTTED) return;
  if (dotSize == 0) return;
  const Canvas canvas = read_canvas();
  LineWalk walk = line_start(xStart, yStart, xEnd, yEnd);
  if (lineStyle == STROKE_SOLID && dotSize == 1) {
    for (;; line_advance(walk)) {
      put_pixel(canvas, walk.x - 1, walk.y - 1, color);
      if (walk.x == xEnd && walk.y == yEnd) return;
    }
  }
  const Box anchors = anchor_range(canvas);
  Box painted = kNoBox;
  // A dot at every step, or at every third: the steps left until the next dot.
  const uint32_t spacing = lineStyle == STROKE_SOLID ? 1 : 3;
  uint32_t untilDot = spacing;
  for (;; line_advance(walk)) {
    if (--untilDot == 0) {
      untilDot = spacing;
      if (dotSize == 1) {
        put_pixel(canvas, walk.x - 1, walk.y - 1, color);
      } else if (walk.x <= anchors.right && walk.y <= anchors.bottom) {
        const Box dot = centred_dot(walk.x, walk.y, dotSize);
        paint_except(canvas, dot, painted, color);
        painted = dot;
      }
    }
    if (walk.x == xEnd && walk.y == yEnd) return;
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
  const int columnRuns = cell_runs(x, font.width, int64_t{canvas.map.columns} - 1, columns);
  const int rowRuns = cell_runs(y, font.height, int64_t{canvas.map.rows} - 1, rows);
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

// The midpoint walk over one octant of a circle: the position (x, y) from (0, radius) and the
// decision value d, walked while x < y.
struct CircleStep {
  int64_t x;
  int64_t y;
  int64_t d;
};

CircleStep circle_start(uint16_t radius) {
  return {0, radius, 1 - int64_t{radius}};
}

void circle_advance(CircleStep& step) {
  if (step.d < 0) {
    step.d += 2 * step.x + 3;
  } else {
    step.d += 2 * (step.x - step.y) + 5;
    --step.y;
  }
  ++step.x;
}

// The last x of the walk of which a point can pass the anchor test. Each point lies x from the
// centre along one axis and at least x along the other, so once x passes the centre's larger
// distance to the edges across, or the larger one down, all eight fail it for the rest of the walk.
int64_t last_anchored_x(const Canvas& canvas, uint16_t xCenter, uint16_t yCenter) {
  return std::min(std::max<int64_t>(xCenter, canvas.width - xCenter),
                  std::max<int64_t>(yCenter, canvas.height - yCenter));
}

bool circle_goes_on(const CircleStep& step, int64_t lastX) {
  return step.x < step.y && step.x <= lastX;
}

// An outline of one-pixel dots: the eight pixels of each step, each one up-left of its point,
// where the sink drops exactly those whose point fails the anchor test.
void draw_thin_outline(const Canvas& canvas, uint16_t xCenter, uint16_t yCenter, uint16_t radius,
                       uint16_t color) {
  const int64_t lastX = last_anchored_x(canvas, xCenter, yCenter);
  const int32_t left = xCenter - 1;
  const int32_t top = yCenter - 1;
  for (CircleStep step = circle_start(radius); circle_goes_on(step, lastX); circle_advance(step)) {
    const auto x = static_cast<int32_t>(step.x);
    const auto y = static_cast<int32_t>(step.y);
    put_pixel(canvas, left + x, top + y, color);
    put_pixel(canvas, left + y, top + x, color);
    put_pixel(canvas, left - x, top + y, color);
    put_pixel(canvas, left - y, top + x, color);
    put_pixel(canvas, left - x, top - y, color);
    put_pixel(canvas, left - y, top - x, color);
    put_pixel(canvas, left + x, top - y, color);
    put_pixel(canvas, left + y, top - x, color);
  }
}

// The eight symmetric points of the circle walk: the signs applied to the offsets from the centre,
// and whether the octant's x and y are exchanged.
struct Octant {
  int32_t columnSign;
  int32_t rowSign;
  bool exchanged;
};

constexpr Octant kOctants[8] = {{+1, +1, false}, {+1, +1, true}, {-1, +1, false}, {-1, +1, true},
                                {-1, -1, false}, {-1, -1, true}, {+1, -1, false}, {+1, -1, true}};

// An outline of larger dots. Each octant's dot moves by at most one column and one row from one
// step to the next, so each octant paints only the part of its dot that is new; each column and
// row of the canvas is new at most once per octant.
void draw_thick_outline(const Canvas& canvas, uint16_t xCenter, uint16_t yCenter, uint16_t radius,
                        uint16_t color, int64_t dotSize) {
  const int64_t lastX = last_anchored_x(canvas, xCenter, yCenter);
  const Box anchors = anchor_range(canvas);
  Box painted[8] = {kNoBox, kNoBox, kNoBox, kNoBox, kNoBox, kNoBox, kNoBox, kNoBox};
  for (CircleStep step = circle_start(radius); circle_goes_on(step, lastX); circle_advance(step)) {
    for (int k = 0; k < 8; ++k) {
      const Octant& octant = kOctants[k];
      const int64_t x = xCenter + octant.columnSign * (octant.exchanged ? step.y : step.x);
      const int64_t y = yCenter + octant.rowSign * (octant.exchanged ? step.x : step.y);
      if (is_empty(intersect({x, y, x, y}, anchors))) continue;
      const Box dot = centred_dot(x, y, dotSize);
      paint_except(canvas, dot, painted[k], color);
      painted[k] = dot;
    }
  }
}

// A filled circle, as bars of dots. Its points are the same along both axes, and at each offset a
// from the centre they form one bar through the centre, of half-length h(a), which only shrinks as
// a grows: the step at x = a gives h(a) = y for the inner offsets (up to the walk's last x), and
// the last step with y = a gives h(a) = x for the outer ones. The dots of the bars at offsets 0 to
// a on one side reach one line further than those up to a - 1, with the span of bar a; so each
// bar paints that one line (bar 0 the 2 x dotSize - 1 lines of its dots), and each pixel is
// painted once. The bars run along the logical axis that runs along the memory's rows, so that
// each is a run of whole bytes there.
void draw_filled_circle(const Canvas& canvas, uint16_t xCenter, uint16_t yCenter, uint16_t radius,
                        uint16_t color, int64_t dotSize) {
  // Across the bars is the logical axis that lands on the memory's rows, along them the one that
  // lands on its columns.
  const bool columnBars = canvas.map.exchanged;
  const int64_t across = columnBars ? xCenter : yCenter;
  const int64_t along = columnBars ? yCenter : xCenter;
  const int64_t acrossLast = columnBars ? canvas.width : canvas.height;
  const int64_t alongLast = columnBars ? canvas.height : canvas.width;
  const int64_t acrossReach = int64_t{columnBars ? canvas.map.columns : canvas.map.rows} - 1;
  const int64_t alongReach = int64_t{columnBars ? canvas.map.rows : canvas.map.columns} - 1;
  const epd::MapAxis memoryRow = canvas.map.row;
  const epd::MapAxis memoryColumn = canvas.map.column;
  // The lines from `from` to `to` across, each the memory row's part `span`.
  const auto paint_lines = [&](int64_t from, int64_t to, const ColumnSpan& span) {
    from = std::max<int64_t>(from, 0);
    to = std::min(to, acrossReach);
    if (from > to) return;
    const uint32_t a = memoryRow(static_cast<uint32_t>(from));
    const uint32_t b = memoryRow(static_cast<uint32_t>(to));
    const uint32_t first = std::min(a, b);
    write_rows(canvas, span, first, std::max(a, b) - first + 1, color);
  };
  // The bars at offsets `first` to `last`, all of half-length `half`, on both sides; bar 0 for
  // `last` 0. Their anchors along, and those across, are cut to the anchor test's range.
  const auto bars = [&](int64_t first, int64_t last, int64_t half) {
    if (first > last) return;
    const int64_t low = std::max<int64_t>(std::max<int64_t>(along - half, 0) - dotSize, 0);
    const int64_t high = std::min(std::min(along + half, alongLast) + dotSize - 2, alongReach);
    if (low > high) return;
    const uint32_t a = memoryColumn(static_cast<uint32_t>(low));
    const uint32_t b = memoryColumn(static_cast<uint32_t>(high));
    const ColumnSpan span = column_span(std::min(a, b), std::max(a, b));
    if (last == 0) {
      paint_lines(across - dotSize, across + dotSize - 2, span);
      return;
    }
    paint_lines(across + first + dotSize - 2, std::min(across + last, acrossLast) + dotSize - 2,
                span);
    paint_lines(std::max<int64_t>(across - last, 0) - dotSize, across - first - dotSize, span);
  };
  const int64_t lastX = last_anchored_x(canvas, xCenter, yCenter);
  CircleStep step = circle_start(radius);
  while (circle_goes_on(step, lastX)) {
    const CircleStep at = step;
    circle_advance(step);
    bars(at.x, at.x, at.y);
    if (!circle_goes_on(step, lastX)) {
      // The outer offsets that no later step reaches.
      bars(at.x + 1, at.y, at.x);
    } else if (step.y < at.y) {
      bars(at.y, at.y, at.x);
    }
  }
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
  if (lineStyle == STROKE_SOLID && dotSize != 0 && (xStart == xEnd || yStart == yEnd)) {
    paint_straight_line(read_canvas(), xStart, yStart, xEnd, yEnd, color, dotSize);
    return;
  }
  draw_walked_line(xStart, yStart, xEnd, yEnd, color, dotSize, lineStyle);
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
  if (dotSize == 0) return;
  paint_straight_line(canvas, xStart, yStart, xEnd, yStart, color, dotSize);
  paint_straight_line(canvas, xStart, yStart, xStart, yEnd, color, dotSize);
  paint_straight_line(canvas, xEnd, yStart, xEnd, yEnd, color, dotSize);
  paint_straight_line(canvas, xStart, yEnd, xEnd, yEnd, color, dotSize);
}

void Gui_Draw_Circle(uint16_t xCenter, uint16_t yCenter, uint16_t radius, uint16_t color,
                     uint32_t fill, uint32_t dotSize) {
  const Canvas canvas = read_canvas();
  if (xCenter > canvas.width || yCenter > canvas.height) {
    puts("ERR:circle center point out of screen area!\r");
    return;
  }
  // Any other fill value, and a dot of size 0, walk the circle and draw nothing.
  if (dotSize == 0) return;
  if (fill == SHAPE_FILLED) {
    draw_filled_circle(canvas, xCenter, yCenter, radius, color, dotSize);
  } else if (fill == SHAPE_OUTLINE) {
    if (dotSize == 1) {
      draw_thin_outline(canvas, xCenter, yCenter, radius, color);
    } else {
      draw_thick_outline(canvas, xCenter, yCenter, radius, color, dotSize);
    }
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
