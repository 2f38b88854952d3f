#include "epd_region.h"

#include "2in13_epd.h"
#include "epd_canvas_map.h"
#include "epd_gui.h"

bool EPD_Display_Region(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd) {
  if (Image.buffer == nullptr) return false;
  if (Image.memWidth != PANEL_ROW_BYTES * 8 || Image.memHeight != PANEL_ROWS) return false;
  if (xStart >= xEnd || yStart >= yEnd || xEnd > Image.width || yEnd > Image.height) return false;

  // Clipped to what lands in the frame buffer: a rotation set after Image_Init may leave the
  // logical size larger than what the memory holds in that direction, and the canvas drops those
  // pixels. An invalid rotation or mirror mode leaves nothing.
  const epd::CanvasMap map = epd::canvas_map(Image);
  const uint32_t right = (xEnd < map.columns ? xEnd : map.columns);
  const uint32_t bottom = (yEnd < map.rows ? yEnd : map.rows);
  if (xStart >= right || yStart >= bottom) return false;
  const epd::MemoryBox window = epd::memory_box(map, xStart, yStart, right - 1, bottom - 1);

  const uint32_t firstByte = window.firstColumn / 8;
  const uint32_t lastByte = window.lastColumn / 8;
  return EPD_Display_Partial_Window(Image.buffer, firstByte, window.firstRow,
                                    lastByte - firstByte + 1, window.lastRow - window.firstRow + 1);
}
