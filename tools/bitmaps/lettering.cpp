// Text drawn with a font file into a 1-bit image.
#include "lettering.h"

#include <algorithm>

namespace epd::tools::bitmaps {

// FreeType's default interpreter, named here so that its settings in the environment cannot change
// the pictures.
Face::Face(const std::string& font_path) : face_(font_path, epd::outline_text::Hinting::modern) {}

// Both measure() and draw() walk the text through here, so a measured box matches the pixels
// drawn. `visit` gets inked pixels only, relative to a pen starting at 0 on the baseline, with y
// negative above it.
template <typename Visit>
void Face::for_each_glyph(const std::string& text, int pixel_size, Visit visit) {
  face_.set_pixel_size(pixel_size);
  int pen = 0;
  for (const char character : text) {
    // Each byte is one character code; the cast keeps bytes from 128 up from turning negative
    // where char is signed.
    const epd::outline_text::Glyph glyph = face_.glyph(static_cast<unsigned char>(character));
    for (int row = 0; row < glyph.rows; row++) {
      for (int column = 0; column < glyph.width; column++) {
        if (glyph.at(column, row)) visit(pen + glyph.left + column, row - glyph.top);
      }
    }
    // Whole pixels, the fraction dropped.
    pen += static_cast<int>(glyph.advance >> 6);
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
  // Text without ink leaves the inverted starting box, which becomes all zeros here.
  if (box.right < box.left) return Box{};
  return box;
}

void Face::draw(InkBitmap& target, const std::string& text, int pixel_size, int x, int baseline,
                bool ink) {
  for_each_glyph(text, pixel_size, [&](int px, int py) { target.set(x + px, baseline + py, ink); });
}

void Face::draw_centred(InkBitmap& target, const std::string& text, int pixel_size, int cx, int cy,
                        bool ink) {
  const Box box = measure(text, pixel_size);
  // Subtracting box.left and box.top turns the wanted ink corner into a pen position: with cx 50
  // and ink columns 2 to 12, the pen starts at 50 - 5 - 2 = 43 and the ink covers 45 to 55.
  draw(target, text, pixel_size, cx - box.width() / 2 - box.left, cy - box.height() / 2 - box.top,
       ink);
}

}  // namespace epd::tools::bitmaps
