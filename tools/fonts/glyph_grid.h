// Glyph cells for the font generator: the codes every font carries and the reader of the project's
// pixel-art files. Calls the tools' 1-bit image and the standard library.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ink_bitmap.h"

namespace epd::tools::fonts {

// The printable codes every font carries, in table order.
constexpr int kFirstCode = 32;
constexpr int kLastCode = 126;
constexpr int kGlyphCount = kLastCode - kFirstCode + 1;

// One glyph in a cell of width x height pixels: the tools' 1-bit image.
using epd::tools::InkBitmap;

// Reads a pixel-art file of glyphs for cells of `width` x `height`.
//
// The file holds blocks of the form
//   glyph <code> <any label>
//   <height lines of exactly width characters, '#' ink and '.' background>
// in any order; lines starting with ';' and blank lines between blocks are comments. Returns the
// glyphs by character code. Throws std::runtime_error naming the file and line of the first
// fault (bad header, code outside 32..126, a code given twice, a short or wrong row).
std::map<int, InkBitmap> read_pixel_art(const std::filesystem::path& file, int width, int height);

// The glyphs and marks of a pixel-art file for the characters beyond ASCII.
struct ExtendedArt {
  std::map<int, InkBitmap> glyphs;         // by Unicode code point
  std::map<std::string, InkBitmap> marks;  // by mark name ("acute", "acute capital", ...)
};

// Reads a pixel-art file of the characters beyond ASCII: glyph blocks as above for code points
// from 128 to 65535, and mark blocks of the form
//   mark <name> [capital]
//   <1 to height lines of exactly width characters>
// ended by a blank line, a comment or the next block: the diacritic a composed letter puts
// above a lowercase letter (or, with "capital", above a capital), drawn where it sits across the
// cell. Throws std::runtime_error naming the file and line of the first fault.
ExtendedArt read_extended_art(const std::filesystem::path& file, int width, int height);

}  // namespace epd::tools::fonts
