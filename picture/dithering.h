// From grey levels in linear light to the panel's one bit: error diffusion (Floyd-Steinberg,
// Atkinson), the ordered 8 by 8 Bayer matrix, or a plain threshold. All of them work on linear
// light, so that the share of white dots in an area is the area's luminance, as the eye averages
// the dots of the glass; the threshold cuts at half, where a black edge covers half a pixel.
#pragma once

#include <cstdint>

#include "png_io.h"
#include "scaling.h"

namespace epd::picture {

enum class Dither : uint8_t { floyd_steinberg, atkinson, bayer, threshold };

// The one-bit picture of `grey`, white where the method says so.
epd::picture::Picture dither(const GreyImage& grey, Dither method);

// The ordered-dither matrix: each of 0 to 63 once, spread so that any level k / 64 lights exactly
// k dots of every aligned 8 by 8 tile.
extern const uint8_t kBayer8[8][8];

}  // namespace epd::picture
