// Writes a specimen PNG of every demo bitmap, for a person to look at: each tile scaled up as
// stored and, beside it, read upright; each full-screen picture as stored in memory order and as
// the landscape view of the glass. Reads the committed arrays of src/generated/demo_bitmaps.cpp and
// calls png_io. Usage:
//   bitmap_specimen OUTPUT_DIRECTORY
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "demo_bitmaps.h"
#include "epd_wiring.h"
#include "png_io.h"

namespace {

constexpr uint8_t kBlack = 0x00;
constexpr uint8_t kWhite = 0xFF;
constexpr uint8_t kMargin = 0xB0;    // around and between drawings
constexpr uint8_t kOffGlass = 0xDC;  // white pixels of frame columns beyond the glass

// An 8-bit grey picture.
class GreyImage {
 public:
  GreyImage(int width, int height, uint8_t fill)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), fill) {}

  void set(int x, int y, uint8_t grey) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) {
      pixels_[static_cast<std::size_t>(y * width_ + x)] = grey;
    }
  }
  void block(int x, int y, int scale, uint8_t grey) {
    for (int dy = 0; dy < scale; dy++) {
      for (int dx = 0; dx < scale; dx++)
        set(x + dx, y + dy, grey);
    }
  }

  // Writes the picture to `path`; returns false, with a line on standard error, when it cannot.
  bool write_png(const std::filesystem::path& path) const {
    std::string error;
    if (epd::picture::write_png_pixels(path.string(), width_, height_, 1, pixels_, &error))
      return true;
    std::cerr << "bitmap_specimen: " << error << "\n";
    return false;
  }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

// Pixel (`column`, `row`) of a bitmap of `row_bytes` bytes a row: true when white.
bool white_at(std::span<const uint8_t> bitmap, int row_bytes, int column, int row) {
  return (bitmap[static_cast<std::size_t>(row * row_bytes + column / 8)] &
          (0x80 >> (column % 8))) != 0;
}

constexpr int kTileScale = 5;
constexpr int kGap = 2 * kTileScale;

// Draws one tile of `rows` rows of `width` pixels at (x, y) as stored, and upright at (upright_x,
// y).
void draw_tile(GreyImage& image, std::span<const uint8_t> tile, int width, int rows, int x,
               int upright_x, int y) {
  for (int row = 0; row < rows; row++) {
    for (int column = 0; column < width; column++) {
      const uint8_t grey = white_at(tile, width / 8, column, row) ? kWhite : kBlack;
      image.block(x + column * kTileScale, y + row * kTileScale, kTileScale, grey);
      // Read upright: the tile's row is the drawing's column, the row's pixel its line.
      image.block(upright_x + row * kTileScale, y + column * kTileScale, kTileScale, grey);
    }
  }
}

// A sheet of `count` tiles of `rows` by `width`, one per line: stored, then upright.
bool tile_sheet(const std::filesystem::path& path, std::span<const uint8_t> tiles, int width,
                int rows, int count) {
  const int stored_width = width * kTileScale, upright_width = rows * kTileScale;
  const int line_height = std::max(rows, width) * kTileScale;
  GreyImage image(kGap + stored_width + kGap + upright_width + kGap,
                  kGap + count * (line_height + kGap), kMargin);
  const std::size_t tile_bytes = static_cast<std::size_t>(width / 8 * rows);
  for (int i = 0; i < count; i++) {
    draw_tile(image, tiles.subspan(static_cast<std::size_t>(i) * tile_bytes, tile_bytes), width,
              rows, kGap, kGap + stored_width + kGap, kGap + i * (line_height + kGap));
  }
  return image.write_png(path);
}

constexpr int kFrameScale = 2;
constexpr int kRows = PANEL_ROWS, kRowPixels = PANEL_ROW_BYTES * 8,
              kGlassLines = PANEL_GLASS_COLUMNS;

// A full-screen picture in memory order: frame row 0 at the top, 128 pixels across.
bool memory_view(const std::filesystem::path& path, std::span<const uint8_t> frame) {
  GreyImage image(kRowPixels * kFrameScale, kRows * kFrameScale, kMargin);
  for (int row = 0; row < kRows; row++) {
    for (int column = 0; column < kRowPixels; column++) {
      const bool white = white_at(frame, kRowPixels / 8, column, row);
      const uint8_t grey = !white ? kBlack : column < kGlassLines ? kWhite : kOffGlass;
      image.block(column * kFrameScale, row * kFrameScale, kFrameScale, grey);
    }
  }
  return image.write_png(path);
}

// The glass in the landscape view after a full set-up: pixel (x, y) is frame row x, pixel y.
bool landscape_view(const std::filesystem::path& path, std::span<const uint8_t> frame) {
  GreyImage image(kRows * kFrameScale, kGlassLines * kFrameScale, kMargin);
  for (int x = 0; x < kRows; x++) {
    for (int y = 0; y < kGlassLines; y++) {
      image.block(x * kFrameScale, y * kFrameScale, kFrameScale,
                  white_at(frame, kRowPixels / 8, y, x) ? kWhite : kBlack);
    }
  }
  return image.write_png(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bitmap_specimen OUTPUT_DIRECTORY\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  bool written = true;
  const struct {
    const char* name;
    const uint8_t* frame;
  } frames[] = {{"gImage_0", gImage_0}, {"gImage_1", gImage_1}, {"gImage_basemap", gImage_basemap}};
  for (const auto& picture : frames) {
    const std::span<const uint8_t> frame(picture.frame, PANEL_FRAME_BYTES);
    written &= memory_view(folder / (std::string(picture.name) + "_memory.png"), frame);
    written &= landscape_view(folder / (std::string(picture.name) + "_landscape.png"), frame);
  }
  written &= tile_sheet(folder / "Num.png", Num, 64, 32, 10);
  written &= tile_sheet(folder / "gImage_numdot.png", gImage_numdot, 64, 32, 1);
  written &= tile_sheet(folder / "gImage_white.png", gImage_white, 64, 32, 1);
  const uint8_t* small[] = {gImage_num1, gImage_num2, gImage_num3, gImage_num4, gImage_num5,
                            gImage_num6, gImage_num7, gImage_num8, gImage_num9};
  for (int digit = 1; digit <= 9; digit++) {
    written &= tile_sheet(folder / ("gImage_num" + std::to_string(digit) + ".png"),
                          std::span<const uint8_t>(small[digit - 1], 128), 32, 32, 1);
  }
  if (!written) {
    std::cerr << "bitmap_specimen: cannot write every picture into " << folder << "\n";
    return 1;
  }
  return 0;
}
