// The pixel-art reader of the font generator. Calls only the standard library.
#include "glyph_grid.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace epd::tools::fonts {

namespace {

// Line numbers count from 1, so a caller holding a 0-based index must add one first. Since this
// never returns, the code after a failed check can rely on the check having held.
[[noreturn]] void fail(const std::filesystem::path& file, int line, const std::string& what) {
  throw std::runtime_error(file.string() + ":" + std::to_string(line) + ": " + what);
}

// A ';' counts only in the first column; an indented one makes the line content. '\r' is among the
// blanks because read_pixel_art tests lines before stripping it, so an empty line of a CRLF file
// still passes.
bool is_comment_or_blank(const std::string& line) {
  return line.empty() || line[0] == ';' || line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

// Parses in one pass, as each header is followed by exactly `height` rows. Codes absent from the
// file are simply absent from the map, and an empty file gives an empty map.
std::map<int, InkBitmap> read_pixel_art(const std::filesystem::path& file, int width, int height) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot open");
  std::map<int, InkBitmap> glyphs;
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (is_comment_or_blank(line)) continue;
    // Only the keyword and code are extracted, so the label may hold anything or be left out.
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
      // Without this, a row of 8 pixels from a CRLF file would measure 9 characters and be
      // refused.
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

// Loads all lines first because a mark does not state its row count: its end is found by looking
// ahead to a line that the main loop must still process.
ExtendedArt read_extended_art(const std::filesystem::path& file, int width, int height) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot open");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // A prefix test is enough, since a valid row holds only '#' and '.'. A misspelt header such as
  // "glyphs" also ends a mark, and the main loop then rejects it.
  const auto is_header = [](const std::string& line) {
    return line.rfind("glyph", 0) == 0 || line.rfind("mark", 0) == 0;
  };
  // Row `y` of `grid` from line `index` (counted from 0).
  const auto read_row = [&](InkBitmap& grid, std::size_t index, int y) {
    const std::string& row = lines[index];
    const int number = static_cast<int>(index) + 1;
    if (static_cast<int>(row.size()) != width)
      fail(file, number, "a row must be " + std::to_string(width) + " characters");
    for (int x = 0; x < width; ++x) {
      if (row[x] != '#' && row[x] != '.') fail(file, number, "only '#' and '.' in rows");
      grid.set(x, y, row[x] == '#');
    }
  };
  ExtendedArt art;
  std::size_t index = 0;
  while (index < lines.size()) {
    const std::string& line = lines[index];
    const int number = static_cast<int>(index) + 1;
    // Steps past the header now, so both branches find `index` at their first row, while `number`
    // keeps the header's line for messages.
    ++index;
    if (is_comment_or_blank(line)) continue;
    std::istringstream header(line);
    std::string keyword;
    header >> keyword;
    if (keyword == "glyph") {
      int code = 0;
      if (!(header >> code)) fail(file, number, "expected 'glyph <code> <label>'");
      if (code < 128 || code > 65535)
        fail(file, number, "code " + std::to_string(code) + " is outside 128..65535");
      if (art.glyphs.contains(code)) fail(file, number, "code " + std::to_string(code) + " twice");
      InkBitmap grid(width, height);
      for (int y = 0; y < height; ++y, ++index) {
        if (index >= lines.size())
          fail(file, static_cast<int>(index) + 1,
               "the glyph ends after " + std::to_string(y) + " rows");
        read_row(grid, index, y);
      }
      art.glyphs.emplace(code, std::move(grid));
    } else if (keyword == "mark") {
      std::string name, variant;
      if (!(header >> name)) fail(file, number, "expected 'mark <name> [capital]'");
      if (header >> variant) {
        if (variant != "capital") fail(file, number, "expected 'mark <name> [capital]'");
        // The key cannot clash with a plain mark, whose name is read as one word and so has no
        // space.
        name += " capital";
      }
      if (art.marks.contains(name)) fail(file, number, "mark " + name + " twice");
      const std::size_t first = index;
      // Leaves `index` on the ending line, unconsumed. With rows at indices 5 and 6 and a blank at
      // 7, `first` is 5, `index` stops at 7 and `rows` is 2.
      while (index < lines.size() && !is_comment_or_blank(lines[index]) && !is_header(lines[index]))
        ++index;
      const int rows = static_cast<int>(index - first);
      if (rows == 0 || rows > height)
        fail(file, number, "mark " + name + " needs 1 to " + std::to_string(height) + " rows");
      // Unlike a glyph's grid, this is only as tall as the rows drawn, so its height tells the
      // mark's row count.
      InkBitmap grid(width, rows);
      for (int y = 0; y < rows; ++y)
        read_row(grid, first + static_cast<std::size_t>(y), y);
      art.marks.emplace(name, std::move(grid));
    } else {
      fail(file, number, "expected 'glyph <code> <label>' or 'mark <name>'");
    }
  }
  return art;
}

}  // namespace epd::tools::fonts
