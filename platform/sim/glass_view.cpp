// Memory to picture, for the glass output and the tests. Calls nothing but png_io's Picture.
#include "glass_view.h"

#include <algorithm>

namespace epd::sim {

// Turns the controller's memory, one bit a pixel, into views for a person: black and white, marked
// against the picture memory, or as levels of wear. The marked and wear views find each pixel's
// bit through memory_place, while packed_view_of reaches the same bits eight at a time and view_of
// unpacks its result. Both ways must keep the same orientation, so a change to one needs the
// matching change in the other. No state is kept between calls.
const char* view_name(View view) {
  return view == View::portrait ? "portrait" : "landscape";
}

namespace {

constexpr int kColumns = kMemoryRowBytes * 8;

// Memory row and bit column of view pixel (x, y), unscaled.
void memory_place(View view, int x, int y, int& row, int& column) {
  const bool landscape = view == View::landscape;
  row = landscape ? kMemoryRows - 1 - x : y;
  column = landscape ? y : x;
}

// Bits are stored most significant first and a set bit is white: column 10 is byte 1 of its row
// under the mask 0x80 >> 2, which is 0x20.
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
      // The hidden test comes before the comparison, so a difference in columns the glass does not
      // show is not counted as a ghost.
      if (column >= kGlassColumns) {
        mark = shown ? Mark::hidden_white : Mark::hidden_black;
      } else if (shown != white_at(picture_memory, row, column)) {
        mark = shown ? Mark::ghost_white : Mark::ghost_black;
        ++marked.ghosts;
      }
      // The ghost was counted once above; these loops just repeat the mark, so the count does not
      // grow with the scale.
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

namespace {

// The 8 x 8 bits of `block` (row i the byte i from the top, most significant bit leftmost) turned
// about their diagonal: bit column i becomes row i.
uint64_t transposed(uint64_t block) {
  // Each step swaps bits across the diagonal: single bits, then 2 x 2 and 4 x 4 squares. Row 0
  // column 1 is bit 62 and its partner, row 1 column 0, is bit 55, hence the shift of 7. t holds
  // where the two differ, and the exclusive or flips both.
  uint64_t t = (block ^ (block >> 7)) & 0x00AA00AA00AA00AAull;
  block ^= t ^ (t << 7);
  t = (block ^ (block >> 14)) & 0x0000CCCC0000CCCCull;
  block ^= t ^ (t << 14);
  t = (block ^ (block >> 28)) & 0x00000000F0F0F0F0ull;
  return block ^ t ^ (t << 28);
}

// The unscaled view, packed like PackedView's rows.
std::vector<uint8_t> unscaled_rows(const ImageMemory& memory, View view) {
  if (view == View::portrait) return {memory.begin(), memory.end()};
  // Landscape: view row y is bit column y of the memory rows from the last up, taken eight view
  // pixels by eight view rows at a time.
  const std::size_t row_bytes = (kMemoryRows + 7) / 8;
  std::vector<uint8_t> rows(row_bytes * kColumns, 0);
  for (std::size_t j = 0; j < row_bytes; ++j) {
    for (std::size_t c = 0; c < kMemoryRowBytes; ++c) {
      uint64_t block = 0;
      for (int k = 0; k < 8; ++k) {
        // With 250 rows a view row takes 32 bytes. The last, j = 31, starts at memory row 1, so k
        // = 0 and 1 read rows 1 and 0, and the six rows below zero give the clear padding bits.
        const int row = kMemoryRows - 1 - static_cast<int>(j * 8) - k;
        block = (block << 8) |
                (row >= 0 ? memory[static_cast<std::size_t>(row) * kMemoryRowBytes + c] : 0u);
      }
      block = transposed(block);
      // Byte i from the top now holds bit column c * 8 + i of those eight memory rows, and goes to
      // the view row of that number.
      for (std::size_t i = 0; i < 8; ++i)
        rows[(c * 8 + i) * row_bytes + j] = static_cast<uint8_t>(block >> (56 - 8 * i));
    }
  }
  return rows;
}

}  // namespace

PackedView packed_view_of(const ImageMemory& memory, View view, int scale) {
  scale = std::max(scale, 1);
  const int width = view_width(view), height = view_height(view);
  PackedView packed;
  packed.width = width * scale;
  packed.height = height * scale;
  packed.row_bytes = static_cast<std::size_t>((packed.width + 7) / 8);
  packed.rows = unscaled_rows(memory, view);
  if (scale == 1) return packed;
  const std::vector<uint8_t> unscaled = std::move(packed.rows);
  const std::size_t unscaled_bytes = static_cast<std::size_t>((width + 7) / 8);
  packed.rows.assign(packed.row_bytes * static_cast<std::size_t>(packed.height), 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* first = packed.rows.data() + static_cast<std::size_t>(y * scale) * packed.row_bytes;
    const uint8_t* source = unscaled.data() + static_cast<std::size_t>(y) * unscaled_bytes;
    for (int x = 0; x < width; ++x) {
      // The rows start out zero, so black pixels need no work. At scale 3, white pixel 3 sets bits
      // 9 to 11.
      if ((source[x / 8] & (0x80 >> (x % 8))) == 0) continue;
      for (int dx = 0; dx < scale; ++dx) {
        const int at = x * scale + dx;
        first[at / 8] = static_cast<uint8_t>(first[at / 8] | (0x80 >> (at % 8)));
      }
    }
    for (int dy = 1; dy < scale; ++dy)
      std::copy_n(first, packed.row_bytes, first + static_cast<std::size_t>(dy) * packed.row_bytes);
  }
  return packed;
}

picture::Picture view_of(const ImageMemory& memory, View view, int scale) {
  const PackedView packed = packed_view_of(memory, view, scale);
  picture::Picture shown(packed.width, packed.height);
  for (int y = 0; y < packed.height; ++y) {
    const uint8_t* row = packed.rows.data() + static_cast<std::size_t>(y) * packed.row_bytes;
    for (int x = 0; x < packed.width; ++x)
      shown.set(x, y, (row[x / 8] & (0x80 >> (x % 8))) != 0);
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
      // Counts lie one per memory bit, 128 to a row, so landscape pixel (0, 0) reads index 249 *
      // 128 = 31872. Hidden columns take their value without a call to level.
      levels[static_cast<std::size_t>(y * width + x)] =
          column >= kGlassColumns ? hidden
                                  : static_cast<uint8_t>(level(
                                        wear[static_cast<std::size_t>(row * kColumns + column)]));
    }
  }
  return levels;
}

}  // namespace epd::sim
