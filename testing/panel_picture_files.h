// Synthetic picture files for the tests of epd_panel: PNG (libpng), JPEG (libjpeg) and PGM/PBM
// written in memory from a raster of 8-bit samples, and the places in them that a damaged file
// changes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace epd::testing::picture_files {

using Bytes = std::vector<uint8_t>;

// A picture of `channels` 8-bit samples a pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA), row
// after row.
struct Raster {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::vector<uint8_t> samples;

  Raster(int w, int h, int c, uint8_t fill = 255)
      : width(w), height(h), channels(c), samples(static_cast<std::size_t>(w) * h * c, fill) {}
  uint8_t& at(int x, int y, int channel = 0) {
    return samples[(static_cast<std::size_t>(y) * width + x) * channels + channel];
  }
  uint8_t at(int x, int y, int channel = 0) const {
    return samples[(static_cast<std::size_t>(y) * width + x) * channels + channel];
  }
};

// A grey raster with every sample `level(x, y)`.
Raster grey_raster(int width, int height, const std::function<uint8_t(int, int)>& level);

struct PngSettings {
  int bit_depth = 8;  // 1 (grey only: samples of 128 or more are white), 8 or 16
  bool interlaced = false;
  bool palette = false;  // RGB only: the colours as a palette (at most 256 of them)
};
Bytes png_of(const Raster& raster, const PngSettings& settings = {});

// A 1-bit grey PNG of `width` by `height` written to `path` row by row (no raster in memory):
// white, with a black square of a third of the width at its centre.
void save_large_bitmap_png(const std::string& path, int width, int height);

// The PNG's bytes with the IHDR chunk saying `width` by `height` (its CRC made to match).
Bytes with_png_size(Bytes png, uint32_t width, uint32_t height);
// The offset of the first IDAT chunk's data in `png`.
std::size_t png_image_data_offset(const Bytes& png);

// Grey (1 channel) or RGB (3 channels) rasters.
Bytes jpeg_of(const Raster& raster, int quality = 95, bool progressive = false);
// A progressive JPEG of a grey raster in 385 scans: the DC coefficients, then each of the 63 AC
// coefficients in a scan of its own, in six steps of precision.
Bytes many_scan_jpeg_of(const Raster& raster);
// The offset of the first byte of entropy-coded data (after the SOS header) in `jpeg`.
std::size_t jpeg_scan_data_offset(const Bytes& jpeg);

// Grey rasters: binary PGM (P5, 8 bits) or PBM (P4, samples below 128 black).
Bytes pgm_of(const Raster& raster);
Bytes pbm_of(const Raster& raster);

Bytes bytes_of(const std::string& text);
void save(const std::string& path, const Bytes& bytes);

// An open stream over `bytes` (which must outlive it), for the readers.
std::FILE* stream_of(const Bytes& bytes);

}  // namespace epd::testing::picture_files
