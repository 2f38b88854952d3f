// Dots, lines, rectangles and circles: the pixels each one sets, as ASCII art on small unrotated
// canvases, and the circle's console line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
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

// One dot and its picture. A centred dot of size s anchored at x covers columns x - s to x + s -
// 2, a corner dot x - 1 to x + s - 2, both clipped to the canvas; rows follow the same rule. Size
// 2 at 3 thus gives columns 1 to 3 centred and 2 to 3 from the corner.
struct DotCase {
  const char* name;
  uint16_t x, y;
  uint32_t size, style;
  std::string expected;  // on a 6 x 6 canvas
};

// Size 0 leaves the span empty. Size 4000000000 lies above the largest signed 32-bit value, so
// edges worked out in 32 bits would wrap; the expected picture is the plainly clipped square
// instead.
TEST(DrawPoint, PutsItsSquareOneColumnAndOneRowUpLeftOfTheAnchor) {
  const DotCase cases[] = {
      {"centred size 2", 3, 3, 2, DOT_CENTRED,
       art({
           "......",
           ".###..",
           ".###..",
           ".###..",
           "......",
           "......",
       })},
      {"corner size 2", 3, 3, 2, DOT_CORNER,
       art({
           "......",
           "......",
           "..##..",
           "..##..",
           "......",
           "......",
       })},
      {"any style but 1 is the corner style", 3, 3, 2, 0,
       art({
           "......",
           "......",
           "..##..",
           "..##..",
           "......",
           "......",
       })},
      {"size 1 at the origin falls at -1", 0, 0, 1, DOT_CENTRED,
       art({
           "......",
           "......",
           "......",
           "......",
           "......",
           "......",
       })},
      {"size 1 at (width, height) is the last pixel", 6, 6, 1, DOT_CENTRED,
       art({
           "......",
           "......",
           "......",
           "......",
           "......",
           ".....#",
       })},
      {"size 0 centred", 3, 3, 0, DOT_CENTRED,
       art({
           "......",
           "......",
           "......",
           "......",
           "......",
           "......",
       })},
      {"size 0 corner", 3, 3, 0, DOT_CORNER,
       art({
           "......",
           "......",
           "......",
           "......",
           "......",
           "......",
       })},
      {"anchor on the right edge", 6, 2, 3, DOT_CENTRED,
       art({
           "...###",
           "...###",
           "...###",
           "...###",
           "......",
           "......",
       })},
      {"anchor beyond the right edge draws nothing", 7, 2, 3, DOT_CENTRED,
       art({
           "......",
           "......",
           "......",
           "......",
           "......",
           "......",
       })},
      {"centred, larger than the canvas", 3, 3, 4000000000u, DOT_CENTRED,
       art({
           "######",
           "######",
           "######",
           "######",
           "######",
           "######",
       })},
      {"corner, larger than the canvas", 3, 3, 4000000000u, DOT_CORNER,
       art({
           "......",
           "......",
           "..####",
           "..####",
           "..####",
           "..####",
       })},
  };
  for (const DotCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestCanvas canvas(6, 6);
    Gui_Draw_Point(c.x, c.y, PIXEL_BLACK, c.size, c.style);
    EXPECT_EQ(canvas.picture(), c.expected);
    EXPECT_TRUE(canvas.guards_intact());
  }
}

// The anchor alone decides whether a dot is drawn at all, before any clipping. Size 3 at 251 would
// cover columns 248 to 252, two of them on the canvas, yet nothing appears. An anchor equal to the
// width passes, since anchors count from 1.
TEST(DrawPoint, AnchoredBeyondA250WideCanvasDrawsNothingThoughItsSquareWouldReachIt) {
  TestCanvas canvas(250, 8);
  Gui_Draw_Point(251, 4, PIXEL_BLACK, 3, DOT_CENTRED);
  EXPECT_EQ(canvas.black_pixels(), Pixels{});
  Gui_Draw_Point(250, 4, PIXEL_BLACK, 1, DOT_CENTRED);
  EXPECT_EQ(canvas.black_pixels(), (Pixels{{249, 3}}));
}

