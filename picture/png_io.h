// 1-bit pictures and their PNG files: the one place the panel simulator, the tests and the
// generators' specimens meet libpng.
// A picture is what a person sees (white or black per pixel), not the controller's memory layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace epd::picture {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row after row, one byte a pixel: 1 white, 0 black

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), 1) {}
  bool white(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)] != 0; }
  void set(int x, int y, bool is_white) {
    pixels[static_cast<std::size_t>(y * width + x)] = is_white ? 1 : 0;
  }
  bool operator==(const Picture& other) const = default;
};

// Writes `picture` to `path` as a 1-bit greyscale PNG. The file is written under a temporary name
// beside `path` and renamed, so `path` is always absent or whole. Returns false and sets `error`
// (when given) on failure.
bool write_png(const std::string& path, const Picture& picture, std::string* error = nullptr);

// The PNG file of `picture` as bytes, for a writer that puts them in place itself. Returns nothing
// and sets `error` (when given) on failure.
std::optional<std::string> encode_png(const Picture& picture, std::string* error = nullptr);

// The same for a picture already packed as the file holds it: `height` rows of `row_bytes` bytes
// ((width + 7) / 8 at least), a bit a pixel, the most significant leftmost, 1 white. Compressed
// for speed: a file written for every refresh.
std::optional<std::string> encode_packed_png(int width, int height, std::span<const uint8_t> rows,
                                             std::size_t row_bytes, std::string* error = nullptr);

// An 8-bit palette PNG of `width` x `height` pixels, each an index into `palette` (red, green,
// blue per entry, at most 256 entries), as bytes. For marked pictures a person looks at.
struct Colour {
  uint8_t red, green, blue;
};
std::optional<std::string> encode_palette_png(int width, int height,
                                              const std::vector<uint8_t>& indices,
                                              const std::vector<Colour>& palette,
                                              std::string* error = nullptr);

// Writes an 8-bit picture of `width` x `height` pixels to `path`, grey (`channels` 1) or red,
// green and blue (`channels` 3): `pixels` holds the rows one after another, `channels` bytes a
// pixel. Written under a temporary name and renamed like write_png. Returns false and sets `error`
// (when given) when the sizes do not match or the file cannot be written. For pictures made for
// people, such as the generators' specimens.
bool write_png_pixels(const std::string& path, int width, int height, int channels,
                      std::span<const uint8_t> pixels, std::string* error = nullptr);

// Reads the PNG at `path` (any bit depth or colour type) as a picture: a pixel is white when its
// grey level is at least half. Returns nothing and sets `error` (when given) on failure.
std::optional<Picture> read_png(const std::string& path, std::string* error = nullptr);

// The picture as ASCII art, one line a row: '#' black, '.' white. For test messages.
std::string ascii_art(const Picture& picture);

}  // namespace epd::picture
