// The system allocates nothing on the heap: every canvas, shape and text operation (UTF-8 text
// included), and the driver's set-ups, frame writers, partial windows and deep sleep on the
// simulated panel, run while this program counts every operator new and (outside the sanitizer
// builds, whose runtime owns malloc) every malloc, calloc and realloc.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "epd_text.h"
#include "fonts.h"
#include "heap_counter.h"
#include "simulator.h"

using namespace epd::testing;

namespace {

using heap_counter::allocations_during;

TEST(NoHeap, TheCounterSeesAnAllocation) {
  // operator new counts itself and, where malloc is counted too, the malloc under it.
  EXPECT_GT(allocations_during([] {
              int* volatile p = new int(7);
              delete p;
            }),
            0u);
  if (heap_counter::counts_malloc()) {
    EXPECT_EQ(allocations_during([] {
                void* volatile p = std::malloc(16);
                std::free(p);
              }),
              1u);
  }
}

TEST(NoHeap, NoCanvasShapeOrTextOperationAllocates) {
  static uint8_t frame[4000];
  static const uint8_t bitmap[4000] = {};
  const GuiFont* const fonts[] = {&Font8, &Font12, &Font16, &Font20, &Font24};
  const GuiTime time = {{0, 0, 0, 0}, 23, 59, 59};
  const GuiTime too_large = {{0, 0, 0, 0}, 100, 200, 255};
  testing::internal::CaptureStdout();  // the circle's message, before the count starts
  const std::size_t seen = allocations_during([&] {
    Image_Init(frame, 128, 250, 90, PIXEL_WHITE);
    Gui_SelectImage(frame);
    Gui_SetRotate(270);
    Gui_SetMirror(FLIP_XY);
    Image_Init(frame, 128, 250, 90, PIXEL_WHITE);
    Gui_Clear(PIXEL_WHITE);
    Gui_DrawBitMap(bitmap);
    Gui_SetPixel(3, 1, PIXEL_BLACK);
    Gui_ClearWindows(0, 0, 65535, 65535, PIXEL_WHITE);
    Gui_Draw_Point(10, 10, PIXEL_BLACK, 4, DOT_CENTRED);
    Gui_Draw_Point(10, 10, PIXEL_BLACK, 4000000000u, DOT_CORNER);
    Gui_Draw_Line(5, 5, 30, 110, PIXEL_BLACK, 3, STROKE_DOTTED);
    Gui_Draw_Line(0, 0, 65535, 65535, PIXEL_BLACK, 1000, STROKE_SOLID);
    Gui_Draw_Rectangle(15, 5, 55, 45, PIXEL_BLACK, SHAPE_OUTLINE, 2);
    Gui_Draw_Rectangle(0, 0, 250, 128, PIXEL_BLACK, SHAPE_FILLED, 4000000000u);
    Gui_Draw_Circle(216, 25, 18, PIXEL_BLACK, SHAPE_FILLED, 1);
    Gui_Draw_Circle(125, 64, 65535, PIXEL_BLACK, SHAPE_OUTLINE, 3);
    Gui_Draw_Circle(300, 300, 5, PIXEL_BLACK, SHAPE_OUTLINE, 1);  // prints its message
    for (const GuiFont* font : fonts) {
      Gui_Draw_Char(0, 0, 'A', font, 255, PIXEL_BLACK);
      Gui_Draw_Char(0, 0, 200, font, PIXEL_WHITE, PIXEL_BLACK);
      Gui_Draw_Str(200, 10, "ABCDEFG", font, 255, PIXEL_BLACK);
      Gui_Draw_Num(0, 100, INT32_MIN, font, PIXEL_WHITE, PIXEL_BLACK);
      Gui_Draw_Num(0, 100, 2147483647, font, 255, PIXEL_BLACK);
      Gui_draw_time(10, 60, &time, font, PIXEL_WHITE, PIXEL_BLACK);
      Gui_draw_time(10, 60, &too_large, font, 255, PIXEL_BLACK);
      // Text beyond ASCII: marks, ill-formed bytes, a character no font has.
      Gui_Draw_Text(0, 20,
                    "20 \xC2\xB0"
                    "C M\xC3\xBCller e\xCC\x81 \x80\xE4\xB8\xAD",
                    font, 255, PIXEL_BLACK);
      Gui_Draw_Text_Char(100, 20, 0x20AC, font, PIXEL_WHITE, PIXEL_BLACK);
    }
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERR:circle center point out of screen area!\r\n");
  EXPECT_EQ(seen, 0u);
}

TEST(NoHeap, NoDriverOperationAllocatesOnTheSimulatedPanel) {
  // Events are not kept, so that the simulator's own record does not grow during the count.
  epd::sim::SimSettings settings;
  settings.wire.keep_events = false;
  epd::sim::reset_simulator(settings);
  testing::internal::CaptureStdout();
  EPD_GPIO_Init();
  testing::internal::GetCapturedStdout();
  static uint8_t frame[PANEL_FRAME_BYTES] = {};
  static const uint8_t tile[16 * 32] = {};
  const std::size_t seen = allocations_during([] {
    EPD_HW_Init();
    EPD_Display(frame);
    EPD_WhiteScreen_ALL(frame);
    EPD_WhiteScreen_White();
    EPD_HW_Init_Fast();
    EPD_WhiteScreen_ALL_Fast(frame);
    EPD_HW_Init_GUI();
    EPD_SetRAMValue_BaseMap(frame);
    EPD_Dis_Part(0, 100, tile, 32, 16);
    EPD_Dis_Part_myself(0, 10, tile, 0, 50, tile, 0, 90, tile, 0, 130, tile, 0, 170, tile, 32, 16);
    EPD_Update();
    EPD_Update_Fast();
    EPD_Part_Update();
    EPD_DeepSleep();
  });
  EXPECT_EQ(seen, 0u);
}

}  // namespace
