#include "epd_region.h"

#include "2in13_epd.h"
#include "epd_gui.h"

namespace {

struct MemoryPoint {
  int32_t column;
  int32_t row;
};

// Where the canvas puts logical (x, y) in its frame buffer: the rotation, then the mirror mode.
// The point may lie outside the frame buffer. False for a rotation or mirror mode it has not.
bool memory_point(int32_t x, int32_t y, MemoryPoint& point) {
  const int32_t lastColumn = int32_t{Image.memWidth} - 1;
  const int32_t lastRow = int32_t{Image.memHeight} - 1;
  switch (Image.rotate) {
    case 0:
      point = {x, y};
      break;
    case 90:
      point = {lastColumn - y, x};
      break;
    case 180:
      point = {lastColumn - x, lastRow - y};
      break;
    case 270:
      point = {y, lastRow - x};
      break;
    default:
      return false;
  }
  if (Image.mirror == FLIP_X || Image.mirror == FLIP_XY) point.column = lastColumn - point.column;
  if (Image.mirror == FLIP_Y || Image.mirror == FLIP_XY) point.row = lastRow - point.row;
  return Image.mirror <= FLIP_XY;
}

int32_t smaller(int32_t a, int32_t b) {
  return a < b ? a : b;
}
int32_t larger(int32_t a, int32_t b) {
  return a > b ? a : b;
}

}  // namespace

bool EPD_Display_Region(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd) {
  if (Image.buffer == nullptr) return false;
  if (Image.memWidth != PANEL_ROW_BYTES * 8 || Image.memHeight != PANEL_ROWS) return false;
  if (xStart >= xEnd || yStart >= yEnd || xEnd > Image.width || yEnd > Image.height) return false;

  // A quarter turn and a mirror map a rectangle onto a rectangle: two opposite corners fix it.
  MemoryPoint first{};
  MemoryPoint last{};
  if (!memory_point(xStart, yStart, first) || !memory_point(xEnd - 1, yEnd - 1, last)) {
    return false;
  }
  // Clipped to the frame buffer: a rotation set after Image_Init may leave the logical size
  // larger than what the memory holds in that direction, and the canvas drops those pixels.
  const int32_t firstColumn = larger(smaller(first.column, last.column), 0);
  const int32_t lastColumn =
      smaller(larger(first.column, last.column), int32_t{Image.memWidth} - 1);
  const int32_t firstRow = larger(smaller(first.row, last.row), 0);
  const int32_t lastRow = smaller(larger(first.row, last.row), int32_t{Image.memHeight} - 1);
  if (firstColumn > lastColumn || firstRow > lastRow) return false;

  const uint32_t firstByte = static_cast<uint32_t>(firstColumn) / 8;
  const uint32_t lastByte = static_cast<uint32_t>(lastColumn) / 8;
  return EPD_Display_Partial_Window(Image.buffer, firstByte, static_cast<uint32_t>(firstRow),
                                    lastByte - firstByte + 1,
                                    static_cast<uint32_t>(lastRow - firstRow + 1));
}
