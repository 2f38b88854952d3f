// Frames through the canvas, and the glass as a picture.
#include "frame.h"

#include "2in13_epd.h"
#include "epd_gui.h"

namespace epd::compose {

void start_frame(uint8_t* frame) {
  resume_frame(frame);
  Gui_Clear(PIXEL_WHITE);
}

void resume_frame(uint8_t* frame) {
  // The size is that of the memory before rotation, 128 by 250; rotation 90 turns it into the 250
  // by 128 landscape canvas.
  Image_Init(frame, PANEL_ROW_BYTES * 8, PANEL_ROWS, 90, PIXEL_WHITE);
}

void draw_picture(const epd::picture::Picture& glass, uint8_t* frame) {
  start_frame(frame);
  // Both loops stop at the smaller of picture and glass, so a larger picture is cropped at the
  // right and bottom.
  for (int y = 0; y < glass.height && y < kGlassHeight; y++) {
    for (int x = 0; x < glass.width && x < kGlassWidth; x++) {
      // Only black pixels are drawn, because start_frame has already made the canvas white.
      if (!glass.white(x, y)) {
        Gui_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), PIXEL_BLACK);
      }
    }
  }
}

epd::picture::Picture glass_of_frame(const uint8_t* frame) {
  epd::picture::Picture glass(kGlassWidth, kGlassHeight);
  for (int y = 0; y < kGlassHeight; y++) {
    for (int x = 0; x < kGlassWidth; x++) {
      // Each landscape column is one frame row, highest bit first: pixel (3, 10) is in byte 3 * 16
      // + 1 = 49, under mask 0x80 >> 2 = 0x20. A set bit is white.
      const uint8_t byte = frame[static_cast<std::size_t>(x) * PANEL_ROW_BYTES + y / 8];
      glass.set(x, y, (byte & (0x80 >> (y % 8))) != 0);
    }
  }
  return glass;
}

epd::picture::Picture enlarged(const epd::picture::Picture& picture, int scale) {
  epd::picture::Picture large(picture.width * scale, picture.height * scale);
  for (int y = 0; y < large.height; y++) {
    for (int x = 0; x < large.width; x++)
      large.set(x, y, picture.white(x / scale, y / scale));
  }
  return large;
}

}  // namespace epd::compose
