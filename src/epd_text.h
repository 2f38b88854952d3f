// Addition: text beyond ASCII. UTF-8 strings drawn in the five fonts, which carry, beside their
// tables of codes 32 to 126, the characters of the Latin-1 supplement and a few signs dashboards
// use (en and em dash, curly quotes, bullet, ellipsis, euro and minus signs) in tables of the same
// layout, generated into font8_extended.cpp ... font24_extended.cpp and fonts_extended.cpp by
// tools/fonts/font_generator. Nothing here changes what Gui_Draw_Char, Gui_Draw_Str, Gui_Draw_Num
// or Gui_draw_time draw.
//
// How a string is read, one character to a cell:
// - Well-formed UTF-8 gives its code points. An ill-formed sequence (a stray continuation byte, a
//   sequence cut short, an overlong form, a surrogate, a code beyond U+10FFFF) gives one
//   replacement for each maximal part of it that could begin a well-formed one, as Unicode
//   recommends, and reading goes on at the next byte that could start a character.
// - A combining mark (U+0300 to U+036F) right after a letter that, with it, makes a letter of the
//   fonts (e + U+0301 is é) gives that letter. Any other combining mark takes no cell and counts
//   as missing.
// - A character the font has no glyph for, control codes included, and each replacement of an
//   ill-formed sequence, draws the font's replacement box (U+FFFD) and counts as missing. A font
//   other than the five draws '?' instead of the box.
#pragma once

#include <cstdint>

#include "fonts.h"

// The characters beyond ASCII that the five fonts carry, in ascending order; the table of each
// font holds their glyphs in this order.
constexpr uint16_t GUI_EXTENDED_GLYPHS = 107;
extern const uint16_t Gui_Extended_Codes[GUI_EXTENDED_GLYPHS];

extern const uint8_t Font8_Extended_Table[GUI_EXTENDED_GLYPHS * 8];
extern const uint8_t Font12_Extended_Table[GUI_EXTENDED_GLYPHS * 12];
extern const uint8_t Font16_Extended_Table[GUI_EXTENDED_GLYPHS * 32];
extern const uint8_t Font20_Extended_Table[GUI_EXTENDED_GLYPHS * 40];
extern const uint8_t Font24_Extended_Table[GUI_EXTENDED_GLYPHS * 72];

// The letters a base letter and a combining mark make.
struct GuiComposition {
  uint16_t base;
  uint16_t mark;
  uint16_t composed;
};
constexpr uint16_t GUI_COMPOSITIONS = 53;
extern const GuiComposition Gui_Compositions[GUI_COMPOSITIONS];

// The code point of the replacement box.
constexpr uint32_t GUI_REPLACEMENT = 0xFFFD;

// Reads the next character of the zero-terminated UTF-8 string at *text, as the rules above say,
// and moves *text past it. Returns the code point to draw in one cell, GUI_REPLACEMENT for an
// ill-formed sequence, or 0 at the end of the string (where *text stays). Each combining mark
// skipped adds one to *missing (when not null).
uint32_t Gui_Text_Next(const char** text, uint32_t* missing);

// The glyph of `code` in `font` (laid out as the font's table describes), or null when the font
// has none.
const uint8_t* Gui_Text_Glyph(const GuiFont* font, uint32_t code);

// Draws the character `code` in a cell at (x, y), as Gui_Draw_Char draws one of codes 32 to 126.
// Returns 1 when the replacement was drawn (the font has no glyph for `code`, or `code` is
// GUI_REPLACEMENT), 0 otherwise.
uint32_t Gui_Draw_Text_Char(uint16_t x, uint16_t y, uint32_t code, const GuiFont* font,
                            uint16_t background, uint16_t foreground);

// Draws the UTF-8 string `text` one character to a cell, placed and wrapped as Gui_Draw_Str
// places its bytes. Returns the count of characters missing (see above).
uint32_t Gui_Draw_Text(uint16_t x, uint16_t y, const char* text, const GuiFont* font,
                       uint16_t background, uint16_t foreground);
