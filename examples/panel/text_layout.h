// Text on the glass: one of the five fonts, optionally enlarged by a whole number, wrapped at word
// boundaries within the 250 by 122 glass, each line aligned left, centred or right, the block at
// the top, middle or bottom. Lines beyond the glass's last are kept aside to be reported, never
// dropped without a word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts.h"

namespace epd::panel_tool {

// A font by its cell height ("8", "12", "16", "20", "24") or its name ("Font8" ... "Font24", in
// any case); nothing for any other name.
const GuiFont* font_named(std::string_view name);
// The font's name, "Font8" ... "Font24".
std::string name_of(const GuiFont& font);

enum class Align : uint8_t { left, centre, right };
enum class VerticalAlign : uint8_t { top, middle, bottom };

// The text as the fonts can draw it: tabs as spaces, a carriage return and line feed as one line
// feed, a carriage return alone as a line feed too, every other byte outside printable ASCII, and
// every character of several UTF-8 bytes, as one '?'. Line feeds stay. `replaced` (when given) gets
// the count of '?' put in.
std::string printable(std::string_view text, int* replaced = nullptr);

// `text` (printable, line feeds ending paragraphs) broken into lines of at most `columns`
// characters: words separated by single spaces, a line ending before the word that would not fit,
// a word longer than a line cut into pieces of `columns` characters. An empty paragraph is an
// empty line; empty lines at the end are dropped.
std::vector<std::string> wrap_words(std::string_view text, int columns);

struct PlacedLine {
  std::string text;
  int x = 0;  // the top left of its first cell on the glass
  int y = 0;
  bool operator==(const PlacedLine&) const = default;
};

struct TextLayout {
  int cell_width = 0;   // of one character, enlarged
  int cell_height = 0;  // and the line advance
  std::vector<PlacedLine> shown;
  std::vector<std::string> left_out;  // the lines below the last that fits, in order
};

// Where the lines of `text` go on a glass of `width` by `height`; nothing when not even one cell
// of the enlarged font fits on it.
std::optional<TextLayout> lay_out_text(std::string_view text, const GuiFont& font, int scale,
                                       Align align, VerticalAlign vertical, int width, int height);

// Sets the canvas up over `frame` (4000 bytes, the landscape view) and draws `layout` into it:
// black ink on white, or with `inverted` white ink on a black glass; at scale 1 line by line with
// Gui_Draw_Str, enlarged glyph by glyph, each ink pixel a square of Gui_ClearWindows.
void draw_text(const TextLayout& layout, const GuiFont& font, int scale, bool inverted,
               uint8_t* frame);

}  // namespace epd::panel_tool
