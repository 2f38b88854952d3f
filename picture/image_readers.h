// Readers of picture files (PNG through libpng's row interface, JPEG through libjpeg's scanline
// interface, PBM and PGM by hand) that decode row by row and hand each row on as linear-light
// grey levels to a sink, which scales it down as it arrives: memory stays bounded by a few rows
// of the source, whatever its size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace epd::picture {

// What a reader hands its rows to.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  // Asked before any row, with the stored size, by a reader that can shrink the picture while it
  // decodes (the JPEG reader): by how much, 1, 2, 4 or 8. The others deliver the stored size.
  virtual int reduction_for(int width, int height) = 0;
  // Before any row, with the size the rows come in (the stored size shrunk by the reduction).
  virtual void begin(int width, int height) = 0;
  // `count` pixels of row `y`, at columns `first`, `first` + `step`, ...: grey levels in linear
  // light, 0 black to 1 white, transparency already laid over white. Rows come once each, but
  // not always in order (an interlaced PNG's passes each bring a share of every row).
  virtual void pixels(int y, int first, int step, int count, const float* grey) = 0;
};

// Bounds on what a reader takes on. The defaults let a 20,000 by 20,000 picture through (it is
// decoded row by row) and refuse sizes no photograph has.
struct ReadLimits {
  int max_side = 32768;                         // pixels across or down
  int64_t max_pixels = 500'000'000;             // pixels in all
  std::size_t max_decoder_memory = 256u << 20;  // what libjpeg may hold (a progressive JPEG's
                                                // coefficients), in bytes
};

// Reads the picture in `file` (PNG, JPEG, PBM P1 or P4, PGM P2 or P5, told apart by their first
// bytes) into `sink`. Returns nothing when the whole picture was read, else one line saying what
// is wrong: not a picture, truncated or corrupt, of zero size, larger than `limits`.
std::optional<std::string> read_image(std::FILE* file, ImageSink& sink,
                                      const ReadLimits& limits = {});

// The readers of each format, for a file whose first bytes have not yet been read.
std::optional<std::string> read_png(std::FILE* file, ImageSink& sink, const ReadLimits& limits);
std::optional<std::string> read_jpeg(std::FILE* file, ImageSink& sink, const ReadLimits& limits);
std::optional<std::string> read_pnm(std::FILE* file, ImageSink& sink, const ReadLimits& limits);

// The size check every reader makes before it hands anything on: nothing when `width` by
// `height` is a picture within `limits`, else the line that says why not.
std::optional<std::string> check_size(const char* format, int64_t width, int64_t height,
                                      const ReadLimits& limits);

}  // namespace epd::picture
