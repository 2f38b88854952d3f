// Addition: text beyond ASCII. Reads UTF-8 and finds each character's glyph; every pixel goes
// through Gui_Draw_Char and so through Gui_SetPixel.
#include "epd_text.h"

#include "epd_gui.h"

namespace {

constexpr uint32_t kFirstCombining = 0x300;
constexpr uint32_t kLastCombining = 0x36F;

struct ExtendedFont {
  const GuiFont* font;
  const uint8_t* table;
};

const ExtendedFont kExtendedFonts[] = {{&Font8, Font8_Extended_Table},
                                       {&Font12, Font12_Extended_Table},
                                       {&Font16, Font16_Extended_Table},
                                       {&Font20, Font20_Extended_Table},
                                       {&Font24, Font24_Extended_Table}};

bool is_continuation(uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// One code point from `bytes`: its value and length, or a length of the ill-formed part to skip
// and a value of GUI_REPLACEMENT.
uint32_t decode(const uint8_t* bytes, uint32_t* length) {
  const uint8_t lead = bytes[0];
  *length = 1;
  if (lead < 0x80) return lead;
  uint32_t count;
  uint32_t value;
  // The range the second byte must lie in keeps out overlong forms, surrogates and codes beyond
  // U+10FFFF.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 2;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 3;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return GUI_REPLACEMENT;
  }
  for (uint32_t i = 1; i <= count; ++i) {
    const uint8_t byte = bytes[i];
    const bool fits = i == 1 ? byte >= low && byte <= high : is_continuation(byte);
    // A cut-short sequence is one replacement, the byte that broke it read afresh.
    if (!fits) return GUI_REPLACEMENT;
    value = (value << 6) | (byte & 0x3Fu);
    *length = i + 1;
  }
  return value;
}

bool is_combining(uint32_t code) {
  return code >= kFirstCombining && code <= kLastCombining;
}

uint32_t composed(uint32_t base, uint32_t mark) {
  for (const GuiComposition& each : Gui_Compositions)
    if (each.base == base && each.mark == mark) return each.composed;
  return 0;
}

}  // namespace

uint32_t Gui_Text_Next(const char** text, uint32_t* missing) {
  if (text == nullptr || *text == nullptr) return 0;
  uint32_t skipped = 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*text);
  uint32_t length = 0;
  uint32_t code = 0;
  while (true) {
    if (bytes[0] == 0) {
      code = 0;
      break;
    }
    code = decode(bytes, &length);
    bytes += length;
    if (!is_combining(code)) break;
    // A mark with nothing before it to sit on.
    ++skipped;
  }
  // Marks after the character: the first that makes a letter with it is taken, the others skipped.
  while (code != 0 && bytes[0] != 0) {
    const uint32_t mark = decode(bytes, &length);
    if (!is_combining(mark)) break;
    const uint32_t letter = composed(code, mark);
    if (letter != 0) {
      code = letter;
    } else {
      ++skipped;
    }
    bytes += length;
  }
  *text = reinterpret_cast<const char*>(bytes);
  if (missing != nullptr) *missing += skipped;
  return code;
}

const uint8_t* Gui_Text_Glyph(const GuiFont* font, uint32_t code) {
  if (font == nullptr || font->table == nullptr) return nullptr;
  const uint32_t glyphBytes = uint32_t{font->height} * (font->width / 8u + (font->width % 8 != 0));
  if (code >= 32 && code <= 126) return font->table + (code - 32) * glyphBytes;
  const uint8_t* table = nullptr;
  for (const ExtendedFont& each : kExtendedFonts)
    if (font->table == each.font->table && font->width == each.font->width &&
        font->height == each.font->height)
      table = each.table;
  if (table == nullptr) return nullptr;
  uint32_t low = 0;
  uint32_t high = GUI_EXTENDED_GLYPHS;
  while (low < high) {
    const uint32_t middle = (low + high) / 2;
    if (Gui_Extended_Codes[middle] < code) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == GUI_EXTENDED_GLYPHS || Gui_Extended_Codes[low] != code) return nullptr;
  return table + low * glyphBytes;
}

uint32_t Gui_Draw_Text_Char(uint16_t x, uint16_t y, uint32_t code, const GuiFont* font,
                            uint16_t background, uint16_t foreground) {
  if (font == nullptr || font->table == nullptr) return 0;
  const uint8_t* glyph = Gui_Text_Glyph(font, code);
  const bool missing = glyph == nullptr || code == GUI_REPLACEMENT;
  if (glyph == nullptr) glyph = Gui_Text_Glyph(font, GUI_REPLACEMENT);
  if (glyph == nullptr) {
    Gui_Draw_Char(x, y, '?', font, background, foreground);
    return 1;
  }
  // A record whose first glyph is this one: Gui_Draw_Char draws it as the space of that table.
  const GuiFont single = {glyph, font->width, font->height};
  Gui_Draw_Char(x, y, ' ', &single, background, foreground);
  return missing ? 1 : 0;
}

uint32_t Gui_Draw_Text(uint16_t x, uint16_t y, const char* text, const GuiFont* font,
                       uint16_t background, uint16_t foreground) {
  if (text == nullptr || font == nullptr || font->table == nullptr) return 0;
  uint32_t missing = 0;
  uint16_t cx = x;
  uint16_t cy = y;
  for (uint32_t code = Gui_Text_Next(&text, &missing); code != 0;
       code = Gui_Text_Next(&text, &missing)) {
    if (uint32_t{cx} + font->width > Image.width) {
      cx = x;
      cy = static_cast<uint16_t>(cy + font->height);
    }
    if (uint32_t{cy} + font->height > Image.height) {
      cy = y;
      cx = static_cast<uint16_t>(cx + font->width);
    }
    missing += Gui_Draw_Text_Char(cx, cy, code, font, background, foreground);
    cx = static_cast<uint16_t>(cx + font->width);
  }
  return missing;
}
