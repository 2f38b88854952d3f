/*
 * Converts between P4 files and Picture pixel by pixel, and compares two pictures. Reading and
 * writing share one layout, so a change to either must be matched in the other: rows padded to
 * whole bytes, leftmost pixel in the highest bit, a set bit for black.
 */
#include "pbm.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace epd::testing::pbm {

std::optional<epd::picture::Picture> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0;
  if (!(in >> magic >> width >> height) || magic != "P4" || width <= 0 || height <= 0) {
    return std::nullopt;
  }
  // Skipping more than one would eat raster bytes that happen to equal a white-space code.
  in.get();  // the single white-space character before the raster
  // Rounds up: a width of 10 gives 17 / 8 = 2 bytes, the last 6 bits padding.
  const int row_bytes = (width + 7) / 8;
  std::vector<char> raster(static_cast<std::size_t>(row_bytes * height));
  // A raster cut short is refused; bytes after it are ignored.
  if (!in.read(raster.data(), static_cast<std::streamsize>(raster.size()))) return std::nullopt;
  epd::picture::Picture picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto byte =
          static_cast<unsigned char>(raster[static_cast<std::size_t>(y * row_bytes + x / 8)]);
      // For x = 10 this tests mask 0x20 in the row's second byte.
      picture.set(x, y, (byte & (0x80 >> (x % 8))) == 0);
    }
  }
  return picture;
}

bool write(const std::string& path, const epd::picture::Picture& picture) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << picture.width << " " << picture.height << "\n";
  const int row_bytes = (picture.width + 7) / 8;
  for (int y = 0; y < picture.height; ++y) {
    // Starting from zero leaves the padding bits 0, so only black pixels need setting.
    std::vector<char> row(static_cast<std::size_t>(row_bytes), 0);
    for (int x = 0; x < picture.width; ++x) {
      if (!picture.white(x, y))
        row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    }
    out.write(row.data(), row_bytes);
  }
  // Stream errors persist, so a failed open also shows here.
  return static_cast<bool>(out);
}

epd::picture::Picture difference(const epd::picture::Picture& want,
                                 const epd::picture::Picture& got) {
  epd::picture::Picture diff(want.width, want.height);
  for (int y = 0; y < want.height && y < got.height; ++y) {
    for (int x = 0; x < want.width && x < got.width; ++x) {
      diff.set(x, y, want.white(x, y) == got.white(x, y));
    }
  }
  return diff;
}

}  // namespace epd::testing::pbm
