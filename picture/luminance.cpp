// sRGB decoding for the picture readers.
#include "luminance.h"

#include <cmath>

namespace epd::picture {

// Undoes the sRGB curve, a straight line near black and a power of 2.4 above it, and keeps the
// results for the 256 byte codes in a table.
float srgb_to_linear(double fraction) {
  if (fraction <= 0.04045) return static_cast<float>(fraction / 12.92);
  return static_cast<float>(std::pow((fraction + 0.055) / 1.055, 2.4));
}

const std::array<float, 256>& srgb_to_linear_table() {
  // Built on the first call; later calls return the same array.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> values{};
    for (int code = 0; code < 256; code++)
      values[static_cast<std::size_t>(code)] = srgb_to_linear(code / 255.0);
    return values;
  }();
  return table;
}

}  // namespace epd::picture
