// The demonstration: brings the panel up, wipes it white, draws and shows the test pattern, wipes
// it white again and idles with the controller in deep sleep until the process is ended from
// outside.
#include <wiringPi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "fonts.h"

uint8_t image[PANEL_FRAME_BYTES];

int main() {
  // Line-buffered even into a pipe or a file, so that no console line is lost when the process is
  // ended from outside during a pause or the idle loop.
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

  puts("2.13-inch e-paper panel demo\r");
  EPD_GPIO_Init();

  EPD_HW_Init();
  EPD_WhiteScreen_White();
  EPD_DeepSleep();
  delay(3000);

  // The drawing phase: the test pattern, drawn into `image` on a landscape canvas and shown with a
  // full refresh.
  Image_Init(image, 128, 250, 90, PIXEL_WHITE);
  EPD_HW_Init_GUI();
  Gui_Clear(PIXEL_WHITE);

  Gui_Draw_Point(3, 1, PIXEL_BLACK, 1, DOT_CENTRED);
  Gui_Draw_Point(3, 15, PIXEL_BLACK, 2, DOT_CENTRED);
  Gui_Draw_Point(5, 40, PIXEL_BLACK, 3, DOT_CENTRED);
  Gui_Draw_Point(5, 55, PIXEL_BLACK, 4, DOT_CENTRED);

  Gui_Draw_Line(5, 5, 30, 110, PIXEL_BLACK, 1, STROKE_SOLID);
  Gui_Draw_Line(5, 30, 45, 30, PIXEL_BLACK, 1, STROKE_SOLID);

  Gui_Draw_Rectangle(15, 5, 55, 45, PIXEL_BLACK, SHAPE_OUTLINE, 1);
  Gui_Draw_Rectangle(75, 5, 110, 30, PIXEL_BLACK, SHAPE_FILLED, 1);

  Gui_Draw_Circle(150, 25, 18, PIXEL_BLACK, SHAPE_OUTLINE, 1);
  Gui_Draw_Circle(216, 25, 18, PIXEL_BLACK, SHAPE_FILLED, 1);

  Gui_Draw_Str(20, 50, "abcdefg", &Font12, PIXEL_WHITE, PIXEL_BLACK);
  Gui_Draw_Str(100, 50, "ABCabc012345", &Font16, PIXEL_WHITE, PIXEL_BLACK);
  Gui_Draw_Str(40, 70, "2.13\" E-Paper", &Font20, PIXEL_WHITE, PIXEL_BLACK);
  Gui_Draw_Str(60, 95, "DORIVANTE", &Font24, PIXEL_WHITE, PIXEL_BLACK);

  EPD_Display(image);

  EPD_DeepSleep();
  delay_xms(3000);

  EPD_HW_Init();
  EPD_WhiteScreen_White();
  EPD_DeepSleep();
  delay(2000);

  // Idle: no further panel call, asleep rather than spinning, until a signal ends the process.
  for (;;)
    std::this_thread::sleep_for(std::chrono::hours(1));
}
