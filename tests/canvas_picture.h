// Small canvases for the canvas tests: a frame with guard bytes on either side, set up unrotated
// and unmirrored so that logical pixel (x, y) is the bit under mask 0x80 >> (x % 8) of byte
// y * rowBytes + x / 8, and pictures of it as ASCII art ('#' black, '.' white). It calls only the
// canvas set-up (Image_Init, Gui_SetMirror, Gui_Clear).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "epd_gui.h"

namespace epd::testing::canvas_picture {

constexpr std::size_t kGuardBytes = 32;
constexpr uint8_t kGuardValue = 0x5A;

// Rows of ASCII art joined by line feeds, as picture() returns them.
inline std::string art(std::initializer_list<const char*> rows) {
  std::string joined;
  for (const char* row : rows) {
    if (!joined.empty()) joined += '\n';
    joined += row;
  }
  return joined;
}

class TestCanvas {
 public:
  // A canvas of `width` by `height` pixels, rotation 0 and FLIP_NONE, every byte `fill`.
  TestCanvas(uint16_t width, uint16_t height, uint8_t fill = 0xFF)
      : width_(width),
        height_(height),
        row_bytes_(width / 8 + (width % 8 != 0 ? 1 : 0)),
        bytes_(2 * kGuardBytes + row_bytes_ * height, kGuardValue) {
    Image_Init(frame(), width, height, 0, PIXEL_WHITE);
    Gui_SetMirror(FLIP_NONE);
    Gui_Clear(fill);
  }
  TestCanvas(const TestCanvas&) = delete;
  TestCanvas& operator=(const TestCanvas&) = delete;

  uint8_t* frame() { return bytes_.data() + kGuardBytes; }
  std::size_t frame_size() const { return row_bytes_ * height_; }
  std::vector<uint8_t> frame_bytes() const {
    return {bytes_.begin() + kGuardBytes, bytes_.end() - kGuardBytes};
  }

  bool black(int x, int y) const {
    const uint8_t byte = bytes_[kGuardBytes + y * row_bytes_ + x / 8];
    return (byte & (0x80 >> (x % 8))) == 0;
  }

  // The whole canvas, or the columns [x0, x1) of the rows [y0, y1).
  std::string picture() const { return picture(0, 0, width_, height_); }
  std::string picture(int x0, int y0, int x1, int y1) const {
    std::string text;
    for (int y = y0; y < y1; ++y) {
      if (y > y0) text += '\n';
      for (int x = x0; x < x1; ++x)
        text += black(x, y) ? '#' : '.';
    }
    return text;
  }

  // The black pixels, row by row.
  std::vector<std::pair<int, int>> black_pixels() const {
    std::vector<std::pair<int, int>> found;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        if (black(x, y)) found.emplace_back(x, y);
      }
    }
    return found;
  }

  bool guards_intact() const {
    for (std::size_t i = 0; i < kGuardBytes; ++i) {
      if (bytes_[i] != kGuardValue || bytes_[bytes_.size() - 1 - i] != kGuardValue) return false;
    }
    return true;
  }

 private:
  int width_;
  int height_;
  std::size_t row_bytes_;
  std::vector<uint8_t> bytes_;
};

}  // namespace epd::testing::canvas_picture
