// The canvas record, pixel addressing under rotation and mirroring, and the area operations
// (Gui_Clear, Gui_ClearWindows, Gui_DrawBitMap), checked on frames with guard bytes; the size of a
// frame buffer; the benchmarks' copy of the demo's drawing against the golden picture; the picture
// of the canvas conventions in docs/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "canvas_picture.h"
#include "epd_gui.h"
#include "fonts.h"
#include "pbm.h"
#include "png_io.h"
#include "test_pattern.h"

using namespace epd::testing;

namespace {

using canvas_picture::art;
using canvas_picture::TestCanvas;

// The first four fields are the arguments of Image_Init, the last three the logical size and row
// length expected from them.
struct RecordCase {
  uint16_t memWidth, memHeight, rotate, color;
  uint16_t width, height, rowBytes;
};

TEST(ImageInit, SetsEveryFieldOfTheCanvasRecord) {
  // Row length is the memory width divided by 8 and rounded up: 120 gives 15, 122 gives 16 and 0
  // gives 0. It follows the memory width even when rotation swaps the logical sides.
  const RecordCase cases[] = {
      {128, 250, 90, PIXEL_WHITE, 250, 128, 16},  // the demo's canvas
      {120, 250, 0, PIXEL_BLACK, 120, 250, 15},
      {122, 250, 0, PIXEL_WHITE, 122, 250, 16},
      {0, 250, 0, PIXEL_WHITE, 0, 250, 0},
      {128, 250, 180, PIXEL_WHITE, 128, 250, 16},
      {128, 250, 270, PIXEL_WHITE, 250, 128, 16},
      {128, 250, 45, 0x1234, 250, 128, 16},  // an invalid rotation swaps like 90 and 270
  };
  // One byte is enough for every size below because Image_Init only stores the address; nothing is
  // drawn in this test.
  uint8_t frame[1];
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.memWidth << " x " << c.memHeight << " at " << c.rotate);
    // Emptied for each case so that a field Image_Init failed to set cannot pass on a value left
    // by the case before.
    Image = GuiImage{};
    // A mirror other than FLIP_X beforehand shows that Image_Init itself puts FLIP_X there.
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
  // The frame holds 8 bytes while the record now claims 128 x 250, that is 4000. Any drawing after
  // this line would run past the buffer.
  Image_Init(canvas.frame(), 128, 250, 90, PIXEL_WHITE);
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(8, 0x3C));
}

// The expected place is the one byte index and mask that must go black; every other bit of the
// frame stays white.
struct MappingCase {
  const char* name;
  uint16_t rotate, mirror, x, y;
  std::size_t byte;
  uint8_t mask;
};

// Traced for (3, 1) at rotation 90: memory column 127 - 1 = 126, row 3. FLIP_X turns the column
// into 127 - 126 = 1, so the byte is 3 * 16 + 0 = 48 and the mask 0x80 >> 1 = 0x40.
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
    // Has to follow Image_Init, which sets FLIP_X and would undo an earlier choice of mirror.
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
  // The low byte of 0x0100 is zero, so this would draw black if the colour were cut to 8 bits
  // before the test for zero.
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
  // Each of the first two positions is one step past an edge. Unchecked, (250, 0) would land on
  // byte 4000, the first guard byte, and (0, 128) on byte 16, inside the frame, so both
  // comparisons below are needed.
  for (auto [x, y] : {std::pair<uint16_t, uint16_t>{250, 0}, {0, 128}, {65535, 65535}}) {
    Gui_SetPixel(x, y, PIXEL_BLACK);
  }
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(4000, 0xFF));
  EXPECT_TRUE(canvas.guards_intact());
}

// The setters ignore a bad value and keep the previous one, so 45, 4 and 255 leave the rotation at
// 90 and the mirror at FLIP_X.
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
  // Still 250 x 128 at rotation 180: the logical size is worked out in Image_Init alone, and
  // Gui_SetRotate does not recompute it.
  EXPECT_EQ(Image.width, 250);
  EXPECT_EQ(Image.height, 128);
  EXPECT_EQ(Image.buffer, frame);
}

