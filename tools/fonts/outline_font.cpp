// Rasterising an outline font into fixed cells with FreeType. Calls FreeType and the standard
// library.
#include "outline_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace font_tools {

struct OutlineFont::Handles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

OutlineFont::OutlineFont(const std::filesystem::path& file) : handles_(new Handles) {
  if (FT_Init_FreeType(&handles_->library) != 0) {
    delete handles_;
    throw std::runtime_error("FreeType does not start");
  }
  // The classic TrueType interpreter hints across and down, which gives crisp one-bit stems. Set
  // it here so that FREETYPE_PROPERTIES in the environment cannot change the tables.
  FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
  FT_Property_Set(handles_->library, "truetype", "interpreter-version", &interpreter);
  if (FT_New_Face(handles_->library, file.c_str(), 0, &handles_->face) != 0) {
    FT_Done_FreeType(handles_->library);
    delete handles_;
    throw std::runtime_error(file.string() + ": FreeType cannot read this font");
  }
}

OutlineFont::~OutlineFont() {
  FT_Done_Face(handles_->face);
  FT_Done_FreeType(handles_->library);
  delete handles_;
}

std::string OutlineFont::name() const {
  const FT_Face face = handles_->face;
  std::string name = face->family_name ? face->family_name : "unnamed";
  if (face->style_name) name += std::string(" ") + face->style_name;
  return name;
}

GlyphGrid OutlineFont::render(int code, int width, int height,
                              const OutlineSettings& settings) const {
  const FT_Face face = handles_->face;
  const std::string what = "glyph " + std::to_string(code) + " at " + std::to_string(width) +
                           " x " + std::to_string(height);
  const auto to_26_6 = [](double pixels) {
    return static_cast<FT_F26Dot6>(std::lround(pixels * 64));
  };
  if (FT_Set_Char_Size(face, to_26_6(settings.x_pixels_per_em), to_26_6(settings.y_pixels_per_em),
                       72, 72) != 0)
    throw std::runtime_error(what + ": FreeType refuses the size");
  const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
  if (index == 0) throw std::runtime_error(what + ": the font has no such glyph");
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0 ||
      face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
    throw std::runtime_error(what + ": FreeType cannot render it in one-bit mode");

  const FT_Bitmap& bitmap = face->glyph->bitmap;
  const int rows = static_cast<int>(bitmap.rows);
  const int columns = static_cast<int>(bitmap.width);
  std::vector<std::vector<bool>> ink(rows, std::vector<bool>(columns));
  int left = columns, right = -1;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      const uint8_t byte = bitmap.buffer[y * bitmap.pitch + x / 8];
      ink[y][x] = (byte >> (7 - x % 8)) & 1;
      if (ink[y][x]) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  GlyphGrid grid(width, height);
  if (right < 0) return grid;

  // Bitmap row y lies bitmap_top - 1 - y rows above the baseline.
  int top = settings.baseline_row + 1 - face->glyph->bitmap_top;
  const bool longer =
      code < 128 && settings.longer_descenders.find(static_cast<char>(code)) != std::string::npos;
  const int first_below = settings.baseline_row + 1 - top;  // bitmap row just below the baseline
  if (longer && first_below >= 0 && first_below < rows)
    ink.insert(ink.begin() + first_below, ink[first_below]);

  const int ink_width = right - left + 1;
  const int offset = (width - ink_width) / 2 - left;
  for (int y = 0; y < static_cast<int>(ink.size()); ++y)
    for (int x = left; x <= right; ++x) {
      if (!ink[y][x]) continue;
      const int cell_x = x + offset, cell_y = y + top;
      if (cell_x < 0 || cell_y < 0 || cell_x >= width || cell_y >= height)
        throw std::runtime_error(what + ": the ink leaves the cell at row " +
                                 std::to_string(cell_y) + "; give it pixel art instead");
      grid.set(cell_x, cell_y, true);
    }
  return grid;
}

}  // namespace font_tools
