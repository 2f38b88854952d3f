// One face of an outline font file opened with FreeType, rendering glyphs in one-bit mode with the
// font's own hinting, so that the same file gives the same pixels on every run. The tools' one
// FreeType wrapper. Calls FreeType and the standard library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "ink_bitmap.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace epd::tools {

// The TrueType bytecode interpreter the hinting runs on, chosen by the caller so that FreeType's
// settings in the environment (FREETYPE_PROPERTIES) cannot change what a generator writes.
enum class Hinting {
  classic,  // hints across and down (interpreter 35): crisp one-bit stems in small cells
  modern,   // hints down only (interpreter 40, FreeType's default)
};

// A rendered glyph: its ink, placed against the pen on the baseline.
struct MonoGlyph {
  InkBitmap ink;
  int left;     // columns from the pen to the ink's first column
  int top;      // rows from the ink's first row up to the baseline
  int advance;  // whole pixels the pen moves on
};

class FreeTypeFace {
 public:
  // Opens `file` with `hinting`. Throws std::runtime_error naming the file when FreeType cannot
  // read it.
  FreeTypeFace(const std::filesystem::path& file, Hinting hinting);
  ~FreeTypeFace();
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  // The face's family and style, e.g. "DejaVu Sans Mono Bold".
  std::string name() const;

  // The size of the glyphs render() makes: `pixels` per em in both directions, or
  // `x_pixels_per_em` across and `y_pixels_per_em` down. Throw std::runtime_error when FreeType
  // refuses the size.
  void set_pixel_size(int pixels);
  void set_scale(double x_pixels_per_em, double y_pixels_per_em);

  // The glyph of character `code` at the size set. Throws std::runtime_error when the font has no
  // such glyph or FreeType cannot render it in one-bit mode.
  MonoGlyph render(uint32_t code) const;

 private:
  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
};

}  // namespace epd::tools
