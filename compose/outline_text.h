// Text in any TrueType or OpenType font at any pixel size, rendered by FreeType in one-bit mode
// with the font's own hinting, for big clean digits and headings on the panel. A line of UTF-8
// text becomes a 1-bit picture of ink that is drawn into the frame through the canvas. UTF-8 is
// read as the library's text operations read it (Gui_Text_Next: ill-formed parts become U+FFFD,
// combining marks compose with the letter before them where the fonts carry the result).
// Calls the FreeType face (outline_face.h), the canvas (Gui_SetPixel, Gui_Text_Next) and the
// standard library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "outline_face.h"

namespace epd::outline_text {

// The face used when none is named: DejaVu Sans Bold (Debian package fonts-dejavu-core).
std::filesystem::path default_face_file();

// The smallest and largest sizes a face is opened at, in pixels per em.
constexpr int kSmallestPixels = 4;
constexpr int kLargestPixels = 400;

// One line of text as ink: `width` x `height` pixels, the baseline on row `baseline`.
struct TextPicture {
  int width = 0;
  int height = 0;
  int baseline = 0;
  std::vector<uint8_t> ink;  // row after row, 1 ink
  // Characters the face has no glyph for (drawn as the face's own missing-glyph box),
  // ill-formed UTF-8 (likewise), and combining marks that made no letter (not drawn).
  int missing = 0;

  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           ink[static_cast<std::size_t>(y) * width + x] != 0;
  }
};

class OutlineFace {
 public:
  // Opens `file` at `pixels` per em (kSmallestPixels to kLargestPixels). Throws
  // std::runtime_error with one line naming the file when FreeType cannot read it or the size is
  // out of range.
  OutlineFace(const std::filesystem::path& file, int pixels);

  // The face's family and style, e.g. "DejaVu Sans Bold".
  std::string name() const { return face_.name(); }
  // The line's rows above the baseline (the face's ascender) and below it (its descender), and
  // the advance from one line to the next, in pixels at the size opened.
  int ascender() const { return ascender_; }
  int descender() const { return descender_; }
  int line_height() const { return line_height_; }

  // The UTF-8 `text` as one line (a line feed is drawn like any character the face lacks):
  // as wide as the pens' advances, from the ink's first column, as high as ascender plus
  // descender, with ink above or below those rows cut off.
  TextPicture render(std::string_view text) const;

 private:
  FreeTypeFace face_;
  int ascender_ = 0;
  int descender_ = 0;
  int line_height_ = 0;
};

// Draws the ink of `picture` with its top-left pixel at (x, y) of the canvas in `colour` through
// Gui_SetPixel, which drops what lies beyond the canvas; pixels without ink stay as they are.
void draw(const TextPicture& picture, int x, int y, uint16_t colour);

}  // namespace epd::outline_text
