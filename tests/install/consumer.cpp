// A program of a user of the installed library: it draws a word on a canvas over its own frame
// buffer and checks that ink landed where the text went and nowhere else; with an argument it also
// shows the frame on the panel through the backend the library was installed with.
#include <2in13_epd.h>
#include <epd_gui.h>
#include <fonts.h>

#include <cstdint>
#include <cstdio>

static uint8_t frame[PANEL_FRAME_BYTES];

int main(int argc, char**) {
  Image_Init(frame, 128, 250, 90, PIXEL_WHITE);
  Gui_Clear(PIXEL_WHITE);
  Gui_Draw_Str(0, 0, "Hi", &Font12, PIXEL_WHITE, PIXEL_BLACK);

  // On the landscape canvas logical (x, y) is memory column y of memory row x: the two cells at the
  // top left are the first 14 memory rows, first 12 columns.
  unsigned ink = 0, ink_outside_text = 0;
  for (uint32_t i = 0; i < PANEL_FRAME_BYTES; ++i) {
    for (uint32_t bit = 0; bit < 8; ++bit) {
      if ((frame[i] >> (7 - bit) & 1) == 0) {
        ++ink;
        const uint32_t row = i / PANEL_ROW_BYTES, column = i % PANEL_ROW_BYTES * 8 + bit;
        if (row >= 2u * Font12.width || column >= Font12.height) ++ink_outside_text;
      }
    }
  }
  std::printf("black pixels: %u, outside the text's cells: %u\n", ink, ink_outside_text);
  if (ink == 0 || ink_outside_text != 0) return 1;

  if (argc > 1) {
    EPD_GPIO_Init();
    EPD_HW_Init();
    EPD_Display(frame);
    EPD_DeepSleep();
  }
  return 0;
}
