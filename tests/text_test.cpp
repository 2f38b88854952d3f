// Characters, strings, numbers and clock times, drawn with small fonts made here from ASCII art so
// that the pictures read at a glance and do not depend on the generated font tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "canvas_picture.h"
#include "epd_gui.h"

using namespace epd::testing;

namespace {

using canvas_picture::art;
using canvas_picture::TestCanvas;
using Pixels = std::vector<std::pair<int, int>>;

// Only the shape that differs from blank has to be given: a row may stop short of the cell and the
// last rows may be left out, since the table they are copied into starts as zeros. The row
// pointers are borrowed, and nothing reads them after the ArtFont constructor has run.
struct Glyph {
  char code;
  std::vector<const char*> rows;  // '#' ink, '.' background
};

// A font whose table holds exactly the 95 glyphs of its cell size: the glyphs given, every other
// one empty. `padding_set` sets the bits of each row's last byte that lie beyond the cell, which
// must never show.
class ArtFont {
 public:
  // A row takes whole bytes, so widths 4, 10 and 37 give 1, 2 and 5 bytes. SMALL, at 4 by 5, gets
  // a table of 95 * 5 * 1 = 475 bytes. Initialisation follows the order in which the members are
  // declared, and the table's size reads `row_bytes_`, so that member has to stay declared before
  // `table_`.
  ArtFont(uint16_t width, uint16_t height, const std::vector<Glyph>& glyphs,
          bool padding_set = false)
      : height_(height),
        row_bytes_(width / 8 + (width % 8 != 0 ? 1 : 0)),
        table_(95 * height * row_bytes_, 0) {
    // Runs over all 95 glyphs, the empty ones too, so that even a space carries stray bits. With
    // width 10 the columns 10 to 15 are set in each row; with a width that is a multiple of 8
    // there is no padding and the inner loop does nothing.
    for (std::size_t glyph = 0; glyph < 95 && padding_set; ++glyph) {
      for (std::size_t r = 0; r < height; ++r) {
        for (std::size_t c = width; c < row_bytes_ * 8; ++c)
          set(glyph, r, c);
      }
    }
    // Codes have to lie in 32 to 126, as 'A' (65) becomes glyph 33 and a code outside would index
    // beyond the table. Nothing here checks a row against the cell either: art wider than `width`
    // would set padding bits or run into the next row, and more than `height` rows would run into
    // the next glyph.
    for (const Glyph& g : glyphs) {
      for (std::size_t r = 0; r < g.rows.size(); ++r) {
        for (std::size_t c = 0; g.rows[r][c] != '\0'; ++c) {
          if (g.rows[r][c] == '#') set(static_cast<std::size_t>(g.code - 32), r, c);
        }
      }
    }
    // The font keeps a bare pointer into `table_`, so the vector must not be resized or replaced
    // from here on.
    font_ = {table_.data(), width, height};
  }
  // A copy would carry a `font_` that still points into the table of the object it was copied
  // from, which dangles once that one is gone.
  ArtFont(const ArtFont&) = delete;
  ArtFont& operator=(const ArtFont&) = delete;
  // The pointer is good only while this ArtFont lives, so the tests hold each font in a named
  // variable for as long as they draw with it.
  const GuiFont* font() const { return &font_; }