// One line and its picture. The size-1 test takes the canvas height from the number of rows in
// expected, while the thick-dot test uses a fixed 6 x 6 canvas, so its pictures need six rows.
struct LineCase {
  const char* name;
  uint16_t xStart, yStart, xEnd, yEnd;
  uint32_t style;
  std::string expected;
};

// For (0, 0) to (5, 2) the error term starts at 5 - 2 = 3. Doubled it is 6, above dx = 5, so only
// x moves; then it is 1, doubled 2, and both move, giving (0, 0), (1, 0), (2, 1), (3, 1), (4, 2),
// (5, 2). Reversing the line keeps the solid picture, and only the dotted cases tell the
// directions apart.
TEST(DrawLine, SetsThePositionsOfItsErrorTermWalk) {
  // Each line starts one column and one row right of and below the one it stands for, so that its
  // size-1 dots show the visited positions themselves: (1, 1) to (6, 3) shows (0, 0) to (5, 2).
  const LineCase cases[] = {
      {"(0, 0) to (5, 2)", 1, 1, 6, 3, STROKE_SOLID,
       art({
           "##....",
           "..##..",
           "....##",
       })},
      {"(5, 2) to (0, 0)", 6, 3, 1, 1, STROKE_SOLID,
       art({
           "##....",
           "..##..",
           "....##",
       })},
      {"(0, 0) to (2, 5)", 1, 1, 3, 6, STROKE_SOLID,
       art({
           "#.....",
           "#.....",
           ".#....",
           ".#....",
           "..#...",
           "..#...",
       })},
      {"(5, 0) to (0, 2)", 6, 1, 1, 3, STROKE_SOLID,
       art({
           "....##",
           "..##..",
           "##....",
       })},
      // Doubled error terms equal to dx, and to -dy, still move in that direction.
      {"(0, 0) to (4, 2)", 1, 1, 5, 3, STROKE_SOLID,
       art({
           "#.....",
           ".##...",
           "...##.",
       })},
      {"(0, 0) to (1, 2)", 1, 1, 2, 3, STROKE_SOLID,
       art({
           "#.....",
           ".#....",
           ".#....",
       })},
      {"a point", 3, 2, 3, 2, STROKE_SOLID,
       art({
           "......",
           "..#...",
           "......",
       })},
      {"a point, dotted", 3, 2, 3, 2, STROKE_DOTTED,
       art({
           "......",
           "......",
           "......",
       })},
      {"an unknown style", 1, 1, 6, 3, 2,
       art({
           "......",
           "......",
           "......",
       })},
      // Dots on steps 3 and 6 show the direction of the walk.
      {"(0, 0) to (5, 2), dotted", 1, 1, 6, 3, STROKE_DOTTED,
       art({
           "......",
           "..#...",
           ".....#",
       })},
      {"(5, 2) to (0, 0), dotted", 6, 3, 1, 1, STROKE_DOTTED,
       art({
           "#.....",
           "...#..",
           "......",
       })},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Newlines separate the rows and none follows the last, so two newlines mean a canvas three
    // rows high.
    const auto rows = std::count(c.expected.begin(), c.expected.end(), '\n') + 1;
    TestCanvas canvas(6, static_cast<uint16_t>(rows));
    Gui_Draw_Line(c.xStart, c.yStart, c.xEnd, c.yEnd, PIXEL_BLACK, 1, c.style);
    EXPECT_EQ(canvas.picture(), c.expected);
  }
}

// Ten steps run from x = 1 to 10, and the dots on steps 3, 6 and 9 show in columns 2, 5 and 8.
// Step 10 stays empty because the end of a line gets no dot of its own.
TEST(DrawLine, DottedPutsADotOnEveryThirdStepOnly) {
  TestCanvas canvas(12, 2);
  Gui_Draw_Line(1, 1, 10, 1, PIXEL_BLACK, 1, STROKE_DOTTED);
  EXPECT_EQ(canvas.picture(), art({
                                  "..#..#..#...",
                                  "............",
                              }));
}

