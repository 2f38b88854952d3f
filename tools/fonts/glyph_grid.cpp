// The pixel-art reader of the font generator. Calls only the standard library.
#include "glyph_grid.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace epd::tools::fonts {

namespace {

[[noreturn]] void fail(const std::filesystem::path& file, int line, const std::string& what) {
  throw std::runtime_error(file.string() + ":" + std::to_string(line) + ": " + what);
}

bool is_comment_or_blank(const std::string& line) {
  return line.empty() || line[0] == ';' || line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

std::map<int, InkBitmap> read_pixel_art(const std::filesystem::path& file, int width, int height) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot open");
  std::map<int, InkBitmap> glyphs;
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (is_comment_or_blank(line)) continue;
    std::istringstream header(line);
    std::string keyword;
    int code = 0;
    if (!(header >> keyword >> code) || keyword != "glyph")
      fail(file, line_number, "expected 'glyph <code> <label>'");
    if (code < kFirstCode || code > kLastCode)
      fail(file, line_number, "code " + std::to_string(code) + " is outside 32..126");
    if (glyphs.contains(code)) fail(file, line_number, "code " + std::to_string(code) + " twice");
    InkBitmap grid(width, height);
    for (int y = 0; y < height; ++y) {
      ++line_number;
      if (!std::getline(in, line))
        fail(file, line_number, "the glyph ends after " + std::to_string(y) + " rows");
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (static_cast<int>(line.size()) != width)
        fail(file, line_number, "a row must be " + std::to_string(width) + " characters");
      for (int x = 0; x < width; ++x) {
        if (line[x] != '#' && line[x] != '.') fail(file, line_number, "only '#' and '.' in rows");
        grid.set(x, y, line[x] == '#');
      }
    }
    glyphs.emplace(code, std::move(grid));
  }
  return glyphs;
}

}  // namespace epd::tools::fonts
