// Memory to picture, for the glass output and the tests. Calls nothing but png_io's Picture.
#include "glass_view.h"

#include <algorithm>

namespace panel_sim {

const char* view_name(View view) {
  return view == View::portrait ? "portrait" : "landscape";
}

Picture view_of(const ImageMemory& memory, View view, int scale) {
  scale = std::max(scale, 1);
  constexpr int kColumns = kMemoryRowBytes * 8;
  const bool landscape = view == View::landscape;
  const int width = landscape ? kMemoryRows : kColumns;
  const int height = landscape ? kColumns : kMemoryRows;
  Picture picture(width * scale, height * scale);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int row = landscape ? kMemoryRows - 1 - x : y;
      const int column = landscape ? y : x;
      const bool white = (memory[static_cast<std::size_t>(row * kMemoryRowBytes + column / 8)] &
                          (0x80 >> (column % 8))) != 0;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx)
          picture.set(x * scale + dx, y * scale + dy, white);
      }
    }
  }
  return picture;
}

}  // namespace panel_sim
