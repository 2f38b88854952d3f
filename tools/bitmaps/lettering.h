// Lettering for the bitmap generator: text drawn with a font file into the tools' 1-bit image,
// glyphs rendered in one-bit mode (so the same font file gives the same pixels on every run).
// Calls the FreeType face of the frame-making library and the standard library.
#pragma once

#include <string>

#include "ink_bitmap.h"
#include "outline_face.h"

namespace epd::tools::bitmaps {

using epd::tools::InkBitmap;

// One face of a font file, drawing text.
class Face {
 public:
  // Opens `font_path`; throws std::runtime_error when FreeType cannot read it.
  explicit Face(const std::string& font_path);

  // The ink box of `text` at `pixel_size`, relative to the pen's start on the baseline (y down).
  struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    int width() const { return right - left; }
    int height() const { return bottom - top; }
  };
  Box measure(const std::string& text, int pixel_size);

  // Draws `text` at `pixel_size` with the pen starting at (`x`, `baseline`) into `target`; with
  // `ink` false the glyphs clear the ink they cover (white text on black).
  void draw(InkBitmap& target, const std::string& text, int pixel_size, int x, int baseline,
            bool ink = true);

  // Draws `text` with its ink box centred on (`cx`, `cy`), rounding towards the top left.
  void draw_centred(InkBitmap& target, const std::string& text, int pixel_size, int cx, int cy,
                    bool ink = true);

 private:
  template <typename Visit>
  void for_each_glyph(const std::string& text, int pixel_size, Visit visit);

  epd::outline_text::FreeTypeFace face_;
};

}  // namespace epd::tools::bitmaps
