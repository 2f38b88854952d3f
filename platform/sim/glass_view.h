// How the glass is shown to a person: the controller's memory (row after row of 16 bytes, gate
// row g is memory row g) turned into a picture in landscape or portrait view, scaled up.
#pragma once

#include "controller_model.h"
#include "png_io.h"

namespace epd::sim {

enum class View : uint8_t {
  // 250 wide, 128 high: pixel (x, y) is memory row 249 - x, bit column y. A frame written after a
  // full set-up (rows filled from 249 down) reads as the canvas drew it.
  landscape,
  // 128 wide, 250 high: pixel (x, y) is memory row y, bit column x (the memory as stored; the
  // landscape view turned a quarter counter-clockwise).
  portrait,
};

const char* view_name(View view);

// The picture of `memory` in `view`, every pixel `scale` x `scale` (scale at least 1).
picture::Picture view_of(const ImageMemory& memory, View view = View::landscape, int scale = 1);

// The same picture packed as its 1-bit PNG holds it: rows of `row_bytes` bytes, a bit a pixel,
// the most significant leftmost, 1 white; the bits past the last pixel of a row are 0.
struct PackedView {
  int width = 0;
  int height = 0;
  std::size_t row_bytes = 0;
  std::vector<uint8_t> rows;
};
PackedView packed_view_of(const ImageMemory& memory, View view = View::landscape, int scale = 1);

// What a pixel of the marked view shows.
enum class Mark : uint8_t {
  white,
  black,
  ghost_black,   // the glass is black where the picture memory is white: ink left behind
  ghost_white,   // the glass is white where the picture memory is black: ink never drawn
  hidden_white,  // a memory bit beyond the glass's columns (or gate lines), white
  hidden_black,  // the same, black
};

// The glass in `view` and `scale` with each pixel marked against the picture memory, and the bits
// the glass does not show (the memory's columns from kGlassColumns on) marked as hidden.
struct MarkedView {
  int width = 0;
  int height = 0;
  std::vector<Mark> marks;  // row after row
  int ghosts = 0;           // visible pixels marked ghost_black or ghost_white (unscaled)
};
MarkedView marked_view(const ImageMemory& glass, const ImageMemory& picture_memory,
                       View view = View::landscape, int scale = 1);

// Per pixel of `view` (unscaled, row after row), `level` of the pixel's count in `wear`; the bits
// the glass does not show get `hidden`.
std::vector<uint8_t> wear_view(const WearCounts& wear, View view, int (*level)(int count),
                               uint8_t hidden);
// The width and height of `view`, unscaled.
int view_width(View view);
int view_height(View view);

}  // namespace epd::sim
