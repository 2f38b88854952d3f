// Bitmap fonts: five fixed-cell fonts for the printable ASCII codes 32 to 126. The tables and
// records are generated into font8.cpp ... font24.cpp by tools/fonts/font_generator.
#pragma once

#include <cstdint>

// A font: `height` rows per glyph, each row `width` / 8 bytes rounded up, most significant bit
// leftmost, bit 1 ink; the glyphs of codes 32 to 126 one after another in `table`.
struct GuiFont {
  const uint8_t* table;
  uint16_t width;
  uint16_t height;
};

extern const GuiFont Font8;   // 5 by 8
extern const GuiFont Font12;  // 7 by 12
extern const GuiFont Font16;  // 11 by 16
extern const GuiFont Font20;  // 14 by 20
extern const GuiFont Font24;  // 17 by 24
