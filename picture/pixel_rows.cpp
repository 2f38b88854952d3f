// Rows of a decoded picture in memory, into a reader's sink.
#include "pixel_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "luminance.h"

namespace epd::picture {

// A value outside the enum, such as one cast from an integer, falls out of the switch and gives 0,
// which read_pixels takes as the sign to refuse the picture. A new format needs a case here and in
// grey_of_row.
int bytes_per_pixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::grey:
      return 1;
    case PixelFormat::grey_alpha:
    case PixelFormat::grey16:
      return 2;
    case PixelFormat::rgb:
      return 3;
    case PixelFormat::rgba:
    case PixelFormat::grey32:
    case PixelFormat::rgbx:
      return 4;
  }
  return 0;
}

namespace {

// Each of `count` pixels of `size` bytes from `samples` to its level in linear light, the format
// chosen once a row rather than once a pixel.
template <typename Level>
void each_pixel(const uint8_t* samples, int size, int count, float* grey, Level level) {
  for (int i = 0; i < count; i++)
    grey[i] = level(samples + static_cast<std::size_t>(i) * size);
}

// Expects a format that bytes_per_pixel knows: for any other, no case matches and `grey` keeps its
// old contents.
void grey_of_row(const uint8_t* samples, PixelFormat format, int count, float* grey) {
  const auto& linear = srgb_to_linear_table();
  const int size = bytes_per_pixel(format);
  switch (format) {
    case PixelFormat::grey:
      return each_pixel(samples, size, count, grey,
                        [&](const uint8_t* pixel) { return linear[pixel[0]]; });
    case PixelFormat::grey_alpha:
      return each_pixel(samples, size, count, grey, [&](const uint8_t* pixel) {
        // Coverage is a plain fraction, not an sRGB code, so it skips the table: black at coverage
        // 51 gives 0.2 * 0 + 0.8 = 0.8.
        return over_white(linear[pixel[0]], pixel[1] / 255.0f);
      });
    case PixelFormat::rgb:
    case PixelFormat::rgbx:
      return each_pixel(samples, size, count, grey, [&](const uint8_t* pixel) {
        return luminance_of(linear[pixel[0]], linear[pixel[1]], linear[pixel[2]]);
      });
    case PixelFormat::rgba:
      return each_pixel(samples, size, count, grey, [&](const uint8_t* pixel) {
        return over_white(luminance_of(linear[pixel[0]], linear[pixel[1]], linear[pixel[2]]),
                          pixel[3] / 255.0f);
      });
    case PixelFormat::grey16:
      return each_pixel(samples, size, count, grey,
                        [&](const uint8_t* pixel) { return linear[pixel[1]]; });
    case PixelFormat::grey32:
      return each_pixel(samples, size, count, grey, [&](const uint8_t* pixel) {
        int32_t value;
        // Copied rather than read through a cast pointer, because the bytes need not be aligned
        // for an int32_t.
        std::memcpy(&value, pixel, sizeof value);
        // Clipping before the shift keeps the table index within 0 to 255: 70000 becomes 65535 and
        // then 255, and -5 becomes 0.
        value = std::clamp(value, int32_t{0}, int32_t{65535});
        return linear[static_cast<std::size_t>(value >> 8)];
      });
  }
}

}  // namespace

std::optional<std::string> read_pixels(std::span<const uint8_t> data, int64_t width, int64_t height,
                                       PixelFormat format, ImageSink& sink,
                                       const ReadLimits& limits) {
  const int size = bytes_per_pixel(format);
  if (size == 0) return std::string("pixels of an unknown format");
  // Must come before the casts to size_t below, where a negative side would wrap to a huge one.
  if (auto refused = check_size("Pillow", width, height, limits)) return refused;
  const auto row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(size);
  // An exact match keeps the row loop inside `data`: 3 x 2 pixels of rgb need 9 * 2 = 18 bytes,
  // and 17 or 19 are refused.
  if (data.size() != row_bytes * static_cast<std::size_t>(height)) {
    return "picture of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels given " + std::to_string(data.size()) + " bytes, not " +
           std::to_string(row_bytes * static_cast<std::size_t>(height));
  }
  const int columns = static_cast<int>(width);
  const int rows = static_cast<int>(height);
  // One buffer serves all rows, so a sink must use or copy the levels before its pixels call
  // returns.
  std::vector<float> grey(static_cast<std::size_t>(columns));
  // Reached only after every check has passed, so a refused picture never touches the sink.
  sink.begin(columns, rows);
  for (int y = 0; y < rows; y++) {
    grey_of_row(data.data() + static_cast<std::size_t>(y) * row_bytes, format, columns,
                grey.data());
    sink.pixels(y, 0, 1, columns, grey.data());
  }
  return std::nullopt;
}

}  // namespace epd::picture
