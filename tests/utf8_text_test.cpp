// Text beyond ASCII: how UTF-8 is read (well-formed, ill-formed, combining marks) and what each
// character draws, in the five fonts and in a font of the caller's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canvas_picture.h"
#include "epd_gui.h"
#include "epd_text.h"
#include "fonts.h"

using namespace epd::testing;

namespace {

using canvas_picture::TestCanvas;

struct ReadCase {
  const char* what;
  std::string bytes;
  std::vector<uint32_t> codes;  // one per cell
  uint32_t skipped;             // combining marks that took no cell
};

constexpr uint32_t R = GUI_REPLACEMENT;

const ReadCase read_cases[] = {
    {"ASCII", "Az~", {'A', 'z', '~'}, 0},
    {"two bytes",
     "20 \xC2\xB0"
     "C",
     {'2', '0', ' ', 0xB0, 'C'},
     0},
    {"three bytes", "\xE2\x82\xAC", {0x20AC}, 0},
    {"four bytes", "\xF0\x9F\x98\x80!", {0x1F600, '!'}, 0},
    {"the largest code", "\xF4\x8F\xBF\xBF", {0x10FFFF}, 0},
    {"a stray continuation byte",
     "\x80"
     "A",
     {R, 'A'},
     0},
    {"a sequence cut short by ASCII",
     "\xE2\x82"
     "A",
     {R, 'A'},
     0},
    {"a sequence cut short by another lead", "\xC3\xC3\xBC", {R, 0xFC}, 0},
    {"a sequence cut short by the end", "A\xF0\x9F\x98", {'A', R}, 0},
    {"an overlong two-byte form", "\xC0\xAF", {R, R}, 0},
    {"an overlong three-byte form", "\xE0\x80\xAF", {R, R, R}, 0},
    {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", {R, R, R, R}, 0},
    {"a surrogate", "\xED\xA0\x80", {R, R, R}, 0},
    {"a code beyond U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}, 0},
    {"a byte that never starts a character",
     "\xFF\xF5"
     "a",
     {R, R, 'a'},
     0},
    {"a letter and its combining mark", "e\xCC\x81", {0xE9}, 0},
    {"a capital and its combining mark",
     "U\xCC\x88"
     "ber",
     {0xDC, 'b', 'e', 'r'},
     0},
    {"a mark no letter takes", "x\xCC\x81y", {'x', 'y'}, 1},
    {"a second mark after a composed letter", "u\xCC\x88\xCC\x81", {0xFC}, 1},
    {"a mark with nothing before it",
     "\xCC\x81"
     "A",
     {'A'},
     1},
    {"a mark on a precomposed letter", "\xC3\xA9\xCC\x81", {0xE9}, 1},
    {"the last combining mark", "A\xCD\xAF", {'A'}, 1},
    {"the code after the last combining mark", "A\xCD\xB0", {'A', 0x370}, 0},
};

class Reading : public testing::TestWithParam<ReadCase> {};

TEST_P(Reading, GivesOneCodeAPerCellAndCountsTheMarksItSkips) {
  const ReadCase& c = GetParam();
  const char* next = c.bytes.c_str();
  uint32_t skipped = 0;
  std::vector<uint32_t> codes;
  for (uint32_t code = Gui_Text_Next(&next, &skipped); code != 0;
       code = Gui_Text_Next(&next, &skipped)) {
    codes.push_back(code);
    ASSERT_LE(codes.size(), c.bytes.size()) << "reading does not end";
  }
  EXPECT_EQ(codes, c.codes);
  EXPECT_EQ(skipped, c.skipped);
  EXPECT_EQ(next, c.bytes.c_str() + c.bytes.size()) << "reading stopped before the end";
  EXPECT_EQ(Gui_Text_Next(&next, &skipped), 0u) << "the end reads as the end again";
}

INSTANTIATE_TEST_SUITE_P(Utf8, Reading, testing::ValuesIn(read_cases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.what))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

int row_bytes(const GuiFont& font) {
  return font.width / 8 + (font.width % 8 != 0 ? 1 : 0);
}

// Whether the cell at (x, y) of the canvas shows exactly `glyph` in black on white.
bool cell_shows(const TestCanvas& canvas, int x, int y, const GuiFont& font, const uint8_t* glyph) {
  for (int r = 0; r < font.height; ++r)
    for (int c = 0; c < font.width; ++c) {
      const bool ink = glyph[r * row_bytes(font) + c / 8] & (0x80 >> (c % 8));
      if (canvas.black(x + c, y + r) != ink) return false;
    }
  return true;
}

// The glyph of `code` found in the font's extended table by its place in the list of codes, as
// the table is laid out, independently of the lookup under test.
const uint8_t* extended_table_glyph(const uint8_t* table, const GuiFont& font, uint32_t code) {
  for (int i = 0; i < GUI_EXTENDED_GLYPHS; ++i)
    if (Gui_Extended_Codes[i] == code) return table + i * font.height * row_bytes(font);
  return nullptr;
}

struct FontCase {
  const char* name;
  const GuiFont* font;
  const uint8_t* extended;
};
const FontCase fonts[] = {{"Font8", &Font8, Font8_Extended_Table},
                          {"Font12", &Font12, Font12_Extended_Table},
                          {"Font16", &Font16, Font16_Extended_Table},
                          {"Font20", &Font20, Font20_Extended_Table},
                          {"Font24", &Font24, Font24_Extended_Table}};

class Drawing : public testing::TestWithParam<FontCase> {};

// "20 °C" and "Müller": the ASCII cells as Gui_Draw_Str draws them, the others their own glyph.
TEST_P(Drawing, DegreesAndUmlautsShowAsWrittenBesideTheAsciiCells) {
  const GuiFont& font = *GetParam().font;
  struct Case {
    const char* utf8;
    const char* ascii;  // the same with '?' in the cells beyond ASCII
    int cell;           // the cell beyond ASCII
    uint32_t code;
  };
  for (const Case& c : {Case{"20 \xC2\xB0"
                             "C",
                             "20 ?C", 3, 0xB0},
                        Case{"M\xC3\xBCller", "M?ller", 1, 0xFC},
                        Case{"\xE2\x88\x92"
                             "5",
                             "?5", 0, 0x2212}}) {
    // Each canvas is set up as it is made; the text goes onto the one made last.
    TestCanvas text(200, 30);
    EXPECT_EQ(Gui_Draw_Text(0, 0, c.utf8, &font, PIXEL_WHITE, PIXEL_BLACK), 0u) << c.utf8;
    TestCanvas ascii(200, 30);
    Gui_Draw_Str(0, 0, c.ascii, &font, PIXEL_WHITE, PIXEL_BLACK);
    const std::string length(c.ascii);
    for (int i = 0; i < static_cast<int>(length.size()); ++i) {
      const int x = i * font.width;
      const uint8_t* expected = i == c.cell
                                    ? extended_table_glyph(GetParam().extended, font, c.code)
                                    : font.table + (length[i] - 32) * font.height * row_bytes(font);
      ASSERT_NE(expected, nullptr);
      EXPECT_TRUE(cell_shows(text, x, 0, font, expected)) << c.utf8 << " cell " << i;
      if (i != c.cell) {
        EXPECT_EQ(text.picture(x, 0, x + font.width, font.height),
                  ascii.picture(x, 0, x + font.width, font.height));
      }
    }
  }
}

// A character no font has, and an ill-formed byte, draw the replacement box and are counted;
// a combining mark draws the letter it makes.
TEST_P(Drawing, MissingCharactersDrawTheBoxAndAreCountedAndMarksCompose) {
  const GuiFont& font = *GetParam().font;
  const uint8_t* box = extended_table_glyph(GetParam().extended, font, GUI_REPLACEMENT);
  TestCanvas canvas(200, 30);
  // U+4E2D, then a stray continuation byte, then e and a combining acute.
  EXPECT_EQ(Gui_Draw_Text(0, 0,
                          "\xE4\xB8\xAD\x80"
                          "e\xCC\x81",
                          &font, PIXEL_WHITE, PIXEL_BLACK),
            2u);
  EXPECT_TRUE(cell_shows(canvas, 0, 0, font, box));
  EXPECT_TRUE(cell_shows(canvas, font.width, 0, font, box));
  EXPECT_TRUE(cell_shows(canvas, 2 * font.width, 0, font,
                         extended_table_glyph(GetParam().extended, font, 0xE9)));
  // Nothing beyond the three cells.
  for (int y = 0; y < 30; ++y)
    for (int x = 3 * font.width; x < 200; ++x)
      ASSERT_FALSE(canvas.black(x, y)) << x << ", " << y;
}

// Placement and wrapping are those of Gui_Draw_Str: for ASCII text the two draw the same frame.
TEST_P(Drawing, AsciiTextDrawsTheFrameGuiDrawStrDrawsWrappedAlike) {
  const GuiFont& font = *GetParam().font;
  struct Start {
    uint16_t x, y;
  };
  for (const Start start : {Start{0, 0}, Start{60, 10}, Start{0, 50}, Start{75, 0}}) {
    TestCanvas by_text(80, 64);
    Gui_Draw_Text(start.x, start.y, "ABCDEFGHIJKLMNOP", &font, 1, PIXEL_BLACK);
    TestCanvas by_str(80, 64);
    Gui_Draw_Str(start.x, start.y, "ABCDEFGHIJKLMNOP", &font, 1, PIXEL_BLACK);
    EXPECT_EQ(by_text.frame_bytes(), by_str.frame_bytes()) << start.x << ", " << start.y;
  }
}

INSTANTIATE_TEST_SUITE_P(EachFont, Drawing, testing::ValuesIn(fonts),
                         [](const testing::TestParamInfo<FontCase>& info) {
                           return std::string(info.param.name);
                         });

// A font of the caller's own has no table beyond ASCII: the missing character draws '?'.
TEST(DrawingInAnotherFont, AMissingCharacterDrawsAQuestionMarkAndIsCounted) {
  std::vector<uint8_t> table(95 * 8, 0);
  table[('?' - 32) * 8 + 3] = 0xF0;
  const GuiFont own = {table.data(), 8, 8};
  TestCanvas canvas(16, 8);
  EXPECT_EQ(Gui_Draw_Text(0, 0, "\xC2\xB0", &own, PIXEL_WHITE, PIXEL_BLACK), 1u);
  EXPECT_EQ(canvas.picture(0, 3, 16, 4), "####............");
  EXPECT_EQ(Gui_Text_Glyph(&own, 0xB0), nullptr);
  EXPECT_EQ(Gui_Text_Glyph(&own, 'A'), table.data() + ('A' - 32) * 8);
}

// With a painting background the box paints its whole cell like any glyph.
TEST(DrawingTheBox, WithABackgroundTheWholeCellIsPainted) {
  TestCanvas canvas(10, 8, 0x00);
  EXPECT_EQ(Gui_Draw_Text_Char(0, 0, 0x4E2D, &Font8, 1, PIXEL_BLACK), 1u);
  const uint8_t* box = Gui_Text_Glyph(&Font8, GUI_REPLACEMENT);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(canvas.black(x, y), (box[y] & (0x80 >> x)) != 0) << x << ", " << y;
  EXPECT_TRUE(canvas.black(5, 0)) << "beyond the cell";
}

}  // namespace
