// The canvas record, pixel addressing under rotation and mirroring, and the area operations
// (Gui_Clear, Gui_ClearWindows, Gui_DrawBitMap), checked on frames with guard bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canvas_picture.h"
#include "epd_gui.h"

namespace {

using canvas_picture::art;
using canvas_picture::TestCanvas;

struct RecordCase {
  uint16_t memWidth, memHeight, rotate, color;
  uint16_t width, height, rowBytes;
};

TEST(ImageInit, SetsEveryFieldOfTheCanvasRecord) {
  const RecordCase cases[] = {
      {128, 250, 90, PIXEL_WHITE, 250, 128, 16},  // the demo's canvas
      {120, 250, 0, PIXEL_BLACK, 120, 250, 15},
      {122, 250, 0, PIXEL_WHITE, 122, 250, 16},
      {0, 250, 0, PIXEL_WHITE, 0, 250, 0},
      {128, 250, 180, PIXEL_WHITE, 128, 250, 16},
      {128, 250, 270, PIXEL_WHITE, 250, 128, 16},
      {128, 250, 45, 0x1234, 250, 128, 16},  // an invalid rotation swaps like 90 and 270
  };
  uint8_t frame[1];
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.memWidth << " x " << c.memHeight << " at " << c.rotate);
    Image = GuiImage{};
    Gui_SetMirror(FLIP_Y);
    Image_Init(frame, c.memWidth, c.memHeight, c.rotate, c.color);
    EXPECT_EQ(Image.buffer, frame);
    EXPECT_EQ(Image.width, c.width);
    EXPECT_EQ(Image.height, c.height);
    EXPECT_EQ(Image.memWidth, c.memWidth);
    EXPECT_EQ(Image.memHeight, c.memHeight);
    EXPECT_EQ(Image.color, c.color);
    EXPECT_EQ(Image.rotate, c.rotate);
    EXPECT_EQ(Image.mirror, FLIP_X);
    EXPECT_EQ(Image.rowBytes, c.rowBytes);
    EXPECT_EQ(Image.rowCount, c.memHeight);
  }
}

TEST(ImageInit, NeitherReadsNorClearsTheBuffer) {
  TestCanvas canvas(16, 4, 0x3C);
  Image_Init(canvas.frame(), 128, 250, 90, PIXEL_WHITE);
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(8, 0x3C));
}

struct MappingCase {
  const char* name;
  uint16_t rotate, mirror, x, y;
  std::size_t byte;
  uint8_t mask;
};

TEST(SetPixel, MapsALogicalPositionToOneBitThroughRotationThenMirror) {
  // Memory 128 x 250 throughout; the first three are the demo's canvas.
  const MappingCase cases[] = {
      {"demo origin", 90, FLIP_X, 0, 0, 0, 0x80},
      {"demo (3, 1)", 90, FLIP_X, 3, 1, 48, 0x40},
      {"demo far corner", 90, FLIP_X, 249, 127, 3999, 0x01},
      {"rotation 90 unmirrored", 90, FLIP_NONE, 0, 0, 15, 0x01},
      {"rotation 0 mirrored left-right", 0, FLIP_X, 0, 0, 15, 0x01},
      {"rotation 0 unmirrored", 0, FLIP_NONE, 5, 2, 32, 0x04},
      {"rotation 180", 180, FLIP_NONE, 0, 0, 3999, 0x01},
      {"rotation 270", 270, FLIP_NONE, 0, 0, 3984, 0x80},
      {"rotation 270 at (1, 9)", 270, FLIP_NONE, 1, 9, 3969, 0x40},
      {"rotation 0 mirrored top-bottom", 0, FLIP_Y, 0, 0, 3984, 0x80},
      {"rotation 0 mirrored both ways", 0, FLIP_XY, 0, 0, 3999, 0x01},
      {"rotation 90 mirrored top-bottom", 90, FLIP_Y, 0, 0, 3999, 0x01},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestCanvas canvas(128, 250);
    Image_Init(canvas.frame(), 128, 250, c.rotate, PIXEL_WHITE);
    Gui_SetMirror(static_cast<uint8_t>(c.mirror));
    Gui_SetPixel(c.x, c.y, PIXEL_BLACK);
    std::vector<uint8_t> expected(4000, 0xFF);
    expected[c.byte] = static_cast<uint8_t>(0xFF & ~c.mask);
    EXPECT_EQ(canvas.frame_bytes(), expected);
  }
}

