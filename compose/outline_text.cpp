// Text in outline fonts, rendered with FreeType in one-bit mode.
#include "outline_text.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "epd_gui.h"
#include "epd_text.h"

namespace epd::outline_text {

std::filesystem::path default_face_file() {
  return EPD_DEFAULT_OUTLINE_FACE;
}

namespace {

// `file`, when `pixels` is a size a face is opened at; else throws before FreeType starts.
const std::filesystem::path& in_range(const std::filesystem::path& file, int pixels) {
  if (pixels < kSmallestPixels || pixels > kLargestPixels)
    throw std::runtime_error("a size of " + std::to_string(pixels) + " pixels is outside " +
                             std::to_string(kSmallestPixels) + " to " +
                             std::to_string(kLargestPixels));
  return file;
}

// One glyph's ink, placed on the line.
struct PlacedGlyph {
  int left;  // column of the ink's first column, from the line's pen start
  Glyph glyph;
};

}  // namespace

OutlineFace::OutlineFace(const std::filesystem::path& file, int pixels)
    // The classic interpreter hints across and down, which gives crisp one-bit stems.
    : face_(in_range(file, pixels), Hinting::classic) {
  face_.set_pixel_size(pixels);
  const LineMetrics metrics = face_.line_metrics();
  ascender_ = static_cast<int>((metrics.ascender + 63) >> 6);
  descender_ = static_cast<int>((-metrics.descender + 63) >> 6);
  line_height_ = std::max(static_cast<int>((metrics.height + 32) >> 6), ascender_ + descender_);
}

TextPicture OutlineFace::render(std::string_view text) const {
  const std::string terminated(text);
  const char* next = terminated.c_str();
  uint32_t skipped = 0;
  std::vector<PlacedGlyph> glyphs;
  int pen = 0;
  int missing = 0;
  unsigned previous = 0;
  for (uint32_t code = Gui_Text_Next(&next, &skipped); code != 0;
       code = Gui_Text_Next(&next, &skipped)) {
    const unsigned index = face_.index_of(code);
    if (index == 0 || code == GUI_REPLACEMENT) ++missing;
    if (previous != 0 && index != 0) pen += face_.kerning(previous, index);
    std::optional<Glyph> glyph = face_.glyph_at(index);
    if (!glyph) {
      ++missing;
      previous = 0;
      continue;
    }
    const long advance = glyph->advance;
    glyphs.push_back({pen + glyph->left, std::move(*glyph)});
    pen += static_cast<int>((advance + 32) >> 6);
    previous = index;
  }
  // The picture starts at the leftmost ink (a glyph may reach left of its pen) and ends at the
  // last pen position or the rightmost ink, whichever is further.
  int first = 0;
  int last = pen;
  for (const PlacedGlyph& placed : glyphs) {
    if (placed.glyph.width == 0) continue;
    first = std::min(first, placed.left);
    last = std::max(last, placed.left + placed.glyph.width);
  }
  TextPicture picture;
  picture.width = last - first;
  picture.height = ascender_ + descender_;
  picture.baseline = ascender_;
  picture.missing = missing + static_cast<int>(skipped);
  picture.ink.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
  for (const PlacedGlyph& placed : glyphs)
    for (int row = 0; row < placed.glyph.rows; ++row) {
      const int y = ascender_ - placed.glyph.top + row;
      if (y < 0 || y >= picture.height) continue;
      for (int column = 0; column < placed.glyph.width; ++column)
        if (placed.glyph.at(column, row))
          picture.ink[static_cast<std::size_t>(y) * picture.width + placed.left - first + column] =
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