// A size-1 dot sets the pixel one row above its anchor, so anchors on row 0 point at row -1 and
// are clipped away. A line meant for the top row has to run along y = 1.
TEST(DrawLine, AlongRowZeroWithSizeOneDotsDrawsNothing) {
  TestCanvas canvas(12, 2);
  Gui_Draw_Line(0, 0, 11, 0, PIXEL_BLACK, 1, STROKE_SOLID);
  EXPECT_EQ(canvas.black_pixels(), Pixels{});
}

TEST(DrawLine, TheDemoLinesCoverTheirSteps) {
  TestCanvas canvas(250, 128);
  Gui_Draw_Line(5, 30, 45, 30, PIXEL_BLACK, 1, STROKE_SOLID);
  Pixels row;
  for (int x = 4; x <= 44; ++x)
    row.emplace_back(x, 29);
  EXPECT_EQ(canvas.black_pixels(), row);

  // 106 steps: a pixel for each, and in the dotted style one for each multiple of 3, not the end.
  TestCanvas solid(250, 128);
  // Draw calls name no canvas and go to the one constructed last, so each TestCanvas is created
  // just before its own draws. Older canvases can still be read, as the checks on solid below do.
  Gui_Draw_Line(5, 5, 30, 110, PIXEL_BLACK, 1, STROKE_SOLID);
  EXPECT_EQ(solid.black_pixels().size(), 106u);
  TestCanvas dotted(250, 128);
  Gui_Draw_Line(5, 5, 30, 110, PIXEL_BLACK, 1, STROKE_DOTTED);
  // The longer axis sets the number of steps: y runs from 5 to 110, which is 106 positions. 106 /
  // 3 is 35 with 1 left over, so the end point at step 106 is set only in the solid line.
  EXPECT_EQ(dotted.black_pixels().size(), 35u);
  EXPECT_TRUE(solid.black(29, 109));
  EXPECT_FALSE(dotted.black(29, 109));
}

// With size 2 each position (x, y) paints columns x - 2 to x and rows y - 2 to y. The steep line
// visits (4, 5), (4, 4), (3, 3) and (3, 2), so rows 2 and 3 are four wide where squares from both
// columns meet. In the dotted case the squares at x = 3 and x = 6 touch and look like a solid bar.
TEST(DrawLine, WithThickDotsCoversEveryDotOfTheWalk) {
  const LineCase cases[] = {
      {"across", 2, 2, 5, 2, STROKE_SOLID,
       art({
           "######",
           "######",
           "######",
           "......",
           "......",
           "......",
       })},
      {"diagonal down", 2, 2, 4, 4, STROKE_SOLID,
       art({
           "###...",
           "####..",
           "#####.",
           ".####.",
           "..###.",
           "......",
       })},
      {"diagonal up", 4, 4, 2, 2, STROKE_SOLID,
       art({
           "###...",
           "####..",
           "#####.",
           ".####.",
           "..###.",
           "......",
       })},
      {"steep, against the axes", 4, 5, 3, 2, STROKE_SOLID,
       art({
           ".###..",
           ".###..",
           ".####.",
           ".####.",
           "..###.",
           "..###.",
       })},
      {"dotted", 1, 4, 6, 4, STROKE_DOTTED,
       art({
           "......",
           "......",
           ".#####",
           ".#####",
           ".#####",
           "......",
       })},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestCanvas canvas(6, 6);
    Gui_Draw_Line(c.xStart, c.yStart, c.xEnd, c.yEnd, PIXEL_BLACK, 2, c.style);
    EXPECT_EQ(canvas.picture(), c.expected);
  }
}

// One rectangle and its picture; the x values may come right to left. A fill of 2 gives the
// outline, as SHAPE_OUTLINE does.
struct RectangleCase {
  const char* name;
  uint16_t xStart, yStart, xEnd, yEnd;
  uint32_t fill, size;
  std::string expected;  // on an 8 x 6 canvas
};