TEST(SetRotate, KeepsTheLogicalSizeSoOnlyPositionsThatMapIntoMemoryReachTheBuffer) {
  TestCanvas canvas(128, 250);
  Image_Init(canvas.frame(), 128, 250, 0, PIXEL_WHITE);
  Gui_SetMirror(FLIP_NONE);
  // Set after Image_Init on purpose: passing 90 to Image_Init would have swapped the logical sides
  // to 250 x 128.
  Gui_SetRotate(90);
  ASSERT_EQ(Image.width, 128);
  ASSERT_EQ(Image.height, 250);
  Gui_ClearWindows(0, 0, 128, 250, PIXEL_BLACK);
  // Rotation 90 puts logical (x, y) at memory column 127 - y of row x: only y < 128 lands.
  std::vector<uint8_t> expected(4000, 0xFF);
  // Logical x runs from 0 to 127 and selects the row, so 128 full rows of 16 bytes turn black and
  // the remaining 122 rows stay white.
  for (std::size_t i = 0; i < 128 * 16; ++i)
    expected[i] = 0x00;
  EXPECT_EQ(canvas.frame_bytes(), expected);
}

// Drawing by pixel needs a valid rotation to find its memory position, while Gui_Clear writes
// whole bytes and works without one.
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
  // Column 15 of row 7 is byte 7 * 2 + 1 = 15, mask 0x01, so 0x81 there loses its lowest bit and
  // becomes 0x80.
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

// Windows are half open: (2, 1) to (4, 3) covers columns 2 and 3 of rows 1 and 2. Equal or
// reversed limits cover nothing, and an end beyond the canvas is cut at its edge.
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

// Gui_SetPixel serves as the reference: the same window is written once as an area and once pixel
// by pixel on a second canvas, and the two frames must agree in every byte, unused bits of the
// last byte included.
TEST(ClearWindows, WritesTheBitsGuiSetPixelWritesForEachOfItsPixelsAtEveryRotationAndMirror) {
  // A frame buffer of 21 by 19 pixels: three bytes a row, the last one partly used. The windows
  // run within one byte, across two and across three, along an edge, and past the canvas.
  struct Window {
    uint16_t xStart, yStart, xEnd, yEnd;
  };
  const Window windows[] = {{2, 3, 5, 4},  {6, 1, 10, 7},  {7, 2, 17, 3},
                            {1, 5, 2, 18}, {0, 0, 21, 21}, {9, 8, 65535, 65535}};
  for (uint16_t rotate : {0, 90, 180, 270}) {
    for (uint8_t mirror : {FLIP_NONE, FLIP_X, FLIP_Y, FLIP_XY}) {
      for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        for (const Window& w : windows) {
          SCOPED_TRACE(testing::Message()
                       << "rotation " << rotate << ", mirror " << int{mirror} << ", frame "
                       << int{fill} << ", window " << w.xStart << ", " << w.yStart << " to "
                       << w.xEnd << ", " << w.yEnd);
          // The opposite of the fill, so that each pixel written changes a bit and can be seen.
          const uint16_t color = fill == 0 ? PIXEL_WHITE : PIXEL_BLACK;
          TestCanvas window(21, 19, fill);
          Image_Init(window.frame(), 21, 19, rotate, PIXEL_WHITE);
          Gui_SetMirror(mirror);
          Gui_ClearWindows(w.xStart, w.yStart, w.xEnd, w.yEnd, color);
          // This constructor sets the global canvas record up anew for its own frame, so the
          // window has to be drawn before it and the rotation and mirror set again after it.
          TestCanvas pixels(21, 19, fill);
          Image_Init(pixels.frame(), 21, 19, rotate, PIXEL_WHITE);
          Gui_SetMirror(mirror);
          // Beyond 32 every position is off the canvas at every rotation.
          for (uint32_t y = w.yStart; y < std::min<uint32_t>(w.yEnd, 32); ++y) {
            for (uint32_t x = w.xStart; x < std::min<uint32_t>(w.xEnd, 32); ++x)
              Gui_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
          }
          EXPECT_EQ(window.frame_bytes(), pixels.frame_bytes());
          // Two frames left untouched would also be equal; this makes sure that the window reached
          // some pixel.
          EXPECT_NE(window.frame_bytes(), std::vector<uint8_t>(window.frame_size(), fill));
          EXPECT_TRUE(window.guards_intact());
        }
      }
    }
  }
}

