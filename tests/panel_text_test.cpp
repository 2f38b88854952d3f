// Text on the glass: fonts by name or height, the text made printable, word wrapping, where each
// alignment puts the lines, the lines left out, and the frames drawn, against frames drawn
// directly with the canvas's text operations at the places worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "fonts.h"
#include "frame.h"
#include "text_layout.h"

namespace {

using namespace epd::compose;
using namespace epd::picture;
using Lines = std::vector<std::string>;

// Names match in any case but only as a whole: "font24" is found, while "24px" and "Font240" are
// not cut down to a font they contain. The pointers are compared, so the result must be the font
// object itself and not a copy.
TEST(TextOnTheGlass, FontsAreFoundByCellHeightOrName) {
  const struct {
    const char* name;
    const GuiFont* font;
  } cases[] = {{"8", &Font8},     {"12", &Font12},     {"16", &Font16},     {"20", &Font20},
               {"24", &Font24},   {"Font8", &Font8},   {"font24", &Font24}, {"FONT16", &Font16},
               {"9", nullptr},    {"Font", nullptr},   {"", nullptr},       {"Font 8", nullptr},
               {"24px", nullptr}, {"Font240", nullptr}};
  for (const auto& c : cases)
    EXPECT_EQ(font_named(c.name), c.font) << "'" << c.name << "'";
}

// UTF-8 stays for the fonts to draw (a character they lack, or an ill-formed byte, as the box);
// control codes become the box U+FFFD.
TEST(TextOnTheGlass, TextIsMadePrintableControlCodesAsTheReplacementBox) {
  const struct {
    std::string text;
    std::string printable;
    // Counts only control codes turned into the box. A tab that becomes a space, a carriage return
    // that becomes a line end, and ill-formed bytes that are passed through do not count.
    int replaced;
  } cases[] = {
      {"plain text", "plain text", 0},
      {"tab\there", "tab here", 0},
      {"two\r\nlines", "two\nlines", 0},
      {"two\rlines", "two\nlines", 0},  // a carriage return alone ends a line too
      {"a\r\rb\r", "a\n\nb\n", 0},
      {"a\n\r\nb", "a\n\nb", 0},
      {"caf\xC3\xA9 au lait", "caf\xC3\xA9 au lait", 0},
      {"\xE2\x82\xAC"
       "5 \xF0\x9F\x98\x80",
       "\xE2\x82\xAC"
       "5 \xF0\x9F\x98\x80",
       0},
      {"bell\x07!", "bell\xEF\xBF\xBD!", 1},
      {"del\x7F", "del\xEF\xBF\xBD", 1},
      {"\x80 lone", "\x80 lone", 0},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a count that is never written fails even where 0 is
    // wanted.
    int replaced = -1;
    EXPECT_EQ(printable(c.text, &replaced), c.printable);
    EXPECT_EQ(replaced, c.replaced) << c.printable;
  }
}

// Lines wrap by characters, not bytes: "Müller" takes six cells.
TEST(TextOnTheGlass, WordsWrapByCharactersBeyondAscii) {
  // The text has 13 characters in 15 bytes: counted in bytes it would not fit in 13 columns and
  // would break here too.
  EXPECT_EQ(wrap_words("M\xC3\xBCller M\xC3\xBCller", 13),
            (std::vector<std::string>{"M\xC3\xBCller M\xC3\xBCller"}));
  EXPECT_EQ(wrap_words("M\xC3\xBCller M\xC3\xBCller", 12),
            (std::vector<std::string>{"M\xC3\xBCller", "M\xC3\xBCller"}));
  // A word cut for length is cut between characters: two columns take four bytes here, and no
  // two-byte sequence is split.
  EXPECT_EQ(wrap_words("\xC3\xA9\xC3\xA9\xC3\xA9", 2),
            (std::vector<std::string>{"\xC3\xA9\xC3\xA9", "\xC3\xA9"}));
}

TEST(TextOnTheGlass, WordsWrapAtSpacesWithinTheLine) {
  // Runs of spaces shrink to one and those at the ends go. A word that is too long starts on a
  // line of its own, and its last piece can share a line with the next word: "ij" and "b" make "ij
  // b", exactly 4 cells. Empty lines are kept at the start and in the middle but dropped at the
  // end.
  const struct {
    const char* text;
    int columns;
    Lines lines;
  } cases[] = {
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 13, {"one two three"}},  // exactly one line
      {"one two three", 12, {"one two", "three"}},
      {"  spaced    out  ", 20, {"spaced out"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},  // a word longer than a line is cut
      {"a abcdefghij b", 4, {"a", "abcd", "efgh", "ij b"}},
      {"first\nsecond line", 20, {"first", "second line"}},
      {"above\n\nbelow", 20, {"above", "", "below"}},
      {"\nbelow an empty line", 30, {"", "below an empty line"}},
      {"trailing\n\n\n", 20, {"trailing"}},
      {"", 20, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wrap_words(c.text, c.columns), c.lines) << "'" << c.text << "', " << c.columns;
}

struct Place {
  std::string text;
  int x, y;
  bool operator==(const Place&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it when a comparison fails;
// without it a Place would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const Place& place) {
  return out << "'" << place.text << "' at " << place.x << ", " << place.y;
}

// Keeps the order of the shown lines, so comparing the result also checks that they run from top
// to bottom.
std::vector<Place> places_of(const TextLayout& layout) {
  std::vector<Place> places;
  for (const PlacedLine& line : layout.shown)
    places.push_back({line.text, line.x, line.y});
  return places;
}

TEST(TextOnTheGlass, EachAlignmentPutsTheLinesWhereItSays) {
  // Font24 cells are 17 x 24: 14 to a line, 5 lines. "one two three" is 13 cells, 221 pixels.
  const struct Case {
    // The free space is halved and rounded down for centre and middle, and used whole for right
    // and bottom. For "four", 68 pixels wide, that is (250 - 68) / 2 = 91 and 250 - 68 = 182; for
    // two lines, 48 high, (122 - 48) / 2 = 37 and 122 - 48 = 74.
    Align align;
    VerticalAlign vertical;
    std::vector<Place> places;
  } cases[] = {
      {Align::left, VerticalAlign::top, {{"one two three", 0, 0}, {"four", 0, 24}}},
      {Align::centre, VerticalAlign::top, {{"one two three", 14, 0}, {"four", 91, 24}}},
      {Align::right, VerticalAlign::top, {{"one two three", 29, 0}, {"four", 182, 24}}},
      {Align::left, VerticalAlign::middle, {{"one two three", 0, 37}, {"four", 0, 61}}},
      {Align::right, VerticalAlign::bottom, {{"one two three", 29, 74}, {"four", 182, 98}}},
  };
  for (const Case& c : cases) {
    const auto layout = lay_out_text("one two three four", Font24, 1, c.align, c.vertical,
                                     kGlassWidth, kGlassHeight);
    // The optional is dereferenced just below, so the test must end here if there is no layout.
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(places_of(*layout), c.places);
    EXPECT_TRUE(layout->left_out.empty());
  }
  // Font8 at scale 3: cells of 15 x 24, 16 to a line.
  const auto scaled = lay_out_text("centred", Font8, 3, Align::centre, VerticalAlign::middle,
                                   kGlassWidth, kGlassHeight);
  ASSERT_TRUE(scaled.has_value());
  // Seven cells of 15 make 105 pixels: (250 - 105) / 2 = 72 rounded down, and (122 - 24) / 2 = 49.
  EXPECT_EQ(places_of(*scaled), (std::vector<Place>{{"centred", 72, 49}}));
}

TEST(TextOnTheGlass, LinesBelowTheLastThatFitsAreKeptToBeReported) {
  const auto layout = lay_out_text("1\n2\n3\n4\n5\n6\n7", Font24, 1, Align::left,
                                   VerticalAlign::bottom, kGlassWidth, kGlassHeight);
  ASSERT_TRUE(layout.has_value());
  ASSERT_EQ(layout->shown.size(), 5u);
  // Five lines take 120 of the 122 pixels, so aligned to the bottom they start at 2. Even then it
  // is the first lines that are shown and the last that are left out.
  EXPECT_EQ(layout->shown.front(), (PlacedLine{"1", 0, 2}));
  EXPECT_EQ(layout->left_out, (Lines{"6", "7"}));
}

TEST(TextOnTheGlass, NoLayoutWhenNotOneCellFitsOnTheGlass) {
  // Too wide by a little: 17 x 15 = 255 pixels for one cell, on a glass of 250.
  EXPECT_FALSE(
      lay_out_text("x", Font24, 15, Align::left, VerticalAlign::top, kGlassWidth, kGlassHeight));
  EXPECT_FALSE(lay_out_text("x", Font24, 6, Align::left, VerticalAlign::top, kGlassWidth,
                            kGlassHeight));  // 144 lines high
  const auto largest = lay_out_text("abcd", Font8, 15, Align::left, VerticalAlign::top, kGlassWidth,
                                    kGlassHeight);  // 75 x 120: 3 a line, 1 line
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(places_of(*largest), (std::vector<Place>{{"abc", 0, 0}}));
  // The word is cut at three cells, and its second piece has no line left, so it is reported and
  // not lost.
  EXPECT_EQ(largest->left_out, (Lines{"d"}));
}

// A frame drawn directly: the demo's canvas over it, white, and each string in black ink.
std::vector<uint8_t> frame_with(const std::vector<Place>& places, const GuiFont& font) {
  // The canvas is 128 by 250 and turned by 90 degrees, so places are given as on the glass, x
  // along the 250 side. The Gui calls take no frame: they draw on the canvas set by Image_Init,
  // which therefore comes first, with the clearing before any string.
  std::vector<uint8_t> frame(PANEL_FRAME_BYTES);
  Image_Init(frame.data(), 128, 250, 90, PIXEL_WHITE);
  Gui_Clear(PIXEL_WHITE);
  for (const Place& place : places) {
    Gui_Draw_Str(static_cast<uint16_t>(place.x), static_cast<uint16_t>(place.y), place.text.c_str(),
                 &font, PIXEL_WHITE, PIXEL_BLACK);
  }
  return frame;
}

std::vector<uint8_t> frame_of_text(const char* text, const GuiFont& font, int scale, Align align,
                                   VerticalAlign vertical, bool inverted = false) {
  const auto layout = lay_out_text(text, font, scale, align, vertical, kGlassWidth, kGlassHeight);
  EXPECT_TRUE(layout.has_value());
  // Filled with a pattern that is neither black nor white, so any byte draw_text fails to set
  // shows up when the frame is compared with one that was cleared first.
  std::vector<uint8_t> frame(PANEL_FRAME_BYTES, 0x5A);
  // A function that returns a value cannot use ASSERT, so a missing layout is recorded above and
  // then simply not drawn.
  if (layout) draw_text(*layout, font, scale, inverted, frame.data());
  return frame;
}

TEST(TextOnTheGlass, TheFrameHoldsTheWrappedAndAlignedLinesAsTheCanvasDrawsThem) {
  const struct Case {
    const char* text;
    const GuiFont* font;
    Align align;
    VerticalAlign vertical;
    // For the second case 22 cells hold "The quick brown fox" (19) but not "jumps" as well; 19 x
    // 11 = 209 puts it at 250 - 209 = 41, and three lines of 16 start at 122 - 48 = 74.
    std::vector<Place> places;  // worked out by hand
  } cases[] = {
      {"one two three four",
       &Font24,
       Align::centre,
       VerticalAlign::top,
       {{"one two three", 14, 0}, {"four", 91, 24}}},
      // Font16: 11 x 16, 22 to a line, 7 lines.
      {"The quick brown fox jumps over the lazy dog",
       &Font16,
       Align::right,
       VerticalAlign::bottom,
       {{"The quick brown fox", 41, 74}, {"jumps over the lazy", 41, 90}, {"dog", 217, 106}}},
      {"Room 2\nfree until 14:00",
       &Font12,
       Align::left,
       VerticalAlign::middle,
       {{"Room 2", 0, 49}, {"free until 14:00", 0, 61}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Whole frames are compared byte for byte, including the bits that lie beyond the glass.
    EXPECT_EQ(frame_of_text(c.text, *c.font, 1, c.align, c.vertical),
              frame_with(c.places, *c.font));
  }
}

TEST(TextOnTheGlass, AScaledGlyphIsEachPixelOfTheGlyphAsASquare) {
  const std::vector<uint8_t> plain =
      frame_of_text("Ag", Font12, 1, Align::left, VerticalAlign::top);
  const std::vector<uint8_t> large =
      frame_of_text("Ag", Font12, 3, Align::left, VerticalAlign::top);
  const epd::picture::Picture small_glass = glass_of_frame(plain.data());
  const epd::picture::Picture large_glass = glass_of_frame(large.data());
  int black = 0;
  for (int y = 0; y < kGlassHeight; y++) {
    for (int x = 0; x < kGlassWidth; x++) {
      // Two Font12 cells of 7 x 12 become 42 x 36 at scale 3; outside that all must be white.
      // Inside, integer division sends each block of 3 x 3 to one pixel of the plain text: 41, 35
      // comes from 13, 11.
      const bool want_white = x >= 42 || y >= 36 || small_glass.white(x / 3, y / 3);
      ASSERT_EQ(large_glass.white(x, y), want_white) << x << ", " << y;
      black += want_white ? 0 : 1;
    }
  }
  // Two blank frames would pass the loop above. Each glyph pixel counts nine times here, so this
  // asks for more than 20 of them.
  EXPECT_GT(black, 9 * 20) << "the glyphs have ink";
}

TEST(TextOnTheGlass, InvertedTextIsWhiteInkOnABlackGlass) {
  const std::vector<uint8_t> plain =
      frame_of_text("inverted", Font20, 2, Align::centre, VerticalAlign::middle);
  const std::vector<uint8_t> inverted =
      frame_of_text("inverted", Font20, 2, Align::centre, VerticalAlign::middle, true);
  for (uint32_t row = 0; row < PANEL_ROWS; row++) {
    for (uint32_t bit = 0; bit < 128; bit++) {
      // The first pixel of a byte is its highest bit, and a set bit is white: bit 10 of a row is
      // in the row's second byte, under the mask 0x20.
      const uint32_t byte = row * PANEL_ROW_BYTES + bit / 8;
      const bool plain_white = (plain[byte] & (0x80 >> (bit % 8))) != 0;
      const bool inverted_white = (inverted[byte] & (0x80 >> (bit % 8))) != 0;
      if (bit < kGlassHeight) {
        ASSERT_NE(plain_white, inverted_white) << "frame row " << row << ", bit " << bit;
      } else {
        // A row has 128 bits but the glass shows 122, so bits 122 to 127 must stay white whether
        // or not the text is inverted.
        ASSERT_TRUE(plain_white && inverted_white) << "beyond the glass: row " << row;
      }
    }
  }
}

}  // namespace
