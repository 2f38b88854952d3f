// The generator's 1-bit drawing surface and its FreeType glyph rasteriser.
#include "raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace bitmaps {

// Draws shapes and text into a surface that holds one byte per pixel and starts without ink, then
// packs it into bits. The drawing methods all write through set, which clips, so shapes may hang
// over the edges. Face sends the glyph pixels of both measure and draw through for_each_glyph, so
// a measured box fits exactly what is drawn at the same size. Turning a drawing on its side has to
// come before pack, which returns plain bytes.
Raster::Raster(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), 0) {}

bool Raster::ink(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return pixels_[static_cast<std::size_t>(y * width_ + x)] != 0;
}

void Raster::set(int x, int y, bool ink) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y * width_ + x)] = ink ? 1 : 0;
}

void Raster::fill_rect(int x, int y, int width, int height, bool ink) {
  for (int row = y; row < y + height; row++) {
    for (int column = x; column < x + width; column++)
      set(column, row, ink);
  }
}

// The four bars grow inwards from the rectangle's edges and overlap at the corners, which is
// harmless because setting ink twice changes nothing.
void Raster::frame_rect(int x, int y, int width, int height, int thickness) {
  fill_rect(x, y, width, thickness);
  fill_rect(x, y + height - thickness, width, thickness);
  fill_rect(x, y, thickness, height);
  fill_rect(x + width - thickness, y, thickness, height);
}

// Bresenham's line for every direction, in integers; dy is kept negative so that one error term
// serves both axes. From (0, 0) to (4, 2) it inks (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2).
void Raster::line(int x0, int y0, int x1, int y1) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    set(x0, y0);
    if (x0 == x1 && y0 == y1) return;
    // Taken once for both tests, so the x step cannot sway the y step; when both pass, the move is
    // diagonal.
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

void Raster::circle(int cx, int cy, int radius, bool filled) {
  // A pixel belongs to the disc when its centre lies within radius + 1/2 of (cx, cy); the outline
  // is the disc's pixels with a 4-neighbour outside it.
  const auto inside = [&](int x, int y) {
    const int dx = x - cx, dy = y - cy;
    // Scaled by 4 to stay in integers. For radius 1 the limit is 7: (1, 0) gives 4 and is in, (1,
    // 1) gives 8 and is out.
    return 4 * (dx * dx + dy * dy) <= (2 * radius + 1) * (2 * radius + 1) - 2;
  };
  for (int y = cy - radius; y <= cy + radius; y++) {
    for (int x = cx - radius; x <= cx + radius; x++) {
      if (!inside(x, y)) continue;
      // Asks the formula, not the surface, so a circle cut off by the surface's edge gets no
      // outline along the cut.
      const bool edge =
          !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      if (filled || edge) set(x, y);
    }
  }
}

void Raster::paste(const Raster& source, int x, int y) {
  for (int row = 0; row < source.height(); row++) {
    for (int column = 0; column < source.width(); column++) {
      // Blank source pixels are skipped, so what the target already shows there stays.
      if (source.ink(column, row)) set(x + column, y + row);
    }
  }
}

Raster Raster::transposed() const {
  Raster result(height_, width_);
  for (int y = 0; y < height_; y++) {
    for (int x = 0; x < width_; x++)
      result.set(y, x, ink(x, y));
  }
  return result;
}

std::vector<uint8_t> Raster::pack() const {
  if (width_ % 8 != 0) throw std::logic_error("a packed bitmap needs a width of whole bytes");
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(width_ / 8 * height_));
  for (int y = 0; y < height_; y++) {
    for (int x = 0; x < width_; x += 8) {
      // Starts all white and clears one bit per ink pixel: ink at the first and fourth pixels
      // gives 0x6F.
      uint8_t byte = 0xFF;
      for (int bit = 0; bit < 8; bit++) {
        if (ink(x + bit, y)) byte = static_cast<uint8_t>(byte & ~(0x80 >> bit));
      }
      bytes.push_back(byte);
    }
  }
  return bytes;
}

Face::Face(const std::string& font_path) {
  if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType does not start");
  if (FT_New_Face(library_, font_path.c_str(), 0, &face_) != 0) {
    // The destructor does not run when a constructor throws, so the library is released here.
    FT_Done_FreeType(library_);
    throw std::runtime_error("FreeType cannot read the font file " + font_path);
  }
}

Face::~Face() {
  // The face goes first, since closing the library also destroys the faces opened from it.
  FT_Done_Face(face_);
  FT_Done_FreeType(library_);
}

template <typename Visit>
void Face::for_each_glyph(const std::string& text, int pixel_size, Visit visit) {
  if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
    throw std::runtime_error("the font has no size " + std::to_string(pixel_size));
  }
  int pen = 0;
  for (const char character : text) {
    if (FT_Load_Char(face_, static_cast<unsigned char>(character),
                     FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
      throw std::runtime_error(std::string("the font has no glyph for ") + character);
    }
    // FreeType reuses this slot for the next glyph, so its pixels must be visited before the next
    // load.
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned row = 0; row < bitmap.rows; row++) {
      // Rows lie pitch bytes apart, padding included; the signed cast keeps a negative pitch from
      // wrapping around.
      const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
      for (unsigned column = 0; column < bitmap.width; column++) {
        if (line[column / 8] & (0x80 >> (column % 8))) {
          visit(pen + slot->bitmap_left + static_cast<int>(column),
                static_cast<int>(row) - slot->bitmap_top);
        }
      }
    }
    // The advance is in 1/64 pixel, so 640 moves the pen by 10; a fraction is dropped.
    pen += static_cast<int>(slot->advance.x >> 6);
  }
}

Face::Box Face::measure(const std::string& text, int pixel_size) {
  Box box{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
  for_each_glyph(text, pixel_size, [&](int x, int y) {
    box.left = std::min(box.left, x);
    box.top = std::min(box.top, y);
    box.right = std::max(box.right, x + 1);
    box.bottom = std::max(box.bottom, y + 1);
  });
  if (box.right < box.left) return Box{};
  return box;
}

void Face::draw(Raster& target, const std::string& text, int pixel_size, int x, int baseline,
                bool ink) {
  for_each_glyph(text, pixel_size, [&](int px, int py) { target.set(x + px, baseline + py, ink); });
}

void Face::draw_centred(Raster& target, const std::string& text, int pixel_size, int cx, int cy,
                        bool ink) {
  // The box's own offset is subtracted because the ink seldom begins exactly at the pen.
  const Box box = measure(text, pixel_size);
  draw(target, text, pixel_size, cx - box.width() / 2 - box.left, cy - box.height() / 2 - box.top,
       ink);
}

}  // namespace bitmaps
