// Glyph grids for the font generator: one glyph as a fixed cell of ink and background pixels, and
// the reader of the project's pixel-art files. Calls only the standard library.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace font_tools {

// The printable codes every font carries, in table order.
constexpr int first_code = 32;
constexpr int last_code = 126;
constexpr int glyph_count = last_code - first_code + 1;

// One glyph in a cell of `width` x `height` pixels, row by row from the top.
class GlyphGrid {
 public:
  GlyphGrid(int width, int height) : width_(width), height_(height), ink_(width * height, false) {}

  int width() const { return width_; }
  int height() const { return height_; }

  // Whether pixel (`x`, `y`) is ink; pixels outside the cell read as background.
  bool ink(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ && ink_[y * width_ + x];
  }
  // Sets pixel (`x`, `y`) to ink or background; pixels outside the cell are ignored.
  void set(int x, int y, bool ink) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) ink_[y * width_ + x] = ink;
  }

  bool empty() const;
  // Topmost and lowest rows holding ink, -1 when the glyph is empty.
  int top_ink_row() const;
  int bottom_ink_row() const;
  // Row `y` as text: '#' ink, '.' background.
  std::string row_text(int y) const;

 private:
  int width_;
  int height_;
  std::vector<bool> ink_;
};

// Reads a pixel-art file of glyphs for cells of `width` x `height`.
//
// The file holds blocks of the form
//   glyph <code> <any label>
//   <height lines of exactly width characters, '#' ink and '.' background>
// in any order; lines starting with ';' and blank lines between blocks are comments. Returns the
// glyphs by character code. Throws std::runtime_error naming the file and line of the first
// fault (bad header, code outside 32..126, a code given twice, a short or wrong row).
std::map<int, GlyphGrid> read_pixel_art(const std::filesystem::path& file, int width, int height);

}  // namespace font_tools
