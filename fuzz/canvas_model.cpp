// A plain model of the canvas for the fuzz target: the same operations written the plain way,
// pixel by pixel and dot by dot, without clipping, into a frame of its own. It reads the geometry
// from the canvas record and keeps the shapes' positions in full, as the canvas does; text
// positions are 16-bit and wrap past 65535. It calls nothing of the canvas.
#include "canvas_model.h"

#include <cstdlib>
#include <string>

#include "epd_gui.h"

namespace epd::fuzz::model {

// Drawing runs down a chain that ends in set_pixel: rectangles are made of lines, lines and
// circles of dots from point, strings and times of cells from character. set_pixel alone turns
// canvas coordinates into a bit of this buffer, taking rotation and mirror from the global Image
// record. The pointer must be set to memHeight rows of rowBytes bytes before drawing, because
// set_pixel tests Image.buffer but writes here.
uint8_t* frame = nullptr;

void set_pixel(int64_t x, int64_t y, uint16_t color) {
  if (Image.buffer == nullptr || x < 0 || y < 0 || x >= Image.width || y >= Image.height) return;
  const uint16_t w = Image.memWidth;
  const uint16_t h = Image.memHeight;
  uint16_t mx = 0;
  uint16_t my = 0;
  switch (Image.rotate) {
    case 0:
      mx = static_cast<uint16_t>(x);
      my = static_cast<uint16_t>(y);
      break;
    case 90:
      // With w = 100, canvas (10, 20) goes to memory column 79, row 10.
      mx = static_cast<uint16_t>(w - 1 - y);
      my = static_cast<uint16_t>(x);
      break;
    case 180:
      mx = static_cast<uint16_t>(w - 1 - x);
      my = static_cast<uint16_t>(h - 1 - y);
      break;
    case 270:
      mx = static_cast<uint16_t>(y);
      my = static_cast<uint16_t>(h - 1 - x);
      break;
    default:
      return;
  }
  switch (Image.mirror) {
    case 0:
      break;
    case 1:
      mx = static_cast<uint16_t>(w - 1 - mx);
      break;
    case 2:
      my = static_cast<uint16_t>(h - 1 - my);
      break;
    case 3:
      mx = static_cast<uint16_t>(w - 1 - mx);
      my = static_cast<uint16_t>(h - 1 - my);
      break;
    default:
      return;
  }
  // A coordinate below zero has wrapped to a large 16-bit value, and mirroring keeps it out of
  // range: with w = 100 and y = 100, case 90 gives 65535, mirror 1 makes that 100, and both fail
  // here.
  if (mx >= w || my >= h) return;
  uint8_t& byte = frame[mx / 8 + std::size_t{my} * Image.rowBytes];
  // The leftmost pixel is the top bit: column 10 is byte 1, mask 0x20.
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (mx % 8));
  byte = static_cast<uint8_t>(color == 0 ? byte & ~mask : byte | mask);
}

namespace {

// Width and height themselves pass, because a dot anchored there can still cover pixels up and to
// the left.
bool anchor_ok(int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x <= Image.width && y <= Image.height;
}

}  // namespace

void point(int64_t x, int64_t y, uint16_t color, uint32_t n, uint32_t style) {
  if (!anchor_ok(x, y)) return;
  if (style == DOT_CENTRED) {
    // The dot is 2n - 1 pixels wide: n = 3 at x = 10 covers 7 to 11. The signed 64-bit bound makes
    // n = 0 an empty loop instead of wrapping.
    for (int64_t i = 0; i <= 2 * int64_t{n} - 2; ++i) {
      for (int64_t j = 0; j <= 2 * int64_t{n} - 2; ++j)
        set_pixel(x + i - n, y + j - n, color);
    }
  } else {
    for (int64_t i = 0; i < n; ++i) {
      for (int64_t j = 0; j < n; ++j)
        set_pixel(x + i - 1, y + j - 1, color);
    }
  }
}

