// Text in outline fonts, rendered with FreeType in one-bit mode.
#include "outline_text.h"

#include <algorithm>
#include <list>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <tuple>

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
  int left;            // column of the ink's first column, from the line's pen start
  const Glyph* glyph;  // kept by the face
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
  const std::lock_guard lock(mutex_);
  // Dropped only here, so that the glyphs placed below stay where they are until the end.
  if (kept_ink_ > kKeptInkBytes) {
    glyphs_.clear();
    kept_ink_ = 0;
  }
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
    auto kept = glyphs_.find(index);
    if (kept == glyphs_.end()) {
      kept = glyphs_.emplace(index, face_.glyph_at(index)).first;
      if (kept->second) kept_ink_ += kept->second->ink.size();
    }
    const std::optional<Glyph>& glyph = kept->second;
    if (!glyph) {
      ++missing;
      previous = 0;
      continue;
    }
    glyphs.push_back({pen + glyph->left, &*glyph});
    pen += static_cast<int>((glyph->advance + 32) >> 6);
    previous = index;
  }
  // The picture starts at the leftmost ink (a glyph may reach left of its pen) and ends at the
  // last pen position or the rightmost ink, whichever is further.
  int first = 0;
  int last = pen;
  for (const PlacedGlyph& placed : glyphs) {
    if (placed.glyph->width == 0) continue;
    first = std::min(first, placed.left);
    last = std::max(last, placed.left + placed.glyph->width);
  }
  TextPicture picture;
  picture.width = last - first;
  picture.height = ascender_ + descender_;
  picture.baseline = ascender_;
  picture.missing = missing + static_cast<int>(skipped);
  picture.ink.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
  for (const PlacedGlyph& placed : glyphs)
    for (int row = 0; row < placed.glyph->rows; ++row) {
      const int y = ascender_ - placed.glyph->top + row;
      if (y < 0 || y >= picture.height) continue;
      for (int column = 0; column < placed.glyph->width; ++column)
        if (placed.glyph->at(column, row))
          picture.ink[static_cast<std::size_t>(y) * picture.width + placed.left - first + column] =
              1;
    }
  return picture;
}

std::shared_ptr<const OutlineFace> shared_face(const std::filesystem::path& file, int pixels) {
  // A face is known by its file's name, size and modification time, and the size it is set to.
  std::error_code error;
  const auto bytes = std::filesystem::file_size(file, error);
  const auto modified = std::filesystem::last_write_time(file, error);
  using Key = std::tuple<std::string, std::uintmax_t, std::filesystem::file_time_type, int>;
  Key key{file.string(), bytes, modified, pixels};
  static std::mutex mutex;
  static std::list<std::pair<Key, std::shared_ptr<const OutlineFace>>> faces;  // last used first
  {
    const std::lock_guard lock(mutex);
    for (auto kept = faces.begin(); kept != faces.end(); ++kept)
      if (kept->first == key) {
        faces.splice(faces.begin(), faces, kept);
        return faces.front().second;
      }
  }
  // Opened outside the lock: another thread may open the same face meanwhile; either is kept.
  auto face = std::make_shared<const OutlineFace>(file, pixels);
  const std::lock_guard lock(mutex);
  faces.emplace_front(std::move(key), face);
  if (faces.size() > kSharedFaces) faces.pop_back();
  return face;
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