 private:
  // Glyphs follow one another, each as `height_` rows, with the leftmost pixel in a byte's highest
  // bit. In SMALL, row 1, column 2 of 'A' is byte 33 * 5 + 1 = 166, mask 0x20; in a font 10 wide,
  // column 9 falls in the row's second byte, mask 0x40. The bit is or-ed in, so padding and ink
  // set earlier stay.
  void set(std::size_t glyph, std::size_t r, std::size_t c) {
    table_[(glyph * height_ + r) * row_bytes_ + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
  }

  std::size_t height_;
  std::size_t row_bytes_;
  // Owns the bits that `font_` refers to.
  std::vector<uint8_t> table_;
  GuiFont font_{};
};

// Four by five cells, the fourth column blank so that neighbouring characters stand apart.
const ArtFont SMALL(4, 5,
                    {
                        {'A',
                         {
                             ".#..",
                             "#.#.",
                             "###.",
                             "#.#.",
                             "#.#.",
                         }},
                        {'B',
                         {
                             "##..",
                             "#.#.",
                             "##..",
                             "#.#.",
                             "##..",
                         }},
                        {'C',
                         {
                             "###.",
                             "#...",
                             "#...",
                             "#...",
                             "###.",
                         }},
                        {'D',
                         {
                             "##..",
                             "#.#.",
                             "#.#.",
                             "#.#.",
                             "##..",
                         }},
                        {'E',
                         {
                             "###.",
                             "#...",
                             "##..",
                             "#...",
                             "###.",
                         }},
                        {'0',
                         {
                             "###.",
                             "#.#.",
                             "#.#.",
                             "#.#.",
                             "###.",
                         }},
                        {'1',
                         {
                             ".#..",
                             "##..",
                             ".#..",
                             ".#..",
                             "###.",
                         }},
                        {'2',
                         {
                             "###.",
                             "..#.",
                             "###.",
                             "#...",
                             "###.",
                         }},
                        {'3',
                         {
                             "###.",
                             "..#.",
                             ".##.",
                             "..#.",
                             "###.",
                         }},
                        {'4',
                         {
                             "#.#.",
                             "#.#.",
                             "###.",
                             "..#.",
                             "..#.",
                         }},
                        {'5',
                         {
                             "###.",
                             "#...",
                             "###.",
                             "..#.",
                             "###.",
                         }},
                        {'6',
                         {
                             "###.",
                             "#...",
                             "###.",
                             "#.#.",
                             "###.",
                         }},
                        {'7',
                         {
                             "###.",
                             "..#.",
                             "..#.",
                             "..#.",
                             "..#.",
                         }},
                        {'8',
                         {
                             "###.",
                             "#.#.",
                             "###.",
                             "#.#.",
                             "###.",
                         }},
                        {'9',
                         {
                             "###.",
                             "#.#.",
                             "###.",
                             "..#.",
                             "###.",
                         }},
                        {'-',
                         {
                             "....",
                             "....",
                             "###.",
                             "....",
                             "....",
                         }},
                        {':',
                         {
                             "....",
                             ".#..",
                             "....",
                             ".#..",
                             "....",
                         }},
                    });

// A font of `width` by `height` whose glyphs A to G mark their cell with one ink pixel on the top
// row, in column 0 for A, 1 for B and so on; every other printable glyph marks column 0.
ArtFont marker_font(uint16_t width, uint16_t height) {
  std::vector<Glyph> glyphs;
  // The longest mark ends in column 6, so a mark stays inside the first byte of its row whatever
  // the width. In a font narrower than 7 the later letters' marks land in the padding and do not
  // show: at width 4 only A to D can be told apart, which is why the tests with such a font stop
  // at D.
  static const char* const marks[] = {
      "#", ".#", "..#", "...#", "....#", ".....#", "......#",
  };
  // Starts after the space, which stays empty, and ends at 126, the last glyph of the table.
  // Digits and the colon mark column 0, so in a clock time each black pixel is the top left corner
  // of a cell.
  for (char code = 33; code < 127; ++code) {
    const bool letter = code >= 'A' && code <= 'G';
    glyphs.push_back({code, {marks[letter ? code - 'A' : 0]}});
  }
  // Works although ArtFont cannot be copied or moved: the returned temporary is built directly in
  // the caller's variable, so `font_` points at the right table. Returning a named local would not
  // compile.
  return ArtFont(width, height, glyphs);
}

// One cell of SMALL drawn at (1, 1) on a 6 by 7 canvas filled with `canvas_fill`, which leaves a
// margin of one pixel on all four sides where paint outside the cell would show.
struct CellCase {
  const char* name;
  uint8_t canvas_fill;
  uint16_t background, foreground;
  std::string expected;
};

// The fill is chosen opposite to what is painted, so that each case can fail: white ink needs a
// black canvas, and a white cell shows only as a hole in black. In the first two cases the pixels
// around the ink keep the fill, while in the last two they take the background colour.
TEST(DrawChar, PaintsTheWholeCellUnlessTheBackgroundIs255) {
  const CellCase cases[] = {
      {"black ink, background untouched", 0xFF, 255, PIXEL_BLACK,
       art({
           "......",
           "..#...",
           ".#.#..",
           ".###..",
           ".#.#..",
           ".#.#..",
           "......",
       })},
      {"white ink over black, background untouched", 0x00, 255, PIXEL_WHITE,
       art({
           "######",
           "##.###",
           "#.#.##",
           "#...##",
           "#.#.##",
           "#.#.##",
           "######",
       })},
      {"white cell, black ink", 0x00, 1, PIXEL_BLACK,
       art({
           "######",
           "#.#..#",
           "##.#.#",
           "####.#",
           "##.#.#",
           "##.#.#",
           "######",
       })},
      {"black cell, white ink", 0xFF, PIXEL_BLACK, PIXEL_WHITE,
       art({
           "......",
           ".#.##.",
           "..#.#.",
           "....#.",
           "..#.#.",
           "..#.#.",
           "......",
       })},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The Gui calls name no canvas; they draw on the TestCanvas made last, so it has to be
    // constructed before the call it is to record.
    TestCanvas canvas(6, 7, c.canvas_fill);
    Gui_Draw_Char(1, 1, 'A', SMALL.font(), c.background, c.foreground);
    EXPECT_EQ(canvas.picture(), c.expected);
  }
}

// A space, and every code without a glyph, which takes the cell of a space: nothing with the
// background left untouched, the whole cell with a painted one.
TEST(DrawChar, DrawsASpaceOrACodeWithoutAGlyphOnlyWhenTheBackgroundIsPainted) {
  // The table covers 32 to 126, so the list takes codes on both sides of it, with the neighbours
  // 31 and 127 and the ends 0 and 255. Writing the space as `int{' '}` gives all the elements one
  // type, which the braced list needs.
  for (int code : {int{' '}, 0, 10, 31, 127, 128, 200, 255}) {
    SCOPED_TRACE(code);
    TestCanvas canvas(6, 7);
    Gui_Draw_Char(1, 1, static_cast<uint8_t>(code), SMALL.font(), 255, PIXEL_BLACK);
    EXPECT_EQ(canvas.black_pixels(), Pixels{});
    // Reuses the canvas, which the check before has shown to be still blank. White ink on a black
    // cell would reveal a glyph read from outside the table as holes in the block.
    Gui_Draw_Char(1, 1, static_cast<uint8_t>(code), SMALL.font(), PIXEL_BLACK, PIXEL_WHITE);
    EXPECT_EQ(canvas.picture(), art({
                                    "......",
                                    ".####.",
                                    ".####.",
                                    ".####.",
                                    ".####.",
                                    ".####.",
                                    "......",
                                }));
  }
}

TEST(DrawChar, ReadsRowsOfSeveralBytesAndNeverDrawsTheirPaddingBits) {
  // Two bytes a row with six padding bits set. The top row of '!' is 0x80 0x7F: ink in columns 0
  // and 9, then the padding. Drawn at x 0 on a canvas 16 wide, that padding would show in columns
  // 10 to 15.
  const ArtFont wide(10, 3,
                     {{'!',
                       {
                           "#........#",
                           "........#.",
                           ".#######..",
                       }}},
                     true);
  TestCanvas canvas(16, 3);
  Gui_Draw_Char(0, 0, '!', wide.font(), 255, PIXEL_BLACK);
  EXPECT_EQ(canvas.picture(), art({
                                  "#........#......",
                                  "........#.......",
                                  ".#######........",
                              }));
  // The space has no ink but its padding is set as well. Its cell fills columns 3 to 12 over the
  // earlier ink, and padding drawn by mistake would blacken columns 13 to 15.
  Gui_Draw_Char(3, 0, ' ', wide.font(), PIXEL_BLACK, PIXEL_BLACK);
  EXPECT_EQ(canvas.picture(), art({
                                  "#..##########...",
                                  "...##########...",
                                  ".############...",
                              }));
}

TEST(DrawChar, DrawsTheInkOfRowsWiderThanFourBytesWholeOrCutAtTheRightEdge) {
  // Five bytes a row, the last three bits of each padding that is set.
  // clang-format off
  const ArtFont wide(37, 2, {{'!', {"#...................................#",
                                    ".......##......................###..."}}}, true);
  const std::string whole = art({"#...................................#...........",
                                 ".......##......................###.............."});
  // At x 20 a canvas 48 wide has room for 28 of the 37 columns, so the cut falls inside the row's
  // fourth byte, not between two bytes. The ink at columns 7 and 8 moves to 27 and 28; that at 31
  // to 33 and at 36 is lost.
  const std::string cut = art({"....................#...........................",  // columns 0 to 27
                               "...........................##..................."});
  // clang-format on
  for (const auto& [x, expected] : {std::pair{0, whole}, std::pair{20, cut}}) {
    SCOPED_TRACE(testing::Message() << "at x " << x);
    TestCanvas canvas(48, 2);
    Gui_Draw_Char(static_cast<uint16_t>(x), 0, '!', wide.font(), 255, PIXEL_BLACK);
    EXPECT_EQ(canvas.picture(), expected);
    EXPECT_TRUE(canvas.guards_intact());
  }
}

// A space with black for both colours is a solid block of 4 by 5, so the picture shows exactly
// which part of the cell was painted. Anchored at x 5 of 6 it keeps one column, at y 3 of 4 one
// row. An anchor equal to the width, x 6, is already outside.
TEST(DrawChar, IsClippedAtTheCanvasEdgesAndDrawsNothingAnchoredBeyondThem) {
  struct {
    const char* name;
    uint16_t x, y;
    std::string expected;
  } cases[] = {
      {"last column", 5, 0,
       art({
           ".....#",
           ".....#",
           ".....#",
           ".....#",
       })},
      {"last row", 0, 3,
       art({
           "......",
           "......",
           "......",
           "####..",
       })},
      {"on the right edge", 6, 0,
       art({
           "......",
           "......",
           "......",
           "......",
       })},
      {"beyond the bottom edge", 0, 5,
       art({
           "......",
           "......",
           "......",
           "......",
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestCanvas canvas(6, 4);
    Gui_Draw_Char(c.x, c.y, ' ', SMALL.font(), PIXEL_BLACK, PIXEL_BLACK);
    EXPECT_EQ(canvas.picture(), c.expected);
    EXPECT_TRUE(canvas.guards_intact());
  }
}

// From (200, 10), A and B take x 200 and 217; C would end at 234 + 17 = 251, beyond 250, so it
// starts the next line at (200, 34). From (0, 110), a line would end at 134, beyond 128, for each
// letter: it goes back to the start row and one cell right, and the normal advance adds another
// cell, which puts the cells at 17, 51, 85 and so on.
TEST(DrawStr, WrapsToTheStartColumnAndBackToTheStartRowAsTheDemoCanvasShows) {
  const ArtFont font = marker_font(17, 24);
  struct {
    uint16_t x, y;
    Pixels markers;  // A's marker is its cell's corner, B's one column right of it, and so on
  } cases[] = {
      {200, 10, {{200, 10}, {218, 10}, {202, 34}, {220, 34}, {204, 58}, {222, 58}, {206, 82}}},
      // Not even one line fits above the bottom edge: the letters go two cells apart.
      {0, 110, {{17, 110}, {52, 110}, {87, 110}, {122, 110}, {157, 110}, {192, 110}, {227, 110}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ABCDEFG at (" << c.x << ", " << c.y << ")");
    TestCanvas canvas(250, 128);
    Gui_Draw_Str(c.x, c.y, "ABCDEFG", font.font(), 255, PIXEL_BLACK);
    Pixels expected = c.markers;
    // The canvas lists its black pixels row by row, left to right, and the vectors are compared in
    // order. Sorting lets the cases list the markers in the order of the letters, whichever way
    // the text wraps.
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) {
      return std::pair(a.second, a.first) < std::pair(b.second, b.first);
    });
    EXPECT_EQ(canvas.black_pixels(), expected);
  }
}

struct WrapCase {
  const char* name;
  uint16_t width, height, x, y;
  const char* text;
  std::string expected;
};

// The test is whether the cell's end passes the edge: on a width of 8, B ends at 4 + 4 = 8 and
// stays, while C would end at 12 and wraps. In the last case E would need a line at y 10 of 10, so
// it returns to row 0 at x 4, over B. The white painted background matters there, as it clears B's
// ink before E's is seen.
TEST(DrawStr, BreaksALineOnlyWhenTheNextCellWouldPassTheRightEdge) {
  const WrapCase cases[] = {
      {"exact fit stays on its line", 8, 10, 0, 0, "AB",
       art({
           ".#..##..",
           "#.#.#.#.",
           "###.##..",
           "#.#.#.#.",
           "#.#.##..",
           "........",
           "........",
           "........",
           "........",
           "........",
       })},
      {"the next line starts at the start x", 12, 10, 4, 0, "ABCD",
       art({
           ".....#..##..",
           "....#.#.#.#.",
           "....###.##..",
           "....#.#.#.#.",
           "....#.#.##..",
           "....###.##..",
           "....#...#.#.",
           "....#...#.#.",
           "....#...#.#.",
           "....###.##..",
       })},
      {"past the last line it goes on over the first, one cell right", 8, 10, 0, 0, "ABCDE",
       art({
           ".#..###.",
           "#.#.#...",
           "###.##..",
           "#.#.#...",
           "#.#.###.",
           "###.##..",
           "#...#.#.",
           "#...#.#.",
           "#...#.#.",
           "###.##..",
       })},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestCanvas canvas(c.width, c.height);
    Gui_Draw_Str(c.x, c.y, c.text, SMALL.font(), 1, PIXEL_BLACK);
    EXPECT_EQ(canvas.picture(), c.expected);
  }
}

// Positions advance modulo 65536, but the checks for the edges are made on the full sum. For the
// first string, 65534 + 4 = 65538 passes the edge and sends A to the next line, where its anchor
// is off the canvas; the advance then gives 65538 - 65536 = 2 for B, whose mark is one column
// further, at 3.
TEST(TextPositions, WrapPast65535AsSixteenBitValuesSoTextStartedOffTheCanvasComesOntoIt) {
  const ArtFont markers = marker_font(4, 5);
  // One row high, so that a whole clock time fits on the canvas of height 1.
  const ArtFont time_markers = marker_font(4, 1);
  const GuiTime time = {{0, 0, 0, 0}, 12, 34, 56};
  struct {
    const char* name;
    uint16_t width, height;
    // A plain function pointer, so the lambdas can capture nothing and the local fonts and time
    // come in as arguments. The last case uses SMALL, which is reachable without capture.
    void (*draw)(const GuiFont* markers, const GuiFont* time_markers, const GuiTime* time);
    Pixels expected;
  } cases[] = {
      // A fails its anchor test at 65534 on the next line; B's cell wraps to column 2.
      {"a string started two columns left of the canvas",
       250,
       128,
       [](const GuiFont* f, const GuiFont*, const GuiTime*) {
         Gui_Draw_Str(65534, 0, "AB", f, 255, PIXEL_BLACK);
       },
       {{3, 5}}},
      // A and B go down the start row, which lies above the canvas; C's line wraps to row 2.
      {"a string started three rows above the canvas",
       16,
       16,
       [](const GuiFont* f, const GuiFont*, const GuiTime*) {
         Gui_Draw_Str(0, 65533, "ABCD", f, 255, PIXEL_BLACK);
       },
       {{2, 2}, {7, 2}}},
      // Cells at 65530 and 65534 fail; the others wrap to 1, 4, 8, 11, 14 and 18.
      {"a clock time started six columns left of the canvas",
       22,
       1,
       [](const GuiFont*, const GuiFont* f, const GuiTime* t) {
         Gui_draw_time(65530, 0, t, f, 255, PIXEL_BLACK);
       },
       {{1, 0}, {4, 0}, {8, 0}, {11, 0}, {14, 0}, {18, 0}}},
      // A painted cell at 65534 of a 65535-wide canvas: 65535 is off it, 65536 and 65537 wrap.
      {"a cell on the widest canvas",
       65535,
       1,
       [](const GuiFont*, const GuiFont*, const GuiTime*) {
         Gui_Draw_Char(65534, 0, 'A', SMALL.font(), PIXEL_BLACK, PIXEL_BLACK);
       },
       {{0, 0}, {1, 0}, {65534, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestCanvas canvas(c.width, c.height);
    c.draw(markers.font(), time_markers.font(), &time);
    EXPECT_EQ(canvas.black_pixels(), c.expected);
    EXPECT_TRUE(canvas.guards_intact());
  }
}

// Each call has one thing missing and the rest valid, the time once without a font and once
// without a time. Black for both colours means that even one painted cell would leave pixels
// behind.
TEST(DrawStr, DrawsNothingForAnEmptyStringOrWithoutTextOrFont) {
  TestCanvas canvas(16, 8);
  Gui_Draw_Str(0, 0, "", SMALL.font(), PIXEL_BLACK, PIXEL_BLACK);
  Gui_Draw_Str(0, 0, nullptr, SMALL.font(), PIXEL_BLACK, PIXEL_BLACK);
  Gui_Draw_Str(0, 0, "AB", nullptr, PIXEL_BLACK, PIXEL_BLACK);
  Gui_Draw_Char(0, 0, 'A', nullptr, PIXEL_BLACK, PIXEL_BLACK);
  Gui_Draw_Num(0, 0, 5, nullptr, PIXEL_BLACK, PIXEL_BLACK);
  const GuiTime time = {{0, 0, 0, 0}, 1, 2, 3};
  Gui_draw_time(0, 0, &time, nullptr, PIXEL_BLACK, PIXEL_BLACK);
  Gui_draw_time(0, 0, nullptr, SMALL.font(), PIXEL_BLACK, PIXEL_BLACK);
  EXPECT_EQ(canvas.black_pixels(), Pixels{});
}

// Code 10 takes the blank cell of a code without a glyph: columns 4 to 7 are plain background, and
// B follows on the same row at x 8 instead of starting a new line.
TEST(DrawStr, TreatsALineFeedAsAnyOtherCharacter) {
  TestCanvas canvas(12, 5);
  Gui_Draw_Str(0, 0, "A\nB", SMALL.font(), PIXEL_BLACK, PIXEL_WHITE);
  EXPECT_EQ(canvas.picture(), art({
                                  "#.######..##",
                                  ".#.#####.#.#",
                                  "...#####..##",
                                  ".#.#####.#.#",
                                  ".#.#####..##",
                              }));
}

// Twelve columns hold exactly three cells of SMALL, so the longest cases, 305 and -42, just fit on
// one line.
struct NumberCase {
  int32_t number;
  std::string expected;  // on a 12 x 5 canvas
};

// Zero must still give one digit, 305 must keep its inner zero, and the minus takes a full cell,
// which puts the 4 of -42 at x 4.
TEST(DrawNum, DrawsTheDecimalDigitsMostSignificantFirstAndAMinusForNegatives) {
  const NumberCase cases[] = {
      {0, art({
              "###.........",
              "#.#.........",
              "#.#.........",
              "#.#.........",
              "###.........",
          })},
      {305, art({
                "###.###.###.",
                "..#.#.#.#...",
                ".##.#.#.###.",
                "..#.#.#...#.",
                "###.###.###.",
            })},
      {-42, art({
                "....#.#.###.",
                "....#.#...#.",
                "###.###.###.",
                "......#.#...",
                "......#.###.",
            })},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.number);
    TestCanvas canvas(12, 5);
    Gui_Draw_Num(0, 0, c.number, SMALL.font(), 255, PIXEL_BLACK);
    EXPECT_EQ(canvas.picture(), c.expected);
  }
}

// The magnitude of INT32_MIN is 2147483648, one more than an int32_t can hold, so negating the
// number in its own type would overflow. With the minus it takes 11 cells, ending at 2 + 44 = 46,
// so both texts stay on one line of 48.
TEST(DrawNum, DrawsTheExtremeValuesInFull) {
  for (auto [number, text] :
       {std::pair<int32_t, const char*>{INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}}) {
    SCOPED_TRACE(text);
    TestCanvas as_number(48, 5);
    Gui_Draw_Num(2, 0, number, SMALL.font(), 255, PIXEL_BLACK);
    // Taken before `as_text` is made, since from then on the drawing goes to that canvas.
    const std::string drawn = as_number.picture();
    TestCanvas as_text(48, 5);
    Gui_Draw_Str(2, 0, text, SMALL.font(), 255, PIXEL_BLACK);
    EXPECT_EQ(drawn, as_text.picture());
    // Two blank canvases would compare equal, so this makes sure that something was drawn.
    EXPECT_FALSE(as_number.black_pixels().empty());
  }
}

// The 5 would end at 12 on a width of 8 and so moves to (0, 5). The second part starts just past
// the edges, at x 9 of 8 and y 11 of 10, with both colours black so that a painted cell could not
// go unnoticed.
TEST(DrawNum, WrapsLikeAStringButDrawsNothingAnchoredBeyondTheCanvas) {
  TestCanvas canvas(8, 10);
  Gui_Draw_Num(0, 0, 305, SMALL.font(), 255, PIXEL_BLACK);
  EXPECT_EQ(canvas.picture(), art({
                                  "###.###.",
                                  "..#.#.#.",
                                  ".##.#.#.",
                                  "..#.#.#.",
                                  "###.###.",
                                  "###.....",
                                  "#.......",
                                  "###.....",
                                  "..#.....",
                                  "###.....",
                              }));
  TestCanvas beyond(8, 10);
  Gui_Draw_Num(9, 0, 305, SMALL.font(), PIXEL_BLACK, PIXEL_BLACK);
  Gui_Draw_Num(0, 11, 305, SMALL.font(), PIXEL_BLACK, PIXEL_BLACK);
  EXPECT_EQ(beyond.black_pixels(), Pixels{});
}

// The fields are bytes and are not held to clock ranges, so a case can go up to 255.
struct TimeCase {
  uint8_t hour, minute, second;
  std::string expected;  // on a 28 x 5 canvas
};

// Eight cells of 4 share 28 columns, not 32, because the colon cells, at 7 and 17, overlap the
// digits beside them. The colon's ink is in its column 1, hence at 8 and 18, the middle of the
// blank columns 7 to 9 and 17 to 19. Each field is judged alone: a minute of 100 turns to dashes
// while the hour and second of 99 keep their digits.
TEST(DrawTime, DrawsTwoDigitsAFieldWithTheColonsCentredInTheGaps) {
  const TimeCase cases[] = {
      {9, 5, 0,
       art({
           "###.###...###.###...###.###.",
           "#.#.#.#.#.#.#.#...#.#.#.#.#.",
           "#.#.###...#.#.###...#.#.#.#.",
           "#.#...#.#.#.#...#.#.#.#.#.#.",
           "###.###...###.###...###.###.",
       })},
      {23, 59, 59,
       art({
           "###.###...###.###...###.###.",
           "..#...#.#.#...#.#.#.#...#.#.",
           "###..##...###.###...###.###.",
           "#.....#.#...#...#.#...#...#.",
           "###.###...###.###...###.###.",
       })},
      // 99 is the largest field with two digits.
      {99, 100, 99,
       art({
           "###.###.............###.###.",
           "#.#.#.#.#.........#.#.#.#.#.",
           "###.###...###.###...###.###.",
           "..#...#.#.........#...#...#.",
           "###.###.............###.###.",
       })},
      // A field of 100 or more has no two-digit form and shows as two dashes.
      {100, 5, 255,
       art({
           "..........###.###...........",
           "........#.#.#.#...#.........",
           "###.###...#.#.###...###.###.",
           "........#.#.#...#.#.........",
           "..........###.###...........",
       })},
  };
  for (const TimeCase& c : cases) {
    // A uint8_t would be streamed as a character, so the fields are widened to print as numbers.
    SCOPED_TRACE(testing::Message() << int{c.hour} << ":" << int{c.minute} << ":" << int{c.second});
    TestCanvas canvas(28, 5);
    // The four leading bytes are filled with values other than zero, and the expected pictures
    // hold no trace of them.
    const GuiTime time = {{0xAA, 0xBB, 0xCC, 0xDD}, c.hour, c.minute, c.second};
    Gui_draw_time(0, 0, &time, SMALL.font(), 255, PIXEL_BLACK);
    EXPECT_EQ(canvas.picture(), c.expected);
  }
}

// The minutes start two and a half cells in, rounded down, and the seconds five cells in: for
// width 7 that is 17 and 35, each with its second digit 7 further. The third and sixth offsets are
// the colons. Starting at x 3 shows that the offsets are added to the start, and the widest time
// ends at 3 + 102 + 17 = 122, well within 140.
TEST(DrawTime, PutsTheEightCellsAtTheOffsetsOfEachFontWidth) {
  struct {
    uint16_t width;
    std::vector<int> offsets;
  } cases[] = {
      {5, {0, 5, 8, 12, 17, 21, 25, 30}},     {7, {0, 7, 11, 17, 24, 30, 35, 42}},
      {11, {0, 11, 18, 27, 38, 47, 55, 66}},  {14, {0, 14, 24, 35, 49, 60, 70, 84}},
      {17, {0, 17, 29, 42, 59, 72, 85, 102}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const ArtFont font = marker_font(c.width, 1);
    TestCanvas canvas(140, 1);
    const GuiTime time = {{0, 0, 0, 0}, 12, 34, 56};
    Gui_draw_time(3, 0, &time, font.font(), 255, PIXEL_BLACK);
    Pixels expected;
    for (int offset : c.offsets)
      expected.emplace_back(3 + offset, 0);
    EXPECT_EQ(canvas.black_pixels(), expected);
  }
}

// The order of drawing is what shows here. The first colon's cell covers columns 7 to 10: it wipes
// column 7 of the digit before it, and column 10 is black again because the next digit is painted
// afterwards. Drawing the colons last would also clear columns 10 and 20, and drawing them first
// would leave 7 and 17 black.
TEST(DrawTime, WithAPaintedBackgroundEachColonCellCoversItsLeftNeighbourAndIsCoveredByItsRight) {
  std::vector<Glyph> blocks;
  for (char digit = '0'; digit <= '9'; ++digit)
    blocks.push_back({digit, {"####"}});
  const ArtFont font(4, 1, blocks);  // digits are solid blocks, the colon is empty
  const GuiTime time = {{0, 0, 0, 0}, 11, 11, 11};
  // With the background left alone the overlap does no harm, and only the two free columns between
  // the digits, 8 and 9, then 18 and 19, stay white.
  TestCanvas untouched(28, 1);
  Gui_draw_time(0, 0, &time, font.font(), 255, PIXEL_BLACK);
  EXPECT_EQ(untouched.picture(), "########..########..########");
  TestCanvas painted(28, 1);
  Gui_draw_time(0, 0, &time, font.font(), 1, PIXEL_BLACK);
  EXPECT_EQ(painted.picture(), "#######...#######...########");
}

}  // namespace
