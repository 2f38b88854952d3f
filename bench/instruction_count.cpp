// Runs one piece of the system a given number of times, for callgrind.sh to count its
// instructions: `epd_instruction_count test_pattern|frame|frame_writer TIMES`. Only the calls of
// bench::counted_test_pattern, bench::counted_frame and bench::counted_frame_writer are counted
// (callgrind's --toggle-collect), so the set-up of the canvas and the panel stays out of the
// figures. Calls the driver, the canvas and the simulator.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "simulated_panel.h"
#include "test_pattern.h"

namespace bench {

uint8_t frame[PANEL_FRAME_BYTES];

// noinline: each is the unit that callgrind counts, so it must stay a function of its own.
[[gnu::noinline]] void counted_test_pattern() {
  draw_test_pattern();
}

[[gnu::noinline]] void counted_frame() {
  EPD_Display(frame);
}

[[gnu::noinline]] void counted_frame_writer() {
  Epaper_Write_Command(CMD_WRITE_RAM_BW);
  for (uint32_t i = 0; i < PANEL_FRAME_BYTES; ++i)
    Epaper_Write_Data(frame[i]);
}

}  // namespace bench

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "";
  const long times = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
  for (uint32_t i = 0; i < PANEL_FRAME_BYTES; ++i)
    bench::frame[i] = static_cast<uint8_t>(i * 37);
  bench::start_simulated_panel();
  Image_Init(bench::frame, 128, 250, 90, PIXEL_WHITE);

  if (std::strcmp(what, "test_pattern") == 0) {
    for (long i = 0; i < times; ++i)
      bench::counted_test_pattern();
  } else if (std::strcmp(what, "frame") == 0 || std::strcmp(what, "frame_writer") == 0) {
    const bool whole = std::strcmp(what, "frame") == 0;
    for (long i = 0; i < times; ++i) {
      EPD_HW_Init_GUI();
      if (whole) {
        bench::counted_frame();
      } else {
        bench::counted_frame_writer();
      }
    }
  } else {
    std::fprintf(stderr, "usage: %s test_pattern|frame|frame_writer TIMES\n", argv[0]);
    return 2;
  }
  return 0;
}