TEST(ClearWindows, OnTheDemoCanvasWritesExactlyTheFourPositionsOfItsWindow) {
  TestCanvas canvas(128, 250);
  Image_Init(canvas.frame(), 128, 250, 90, PIXEL_WHITE);
  Gui_ClearWindows(10, 20, 12, 22, PIXEL_BLACK);
  // On the demo canvas logical (x, y) is memory column y of memory row x.
  std::vector<uint8_t> expected(4000, 0xFF);
  // Logical y 20 and 21 are memory columns 20 and 21: byte 20 / 8 = 2, bits 4 and 5 from the left,
  // masks 0x08 and 0x04, together 0x0C.
  expected[10 * 16 + 2] = static_cast<uint8_t>(~0x0C);
  expected[11 * 16 + 2] = static_cast<uint8_t>(~0x0C);
  EXPECT_EQ(canvas.frame_bytes(), expected);
  // Start and end x are equal, so nothing may be written; if the end column counted, this white
  // window would erase the black pixels at (10, 20) and (10, 21).
  Gui_ClearWindows(10, 20, 10, 30, PIXEL_WHITE);
  EXPECT_EQ(canvas.frame_bytes(), expected);
}

TEST(ClearWindows, OverTheWholeRangeFillsTheCanvasWithNonZeroColoursWhite) {
  TestCanvas canvas(128, 250, 0x00);
  Image_Init(canvas.frame(), 128, 250, 90, PIXEL_WHITE);
  // Non-zero means white here even with a zero low byte, unlike Gui_Clear, which stores the low
  // byte of its colour as it is.
  Gui_ClearWindows(0, 0, 65535, 65535, 0x0100);
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(4000, 0xFF));
  EXPECT_TRUE(canvas.guards_intact());
}

TEST(ClearAndDrawBitMap, TouchExactlyTheBytesOfTheBufferWhateverTheRotationAndMirror) {
  std::vector<uint8_t> bitmap(4000);
  // Since 13 is odd, 256 neighbouring bytes all differ, so bytes that were swapped, reversed or
  // shifted by a row would not compare equal.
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
      // The bitmap is copied in memory order, so the caller has to supply it already laid out for
      // the rotation and mirror in use.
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
  // In the second byte of each row the values 2, 4 and 6 sit entirely in the four unused bits, so
  // only a comparison of bytes, not of pixels, can tell that they were copied.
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
  // Room for 95 glyphs of two bytes, with ink in the first two only.
  static const uint8_t table[95 * 2] = {0xFF, 0xFF, 0xFF, 0xFF};
  static const GuiFont font = {table, 2, 2};
  static const GuiTime time = {{0, 0, 0, 0}, 12, 34, 56};
  // Sixteen bytes fill a 16 x 8 canvas and no more. With a larger record and a buffer in place
  // Gui_DrawBitMap would read past the end, so call this function only where drawing is refused or
  // the canvas is that small.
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
  // Must come after the TestCanvas constructor, which has already filled the record in through
  // Image_Init.
  Image = GuiImage{};  // the record as static storage holds it at program start
  draw_everything();   // no buffer at all
  // Selecting a buffer supplies the address only; width, height and row length are still zero, so
  // the second round has no pixel or byte to write.
  Gui_SelectImage(canvas.frame());
  draw_everything();
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(16, 0xFF));
  EXPECT_TRUE(canvas.guards_intact());
}

TEST(Canvas, WithoutABufferEveryOperationReturnsAndTheNextBufferIsUntouched) {
  TestCanvas canvas(128, 250);
  // The geometry is complete and only the buffer is missing, the reverse of the test before.
  Image_Init(nullptr, 128, 250, 90, PIXEL_WHITE);
  draw_everything();
  // Compared before anything else is drawn, so that the earlier calls are shown to have been
  // dropped and not kept for the next buffer.
  Gui_SelectImage(canvas.frame());
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(4000, 0xFF));
  Gui_Clear(PIXEL_BLACK);  // the same record over a buffer draws again
  EXPECT_EQ(canvas.frame_bytes(), std::vector<uint8_t>(4000, 0x00));
}

TEST(SelectImage, ChangesOnlyTheBufferSoTheNextOneIsDrawnWithTheSameGeometry) {
  TestCanvas first(128, 250);
  TestCanvas second(128, 250);
  // The constructors left the record pointing at the second canvas with rotation 0; this moves it
  // back to the first one.
  Image_Init(first.frame(), 128, 250, 90, PIXEL_WHITE);
  Gui_SetMirror(FLIP_NONE);
  Gui_SelectImage(second.frame());
  EXPECT_EQ(Image.mirror, FLIP_NONE);
  Gui_SetPixel(0, 0, PIXEL_BLACK);
  EXPECT_EQ(first.frame_bytes(), std::vector<uint8_t>(4000, 0xFF));
  std::vector<uint8_t> expected(4000, 0xFF);
  // Unmirrored at rotation 90, logical (0, 0) is memory column 127 of row 0: byte 15, mask 0x01,
  // and 0xFF without it is 0xFE.
  expected[15] = 0xFE;
  EXPECT_EQ(second.frame_bytes(), expected);
}