// A filled rectangle covers anchor rows from yStart up to but not including yEnd: 2 to 5 gives
// anchors 2, 3 and 4, pixel rows 1 to 3. The outline includes yEnd and reaches row 4. Equal rows
// therefore fill nothing but still outline as one line. A corner past the width or height
// suppresses the whole shape instead of clipping it, while a corner equal to them is accepted.
TEST(DrawRectangle, FillsOneRowFewerThanItsOutlineCovers) {
  const RectangleCase cases[] = {
      {"filled", 2, 2, 6, 5, SHAPE_FILLED, 1,
       art({
           "........",
           ".#####..",
           ".#####..",
           ".#####..",
           "........",
           "........",
       })},
      {"outline", 2, 2, 6, 5, SHAPE_OUTLINE, 1,
       art({
           "........",
           ".#####..",
           ".#...#..",
           ".#...#..",
           ".#####..",
           "........",
       })},
      {"fill value 2 is an outline", 2, 2, 6, 5, 2, 1,
       art({
           "........",
           ".#####..",
           ".#...#..",
           ".#...#..",
           ".#####..",
           "........",
       })},
      {"filled, corners given right to left", 6, 2, 2, 5, SHAPE_FILLED, 1,
       art({
           "........",
           ".#####..",
           ".#####..",
           ".#####..",
           "........",
           "........",
       })},
      {"filled, no rows", 2, 3, 6, 3, SHAPE_FILLED, 1,
       art({
           "........",
           "........",
           "........",
           "........",
           "........",
           "........",
       })},
      {"outline, no rows", 2, 3, 6, 3, SHAPE_OUTLINE, 1,
       art({
           "........",
           "........",
           ".#####..",
           "........",
           "........",
           "........",
       })},
      {"filled, thick dots", 3, 3, 5, 5, SHAPE_FILLED, 2,
       art({
           "........",
           ".#####..",
           ".#####..",
           ".#####..",
           ".#####..",
           "........",
       })},
      {"outline, thick dots", 3, 1, 8, 6, SHAPE_OUTLINE, 2,
       art({
           ".#######",
           ".#######",
           ".###..##",
           ".###..##",
           ".#######",
           ".#######",
       })},
      {"filled, dots larger than the canvas", 2, 2, 3, 3, SHAPE_FILLED, 4000000000u,
       art({
           "########",
           "########",
           "########",
           "########",
           "########",
           "########",
       })},
      {"right edge beyond the canvas", 2, 2, 9, 5, SHAPE_FILLED, 1,
       art({
           "........",
           "........",
           "........",
           "........",
           "........",
           "........",
       })},
      {"left edge beyond the canvas", 9, 2, 2, 5, SHAPE_OUTLINE, 1,
       art({
           "........",
           "........",
           "........",
           "........",
           "........",
           "........",
       })},
      {"top beyond the canvas", 2, 7, 6, 5, SHAPE_OUTLINE, 1,
       art({
           "........",
           "........",
           "........",
           "........",
           "........",
           "........",
       })},
      {"bottom beyond the canvas", 2, 2, 6, 7, SHAPE_FILLED, 1,
       art({
           "........",
           "........",
           "........",
           "........",
           "........",
           "........",
       })},
      {"corners on the far edges", 6, 4, 8, 6, SHAPE_OUTLINE, 1,
       art({
           "........",
           "........",
           "........",
           ".....###",
           ".....#.#",
           ".....###",
       })},
  };
  for (const RectangleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestCanvas canvas(8, 6);
    Gui_Draw_Rectangle(c.xStart, c.yStart, c.xEnd, c.yEnd, PIXEL_BLACK, c.fill, c.size);
    EXPECT_EQ(canvas.picture(), c.expected);
    EXPECT_TRUE(canvas.guards_intact());
  }
}

// The eight points of one step of the circle walk at offsets (x, y) from the centre.
Pixels eight_points(int cx, int cy, int x, int y) {
  // With x = 0 the eight collapse to four distinct points, each listed twice, so callers gather
  // them in a set or repaint the same dot.
  return {{cx + x, cy + y}, {cx + y, cy + x}, {cx - x, cy + y}, {cx - y, cy + x},
          {cx - x, cy - y}, {cx - y, cy - x}, {cx + x, cy - y}, {cx + y, cy - x}};
}

// The walk of radius 18: y for each x from 0 to 12.
constexpr int kRadius18Walk[13] = {18, 18, 18, 18, 18, 17, 17, 17, 16, 16, 15, 14, 13};

