// Glyphs of an outline font rendered in one-bit mode with FreeType.
#include "outline_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <cmath>
#include <stdexcept>

namespace epd::outline_text {

// Opens one font face and turns its characters into ink, a byte a pixel. The constructor starts a
// FreeType library of its own, picks the interpreter and opens the face. A size must then be set
// before the metrics, kerning and glyphs mean anything. Glyphs pass through the face's single
// glyph slot, which the next load overwrites, so glyph_at() copies out what it needs. The const
// methods change FreeType's state as well, so a face serves one thread at a time.
FreeTypeFace::FreeTypeFace(const std::filesystem::path& file, Hinting hinting)
    : file_(file.string()) {
  if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType does not start");
  FT_UInt interpreter =
      hinting == Hinting::classic ? TT_INTERPRETER_VERSION_35 : TT_INTERPRETER_VERSION_40;
  // FT_Init_FreeType has read FREETYPE_PROPERTIES by now, so setting the version after it
  // overrides the environment, and doing so before the face opens makes it hold for all its
  // glyphs.
  FT_Property_Set(library_, "truetype", "interpreter-version", &interpreter);
  if (FT_New_Face(library_, file.c_str(), 0, &face_) != 0) {
    // The destructor does not run when a constructor throws, so the library is released here.
    FT_Done_FreeType(library_);
    throw std::runtime_error(file_ + ": not a font FreeType can read");
  }
}

FreeTypeFace::~FreeTypeFace() {
  // The face goes first: FT_Done_FreeType frees the faces still open, and face_ would then dangle.
  FT_Done_Face(face_);
  FT_Done_FreeType(library_);
}

std::string FreeTypeFace::name() const {
  std::string name = face_->family_name ? face_->family_name : "unnamed";
  if (face_->style_name) name += std::string(" ") + face_->style_name;
  return name;
}

void FreeTypeFace::set_pixel_size(int pixels) {
  if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels)) != 0)
    throw std::runtime_error(file_ + ": the font has no size " + std::to_string(pixels));
}

void FreeTypeFace::set_scale(double x_pixels_per_em, double y_pixels_per_em) {
  // FreeType takes sizes in 64ths of a pixel: 12.5 pixels become 800.
  const auto to_26_6 = [](double pixels) {
    return static_cast<FT_F26Dot6>(std::lround(pixels * 64));
  };
  // At 72 dots per inch a point is one pixel, so the sizes pass as pixels.
  if (FT_Set_Char_Size(face_, to_26_6(x_pixels_per_em), to_26_6(y_pixels_per_em), 72, 72) != 0)
    throw std::runtime_error(file_ + ": FreeType refuses the size " +
                             std::to_string(x_pixels_per_em) + " x " +
                             std::to_string(y_pixels_per_em) + " pixels per em");
}

LineMetrics FreeTypeFace::line_metrics() const {
  const FT_Size_Metrics& metrics = face_->size->metrics;
  return {metrics.ascender, metrics.descender, metrics.height};
}

unsigned FreeTypeFace::index_of(uint32_t code) const {
  return FT_Get_Char_Index(face_, code);
}

int FreeTypeFace::kerning(unsigned previous, unsigned index) const {
  FT_Vector kerning;
  if (!FT_HAS_KERNING(face_) ||
      FT_Get_Kerning(face_, previous, index, FT_KERNING_DEFAULT, &kerning) != 0)
    return 0;
  // The default mode gives kerning fitted to whole pixels in 64ths: -128 becomes -2.
  return static_cast<int>(kerning.x >> 6);
}

std::optional<Glyph> FreeTypeFace::glyph_at(unsigned index) const {
  // The pixel mode is checked because the loop below reads one bit a pixel, and a bitmap embedded
  // in the font may have another format.
  if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0 ||
      face_->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
    return std::nullopt;
  const FT_GlyphSlot slot = face_->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  Glyph glyph{static_cast<int>(bitmap.width),
              static_cast<int>(bitmap.rows),
              slot->bitmap_left,
              slot->bitmap_top,
              slot->advance.x,
              {}};
  glyph.ink.resize(static_cast<std::size_t>(glyph.width) * glyph.rows);
  for (int row = 0; row < glyph.rows; ++row) {
    const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    // The leftmost pixel is the highest bit: column 10 is bit 5 of byte 1. A space has no pixels
    // and keeps only its advance.
    for (int column = 0; column < glyph.width; ++column)
      glyph.ink[static_cast<std::size_t>(row) * glyph.width + column] =
          (line[column / 8] >> (7 - column % 8)) & 1;
  }
  return glyph;
}

Glyph FreeTypeFace::glyph(uint32_t code) const {
  const std::string what = file_ + ": glyph " + std::to_string(code);
  const unsigned index = index_of(code);
  // Index 0 would render the missing-glyph box, so it is refused here, while glyph_at() draws it.
  if (index == 0) throw std::runtime_error(what + ": the font has no such glyph");
  std::optional<Glyph> rendered = glyph_at(index);
  if (!rendered) throw std::runtime_error(what + ": FreeType cannot render it in one-bit mode");
  return std::move(*rendered);
}

}  // namespace epd::outline_text
