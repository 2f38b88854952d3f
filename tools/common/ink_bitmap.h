// The tools' 1-bit image: ink or no ink per pixel, for glyph cells, tiles and pictures alike, with
// the simple shapes the generators draw, and packing into the frame buffer's byte layout. Calls
// only the standard library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace epd::tools {

class InkBitmap {
 public:
  // A bitmap of `width` by `height` pixels without ink.
  InkBitmap(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Whether (`x`, `y`) has ink; false outside the bitmap.
  bool ink(int x, int y) const;
  // Sets or clears the ink at (`x`, `y`); positions outside the bitmap are dropped.
  void set(int x, int y, bool ink = true);

  // Whether no pixel has ink.
  bool empty() const;
  // The topmost and the lowest row holding ink, -1 when the bitmap is empty.
  int top_ink_row() const;
  int bottom_ink_row() const;
  // Row `y` as text: '#' ink, '.' no ink.
  std::string row_text(int y) const;

  // Inks (or with `ink` false clears) the rectangle of `width` by `height` pixels whose top-left
  // pixel is (`x`, `y`).
  void fill_rect(int x, int y, int width, int height, bool ink = true);
  // Inks the outline, `thickness` pixels wide, of the rectangle (`x`, `y`, `width`, `height`).
  void frame_rect(int x, int y, int width, int height, int thickness = 1);
  // A straight line from (`x0`, `y0`) to (`x1`, `y1`), both ends included.
  void line(int x0, int y0, int x1, int y1);
  // The outline (`filled` false) or the disc of the circle of `radius` around (`cx`, `cy`).
  void circle(int cx, int cy, int radius, bool filled = false);
  // Copies the ink of `source` with its top-left pixel at (`x`, `y`).
  void paste(const InkBitmap& source, int x, int y);

  // The bitmap turned on its side: pixel (x, y) of the result is pixel (y, x) of this one.
  InkBitmap transposed() const;

  // Rows of whole bytes, row after row, most significant bit leftmost, bit 1 white (no ink), as
  // the frame buffer holds them. The width must be a multiple of 8.
  std::vector<uint8_t> pack() const;

  bool operator==(const InkBitmap& other) const = default;

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;  // 1 ink, row after row
};

}  // namespace epd::tools
