// Wrapping, placing and drawing text with the canvas's own text operations.
#include "text_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

#include "epd_gui.h"
#include "epd_text.h"
#include "frame.h"

namespace epd::compose {
namespace {

// Breaks UTF-8 text into lines, places them in a box and draws them through the canvas.
// lay_out_text() wraps by cells and hands the lines to place_lines(); draw_text() prepares a fresh
// frame and passes the layout to draw_text_lines(), which can also draw over an existing picture.
// Wrapping, measuring and drawing all read characters through characters_of(), so they agree on
// how many cells a line takes. The canvas is shared state: ink_of() points it at a scratch buffer,
// so enlarged glyphs must be collected before the frame is made current again.
struct NamedFont {
  const GuiFont* font;
  const char* name;
};

// Kept smallest first, the order font_heights() returns. Each name is four letters and then the
// height, since font_named() cuts off the first four characters to compare the number.
const NamedFont kFonts[] = {{&Font8, "Font8"},
                            {&Font12, "Font12"},
                            {&Font16, "Font16"},
                            {&Font20, "Font20"},
                            {&Font24, "Font24"}};

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts keep bytes above 127 from reaching tolower as negative values, which is undefined.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The ink of one glyph at its own size, as the canvas draws it on a scratch canvas without
// rotation or mirror.
struct GlyphInk {
  // Holds cells of up to 24 by 24 pixels. A larger font needs this array, the scratch canvas and
  // its three-byte rows enlarged together, as draw_text_lines() indexes it by the font's own size.
  bool ink[24][24] = {};
};

// Adds one to `missing` when the font has no glyph for `code` and draws the replacement.
GlyphInk ink_of(uint32_t code, const GuiFont& font, int* missing) {
  // 24 rows of 3 bytes, 72 in all. Being static, it is shared by all calls, so two threads must
  // not draw glyphs at once.
  static uint8_t scratch[24 * 24 / 8];
  Image_Init(scratch, 24, 24, 0, PIXEL_WHITE);
  Gui_SetMirror(FLIP_NONE);
  Gui_Clear(PIXEL_WHITE);
  *missing += static_cast<int>(Gui_Draw_Text_Char(0, 0, code, &font, PIXEL_WHITE, PIXEL_BLACK));
  GlyphInk glyph;
  for (int y = 0; y < font.height && y < 24; y++) {
    // A clear bit is ink, as the glyph is drawn black on white. Column 10 is read from byte 1 of
    // its row with mask 0x20.
    for (int x = 0; x < font.width && x < 24; x++)
      glyph.ink[y][x] = (scratch[y * 3 + x / 8] & (0x80 >> (x % 8))) == 0;
  }
  return glyph;
}

}  // namespace

const GuiFont* font_named(std::string_view name) {
  for (const NamedFont& named : kFonts) {
    const std::string_view full = named.name;
    if (same_ignoring_case(name, full) || name == full.substr(4)) return named.font;
  }
  return nullptr;
}

std::vector<int> font_heights() {
  std::vector<int> heights;
  for (const NamedFont& named : kFonts)
    heights.push_back(named.font->height);
  return heights;
}

// Fonts are told apart by address, so a copy of a listed font is described by its size instead.
std::string name_of(const GuiFont& font) {
  for (const NamedFont& named : kFonts) {
    if (named.font == &font) return named.name;
  }
  return "a font of " + std::to_string(font.width) + " x " + std::to_string(font.height);
}

// Works byte by byte, which leaves UTF-8 whole because the bytes of a multi-byte character are all
// above 127. A zero byte becomes the box too; left in, it would end the text early in
// characters_of().
std::string printable(std::string_view text, int* replaced) {
  std::string result;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t') {
      result += ' ';
    } else if (byte == '\r') {
      // A line ending of two bytes is one line feed; a carriage return alone ends a line too.
      if (i + 1 >= text.size() || text[i + 1] != '\n') result += '\n';
    } else if (byte == '\n' || (byte >= 32 && byte != 127)) {
      result += text[i];
    } else {
      // The replacement box, U+FFFD.
      result += "\xEF\xBF\xBD";
      count++;
    }
  }
  // Set, not added to, unlike the count in characters_of().
  if (replaced != nullptr) *replaced = count;
  return result;
}

