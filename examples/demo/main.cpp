// The demonstration: brings the panel up, wipes it white, draws and shows the test pattern, wipes
// it white again and idles with the controller in deep sleep until the process is ended from
// outside.
//
// Ended by SIGINT, SIGTERM or SIGHUP, it lets the step under way end (a refresh, a pause of the
// sequence), puts the controller to sleep when it is awake, and then ends by that signal, as it
// would have without catching it. A busy line that stays high or an SPI transfer that fails is
// told on standard error, one line for each phase it hits; the sequence goes on, each phase's
// set-up trying again. The console lines and the sequence are those of a run that meets neither.
#include <wiringPi.h>

#include <cstdint>
#include <cstdio>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "fonts.h"
#include "stop_signals.h"

uint8_t image[PANEL_FRAME_BYTES];

namespace {

// Between two steps: when a stop was asked, the controller to sleep (unless it sleeps already)
// and the end by the signal.
void stop_if_asked(bool awake) {
  if (!epd::stop_requested()) return;
  if (awake) EPD_DeepSleep();
  std::fprintf(stderr, "epd_demo: stopped by a signal; the controller in deep sleep\n");
  epd::end_by_stop_signal();
}

// After a phase: the busy timeout or failed transfer it met, if any. A failed library set-up has
// had its console line.
void tell_failure() {
  const uint32_t failure = EPD_Failure();
  if (failure == EPD_FAILURE_BUSY_TIMEOUT || failure == EPD_FAILURE_TRANSFER) {
    std::fprintf(stderr, "epd_demo: %s\n", EPD_Failure_Text(failure));
  }
}

}  // namespace

int main() {
  // Line-buffered even into a pipe or a file, so that no console line is lost when the process is
  // ended from outside during a pause or the idle loop.
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

  puts("2.13-inch e-paper panel demo\r");
  EPD_GPIO_Init();
  epd::catch_stop_signals();

  EPD_HW_Init();
  stop_if_asked(true);
  EPD_WhiteScreen_White();
  EPD_DeepSleep();
  tell_failure();
  stop_if_asked(false);
  delay(3000);
  stop_if_asked(false);

  // The drawing phase: the test pattern, drawn into `image` on a landscape canvas and shown with a
  // full refresh.
  Image_Init(image, PANEL_ROW_BYTES * 8, PANEL_ROWS, 90, PIXEL_WHITE);
  EPD_HW_Init_GUI();
  stop_if_asked(true);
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
  tell_failure();
  stop_if_asked(false);
  delay_xms(3000);
  stop_if_asked(false);

  EPD_HW_Init();
  stop_if_asked(true);
  EPD_WhiteScreen_White();
  EPD_DeepSleep();
  tell_failure();
  stop_if_asked(false);
  delay(2000);

  // Idle: no further panel call, asleep rather than spinning, until a signal ends the process.
  epd::wait_for_stop_request();
  epd::end_by_stop_signal();
}
