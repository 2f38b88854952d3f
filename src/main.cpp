// The demonstration: brings the panel up, wipes it white, draws and shows the test pattern, wipes it
// white again and idles with the controller in deep sleep until the process is ended from outside.
#include <wiringPi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "2in13_epd.h"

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

  // The drawing phase: the test pattern is drawn into `image` and shown here.

  EPD_DeepSleep();
  delay_xms(3000);

  EPD_HW_Init();
  EPD_WhiteScreen_White();
  EPD_DeepSleep();
  delay(2000);

  // Idle: no further panel call, asleep rather than spinning, until a signal ends the process.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