TEST(SetPixel, ChangesOnlyItsOwnBitAndSetsItForAnyNonZeroColour) {
  TestCanvas canvas(128, 250, 0x00);
  Image_Init(canvas.frame(), 128, 250, 90, PIXEL_WHITE);
  Gui_SetPixel(3, 1, 0x0100);
  std::vector<uint8_t> expected(4000, 0x00);
  expected[48] = 0x40;
  EXPECT_EQ(canvas.frame_bytes(), expected);
  Gui_SetPixel(3, 1, PIXEL_BLACK);
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(4000, 0x00));
}

TEST(SetPixel, DropsPositionsOffTheCanvas) {
  TestCanvas canvas(128, 250);
  Image_Init(canvas.frame(), 128, 250, 90, PIXEL_WHITE);
  for (auto [x, y] : {std::pair<uint16_t, uint16_t>{250, 0}, {0, 128}, {65535, 65535}}) {
    Gui_SetPixel(x, y, PIXEL_BLACK);
  }
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(4000, 0xFF));
  EXPECT_TRUE(canvas.guards_intact());
}

TEST(SetRotateAndSetMirror, RejectValuesOutsideTheirSetsAndChangeNothingElse) {
  uint8_t frame[4000];
  Image_Init(frame, 128, 250, 90, PIXEL_WHITE);
  Gui_SetRotate(45);
  Gui_SetMirror(4);
  Gui_SetMirror(255);
  EXPECT_EQ(Image.rotate, 90);
  EXPECT_EQ(Image.mirror, FLIP_X);
  Gui_SetRotate(180);
  Gui_SetMirror(FLIP_XY);
  EXPECT_EQ(Image.rotate, 180);
  EXPECT_EQ(Image.mirror, FLIP_XY);
  EXPECT_EQ(Image.width, 250);
  EXPECT_EQ(Image.height, 128);
  EXPECT_EQ(Image.buffer, frame);
}

TEST(SetRotate, KeepsTheLogicalSizeSoOnlyPositionsThatMapIntoMemoryReachTheBuffer) {
  TestCanvas canvas(128, 250);
  Image_Init(canvas.frame(), 128, 250, 0, PIXEL_WHITE);
  Gui_SetMirror(FLIP_NONE);
  Gui_SetRotate(90);
  ASSERT_EQ(Image.width, 128);
  ASSERT_EQ(Image.height, 250);
  Gui_ClearWindows(0, 0, 128, 250, PIXEL_BLACK);
  // Rotation 90 puts logical (x, y) at memory column 127 - y of row x: only y < 128 lands.
  std::vector<uint8_t> expected(4000, 0xFF);
  for (std::size_t i = 0; i < 128 * 16; ++i)
    expected[i] = 0x00;
  EXPECT_EQ(canvas.frame_bytes(), expected);
}

TEST(ImageInit, AnInvalidRotationMakesEveryPixelWriteDoNothingUntilAValidOneIsSet) {
  TestCanvas canvas(16, 8);
  Image_Init(canvas.frame(), 16, 8, 45, PIXEL_WHITE);
  Gui_ClearWindows(0, 0, 65535, 65535, PIXEL_BLACK);
  Gui_Draw_Rectangle(1, 1, 8, 8, PIXEL_BLACK, SHAPE_FILLED, 1);
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(16, 0xFF));
  Gui_Clear(0x81);  // byte operations do not depend on the rotation
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(16, 0x81));
  // Rotation 270 and the FLIP_X that Image_Init set put logical (0, 0) at column 15 of row 7.
  Gui_SetRotate(270);
  Gui_SetPixel(0, 0, PIXEL_BLACK);
  std::vector<uint8_t> expected(16, 0x81);
  expected[15] = 0x80;
  EXPECT_EQ(canvas.frame_bytes(), expected);
}

