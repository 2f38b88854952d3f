// Text in outline fonts, rendered with FreeType in one-bit mode.
#include "outline_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "epd_gui.h"
#include "epd_text.h"

namespace epd::outline_text {

std::filesystem::path default_face_file() {
  return EPD_DEFAULT_OUTLINE_FACE;
}

OutlineFace::OutlineFace(const std::filesystem::path& file, int pixels) {
  if (pixels < kSmallestPixels || pixels > kLargestPixels)
    throw std::runtime_error("a size of " + std::to_string(pixels) + " pixels is outside " +
                             std::to_string(kSmallestPixels) + " to " +
                             std::to_string(kLargestPixels));
  if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType does not start");
  // The classic interpreter hints across and down, which gives crisp one-bit stems, and naming
  // it keeps FREETYPE_PROPERTIES in the environment from changing the pixels.
  FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
  FT_Property_Set(library_, "truetype", "interpreter-version", &interpreter);
  if (FT_New_Face(library_, file.c_str(), 0, &face_) != 0) {
    FT_Done_FreeType(library_);
    throw std::runtime_error(file.string() + ": not a font FreeType can read");
  }
  if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels)) != 0) {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
    throw std::runtime_error(file.string() + ": the font has no size " + std::to_string(pixels));
  }
  const FT_Size_Metrics& metrics = face_->size->metrics;
  ascender_ = static_cast<int>((metrics.ascender + 63) >> 6);
  descender_ = static_cast<int>((-metrics.descender + 63) >> 6);
  line_height_ = std::max(static_cast<int>((metrics.height + 32) >> 6), ascender_ + descender_);
}

OutlineFace::~OutlineFace() {
  FT_Done_Face(face_);
  FT_Done_FreeType(library_);
}

std::string OutlineFace::name() const {
  std::string name = face_->family_name ? face_->family_name : "unnamed";
  if (face_->style_name) name += std::string(" ") + face_->style_name;
  return name;
}

namespace {

// One glyph's ink, placed on the line.
struct PlacedGlyph {
  int left;  // column of the ink's first column, from the line's pen start
  int top;   // rows of the ink above the baseline
  int width;
  int rows;
  std::vector<uint8_t> ink;
};

}  // namespace

TextPicture OutlineFace::render(std::string_view text) const {
  const std::string terminated(text);
  const char* next = terminated.c_str();
  uint32_t skipped = 0;
  std::vector<PlacedGlyph> glyphs;
  int pen = 0;
  int missing = 0;
  FT_UInt previous = 0;
  for (uint32_t code = Gui_Text_Next(&next, &skipped); code != 0;
       code = Gui_Text_Next(&next, &skipped)) {
    const FT_UInt index = FT_Get_Char_Index(face_, code);
    if (index == 0 || code == GUI_REPLACEMENT) ++missing;
    if (previous != 0 && index != 0 && FT_HAS_KERNING(face_)) {
      FT_Vector kerning;
      if (FT_Get_Kerning(face_, previous, index, FT_KERNING_DEFAULT, &kerning) == 0)
        pen += static_cast<int>(kerning.x >> 6);
    }
    if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0 ||
        face_->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
      ++missing;
      previous = 0;
      continue;
    }
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    PlacedGlyph glyph{pen + slot->bitmap_left,
                      slot->bitmap_top,
                      static_cast<int>(bitmap.width),
                      static_cast<int>(bitmap.rows),
                      {}};
    glyph.ink.resize(static_cast<std::size_t>(glyph.width) * glyph.rows);
    for (int row = 0; row < glyph.rows; ++row) {
      const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
      for (int column = 0; column < glyph.width; ++column)
        glyph.ink[static_cast<std::size_t>(row) * glyph.width + column] =
            (line[column / 8] >> (7 - column % 8)) & 1;
    }
    glyphs.push_back(std::move(glyph));
    pen += static_cast<int>((slot->advance.x + 32) >> 6);
    previous = index;
  }
  // The picture starts at the leftmost ink (a glyph may reach left of its pen) and ends at the
  // last pen position or the rightmost ink, whichever is further.
  int first = 0;
  int last = pen;
  for (const PlacedGlyph& glyph : glyphs) {
    if (glyph.width == 0) continue;
    first = std::min(first, glyph.left);
    last = std::max(last, glyph.left + glyph.width);
  }
  TextPicture picture;
  picture.width = last - first;
  picture.height = ascender_ + descender_;
  picture.baseline = ascender_;
  picture.missing = missing + static_cast<int>(skipped);
  picture.ink.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
  for (const PlacedGlyph& glyph : glyphs)
    for (int row = 0; row < glyph.rows; ++row) {
      const int y = ascender_ - glyph.top + row;
      if (y < 0 || y >= picture.height) continue;
      for (int column = 0; column < glyph.width; ++column)
        if (glyph.ink[static_cast<std::size_t>(row) * glyph.width + column])
          picture.ink[static_cast<std::size_t>(y) * picture.width + glyph.left - first + column] =
              1;
    }
  return picture;
}

void draw(const TextPicture& picture, int x, int y, uint16_t colour) {
  for (int row = 0; row < picture.height; ++row)
    for (int column = 0; column < picture.width; ++column) {
      if (!picture.at(column, row)) continue;
      const int px = x + column, py = y + row;
      if (px < 0 || py < 0 || px > 0xFFFF || py > 0xFFFF) continue;
      Gui_SetPixel(static_cast<uint16_t>(px), static_cast<uint16_t>(py), colour);
    }
}

}  // namespace epd::outline_text
