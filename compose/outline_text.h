// Text in any TrueType or OpenType font at any pixel size, rendered by FreeType in one-bit mode
// with the font's own hinting, for big clean digits and headings on the panel. A line of UTF-8
// text becomes a 1-bit picture of ink that is drawn into the frame through the canvas. UTF-8 is
// read as the library's text operations read it (Gui_Text_Next: ill-formed parts become U+FFFD,
// combining marks compose with the letter before them where the fonts carry the result).
// Calls the FreeType face (outline_face.h), the canvas (Gui_SetPixel, Gui_Text_Next) and the
// standard library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "outline_face.h"

namespace epd::outline_text {

// The face used when none is named: DejaVu Sans Bold (Debian package fonts-dejavu-core).
std::filesystem::path default_face_file();

// The smallest and largest sizes a face is opened at, in pixels per em.
constexpr int kSmallestPixels = 4;
constexpr int kLargestPixels = 400;

// One line of text as ink: `width` x `height` pixels, the baseline on row `baseline`.
struct TextPicture {
  int width = 0;
  int height = 0;
  int baseline = 0;
  std::vector<uint8_t> ink;  // row after row, 1 ink
  // Characters the face has no glyph for (drawn as the face's own missing-glyph box),
  // ill-formed UTF-8 (likewise), and combining marks that made no letter (not drawn).
  int missing = 0;

  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           ink[static_cast<std::size_t>(y) * width + x] != 0;
  }
};

// The ink one face keeps of the glyphs it has rendered, in bytes (a byte a pixel): a few hundred
// glyphs at the sizes of a clock's digits, a few at the largest size.
constexpr std::size_t kKeptInkBytes = 2 << 20;

class OutlineFace {
 public:
  // Opens `file` at `pixels` per em (kSmallestPixels to kLargestPixels). Throws
  // std::runtime_error with one line naming the file when FreeType cannot read it or the size is
  // out of range.
  OutlineFace(const std::filesystem::path& file, int pixels);

  // The face's family and style, e.g. "DejaVu Sans Bold".
  std::string name() const { return face_.name(); }
  // The line's rows above the baseline (the face's ascender) and below it (its descender), and
  // the advance from one line to the next, in pixels at the size opened.
  int ascender() const { return ascender_; }
  int descender() const { return descender_; }
  int line_height() const { return line_height_; }

  // The UTF-8 `text` as one line (a line feed is drawn like any character the face lacks):
  // as wide as the pens' advances, from the ink's first column, as high as ascender plus
  // descender, with ink above or below those rows cut off. Safe to call from several threads.
  TextPicture render(std::string_view text) const;

 private:
  FreeTypeFace face_;
  int ascender_ = 0;
  int descender_ = 0;
  int line_height_ = 0;
  // Each glyph is hinted and rendered once and kept: all are dropped when a render starts with
  // more than kKeptInkBytes of ink kept, so a face keeps at most that and one line's glyphs. The
  // mutex also keeps FreeType's face to one thread at a time.
  mutable std::mutex mutex_;
  mutable std::unordered_map<unsigned, std::optional<Glyph>> glyphs_;
  mutable std::size_t kept_ink_ = 0;
};

// How many faces shared_face() keeps open.
constexpr std::size_t kSharedFaces = 8;

// The face of `file` at `pixels`, shared across calls and threads: the kSharedFaces faces asked
// for last stay open with their glyphs, and a file whose size or modification time has changed
// since is opened anew. Throws as OutlineFace's constructor does.
std::shared_ptr<const OutlineFace> shared_face(const std::filesystem::path& file, int pixels);

// Draws the ink of `picture` with its top-left pixel at (x, y) of the canvas in `colour` through
// Gui_SetPixel, which drops what lies beyond the canvas; pixels without ink stay as they are.
void draw(const TextPicture& picture, int x, int y, uint16_t colour);

}  // namespace epd::outline_text
