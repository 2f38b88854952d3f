// An outline font rasterised into fixed cells, for the font generator. Calls the FreeType face of
// the frame-making library and the standard library.
#pragma once

#include <filesystem>
#include <string>

#include "glyph_grid.h"
#include "outline_face.h"

namespace epd::tools::fonts {

// How one cell size is rasterised from the outlines.
struct OutlineSettings {
  double x_pixels_per_em;  // horizontal scale; wider than the vertical one to fill wide cells
  double y_pixels_per_em;  // vertical scale; chosen so that a capital spans the wanted rows
  int baseline_row;        // the cell row that holds the bottom row of a flat capital
  // Letters whose descender is made one row longer by repeating its first row below the
  // baseline, where the hinted outlines fall a row short of the wanted descender depth.
  std::string longer_descenders;
};

// A font file rendered into fixed cells with the font's own (classic) hinting in one-bit mode.
class OutlineFont {
 public:
  // Opens `file`. Throws std::runtime_error when FreeType cannot read it.
  explicit OutlineFont(const std::filesystem::path& file);

  // The face's family and style, e.g. "DejaVu Sans Mono Book".
  std::string name() const;

  // Renders the glyph of `code` into a cell of `width` x `height` with `settings`: its baseline
  // on settings.baseline_row, its ink centred across the cell. Throws std::runtime_error when the
  // font has no such glyph or its ink does not fit inside the cell. A letter with a mark gives as
  // `letter` the ASCII letter it is built on, whose rules (a longer descender) it follows.
  InkBitmap render(int code, int width, int height, const OutlineSettings& settings,
                   int letter = 0) const;

 private:
  // Rendering sets the face's size, which is no change of the font as callers see it.
  mutable epd::outline_text::FreeTypeFace face_;
};

}  // namespace epd::tools::fonts