// Sizes here are of the memory image. 250 x 128 needs 32 * 128 = 4096 bytes, 96 more than 128 x
// 250, because 250 is no multiple of 8 and each row is rounded up.
struct BufferCase {
  uint16_t width, height;
  uint32_t bytes;
};

// The demo's frame, its landscape counterpart, and widths on and beside whole bytes.
constexpr BufferCase kBufferCases[] = {
    {128, 250, 4000}, {250, 128, 4096}, {1, 1, 1},   {8, 3, 3},
    {9, 3, 6},        {15, 2, 4},       {0, 250, 0}, {250, 0, 0},
};

static_assert(Image_BufferBytes(128, 250) == 4000, "a constant expression: the panel's frame");
// The product is 536,862,720, which fits in 32 bits; the u suffix keeps the arithmetic of the
// expected value unsigned.
static_assert(Image_BufferBytes(65535, 65535) == 8192u * 65535u, "the largest image fits");

TEST(ImageBufferBytes, IsTheSizeOfTheMemoryImageThatImageInitLaysOutAtEveryRotation) {
  uint8_t frame[1];
  for (const BufferCase& c : kBufferCases) {
    for (uint16_t rotate : {0, 90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << rotate);
      EXPECT_EQ(Image_BufferBytes(c.width, c.height), c.bytes);
      Image_Init(frame, c.width, c.height, rotate, PIXEL_WHITE);
      // One side is widened first, so the product is formed in unsigned 32 bits like the expected
      // value.
      EXPECT_EQ(uint32_t{Image.rowBytes} * Image.rowCount, c.bytes);
    }
  }
}

TEST(ImageBufferBytes, IsExactlyHowManyBytesAClearWrites) {
  for (const BufferCase& c : kBufferCases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // The 64 extra bytes stay at 0xA5, a value the black clear does not write, so both a clear
    // that stops early and one that runs over show up. They also give the empty images a valid
    // address.
    std::vector<uint8_t> bytes(c.bytes + 64, 0xA5);
    Image_Init(bytes.data(), c.width, c.height, 90, PIXEL_WHITE);
    Gui_Clear(PIXEL_BLACK);
    std::vector<uint8_t> expected(c.bytes, 0x00);
    expected.resize(bytes.size(), 0xA5);
    EXPECT_EQ(bytes, expected);
  }
}

// Canvas column x of the demo's frame is frame row x, canvas row y bit column y of that row.
bool demo_frame_black(const uint8_t* frame, int x, int y) {
  // Holds only for rotation 90 with FLIP_X and rows of 16 bytes. Canvas (3, 1) is read from byte 3
  // * 16 + 0 = 48 under mask 0x40, the place the mapping test expects.
  return (frame[x * 16 + y / 8] & (0x80 >> (y % 8))) == 0;
}

TEST(BenchmarkTestPattern, DrawsTheGoldenPictureOfTheDemoOverAnyEarlierFrame) {
  const std::string golden_path = std::string(EPD_GOLDEN_DIR) + "/test_pattern.pbm";
  const auto golden = pbm::read(golden_path);
  // These checks end the test before the loops, which read the golden picture at every position up
  // to (249, 127).
  ASSERT_TRUE(golden) << golden_path;
  ASSERT_EQ(golden->width, 250);
  ASSERT_EQ(golden->height, 128);
  // All black, all white and a mixed pattern: a result that depended on what the frame held before
  // would differ in at least one of them.
  for (const uint8_t earlier : {0x00, 0xFF, 0x5A}) {
    SCOPED_TRACE(testing::Message() << "frame of " << int{earlier} << " bytes before");
    uint8_t frame[4000];
    std::memset(frame, earlier, sizeof frame);
    Image_Init(frame, 128, 250, 90, PIXEL_WHITE);
    epd::bench::draw_test_pattern();
    int differences = 0;
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 250; ++x) {
        // One side says black and the other white, so equal answers mean that the pixels disagree.
        // Counting them gives one failure with a number instead of up to 32,000 messages.
        if (demo_frame_black(frame, x, y) == golden->white(x, y)) ++differences;
      }
    }
    EXPECT_EQ(differences, 0);
  }
}

// The conventions picture: the top-left 48 x 32 pixels of the demo's canvas, each drawn 8 x 8
// with a grid dot at its top-left corner (every eighth column and row a dotted line), after:
constexpr int kSceneWidth = 48;
// draw_conventions_scene has to stay within 48 x 32 to be seen in full; ink outside is drawn on
// the canvas but left out of the picture.
constexpr int kSceneHeight = 32;
constexpr int kSceneScale = 8;