// The walk ends once x is no longer below y: its last step is (12, 13), and mirroring supplies the
// other octants. Step (5, 17) gives the anchor (35, 47), which a size-1 dot shows at (34, 46).
// Anchors stay between 12 and 48, so the canvas clips none.
TEST(DrawCircle, OfRadius18WalksThirteenStepsOfTheOctant) {
  TestCanvas canvas(64, 64);
  Gui_Draw_Circle(30, 30, 18, PIXEL_BLACK, SHAPE_OUTLINE, 1);
  std::set<std::pair<int, int>> expected;
  for (int x = 0; x < 13; ++x) {
    for (auto [px, py] : eight_points(30, 30, x, kRadius18Walk[x]))
      expected.emplace(px - 1, py - 1);
  }
  const Pixels drawn = canvas.black_pixels();
  const std::set<std::pair<int, int>> drawn_set(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn_set, expected);
}

// The reference is painted with Gui_Draw_Point itself, whose squares the DrawPoint tests pin down,
// so this checks only where the circle puts its dots. They span columns 12 - 3 = 9 to 48 + 1 = 49,
// inside the canvas.
TEST(DrawCircle, WithThickDotsPaintsExactlyTheDotsOfItsWalk) {
  TestCanvas dots(64, 64);
  for (int x = 0; x < 13; ++x) {
    for (auto [px, py] : eight_points(30, 30, x, kRadius18Walk[x])) {
      Gui_Draw_Point(static_cast<uint16_t>(px), static_cast<uint16_t>(py), PIXEL_BLACK, 3,
                     DOT_CENTRED);
    }
  }
  const std::string expected = dots.picture();
  TestCanvas circle(64, 64);
  Gui_Draw_Circle(30, 30, 18, PIXEL_BLACK, SHAPE_OUTLINE, 3);
  EXPECT_EQ(circle.picture(), expected);
}

// Radius 3 has two steps, (0, 3) and (1, 3); at (2, 2) x is no longer below y, so the walk has
// ended. Filling paints the run from x to y at each step, 0 to 3 and then 1 to 3, with its
// mirrors, which leaves out (2, 2) as well.
TEST(DrawCircle, OfRadius3LeavesTheDiagonalPositionsEmpty) {
  struct {
    uint32_t fill;
    std::string expected;
  } cases[] = {
      {SHAPE_OUTLINE, art({
                          ".........",
                          "...###...",
                          ".........",
                          ".#.....#.",
                          ".#.....#.",
                          ".#.....#.",
                          ".........",
                          "...###...",
                          ".........",
                      })},
      {SHAPE_FILLED, art({
                         ".........",
                         "...###...",
                         "...###...",
                         ".#######.",
                         ".#######.",
                         ".#######.",
                         "...###...",
                         "...###...",
                         ".........",
                     })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fill);
    TestCanvas canvas(9, 9);
    Gui_Draw_Circle(5, 5, 3, PIXEL_BLACK, c.fill, 1);
    EXPECT_EQ(canvas.picture(), c.expected);
  }
}

TEST(DrawCircle, FilledWithThickDotsPaintsExactlyTheDotsOfEveryRun) {
  // The anchors of the filled radius-3 circle at (5, 5), one step below and right of its pixels.
  TestCanvas dots(12, 12);
  const std::string anchors = art({
      ".........",
      "...###...",
      "...###...",
      ".#######.",
      ".#######.",
      ".#######.",
      "...###...",
      "...###...",
      ".........",
  });
  // Anchors count from 1 and the picture's cells from 0, so both counters start at 1 and the
  // middle cell, column 4 of row 4, becomes the centre (5, 5).
  int x = 1;
  int y = 1;
  for (char cell : anchors) {
    if (cell == '\n') {
      ++y;
      x = 1;
      continue;
    }
    if (cell == '#') {
      Gui_Draw_Point(static_cast<uint16_t>(x), static_cast<uint16_t>(y), PIXEL_BLACK, 2,
                     DOT_CENTRED);
    }
    ++x;
  }
  TestCanvas circle(12, 12);
  Gui_Draw_Circle(5, 5, 3, PIXEL_BLACK, SHAPE_FILLED, 2);
  EXPECT_EQ(circle.picture(), dots.picture());
}

