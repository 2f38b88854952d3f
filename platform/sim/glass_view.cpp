// Memory to picture, for the glass output and the tests. Calls nothing but png_io's Picture.
#include "glass_view.h"

#include <algorithm>

namespace epd::sim {

// Turns the controller's one-bit memory and its per-pixel wear counts into something a person can
// look at: a plain picture, a view marked against the picture memory, or a map of wear levels. The
// three walk the unscaled view pixel by pixel through the same mapping to memory, so a pixel lies
// in the same place in each. Nothing is kept between calls.
const char* view_name(View view) {
  return view == View::portrait ? "portrait" : "landscape";
}

namespace {

// Counts the bits the glass does not show too: 16 bytes a row make 128 columns.
constexpr int kColumns = kMemoryRowBytes * 8;

// Memory row and bit column of view pixel (x, y), unscaled.
void memory_place(View view, int x, int y, int& row, int& column) {
  // In landscape x runs against the rows: x = 0 is row 249 and x = 249 is row 0.
  const bool landscape = view == View::landscape;
  row = landscape ? kMemoryRows - 1 - x : y;
  column = landscape ? y : x;
}

// The leftmost column is the highest bit of its byte, and a set bit is white: row 2, column 10 is
// byte 2 * 16 + 1 = 33, mask 0x80 >> 2 = 0x20.
bool white_at(const ImageMemory& memory, int row, int column) {
  return (memory[static_cast<std::size_t>(row * kMemoryRowBytes + column / 8)] &
          (0x80 >> (column % 8))) != 0;
}

}  // namespace

MarkedView marked_view(const ImageMemory& glass, const ImageMemory& picture_memory, View view,
                       int scale) {
  scale = std::max(scale, 1);
  const bool landscape = view == View::landscape;
  const int width = landscape ? kMemoryRows : kColumns;
  const int height = landscape ? kColumns : kMemoryRows;
  MarkedView marked;
  marked.width = width * scale;
  marked.height = height * scale;
  marked.marks.resize(static_cast<std::size_t>(marked.width * marked.height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int row = 0, column = 0;
      memory_place(view, x, y, row, column);
      const bool shown = white_at(glass, row, column);
      Mark mark = shown ? Mark::white : Mark::black;
      // Tested before the comparison, so a difference in a hidden column is not counted as a
      // ghost.
      if (column >= kGlassColumns) {
        mark = shown ? Mark::hidden_white : Mark::hidden_black;
      } else if (shown != white_at(picture_memory, row, column)) {
        mark = shown ? Mark::ghost_white : Mark::ghost_black;
        ++marked.ghosts;
      }
      // At scale 2 a landscape row is 500 marks, and pixel (3, 1) fills a 2 x 2 block from index 2
      // * 500 + 6 = 1006.
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          marked.marks[static_cast<std::size_t>((y * scale + dy) * marked.width + x * scale + dx)] =
              mark;
        }
      }
    }
  }
  return marked;
}

picture::Picture view_of(const ImageMemory& memory, View view, int scale) {
  scale = std::max(scale, 1);
  const bool landscape = view == View::landscape;
  const int width = landscape ? kMemoryRows : kColumns;
  const int height = landscape ? kColumns : kMemoryRows;
  picture::Picture shown(width * scale, height * scale);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int row = 0, column = 0;
      memory_place(view, x, y, row, column);
      const bool white = white_at(memory, row, column);
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx)
          shown.set(x * scale + dx, y * scale + dy, white);
      }
    }
  }
  return shown;
}

int view_width(View view) {
  return view == View::landscape ? kMemoryRows : kColumns;
}

int view_height(View view) {
  return view == View::landscape ? kColumns : kMemoryRows;
}

std::vector<uint8_t> wear_view(const WearCounts& wear, View view, int (*level)(int count),
                               uint8_t hidden) {
  const int width = view_width(view), height = view_height(view);
  std::vector<uint8_t> levels(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int row = 0, column = 0;
      memory_place(view, x, y, row, column);
      // There is one count per bit here, not packed bytes: row 2, column 10 is count 2 * 128 + 10
      // = 266.
      levels[static_cast<std::size_t>(y * width + x)] =
          column >= kGlassColumns ? hidden
                                  : static_cast<uint8_t>(level(
                                        wear[static_cast<std::size_t>(row * kColumns + column)]));
    }
  }
  return levels;
}

}  // namespace epd::sim
