// Wrapping, placing and drawing text with the canvas's own text operations.
#include "text_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "epd_gui.h"
#include "frame.h"

namespace epd::panel_tool {
namespace {

// Turns text into lines placed on the glass and draws them with the canvas's bitmap fonts. Raw
// text is first reduced to printable ASCII and line feeds, then wrapped to the columns that fit,
// and each line gets its top left pixel or is set aside as left out. Drawing takes that layout and
// must get the same font and scale it was made with, since the cell width comes from the layout.
// The canvas is shared state, so the order of the calls that select it matters.
struct NamedFont {
  const GuiFont* font;
  const char* name;
};

const NamedFont kFonts[] = {{&Font8, "Font8"},
                            {&Font12, "Font12"},
                            {&Font16, "Font16"},
                            {&Font20, "Font20"},
                            {&Font24, "Font24"}};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The ink of one glyph at its own size, as the canvas draws it on a scratch canvas without
// rotation or mirror.
struct GlyphInk {
  bool ink[24][24] = {};
};

GlyphInk ink_of(uint8_t code, const GuiFont& font) {
  static uint8_t scratch[24 * 24 / 8];
  // This makes scratch the canvas that later Gui calls draw on, so a caller has to select its own
  // again afterwards, as draw_text does with start_frame.
  Image_Init(scratch, 24, 24, 0, PIXEL_WHITE);
  Gui_SetMirror(FLIP_NONE);
  Gui_Clear(PIXEL_WHITE);
  Gui_Draw_Char(0, 0, code, &font, PIXEL_WHITE, PIXEL_BLACK);
  GlyphInk glyph;
  for (int y = 0; y < font.height && y < 24; y++) {
    // A row takes 3 bytes, the leftmost pixel is the high bit and a clear bit is ink: x 10, y 2 is
    // byte 7, mask 0x20.
    for (int x = 0; x < font.width && x < 24; x++)
      glyph.ink[y][x] = (scratch[y * 3 + x / 8] & (0x80 >> (x % 8))) == 0;
  }
  return glyph;
}

}  // namespace

// Takes the full name in any case or the digits alone, so "font16" and "16" both give Font16; an
// unknown name gives null.
const GuiFont* font_named(std::string_view name) {
  for (const NamedFont& named : kFonts) {
    const std::string_view full = named.name;
    if (same_ignoring_case(name, full) || name == full.substr(4)) return named.font;
  }
  return nullptr;
}

std::string name_of(const GuiFont& font) {
  // Fonts are matched by address, so a copy of a listed font is described by its size instead.
  for (const NamedFont& named : kFonts) {
    if (named.font == &font) return named.name;
  }
  return "a font of " + std::to_string(font.width) + " x " + std::to_string(font.height);
}

// Tabs and carriage returns are converted without being counted; replaced counts only the '?'
// marks, so a two-byte UTF-8 letter adds 1. A stray continuation byte gets a '?' of its own.
std::string printable(std::string_view text, int* replaced) {
  std::string result;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' || (byte >= 32 && byte <= 126)) {
      result += static_cast<char>(byte);
    } else if (byte == '\t') {
      result += ' ';
    } else if (byte == '\r') {
      // A line ending of two bytes is one line feed; a carriage return alone ends a line too.
      if (i + 1 >= text.size() || text[i + 1] != '\n') result += '\n';
    } else {
      // A UTF-8 character's lead byte and the continuation bytes after it make one '?'.
      while (byte >= 0xC0 && i + 1 < text.size() &&
             (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
        i++;
      result += '?';
      count++;
    }
  }
  if (replaced != nullptr) *replaced = count;
  return result;
}

std::vector<std::string> wrap_words(std::string_view text, int columns) {
  std::vector<std::string> lines;
  const auto width = static_cast<std::size_t>(std::max(columns, 1));
  std::size_t start = 0;
  // With <=, empty text and the end after a last line feed still make one pass, which adds an
  // empty line that the trimming at the end removes.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view paragraph = text.substr(start, end - start);
    std::string line;
    std::size_t at = 0;
    while (at < paragraph.size()) {
      if (paragraph[at] == ' ') {
        at++;
        continue;
      }
      std::size_t word_end = std::min(paragraph.find(' ', at), paragraph.size());
      std::string_view word = paragraph.substr(at, word_end - at);
      at = word_end;
      if (!line.empty() && line.size() + 1 + word.size() <= width) {
        line += ' ';
        line += word;
        continue;
      }
      if (!line.empty()) lines.push_back(line);
      // A word wider than the line is cut: at width 5, "abcdefghijk" gives "abcde" and "fghij",
      // and "k" stays open for the next word. A word of exactly 5 is left whole.
      while (word.size() > width) {
        lines.emplace_back(word.substr(0, width));
        word.remove_prefix(width);
      }
      line = std::string(word);
    }
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

std::optional<TextLayout> lay_out_text(std::string_view text, const GuiFont& font, int scale,
                                       Align align, VerticalAlign vertical, int width, int height) {
  TextLayout layout;
  layout.cell_width = font.width * scale;
  layout.cell_height = font.height * scale;
  // Scale has to be at least 1, since the cell size is the divisor. Whole cells only: a width of
  // 100 with cells of 11 gives 9 columns.
  const int columns = width / layout.cell_width, rows = height / layout.cell_height;
  if (columns < 1 || rows < 1) return std::nullopt;
  std::vector<std::string> lines = wrap_words(text, columns);
  const int shown = std::min(rows, static_cast<int>(lines.size()));
  // Only the shown lines count towards the block, so it is never taller than the box and y cannot
  // go negative: two lines of 16 in a height of 100 start at 34 when centred.
  const int block = shown * layout.cell_height;
  int y = 0;
  if (vertical == VerticalAlign::middle) y = (height - block) / 2;
  if (vertical == VerticalAlign::bottom) y = height - block;
  for (int i = 0; i < static_cast<int>(lines.size()); i++) {
    std::string& line = lines[static_cast<std::size_t>(i)];
    if (i >= shown) {
      layout.left_out.push_back(std::move(line));
      continue;
    }
    const int length = static_cast<int>(line.size()) * layout.cell_width;
    int x = 0;
    if (align == Align::centre) x = (width - length) / 2;
    if (align == Align::right) x = width - length;
    layout.shown.push_back({std::move(line), x, y});
    y += layout.cell_height;
  }
  return layout;
}

void draw_text(const TextLayout& layout, const GuiFont& font, int scale, bool inverted,
               uint8_t* frame) {
  // At a larger scale the glyphs are drawn on a scratch canvas first, before the frame's own.
  std::vector<GlyphInk> glyphs;
  // One entry for each code from 32 to 126, so a glyph is found at code - 32.
  if (scale > 1) {
    for (int code = 32; code <= 126; code++)
      glyphs.push_back(ink_of(static_cast<uint8_t>(code), font));
  }
  start_frame(frame);
  const uint16_t ink = inverted ? PIXEL_WHITE : PIXEL_BLACK;
  if (inverted) Gui_ClearWindows(0, 0, kGlassWidth, kGlassHeight, PIXEL_BLACK);
  for (const PlacedLine& line : layout.shown) {
    if (scale == 1) {
      Gui_Draw_Str(static_cast<uint16_t>(line.x), static_cast<uint16_t>(line.y), line.text.c_str(),
                   &font, PIXEL_WHITE, ink);
      continue;
    }
    for (std::size_t i = 0; i < line.text.size(); i++) {
      const auto code = static_cast<unsigned char>(line.text[i]);
      // A skipped code still takes up its cell, because left is worked out from the index in the
      // line.
      if (code < 32 || code > 126) continue;
      const GlyphInk& glyph = glyphs[code - 32u];
      const int left = line.x + static_cast<int>(i) * layout.cell_width;
      for (int y = 0; y < font.height; y++) {
        for (int x = 0; x < font.width; x++) {
          if (!glyph.ink[y][x]) continue;
          // Each ink pixel becomes a square of scale by scale: at scale 3, glyph pixel (2, 1) of a
          // cell at (10, 20) has its corners at (16, 23) and (19, 26).
          const int px = left + x * scale, py = line.y + y * scale;
          Gui_ClearWindows(static_cast<uint16_t>(px), static_cast<uint16_t>(py),
                           static_cast<uint16_t>(px + scale), static_cast<uint16_t>(py + scale),
                           ink);
        }
      }
    }
  }
}

}  // namespace epd::panel_tool
