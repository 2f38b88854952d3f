// The tools' 1-bit image and its shapes.
#include "ink_bitmap.h"

#include <cstdlib>
#include <stdexcept>

namespace epd::tools {

// Keeps an image as one byte per pixel, row after row, and draws simple shapes onto it. The shapes
// write through set() and the queries read through ink(); both test the bounds, so a shape may
// hang over an edge and is clipped there. pack() turns the bytes into bits with the sense
// reversed, ink becoming 0.
InkBitmap::InkBitmap(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), 0) {}

bool InkBitmap::ink(int x, int y) const {
  // Without the test on x, a column equal to the width would read the first pixel of the next row.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return pixels_[static_cast<std::size_t>(y * width_ + x)] != 0;
}

void InkBitmap::set(int x, int y, bool ink) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // Storing exactly 0 or 1 lets the defaulted operator== compare pictures byte by byte.
  pixels_[static_cast<std::size_t>(y * width_ + x)] = ink ? 1 : 0;
}

bool InkBitmap::empty() const {
  // The row search gives -1 only when it met no ink.
  return top_ink_row() < 0;
}

int InkBitmap::top_ink_row() const {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (ink(x, y)) return y;
  return -1;
}

int InkBitmap::bottom_ink_row() const {
  for (int y = height_ - 1; y >= 0; --y)
    for (int x = 0; x < width_; ++x)
      if (ink(x, y)) return y;
  return -1;
}

std::string InkBitmap::row_text(int y) const {
  std::string text;
  for (int x = 0; x < width_; ++x)
    text += ink(x, y) ? '#' : '.';
  return text;
}

void InkBitmap::fill_rect(int x, int y, int width, int height, bool ink) {
  for (int row = y; row < y + height; row++) {
    for (int column = x; column < x + width; column++)
      set(column, row, ink);
  }
}

// The four bands lie inside the rectangle, so thickness grows inwards; the corners are inked
// twice, to no effect.
void InkBitmap::frame_rect(int x, int y, int width, int height, int thickness) {
  fill_rect(x, y, width, thickness);
  fill_rect(x, y + height - thickness, width, thickness);
  fill_rect(x, y, thickness, height);
  fill_rect(x + width - thickness, y, thickness, height);
}

void InkBitmap::line(int x0, int y0, int x1, int y1) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    set(x0, y0);
    if (x0 == x1 && y0 == y1) return;
    // Both tests below use this one value, so a pass may step across and down together. From (0,
    // 0) to (2, 1) the error starts at 1 and the pixels are (0, 0), (1, 1) and (2, 1).
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

void InkBitmap::circle(int cx, int cy, int radius, bool filled) {
  // A pixel belongs to the disc when its centre lies within radius + 1/2 of (cx, cy); the outline
  // is the disc's pixels with a 4-neighbour outside it.
  const auto inside = [&](int x, int y) {
    const int dx = x - cx, dy = y - cy;
    // Scaled by four to stay in whole numbers. With radius 1 the bound is 7: a side neighbour
    // gives 4 and is in, a diagonal one gives 8 and is out.
    return 4 * (dx * dx + dy * dy) <= (2 * radius + 1) * (2 * radius + 1) - 2;
  };
  for (int y = cy - radius; y <= cy + radius; y++) {
    for (int x = cx - radius; x <= cx + radius; x++) {
      if (!inside(x, y)) continue;
      const bool edge =
          !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      if (filled || edge) set(x, y);
    }
  }
}

void InkBitmap::paste(const InkBitmap& source, int x, int y) {
  for (int row = 0; row < source.height(); row++) {
    for (int column = 0; column < source.width(); column++) {
      // Blank source pixels are skipped, so ink already here survives.
      if (source.ink(column, row)) set(x + column, y + row);
    }
  }
}

InkBitmap InkBitmap::transposed() const {
  InkBitmap result(height_, width_);
  for (int y = 0; y < height_; y++) {
    for (int x = 0; x < width_; x++)
      result.set(y, x, ink(x, y));
  }
  return result;
}

std::vector<uint8_t> InkBitmap::pack() const {
  if (width_ % 8 != 0) throw std::logic_error("a packed bitmap needs a width of whole bytes");
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(width_ / 8 * height_));
  for (int y = 0; y < height_; y++) {
    for (int x = 0; x < width_; x += 8) {
      // Starts all white and clears a bit per inked pixel: ink in the leftmost column alone gives
      // 0x7F.
      uint8_t byte = 0xFF;
      for (int bit = 0; bit < 8; bit++) {
        if (ink(x + bit, y)) byte = static_cast<uint8_t>(byte & ~(0x80 >> bit));
      }
      bytes.push_back(byte);
    }
  }
  return bytes;
}

}  // namespace epd::tools