struct WindowCase {
  const char* name;
  uint16_t xStart, yStart, xEnd, yEnd;
  std::string expected;
};

TEST(ClearWindows, WritesTheStartRowsAndColumnsButNotTheEndOnes) {
  const WindowCase cases[] = {
      {"two by two", 2, 1, 4, 3,
       art({
           "......",
           "..##..",
           "..##..",
           "......",
       })},
      {"empty columns", 2, 1, 2, 3,
       art({
           "......",
           "......",
           "......",
           "......",
       })},
      {"start after end", 4, 3, 2, 1,
       art({
           "......",
           "......",
           "......",
           "......",
       })},
      {"past the edges", 3, 2, 65535, 65535,
       art({
           "......",
           "......",
           "...###",
           "...###",
       })},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestCanvas canvas(6, 4);
    Gui_ClearWindows(c.xStart, c.yStart, c.xEnd, c.yEnd, PIXEL_BLACK);
    EXPECT_EQ(canvas.picture(), c.expected);
    EXPECT_TRUE(canvas.guards_intact());
  }
}

TEST(ClearWindows, OnTheDemoCanvasWritesExactlyTheFourPositionsOfItsWindow) {
  TestCanvas canvas(128, 250);
  Image_Init(canvas.frame(), 128, 250, 90, PIXEL_WHITE);
  Gui_ClearWindows(10, 20, 12, 22, PIXEL_BLACK);
  // On the demo canvas logical (x, y) is memory column y of memory row x.
  std::vector<uint8_t> expected(4000, 0xFF);
  expected[10 * 16 + 2] = static_cast<uint8_t>(~0x0C);
  expected[11 * 16 + 2] = static_cast<uint8_t>(~0x0C);
  EXPECT_EQ(canvas.frame_bytes(), expected);
  Gui_ClearWindows(10, 20, 10, 30, PIXEL_WHITE);
  EXPECT_EQ(canvas.frame_bytes(), expected);
}

TEST(ClearWindows, OverTheWholeRangeFillsTheCanvasWithNonZeroColoursWhite) {
  TestCanvas canvas(128, 250, 0x00);
  Image_Init(canvas.frame(), 128, 250, 90, PIXEL_WHITE);
  Gui_ClearWindows(0, 0, 65535, 65535, 0x0100);
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(4000, 0xFF));
  EXPECT_TRUE(canvas.guards_intact());
}

TEST(ClearAndDrawBitMap, TouchExactlyTheBytesOfTheBufferWhateverTheRotationAndMirror) {
  std::vector<uint8_t> bitmap(4000);
  for (std::size_t i = 0; i < bitmap.size(); ++i)
    bitmap[i] = static_cast<uint8_t>(i * 13 + 7);
  for (uint16_t rotate : {0, 90, 180, 270}) {
    for (uint8_t mirror : {FLIP_NONE, FLIP_X, FLIP_Y, FLIP_XY}) {
      SCOPED_TRACE(testing::Message() << "rotation " << rotate << ", mirror " << int{mirror});
      TestCanvas canvas(128, 250);
      Image_Init(canvas.frame(), 128, 250, rotate, PIXEL_WHITE);
      Gui_SetMirror(mirror);
      Gui_Clear(0x0142);  // the colour's low byte
      EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(4000, 0x42));
      Gui_DrawBitMap(bitmap.data());
      EXPECT_EQ(canvas.frame_bytes(), bitmap);
      EXPECT_TRUE(canvas.guards_intact());
    }
  }
}

