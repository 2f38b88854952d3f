// Pictures already decoded in memory (the pixels an image library such as Python's Pillow holds)
// handed to a sink row by row, as the file readers hand theirs: 8-bit codes are sRGB, colours
// become their luminance and transparency is laid over white, in the same arithmetic as the PNG
// reader, so that a file decoded elsewhere and the same file read here give the same glass.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image_readers.h"

namespace epd::picture {

// How the pixels are stored, row after row without padding.
enum class PixelFormat : uint8_t {
  grey = 1,        // one byte a pixel
  grey_alpha = 2,  // grey, then coverage
  rgb = 3,
  rgba = 4,
  grey16 = 5,  // two bytes a pixel, least significant first; the high byte counts, as libpng's
               // 16-to-8-bit stripping keeps it
  grey32 = 6,  // four bytes a pixel, a signed number in the machine's order, clipped to 0 to
               // 65535 (how Pillow holds a 16-bit grey PNG); the high byte of its 16 bits counts
  rgbx = 7,    // red, green, blue and a byte not read (how Pillow holds RGB)
};

// The bytes one pixel of `format` takes.
int bytes_per_pixel(PixelFormat format);

// Hands the `width` by `height` pixels in `data` to `sink`. Returns nothing when they were all
// handed on, else one line saying what is wrong: of zero size, larger than `limits`, or `data`
// not holding exactly that many pixels.
std::optional<std::string> read_pixels(std::span<const uint8_t> data, int64_t width, int64_t height,
                                       PixelFormat format, ImageSink& sink,
                                       const ReadLimits& limits = {});

}  // namespace epd::picture