void line(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color, uint32_t n,
          uint32_t style) {
  const int32_t dx = std::abs(int32_t{x1} - x0);
  const int32_t dy = std::abs(int32_t{y1} - y0);
  const int sx = x0 > x1 ? -1 : 1;
  const int sy = y0 > y1 ? -1 : 1;
  int32_t err = dx - dy;
  int32_t x = x0;
  int32_t y = y0;
  // k counts positions from 1, so a dotted line from x = 0 to 6 has dots at 2 and 5.
  for (uint32_t k = 1;; ++k) {
    if (style == STROKE_SOLID || (style == STROKE_DOTTED && k % 3 == 0)) {
      point(x, y, color, n, DOT_CENTRED);
    }
    if (x == x1 && y == y1) break;
    // Both tests use the same e2, so one step may move on both axes: (0, 0) to (3, 1) goes through
    // (1, 0) and (2, 1).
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

void rectangle(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color, uint32_t fill,
               uint32_t n) {
  if (x0 > Image.width || y0 > Image.height || x1 > Image.width || y1 > Image.height) return;
  if (fill == SHAPE_FILLED) {
    // No line is drawn at y1, so y0 >= y1 fills nothing, while the outline takes its corners in
    // either order.
    for (uint32_t y = y0; y < y1; ++y) {
      line(x0, static_cast<uint16_t>(y), x1, static_cast<uint16_t>(y), color, n, STROKE_SOLID);
    }
    return;
  }
  line(x0, y0, x1, y0, color, n, STROKE_SOLID);
  line(x0, y0, x0, y1, color, n, STROKE_SOLID);
  line(x1, y0, x1, y1, color, n, STROKE_SOLID);
  line(x0, y1, x1, y1, color, n, STROKE_SOLID);
}

void circle(int64_t cx, int64_t cy, uint16_t r, uint16_t color, uint32_t fill, uint32_t n) {
  if (cx > Image.width || cy > Image.height) return;
  int64_t x = 0;
  int64_t y = r;
  int64_t d = 1 - int64_t{r};
  // Walks one eighth of the circle and mirrors it eight ways: r = 3 visits (0, 3) and (1, 3), and
  // r = 0 draws nothing.
  while (x < y) {
    if (fill == SHAPE_OUTLINE || fill == SHAPE_FILLED) {
      for (int64_t s = fill == SHAPE_FILLED ? x : y; s <= y; ++s) {
        const int64_t points[8][2] = {{cx + x, cy + s}, {cx + s, cy + x}, {cx - x, cy + s},
                                      {cx - s, cy + x}, {cx - x, cy - s}, {cx - s, cy - x},
                                      {cx + x, cy - s}, {cx + s, cy - x}};
        for (const auto& p : points)
          point(p[0], p[1], color, n, DOT_CENTRED);
      }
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

void character(uint16_t x, uint16_t y, uint8_t code, const GuiFont* font, uint16_t background,
               uint16_t foreground) {
  if (font == nullptr || font->table == nullptr || x > Image.width || y > Image.height) return;
  // Glyph rows start on a whole byte, so a width of 11 takes 2 bytes per row.
  const std::size_t row_bytes = font->width / 8 + (font->width % 8 != 0 ? 1 : 0);
  const bool has_glyph = code >= 32 && code <= 126;
  const uint8_t* glyph =
      has_glyph ? font->table + (code - 32) * std::size_t{font->height} * row_bytes : nullptr;
  for (std::size_t r = 0; r < font->height; ++r) {
    for (std::size_t c = 0; c < font->width; ++c) {
      const bool ink = has_glyph && (glyph[r * row_bytes + c / 8] & (0x80 >> (c % 8))) != 0;
      const auto column = static_cast<uint16_t>(x + c);
      const auto row = static_cast<uint16_t>(y + r);
      if (ink) {
        set_pixel(column, row, foreground);
      } else if (background != 255) {
        set_pixel(column, row, background);
      }
    }
  }
}

void string(uint16_t x, uint16_t y, const char* text, const GuiFont* font, uint16_t background,
            uint16_t foreground) {
  if (text == nullptr || font == nullptr) return;
  uint16_t cx = x;
  uint16_t cy = y;
  for (const char* p = text; *p != 0; ++p) {
    if (int64_t{cx} + font->width > Image.width) {
      cx = x;
      cy = static_cast<uint16_t>(cy + font->height);
    }
    // Tested after the line break, since that break may be what passes the bottom. Text then
    // starts again at the top row, one cell further right.
    if (int64_t{cy} + font->height > Image.height) {
      cy = y;
      cx = static_cast<uint16_t>(cx + font->width);
    }
    character(cx, cy, static_cast<uint8_t>(*p), font, background, foreground);
    cx = static_cast<uint16_t>(cx + font->width);
  }
}

std::string number_text(int32_t number) {
  const int64_t value = number;
  return std::to_string(value);
}

void time(uint16_t x, uint16_t y, const GuiTime* t, const GuiFont* font, uint16_t background,
          uint16_t foreground) {
  if (t == nullptr || font == nullptr) return;
  auto pair = [](uint8_t v) {
    return v < 100 ? std::string{char('0' + v / 10), char('0' + v % 10)} : std::string("--");
  };
  const std::string text = pair(t->hour) + ":" + pair(t->minute) + ":" + pair(t->second);
  const int64_t w = font->width;
  // The colons overlap their neighbours: w = 16 gives 0, 16, 28, 40, 56, 68, 80, 96. Later cells
  // paint over earlier ones, so the drawing order matters when the background is painted.
  const int64_t offsets[8] = {
      0, w, w + w / 4 + w / 2, 2 * w + w / 2, 3 * w + w / 2, 4 * w + w / 2 - w / 4, 5 * w, 6 * w};
  for (int i = 0; i < 8; ++i) {
    character(static_cast<uint16_t>(x + offsets[i]), y, static_cast<uint8_t>(text[i]), font,
              background, foreground);
  }
}

}  // namespace epd::fuzz::model
