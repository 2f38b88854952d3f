// Text on the glass: one of the five fonts, optionally enlarged by a whole number, wrapped at word
// boundaries within the 250 by 122 glass, each line aligned left, centred or right, the block at
// the top, middle or bottom. Lines beyond the glass's last are kept aside to be reported, never
// dropped without a word.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts.h"

namespace epd::compose {

// A font by its cell height ("8", "12", "16", "20", "24") or its name ("Font8" ... "Font24", in
// any case); nothing for any other name.
const GuiFont* font_named(std::string_view name);
// The cell heights of the fonts, smallest first: the names font_named takes as numbers.
std::vector<int> font_heights();
// How many times a glyph may be enlarged: 1 to 15 (15 times 8 pixels is about the glass's height).
constexpr int kMinScale = 1;
constexpr int kMaxScale = 15;
// The font's name, "Font8" ... "Font24".
std::string name_of(const GuiFont& font);

enum class Align : uint8_t { left, centre, right };
enum class VerticalAlign : uint8_t { top, middle, bottom };

// The UTF-8 text as the fonts draw it: tabs as spaces, a carriage return and line feed as one line
// feed, a carriage return alone as a line feed too, every other control code as the replacement
// box (U+FFFD). Everything else stays as it is: the characters beyond ASCII the fonts carry are
// drawn, the others (and ill-formed UTF-8) as the box. `replaced` (when given) gets the count of
// control codes replaced.
std::string printable(std::string_view text, int* replaced = nullptr);

// The characters of the UTF-8 `text`, one a cell, as Gui_Text_Next reads them; `missing` (when
// given) gets the combining marks that made no letter added.
std::vector<uint32_t> characters_of(std::string_view text, int* missing = nullptr);

// `text` (printable, line feeds ending paragraphs) broken into lines of at most `columns`
// characters: words separated by single spaces, a line ending before the word that would not fit,
// a word longer than a line cut into pieces of `columns` characters. An empty paragraph is an
// empty line; empty lines at the end are dropped.
std::vector<std::string> wrap_words(std::string_view text, int columns);
// The same with `fits` telling whether a line fits (for text of varying widths).
std::vector<std::string> wrap_words(std::string_view text,
                                    const std::function<bool(std::string_view)>& fits);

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

// Where `lines` go in a box of `width` by `height`: each line `rows` high and `advance` below the
// one before, as many as fit (`rows` at most `height`), each aligned by its width in pixels
// (`width_of`, asked once for each shown line, in order), the block by `vertical`. The lines below
// the last that fits are left out. The cell size is left 0.
TextLayout place_lines(std::vector<std::string> lines, int rows, int advance, Align align,
                       VerticalAlign vertical, int width, int height,
                       const std::function<int(std::string_view)>& width_of);

// Where the lines of `text` go on a glass of `width` by `height`; nothing when not even one cell
// of the enlarged font fits on it.
std::optional<TextLayout> lay_out_text(std::string_view text, const GuiFont& font, int scale,
                                       Align align, VerticalAlign vertical, int width, int height);

// Sets the canvas up over `frame` (4000 bytes, the landscape view) and draws `layout` into it:
// black ink on white, or with `inverted` white ink on a black glass; at scale 1 cell by cell with
// Gui_Draw_Text_Char, enlarged glyph by glyph, each ink pixel a square of Gui_ClearWindows.
// Returns the count of characters drawn as the replacement box (or marks left out).
int draw_text(const TextLayout& layout, const GuiFont& font, int scale, bool inverted,
              uint8_t* frame);

// Draws the ink of `layout` in `ink` into the frame as it is, its lines placed from (left, top);
// the background stays. Returns the count as draw_text does.
int draw_text_lines(const TextLayout& layout, const GuiFont& font, int scale, uint16_t ink,
                    int left, int top, uint8_t* frame);

}  // namespace epd::compose
