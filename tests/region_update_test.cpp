// Region updates from the canvas: the window they send for rectangles of the canvas under each
// rotation and mirror mode, and what they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2in13_epd.h"
#include "controller_panel.h"
#include "epd_gui.h"
#include "epd_region.h"
#include "simulator.h"
#include "test_panel.h"
#include "wire_steps.h"

using namespace epd::testing;

namespace {

using controller_panel::as_memory;
using controller_panel::controller;
using controller_panel::with_controller;
using epd::sim::ImageMemory;

uint8_t canvas[PANEL_FRAME_BYTES];

struct Rect {
  uint16_t x_start, y_start, x_end, y_end;
};

// A window of the frame: bytes and rows, both inclusive.
struct Window {
  int first_byte, last_byte, first_row, last_row;
  bool operator==(const Window&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Window& w) {
  return out << "bytes " << w.first_byte << ".." << w.last_byte << ", rows " << w.first_row << ".."
             << w.last_row;
}

// The whole bytes of the canvas's frame buffer that hold a black pixel: the canvas's own answer to
// where a rectangle drawn in black lies.
Window black_bytes() {
  Window w{16, -1, 250, -1};
  for (int r = 0; r < 250; ++r) {
    for (int b = 0; b < 16; ++b) {
      if (canvas[r * 16 + b] == 0xFF) continue;
      w = {std::min(w.first_byte, b), std::max(w.last_byte, b), std::min(w.first_row, r),
           std::max(w.last_row, r)};
    }
  }
  return w;
}

// On a panel showing a white canvas, draws the whole canvas black and updates `rect`; returns the
// window of the panel's memories that went black, after checking that picture memory and base
// memory agree with the glass and that the black is one solid window.
Window window_updated(uint16_t rotate, uint16_t mirror, const Rect& rect) {
  test_panel::fresh(with_controller());
  Image_Init(canvas, 128, 250, rotate, PIXEL_WHITE);
  Gui_SetMirror(static_cast<uint8_t>(mirror));
  Gui_Clear(PIXEL_WHITE);
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(canvas);
  Gui_Clear(PIXEL_BLACK);
  EXPECT_TRUE(EPD_Display_Region(rect.x_start, rect.y_start, rect.x_end, rect.y_end));
  EXPECT_EQ(controller().picture_memory(), controller().base_memory());
  EXPECT_EQ(controller().glass(), controller().picture_memory()) << "a ghost on the glass";
  // Back into frame order, to be read as the canvas's frame buffer.
  const ImageMemory& memory = controller().picture_memory();
  for (int r = 0; r < 250; ++r)
    for (int b = 0; b < 16; ++b)
      canvas[r * 16 + b] = memory[static_cast<std::size_t>((249 - r) * 16 + b)];
  const Window w = black_bytes();
  for (int r = w.first_row; r <= w.last_row; ++r)
    for (int b = w.first_byte; b <= w.last_byte; ++b)
      EXPECT_EQ(canvas[r * 16 + b], 0x00) << "byte " << b << " of row " << r;
  return w;
}

TEST(RegionUpdate, LandscapeRectanglesSendTheWindowOfWholeBytesThatCoversThem) {
  // Rotation 90 with the mirror mode Image_Init leaves (FLIP_X), as the demo draws: logical
  // column x is frame row x, logical line y is pixel y of the row.
  struct Case {
    const char* what;
    Rect rect;
    Window window;
  };
  const Case cases[] = {
      {"the top-left corner", {0, 0, 10, 8}, {0, 0, 0, 9}},
      {"the bottom-right corner", {240, 120, 250, 128}, {15, 15, 240, 249}},
      {"odd columns and lines", {13, 3, 27, 21}, {0, 2, 13, 26}},
      {"the whole canvas", {0, 0, 250, 128}, {0, 15, 0, 249}},
      {"one pixel", {101, 77, 102, 78}, {9, 9, 101, 101}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_updated(90, FLIP_X, c.rect), c.window) << c.what;
  }
}

TEST(RegionUpdate, EveryRotationAndMirrorSendsTheBytesWhereTheCanvasDrawsTheRectangle) {
  const uint16_t rotations[] = {0, 90, 180, 270};
  const uint16_t mirrors[] = {FLIP_NONE, FLIP_X, FLIP_Y, FLIP_XY};
  for (uint16_t rotate : rotations) {
    for (uint16_t mirror : mirrors) {
      Image_Init(canvas, 128, 250, rotate, PIXEL_WHITE);
      const uint16_t width = Image.width, height = Image.height;
      const Rect rects[] = {
          {0, 0, 1, 1},
          {3, 5, 17, 29},
          {static_cast<uint16_t>(width - 9), static_cast<uint16_t>(height - 2), width, height},
          {0, 0, width, height}};
      for (const Rect& rect : rects) {
        // Where the canvas itself draws the rectangle.
        Image_Init(canvas, 128, 250, rotate, PIXEL_WHITE);
        Gui_SetMirror(static_cast<uint8_t>(mirror));
        Gui_Clear(PIXEL_WHITE);
        Gui_ClearWindows(rect.x_start, rect.y_start, rect.x_end, rect.y_end, PIXEL_BLACK);
        const Window drawn = black_bytes();
        EXPECT_EQ(window_updated(rotate, mirror, rect), drawn)
            << "rotation " << rotate << ", mirror " << mirror << ", rectangle from " << rect.x_start
            << "," << rect.y_start << " to " << rect.x_end << "," << rect.y_end;
      }
    }
  }
}

TEST(RegionUpdate, CanvasesAndRectanglesItCannotSendAreRefusedWithNothingSent) {
  struct Case {
    const char* what;
    uint16_t width, height, rotate;  // of Image_Init
    uint16_t mirror;                 // written into the record
    bool buffer;
    Rect rect;
  };
  const Case cases[] = {
      {"no buffer", 128, 250, 90, FLIP_X, false, {0, 0, 1, 1}},
      {"a frame buffer of another size", 250, 128, 0, FLIP_NONE, true, {0, 0, 1, 1}},
      {"a rotation the canvas has not", 128, 250, 45, FLIP_X, true, {0, 0, 1, 1}},
      {"a mirror mode the canvas has not", 128, 250, 90, 4, true, {0, 0, 1, 1}},
      {"an empty rectangle", 128, 250, 90, FLIP_X, true, {5, 5, 5, 9}},
      {"a rectangle upside down", 128, 250, 90, FLIP_X, true, {5, 9, 9, 5}},
      {"a rectangle past the right edge", 128, 250, 90, FLIP_X, true, {240, 0, 251, 1}},
      {"a rectangle past the bottom edge", 128, 250, 90, FLIP_X, true, {0, 120, 1, 129}},
  };
  for (const Case& c : cases) {
    bool accepted = true;
    const wire_steps::Steps got = test_panel::wire_of([&] {
      Image_Init(c.buffer ? canvas : nullptr, c.width, c.height, c.rotate, PIXEL_WHITE);
      Image.mirror = c.mirror;
      accepted = EPD_Display_Region(c.rect.x_start, c.rect.y_start, c.rect.x_end, c.rect.y_end);
    });
    EXPECT_FALSE(accepted) << c.what;
    EXPECT_EQ(got, wire_steps::Steps{}) << c.what;
  }
}

TEST(RegionUpdate, RotationSetAfterTheCanvasSendsOnlyThePartOnTheMemoryImage) {
  // A landscape canvas turned to 0 keeps its logical size of 250 by 128: columns 128 and up are
  // off the frame buffer, and the canvas drops them.
  Image_Init(canvas, 128, 250, 90, PIXEL_WHITE);
  Gui_SetRotate(0);
  Gui_SetMirror(FLIP_NONE);
  Gui_Clear(PIXEL_WHITE);
  Gui_ClearWindows(120, 0, 200, 3, PIXEL_BLACK);
  const Window drawn = black_bytes();
  EXPECT_EQ(drawn, (Window{15, 15, 0, 2}));

  test_panel::fresh(with_controller());
  Image_Init(canvas, 128, 250, 90, PIXEL_WHITE);
  Gui_Clear(PIXEL_WHITE);
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(canvas);
  Gui_SetRotate(0);
  Gui_SetMirror(FLIP_NONE);
  Gui_Clear(PIXEL_BLACK);
  ASSERT_TRUE(EPD_Display_Region(120, 0, 200, 3));
  std::vector<uint8_t> want(PANEL_FRAME_BYTES, 0xFF);
  for (int r = 0; r <= 2; ++r)
    want[r * 16 + 15] = 0x00;
  EXPECT_EQ(controller().picture_memory(), as_memory(want.data()));
  // Wholly off the frame buffer: nothing to send.
  EXPECT_FALSE(EPD_Display_Region(130, 0, 200, 3));
}

}  // namespace
