// Grey levels in linear light: the sRGB decoding of stored 8-bit codes and the luminance of a
// colour, as the picture readers hand their rows on. 0 is black, 1 is white.
#pragma once

#include <array>
#include <cstdint>

namespace epd::picture {

// The linear light of each 8-bit sRGB code.
const std::array<float, 256>& srgb_to_linear_table();

// The linear light of `fraction` (0 to 1) of the sRGB range.
float srgb_to_linear(double fraction);

// The luminance of a colour whose three components are already in linear light.
inline float luminance_of(float red, float green, float blue) {
  return 0.2126f * red + 0.7152f * green + 0.0722f * blue;
}

// `grey` seen through coverage `alpha` (0 to 1) over white paper, in linear light.
inline float over_white(float grey, float alpha) {
  return alpha * grey + (1.0f - alpha);
}

}  // namespace epd::picture
