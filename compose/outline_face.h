// One face of an outline font file opened with FreeType, its glyphs rendered in one-bit mode with
// the font's own hinting on the interpreter the caller names, so that FreeType's settings in the
// environment (FREETYPE_PROPERTIES) cannot change the pixels: the same file gives the same pixels
// on every run. The one FreeType wrapper: outline text (outline_text.h) and the font and bitmap
// generators (tools/) draw with it. Calls FreeType and the standard library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace epd::outline_text {

// The TrueType bytecode interpreter the hinting runs on.
enum class Hinting {
  classic,  // hints across and down (interpreter 35): crisp one-bit stems
  modern,   // hints down only (interpreter 40, FreeType's default)
};

// A rendered glyph: its ink, placed against the pen on the baseline.
struct Glyph {
  int width = 0;
  int rows = 0;
  int left = 0;              // columns from the pen to the ink's first column
  int top = 0;               // rows from the ink's first row up to the baseline
  long advance = 0;          // how far the pen moves on, in 64ths of a pixel
  std::vector<uint8_t> ink;  // row after row, 1 ink

  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < rows &&
           ink[static_cast<std::size_t>(y) * width + x] != 0;
  }
};

// The lines of the size set, in 64ths of a pixel, as the face gives them.
struct LineMetrics {
  long ascender = 0;   // above the baseline
  long descender = 0;  // below it, negative
  long height = 0;     // from one baseline to the next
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

  // The size of the glyphs: `pixels` per em in both directions, or `x_pixels_per_em` across and
  // `y_pixels_per_em` down. Throw std::runtime_error naming the file when FreeType refuses it.
  void set_pixel_size(int pixels);
  void set_scale(double x_pixels_per_em, double y_pixels_per_em);
  LineMetrics line_metrics() const;

  // The glyph index of character `code`, 0 (the face's missing-glyph box) when it has none.
  unsigned index_of(uint32_t code) const;
  // The kerning between two glyphs in whole pixels (0 when the face has none).
  int kerning(unsigned previous, unsigned index) const;
  // The glyph `index` at the size set; nothing when FreeType cannot render it in one-bit mode.
  std::optional<Glyph> glyph_at(unsigned index) const;
  // The glyph of character `code`. Throws std::runtime_error when the face has no such glyph or
  // FreeType cannot render it in one-bit mode.
  Glyph glyph(uint32_t code) const;

 private:
  std::string file_;
  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
};

}  // namespace epd::outline_text