// One circle and whether the console line is expected. The centre below the canvas has radius 0
// and still prints, so the centre is judged before the radius matters.
struct MessageCase {
  const char* name;
  uint16_t x, y, radius;
  bool printed;
};

TEST(DrawCircle, PrintsItsMessageOnceOnlyForACentreOffTheCanvasAndThenDrawsNothing) {
  const MessageCase cases[] = {
      {"centre right of the canvas", 21, 5, 4, true},
      {"centre below the canvas", 5, 11, 0, true},
      {"centre far off, huge radius", 65535, 65535, 65535, true},
      {"centre on the far corner", 20, 10, 4, false},
      {"radius 0", 5, 5, 0, false},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestCanvas canvas(20, 10);
    testing::internal::CaptureStdout();
    Gui_Draw_Circle(c.x, c.y, c.radius, PIXEL_BLACK, SHAPE_FILLED, 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, c.printed ? "ERR:circle center point out of screen area!\r\n" : "");
    // The far-corner case is left out because part of its circle does show. Radius 0 draws nothing
    // because the walk's condition x < y fails at once.
    if (c.printed || c.radius == 0) {
      EXPECT_EQ(canvas.black_pixels(), Pixels{});
    }
  }
}

// The rectangle takes fill value 2 for an outline; the circle draws nothing for it.
TEST(DrawCircle, WithAFillValueOtherThanOutlineOrFilledDrawsNothing) {
  TestCanvas canvas(20, 20);
  Gui_Draw_Circle(10, 10, 5, PIXEL_BLACK, 2, 1);
  EXPECT_EQ(canvas.black_pixels(), Pixels{});
}

// The radius is the largest 16-bit value. 125 + 65535 = 65660 would wrap to 124 in 16 bits and put
// a stray dot on the canvas, so the empty outline depends on wider arithmetic. The filled circle
// has to cover all 32000 pixels.
TEST(DrawCircle, FarLargerThanTheCanvasIsFilledOverItAndOutlinedAroundIt) {
  TestCanvas filled(250, 128);
  Gui_Draw_Circle(125, 64, 65535, PIXEL_BLACK, SHAPE_FILLED, 1);
  EXPECT_EQ(filled.black_pixels().size(), 250u * 128u);
  TestCanvas outlined(250, 128);
  Gui_Draw_Circle(125, 64, 65535, PIXEL_BLACK, SHAPE_OUTLINE, 1);
  EXPECT_EQ(outlined.black_pixels(), Pixels{});
  EXPECT_TRUE(filled.guards_intact());
}

TEST(DrawCircle, PointsLeftOfOrAboveTheCanvasDropTheirWholeDot) {
  // Radius 4 at (2, 2): the points left of column 0 or above row 0 are dropped with their whole
  // dot, though a size-3 dot at -1 would reach column or row 0; what shows comes from the points
  // on the canvas alone.
  TestCanvas dots(12, 12);
  // The walk's offsets are (0, 4), (1, 4) and (2, 3). Around (2, 2) they give these ten points,
  // and the other mirrors have a coordinate of -1 or -2. A coordinate of 0 is still on the canvas,
  // as in (0, 5). The first pair spells out its type so that the braced ones after it can convert.
  for (auto [px, py] : {std::pair<int, int>{2, 6},
                        {6, 2},
                        {3, 6},
                        {6, 3},
                        {1, 6},
                        {6, 1},
                        {4, 5},
                        {5, 4},
                        {0, 5},
                        {5, 0}}) {
    Gui_Draw_Point(static_cast<uint16_t>(px), static_cast<uint16_t>(py), PIXEL_BLACK, 3,
                   DOT_CENTRED);
  }
  // Pixel (0, 0) tells the two behaviours apart: a size-3 dot at (-1, 0) would cover it and none
  // of the ten kept dots does. It must be white in the reference, or the comparison below could
  // not notice such a dot.
  ASSERT_FALSE(dots.black(0, 0));
  TestCanvas circle(12, 12);
  Gui_Draw_Circle(2, 2, 4, PIXEL_BLACK, SHAPE_OUTLINE, 3);
  EXPECT_EQ(circle.picture(), dots.picture());
}

}  // namespace