TEST(ClearAndDrawBitMap, CoverTheUnusedLowBitsOfANarrowCanvasRows) {
  TestCanvas canvas(12, 3);  // two bytes a row, the last four bits of each belong to no pixel
  Gui_Clear(PIXEL_BLACK);
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(6, 0x00));
  const uint8_t bitmap[6] = {1, 2, 3, 4, 5, 6};
  Gui_DrawBitMap(bitmap);
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(bitmap, bitmap + 6));
  EXPECT_TRUE(canvas.guards_intact());
}

TEST(DrawBitMap, WithoutABitmapLeavesTheBufferAsItWas) {
  TestCanvas canvas(16, 4, 0x99);
  Gui_DrawBitMap(nullptr);
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(8, 0x99));
}

// Every operation that can write, with arguments that would draw on any set-up canvas.
void draw_everything() {
  static const uint8_t table[95 * 2] = {0xFF, 0xFF, 0xFF, 0xFF};
  static const GuiFont font = {table, 2, 2};
  static const GuiTime time = {{0, 0, 0, 0}, 12, 34, 56};
  static const uint8_t bitmap[16] = {};
  Gui_Clear(PIXEL_BLACK);
  Gui_DrawBitMap(bitmap);
  Gui_SetPixel(0, 0, PIXEL_BLACK);
  Gui_ClearWindows(0, 0, 65535, 65535, PIXEL_BLACK);
  Gui_Draw_Point(2, 2, PIXEL_BLACK, 3, DOT_CENTRED);
  Gui_Draw_Line(0, 0, 10, 10, PIXEL_BLACK, 2, STROKE_SOLID);
  Gui_Draw_Rectangle(0, 0, 0, 0, PIXEL_BLACK, SHAPE_FILLED, 4);
  Gui_Draw_Rectangle(0, 0, 0, 0, PIXEL_BLACK, SHAPE_OUTLINE, 4);
  Gui_Draw_Circle(0, 0, 3, PIXEL_BLACK, SHAPE_FILLED, 2);
  Gui_Draw_Char(0, 0, '!', &font, PIXEL_BLACK, PIXEL_BLACK);
  Gui_Draw_Str(0, 0, "!!", &font, PIXEL_BLACK, PIXEL_BLACK);
  Gui_Draw_Num(0, 0, 7, &font, PIXEL_BLACK, PIXEL_BLACK);
  Gui_draw_time(0, 0, &time, &font, PIXEL_BLACK, PIXEL_BLACK);
}

TEST(Canvas, BeforeImageInitWritesNothingEvenWithABufferSelected) {
  TestCanvas canvas(16, 8);
  Image = GuiImage{};  // the record as static storage holds it at program start
  draw_everything();   // no buffer at all
  Gui_SelectImage(canvas.frame());
  draw_everything();
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(16, 0xFF));
  EXPECT_TRUE(canvas.guards_intact());
}

TEST(Canvas, WithoutABufferEveryOperationReturnsAndTheNextBufferIsUntouched) {
  TestCanvas canvas(128, 250);
  Image_Init(nullptr, 128, 250, 90, PIXEL_WHITE);
  draw_everything();
  Gui_SelectImage(canvas.frame());
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(4000, 0xFF));
  Gui_Clear(PIXEL_BLACK);  // the same record over a buffer draws again
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(4000, 0x00));
}

TEST(SelectImage, ChangesOnlyTheBufferSoTheNextOneIsDrawnWithTheSameGeometry) {
  TestCanvas first(128, 250);
  TestCanvas second(128, 250);
  Image_Init(first.frame(), 128, 250, 90, PIXEL_WHITE);
  Gui_SetMirror(FLIP_NONE);
  Gui_SelectImage(second.frame());
  EXPECT_EQ(Image.mirror, FLIP_NONE);
  Gui_SetPixel(0, 0, PIXEL_BLACK);
  EXPECT_EQ(first.frame_bytes(), std::vector<uint8_t>(4000, 0xFF));
  std::vector<uint8_t> expected(4000, 0xFF);
  expected[15] = 0xFE;
  EXPECT_EQ(second.frame_bytes(), expected);
}

}  // namespace
