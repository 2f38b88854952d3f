// The canvas's mapping from logical positions to its frame buffer: the rotation and then the mirror
// mode, read once from the canvas record and folded into one exchange of axes and a direction for
// each memory axis. The canvas draws through it and the region unit finds its window with it; it
// reads only the record it is given.
#pragma once

#include <cstdint>

#include "epd_gui.h"

namespace epd {

// One memory coordinate from one logical coordinate: `offset` + the coordinate, or `offset` - 1 -
// the coordinate for a reversed axis, written as (coordinate ^ `flip`) + `offset` with `flip` 0 or
// all ones, since -c is ~c + 1.
struct MapAxis {
  uint32_t flip;
  uint32_t offset;

  uint32_t operator()(uint32_t coordinate) const { return (coordinate ^ flip) + offset; }
};

// Logical (x, y) lands on memory column `column`(x) and row `row`(y), or, when `exchanged`, on
// column `column`(y) and row `row`(x). Only the logical columns 0 to `columns` - 1 of the rows 0
// to `rows` - 1 land inside the frame buffer (and inside the logical canvas); there are none for
// an invalid rotation or mirror mode.
struct CanvasMap {
  bool exchanged;
  MapAxis column;
  MapAxis row;
  uint32_t columns;
  uint32_t rows;
};

// A position of the frame buffer.
struct MemoryPoint {
  uint32_t column;
  uint32_t row;
};

// A rectangle of the frame buffer: columns `firstColumn` to `lastColumn` of the rows `firstRow` to
// `lastRow`, both ends included.
struct MemoryBox {
  uint32_t firstColumn;
  uint32_t lastColumn;
  uint32_t firstRow;
  uint32_t lastRow;
};

// The map of `image`'s rotation and mirror mode. The rotation gives memory column x, lastColumn -
// y, lastColumn - x and y for 0, 90, 180 and 270 degrees, and memory row y, x, lastRow - y and
// lastRow - x; FLIP_X then turns the column round and FLIP_Y the row.
inline CanvasMap canvas_map(const GuiImage& image) {
  CanvasMap map = {false, {0, 0}, {0, 0}, 0, 0};
  bool columnBackward = false;
  bool rowBackward = false;
  switch (image.rotate) {
    case 0:
      break;
    case 90:
      map.exchanged = true;
      columnBackward = true;
      break;
    case 180:
      columnBackward = true;
      rowBackward = true;
      break;
    case 270:
      map.exchanged = true;
      rowBackward = true;
      break;
    default:
      return map;
  }
  if (image.mirror > FLIP_XY) return map;
  if ((image.mirror & FLIP_X) != 0) columnBackward = !columnBackward;
  if ((image.mirror & FLIP_Y) != 0) rowBackward = !rowBackward;
  const auto axis = [](bool backward, uint32_t size) {
    const uint32_t flip = backward ? ~0u : 0u;
    return MapAxis{flip, flip & size};
  };
  map.column = axis(columnBackward, image.memWidth);
  map.row = axis(rowBackward, image.memHeight);
  // Logical x runs along the memory's columns, or along its rows when exchanged.
  const uint32_t across = map.exchanged ? image.memHeight : image.memWidth;
  const uint32_t down = map.exchanged ? image.memWidth : image.memHeight;
  map.columns = image.width < across ? image.width : across;
  map.rows = image.height < down ? image.height : down;
  return map;
}

// Where logical (x, y), which must lie in the map's columns and rows, lands in memory.
inline MemoryPoint memory_point(const CanvasMap& map, uint32_t x, uint32_t y) {
  return {map.column(map.exchanged ? y : x), map.row(map.exchanged ? x : y)};
}

// The memory rectangle that the logical columns `left` to `right` of the rows `top` to `bottom`,
// which must lie in the map's columns and rows, land on: a quarter turn and a mirror map a
// rectangle onto a rectangle, so two opposite corners fix it.
inline MemoryBox memory_box(const CanvasMap& map, uint32_t left, uint32_t top, uint32_t right,
                            uint32_t bottom) {
  const MemoryPoint first = memory_point(map, left, top);
  const MemoryPoint last = memory_point(map, right, bottom);
  const auto low = [](uint32_t a, uint32_t b) { return a < b ? a : b; };
  const auto high = [](uint32_t a, uint32_t b) { return a < b ? b : a; };
  return {low(first.column, last.column), high(first.column, last.column), low(first.row, last.row),
          high(first.row, last.row)};
}

}  // namespace epd
