// The tone of a picture before it is dithered: brightness, contrast and gamma, an automatic level
// stretch for photographs, and the light the dithering works in. Linear light makes the share of
// white dots in an area its mean light (faithful, but photographs look dark beside the original
// on a screen, as the eye sees the dots' mean light and the original's codes alike); sRGB codes
// make it the area's stored code, as the usual image tools dither, which looks as light as the
// original does. Brightness, contrast, gamma and the stretch work on the sRGB codes (as
// fractions, 0 black to 1 white), where equal steps look equal.
#pragma once

#include <cstdint>

#include "scaling.h"

namespace epd::picture {

enum class DitherLight : uint8_t { linear, srgb };

struct Tone {
  double brightness = 0.0;  // -1 to 1: added to every level
  double contrast = 0.0;    // -1 to 1: levels moved away from (or towards) the middle by 1 + it
  double gamma = 1.0;       // 0.1 to 10: each level raised to 1 / gamma (above 1 lightens)
  bool stretch = false;     // the darkest 0.5 % of the picture to black, the lightest to white
  DitherLight light = DitherLight::srgb;
};

// The levels to dither: `grey` (linear light) with `tone` applied, in the light tone.light says.
// In order: the stretch, contrast, brightness, gamma, each level kept within 0 to 1.
GreyImage toned(const GreyImage& grey, const Tone& tone);

}  // namespace epd::picture
