// The dithering methods. Error diffusion runs along serpentine rows (left to right, then right to
// left), so that the error does not drift to one side.
#include "dithering.h"

#include <vector>

namespace epd::picture {

const uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

namespace {

// A share of the error that a pixel passes to a neighbour, `dx` across (mirrored on right-to-left
// rows) and `dy` down.
struct Share {
  int dx;
  int dy;
  float part;
};

constexpr Share kFloydSteinberg[] = {
    {1, 0, 7 / 16.0f}, {-1, 1, 3 / 16.0f}, {0, 1, 5 / 16.0f}, {1, 1, 1 / 16.0f}};
// Atkinson's passes on only six eighths of the error, which keeps flat areas clean at the cost
// of the darkest and lightest shades.
constexpr Share kAtkinson[] = {{1, 0, 1 / 8.0f}, {2, 0, 1 / 8.0f}, {-1, 1, 1 / 8.0f},
                               {0, 1, 1 / 8.0f}, {1, 1, 1 / 8.0f}, {0, 2, 1 / 8.0f}};

template <std::size_t N>
epd::picture::Picture diffuse(const GreyImage& grey, const Share (&shares)[N]) {
  epd::picture::Picture picture(grey.width, grey.height);
  std::vector<float> levels = grey.levels;
  for (int y = 0; y < grey.height; y++) {
    const bool rightward = y % 2 == 0;
    for (int i = 0; i < grey.width; i++) {
      const int x = rightward ? i : grey.width - 1 - i;
      const float level = levels[static_cast<std::size_t>(y) * grey.width + x];
      const bool white = level >= 0.5f;
      picture.set(x, y, white);
      const float error = level - (white ? 1.0f : 0.0f);
      for (const Share& share : shares) {
        const int nx = x + (rightward ? share.dx : -share.dx), ny = y + share.dy;
        if (nx < 0 || nx >= grey.width || ny >= grey.height) continue;
        levels[static_cast<std::size_t>(ny) * grey.width + nx] += error * share.part;
      }
    }
  }
  return picture;
}

}  // namespace

epd::picture::Picture dither(const GreyImage& grey, Dither method) {
  switch (method) {
    case Dither::floyd_steinberg:
      return diffuse(grey, kFloydSteinberg);
    case Dither::atkinson:
      return diffuse(grey, kAtkinson);
    default:
      break;
  }
  epd::picture::Picture picture(grey.width, grey.height);
  for (int y = 0; y < grey.height; y++) {
    for (int x = 0; x < grey.width; x++) {
      const float level = grey.at(x, y);
      const float threshold =
          method == Dither::bayer ? (kBayer8[y % 8][x % 8] + 0.5f) / 64.0f : 0.5f;
      picture.set(x, y, level >= threshold);
    }
  }
  return picture;
}

}  // namespace epd::picture
