// Rasterising an outline font into fixed cells. Calls the FreeType face of the frame-making
// library and the standard library.
#include "outline_font.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace epd::tools::fonts {

OutlineFont::OutlineFont(const std::filesystem::path& file)
    // The classic interpreter hints across and down, which gives crisp one-bit stems.
    : face_(file, epd::outline_text::Hinting::classic) {}

std::string OutlineFont::name() const {
  return face_.name();
}

InkBitmap OutlineFont::render(int code, int width, int height, const OutlineSettings& settings,
                              int letter) const {
  const std::string what = "glyph " + std::to_string(code) + " at " + std::to_string(width) +
                           " x " + std::to_string(height);
  face_.set_scale(settings.x_pixels_per_em, settings.y_pixels_per_em);
  const epd::outline_text::Glyph rendered = face_.glyph(static_cast<uint32_t>(code));
  const int rows = rendered.rows;
  const int columns = rendered.width;
  std::vector<std::vector<bool>> ink(rows, std::vector<bool>(columns));
  int left = columns, right = -1;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      ink[y][x] = rendered.at(x, y);
      if (ink[y][x]) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  InkBitmap grid(width, height);
  if (right < 0) return grid;

  // Bitmap row y lies bitmap_top - 1 - y rows above the baseline.
  int top = settings.baseline_row + 1 - rendered.top;
  const int shape = letter != 0 ? letter : code;
  const bool longer =
      shape < 128 && settings.longer_descenders.find(static_cast<char>(shape)) != std::string::npos;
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

}  // namespace epd::tools::fonts