// The text is copied because Gui_Text_Next reads up to a terminating zero, which a string_view
// need not have. The marks are added to `missing`, so a caller can sum over several lines.
std::vector<uint32_t> characters_of(std::string_view text, int* missing) {
  const std::string terminated(text);
  const char* next = terminated.c_str();
  uint32_t skipped = 0;
  std::vector<uint32_t> codes;
  for (uint32_t code = Gui_Text_Next(&next, &skipped); code != 0;
       code = Gui_Text_Next(&next, &skipped))
    codes.push_back(code);
  if (missing != nullptr) *missing += static_cast<int>(skipped);
  return codes;
}

namespace {

// The characters `codes` as UTF-8.
std::string utf8_of(const std::vector<uint32_t>& codes, std::size_t first, std::size_t last) {
  // Encodes the characters from `first` up to but not including `last`. U+00E9, for instance,
  // takes the two-byte branch and gives C3 A9.
  std::string text;
  for (std::size_t i = first; i < last; i++) {
    const uint32_t code = codes[i];
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

}  // namespace

std::vector<std::string> wrap_words(std::string_view text, int columns) {
  // At least one column is assumed, so a count of 0 or less wraps as 1.
  return wrap_words(text, [&](std::string_view line) {
    return static_cast<int>(characters_of(line).size()) <= std::max(columns, 1);
  });
}

// Fills each line greedily: a word joins the line while `fits` accepts the two together, else the
// line is finished and the word starts the next. `fits` sees whole candidate lines, so it can
// measure varying widths.
std::vector<std::string> wrap_words(std::string_view text,
                                    const std::function<bool(std::string_view)>& fits) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The comparison includes the end of the text, so the part after a last line feed counts as a
  // paragraph, even when empty.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view paragraph = text.substr(start, end - start);
    std::string line;
    std::size_t at = 0;
    while (at < paragraph.size()) {
      // Skips leading and repeated spaces; words are joined again with one.
      if (paragraph[at] == ' ') {
        at++;
        continue;
      }
      std::size_t word_end = std::min(paragraph.find(' ', at), paragraph.size());
      const std::string_view word = paragraph.substr(at, word_end - at);
      at = word_end;
      if (!line.empty() && fits(line + ' ' + std::string(word))) {
        line += ' ';
        line += word;
        continue;
      }
      if (!line.empty()) lines.push_back(line);
      // A word longer than a line is cut into the longest pieces that fit, a character at least.
      const std::vector<uint32_t> codes = characters_of(word);
      std::size_t first = 0;
      line.clear();
      while (first < codes.size()) {
        // Taking one character without asking `fits` keeps the loop moving even when nothing fits.
        // With 4 columns, "abcdefghij" gives the lines "abcd" and "efgh", and "ij" stays in `line`
        // for the next word to join.
        std::size_t last = first + 1;
        while (last < codes.size() && fits(utf8_of(codes, first, last + 1)))
          last++;
        if (last == codes.size()) {
          line = utf8_of(codes, first, last);
        } else {
          lines.push_back(utf8_of(codes, first, last));
        }
        first = last;
      }
    }
    // Pushed even when empty, so a blank paragraph keeps its row.
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

TextLayout place_lines(std::vector<std::string> lines, int rows, int advance, Align align,
                       VerticalAlign vertical, int width, int height,
                       const std::function<int(std::string_view)>& width_of) {
  TextLayout layout;
  // The first line needs `rows` and each further one `advance`, which must not be 0. With a height
  // of 122 and both at 24, 1 + 98 / 24 gives 5 lines.
  const int fitting = 1 + (height - rows) / advance;
  const int shown = std::min(fitting, static_cast<int>(lines.size()));
  // The height from the first shown line's top to the last one's bottom: 5 lines of 24 make 120,
  // so a block in the middle of 122 starts at row 1.
  const int block = shown == 0 ? 0 : (shown - 1) * advance + rows;
  int y = 0;
  if (vertical == VerticalAlign::middle) y = (height - block) / 2;
  if (vertical == VerticalAlign::bottom) y = height - block;
  for (int i = 0; i < static_cast<int>(lines.size()); i++) {
    std::string& line = lines[static_cast<std::size_t>(i)];
    if (i >= shown) {
      layout.left_out.push_back(std::move(line));
      continue;
    }
    // Measured before the text is moved into the layout below.
    const int length = width_of(line);
    int x = 0;
    if (align == Align::centre) x = (width - length) / 2;
    if (align == Align::right) x = width - length;
    layout.shown.push_back({std::move(line), x, y});
    y += advance;
  }
  return layout;
}

std::optional<TextLayout> lay_out_text(std::string_view text, const GuiFont& font, int scale,
                                       Align align, VerticalAlign vertical, int width, int height) {
  const int cell_width = font.width * scale, cell_height = font.height * scale;
  const int columns = width / cell_width;
  // Tested before placing, since place_lines() expects at least one line to fit. The scale must be
  // 1 or more, or the divisions above are by zero.
  if (columns < 1 || height / cell_height < 1) return std::nullopt;
  TextLayout layout =
      place_lines(wrap_words(text, columns), cell_height, cell_height, align, vertical, width,
                  height, [&](std::string_view line) {
                    return static_cast<int>(characters_of(line).size()) * cell_width;
                  });
  // place_lines() leaves these 0, and draw_text_lines() needs the cell width to step between
  // enlarged glyphs.
  layout.cell_width = cell_width;
  layout.cell_height = cell_height;
  return layout;
}

int draw_text_lines(const TextLayout& layout, const GuiFont& font, int scale, uint16_t ink,
                    int left, int top, uint8_t* frame) {
  int missing = 0;
  std::vector<std::vector<uint32_t>> lines;
  for (const PlacedLine& line : layout.shown)
    lines.push_back(characters_of(line.text, &missing));
  // At a larger scale the glyphs are drawn on a scratch canvas first, before the frame's own.
  std::map<uint32_t, GlyphInk> glyphs;
  // Each distinct character is drawn once and reused: "hello" takes four scratch drawings.
  if (scale > 1) {
    for (const auto& codes : lines)
      for (const uint32_t code : codes)
        if (!glyphs.contains(code)) glyphs.emplace(code, ink_of(code, font, &missing));
  }
  // Points the canvas back at the frame after ink_of() used it for the scratch buffer; earlier,
  // the squares below would land in the scratch buffer.
  resume_frame(frame);
  for (std::size_t l = 0; l < lines.size(); l++) {
    const PlacedLine& line = layout.shown[l];
    const int x0 = left + line.x, y0 = top + line.y;
    if (scale == 1) {
      for (std::size_t i = 0; i < lines[l].size(); i++)
        missing += static_cast<int>(
            Gui_Draw_Text_Char(static_cast<uint16_t>(x0 + static_cast<int>(i) * font.width),
                               static_cast<uint16_t>(y0), lines[l][i], &font, PIXEL_WHITE, ink));
      continue;
    }
    for (std::size_t i = 0; i < lines[l].size(); i++) {
      const GlyphInk& glyph = glyphs.at(lines[l][i]);
      const int cell_left = x0 + static_cast<int>(i) * layout.cell_width;
      for (int y = 0; y < font.height; y++) {
        for (int x = 0; x < font.width; x++) {
          if (!glyph.ink[y][x]) continue;
          // Each ink pixel becomes a square of `scale` pixels: at scale 4, pixel (3, 2) starts 12
          // right of and 8 below the cell's corner.
          const int px = cell_left + x * scale, py = y0 + y * scale;
          // A negative start would wrap to a large number in the 16-bit casts, so such squares are
          // left out.
          if (px < 0 || py < 0) continue;
          Gui_ClearWindows(static_cast<uint16_t>(px), static_cast<uint16_t>(py),
                           static_cast<uint16_t>(px + scale), static_cast<uint16_t>(py + scale),
                           ink);
        }
      }
    }
  }
  return missing;
}

int draw_text(const TextLayout& layout, const GuiFont& font, int scale, bool inverted,
              uint8_t* frame) {
  start_frame(frame);
  // The black ground is laid before the text, which draws ink only when enlarged and would
  // otherwise be covered.
  if (inverted) Gui_ClearWindows(0, 0, kGlassWidth, kGlassHeight, PIXEL_BLACK);
  return draw_text_lines(layout, font, scale, inverted ? PIXEL_WHITE : PIXEL_BLACK, 0, 0, frame);
}

}  // namespace epd::compose