// The scene sets two ways of counting side by side: points, lines, rectangles and circles count
// from 1, so (3, 3) is pixel (2, 2), while windows and characters count from 0. It also shows that
// a filled rectangle ends one row before an outline with the same limits.
void draw_conventions_scene() {
  Gui_Draw_Point(3, 3, PIXEL_BLACK, 1, DOT_CENTRED);                // pixel (2, 2)
  Gui_Draw_Point(8, 4, PIXEL_BLACK, 2, DOT_CENTRED);                // columns 6-8, rows 2-4
  Gui_Draw_Rectangle(13, 2, 21, 8, PIXEL_BLACK, SHAPE_OUTLINE, 1);  // columns 12-20, rows 1-7
  Gui_Draw_Rectangle(25, 2, 33, 8, PIXEL_BLACK, SHAPE_FILLED, 1);   // columns 24-32, rows 1-6
  Gui_ClearWindows(36, 2, 44, 8, PIXEL_BLACK);                      // columns 36-43, rows 2-7
  Gui_Draw_Char(2, 14, 'A', &Font12, 255, PIXEL_BLACK);             // the ink of cell 2-8, 14-25
  Gui_Draw_Char(12, 14, 'A', &Font12, PIXEL_BLACK, 1);              // the whole cell 12-18, 14-25
  Gui_Draw_Circle(30, 22, 6, PIXEL_BLACK, SHAPE_OUTLINE, 1);        // around (29, 21)
  Gui_Draw_Line(39, 14, 46, 28, PIXEL_BLACK, 1, STROKE_SOLID);      // (38, 13) to (45, 27)
}

epd::picture::Picture conventions_picture() {
  uint8_t frame[4000];
  Image_Init(frame, 128, 250, 90, PIXEL_WHITE);
  // Needed because the frame is uninitialised and Image_Init does not clear it.
  Gui_Clear(PIXEL_WHITE);
  draw_conventions_scene();
  // 385 x 257 pixels: 48 and 32 cells of 8, plus one more column and row for the grid line that
  // closes the right and the bottom edge.
  epd::picture::Picture picture(kSceneWidth * kSceneScale + 1, kSceneHeight * kSceneScale + 1);
  for (int py = 0; py < picture.height; ++py) {
    for (int px = 0; px < picture.width; ++px) {
      // Picture pixel (19, 20) belongs to canvas pixel (2, 2), at offset (3, 4) within its cell.
      const int x = px / kSceneScale, y = py / kSceneScale;
      const int dx = px % kSceneScale, dy = py % kSceneScale;
      bool black = false;
      // The first column and row of a cell belong to the grid, which leaves 7 x 7 for the canvas
      // pixel's colour and keeps neighbouring black pixels apart.
      if (dx == 0 || dy == 0) {
        // A dotted line starts at every eighth canvas column or row, so at picture positions 0,
        // 64, 128 and so on. On column 64 the sum of coordinates decides: row 4 is black, row 3
        // white.
        const bool major = (dx == 0 && x % 8 == 0) || (dy == 0 && y % 8 == 0);
        black = (dx == 0 && dy == 0) || (major && (px + py) % 2 == 0);
      } else if (x < kSceneWidth && y < kSceneHeight) {
        black = demo_frame_black(frame, x, y);
      }
      // The picture stores white as true, hence the negation.
      picture.set(px, py, !black);
    }
  }
  return picture;
}

TEST(ConventionsPicture, IsWhatTheCanvasDrawsToday) {
  const std::string path = std::string(EPD_DOCS_DIR) + "/canvas_conventions.png";
  const epd::picture::Picture got = conventions_picture();
  // Only the presence of the variable counts, so even an empty value rewrites the file. The test
  // then ends as skipped, because a picture just written from the canvas proves nothing about it.
  if (std::getenv("EPD_REGENERATE_PICTURES") != nullptr) {
    ASSERT_TRUE(epd::picture::write_png(path, got));
    GTEST_SKIP() << "picture rewritten: " << path;
  }
  std::string error;
  const auto want = epd::picture::read_png(path, &error);
  // A missing or unreadable file stops the test here, before want is dereferenced.
  ASSERT_TRUE(want) << error << " (the conventions_picture target writes it)";
  // Compared inside EXPECT_TRUE, so a failure names the file and does not try to print two
  // pictures.
  EXPECT_TRUE(*want == got) << "the canvas no longer draws " << path;
}

}  // namespace
