// The artwork of the demo bitmaps: digit tiles fitted into their regions, the colon, and the three
// full-screen pictures (a test card, a ruler and grid chart, and the clock face's base picture).
#include "artwork.h"

#include <algorithm>
#include <stdexcept>

#include "ink_bitmap.h"
#include "lettering.h"

namespace epd::tools::bitmaps {
namespace {

// The largest size at which all of `digits` share one pen position and fit `region`: their
// common ink box is centred across the region and stands on its bottom line.
struct DigitFit {
  int pixel_size = 0;
  int pen_x = 0;
  int baseline = 0;
};

DigitFit fit_digits(Face& face, const std::string& digits, const Region& region) {
  const int width = region.right - region.left + 1;
  const int height = region.bottom - region.top + 1;
  for (int size = 4 * height; size > 4; size--) {
    Face::Box all{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
    for (const char digit : digits) {
      const Face::Box box = face.measure(std::string(1, digit), size);
      all.left = std::min(all.left, box.left);
      all.top = std::min(all.top, box.top);
      all.right = std::max(all.right, box.right);
      all.bottom = std::max(all.bottom, box.bottom);
    }
    if (all.width() <= width && all.height() <= height) {
      const int left = region.left + (width - all.width()) / 2;
      return DigitFit{size, left - all.left, region.bottom + 1 - all.bottom};
    }
  }
  throw std::runtime_error("no size of the digit font fits its region");
}

InkBitmap digit_tile(Face& face, int digit, const std::string& family, const Region& region,
                     int width, int height) {
  const DigitFit fit = fit_digits(face, family, region);
  InkBitmap tile(width, height);
  face.draw(tile, std::string(1, static_cast<char>('0' + digit)), fit.pixel_size, fit.pen_x,
            fit.baseline);
  return tile;
}

// A solid round dot filling `region` (9 by 8 pixels for the colon).
void round_dot(InkBitmap& target, const Region& region) {
  const int width = region.right - region.left + 1;
  const int height = region.bottom - region.top + 1;
  for (int row = 0; row < height; row++) {
    // Corners cut by two pixels on the first and last rows, by one on the next ones in.
    const int edge = std::min(row, height - 1 - row);
    const int cut = edge == 0 ? 2 : edge == 1 ? 1 : 0;
    target.fill_rect(region.left + cut, region.top + row, width - 2 * cut, 1);
  }
}

// An ordered-dither threshold (4 by 4 Bayer matrix): a pixel of a grey of `level` sixteenths is
// ink when the level exceeds the threshold of its position.
bool dither_ink(int x, int y, int level) {
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return level > kBayer[y % 4][x % 4];
}

InkBitmap landscape() {
  return InkBitmap(kGlassWidth, kFrameRowPixels);
}

// A checkerboard of `square`-pixel squares over the rectangle, starting with ink at its corner.
void checkerboard(InkBitmap& target, int x, int y, int width, int height, int square) {
  for (int row = 0; row < height; row++) {
    for (int column = 0; column < width; column++) {
      if (((column / square) + (row / square)) % 2 == 0) target.set(x + column, y + row);
    }
  }
}

// A little clock dial: rim, twelve hour marks, hands at ten past ten.
void clock_icon(InkBitmap& target, int cx, int cy, int radius) {
  target.circle(cx, cy, radius);
  target.circle(cx, cy, radius - 1);
  static constexpr int kMarks[12][2] = {{0, -1000},  {500, -866}, {866, -500},  {1000, 0},
                                        {866, 500},  {500, 866},  {0, 1000},    {-500, 866},
                                        {-866, 500}, {-1000, 0},  {-866, -500}, {-500, -866}};
  for (const auto& mark : kMarks) {
    const int outer = radius - 3, inner = radius - 5;
    target.line(cx + mark[0] * inner / 1000, cy + mark[1] * inner / 1000,
                cx + mark[0] * outer / 1000, cy + mark[1] * outer / 1000);
  }
  const int hour = radius * 5 / 10, minute = radius * 8 / 10;
  for (int d = -1; d <= 0; d++) {
    target.line(cx + d, cy, cx - hour * 866 / 1000 + d, cy - hour / 2);      // towards ten
    target.line(cx, cy + d, cx + minute * 866 / 1000, cy - minute / 2 + d);  // towards two
  }
  target.fill_rect(cx - 1, cy - 1, 3, 3);
}

}  // namespace

InkBitmap large_digit(Face& digits, int digit) {
  return digit_tile(digits, digit, "0123456789", kLargeDigitRegion, kLargeTileWidth,
                    kLargeTileHeight);
}

InkBitmap small_digit(Face& digits, int digit) {
  return digit_tile(digits, digit, "123456789", kSmallDigitRegion, kSmallTileSize, kSmallTileSize);
}

InkBitmap colon() {
  InkBitmap tile(kLargeTileWidth, kLargeTileHeight);
  round_dot(tile, kUpperDotRegion);
  round_dot(tile, kLowerDotRegion);
  return tile;
}

InkBitmap test_card(Face& text) {
  InkBitmap card = landscape();
  card.frame_rect(0, 0, kGlassWidth, kGlassHeight, 2);
  // Title bar, white on black.
  card.fill_rect(2, 2, kGlassWidth - 4, 20);
  text.draw_centred(card, "2.13-INCH E-PAPER TEST CARD", 12, kGlassWidth / 2, 12, false);
  // Checkerboards of 1, 2, 4 and 8 pixel squares, with their square size beneath.
  static constexpr int kSquares[4] = {1, 2, 4, 8};
  for (int i = 0; i < 4; i++) {
    const int x = 10 + 34 * i;
    card.frame_rect(x - 1, 29, 34, 34);
    checkerboard(card, x + 1, 31, 30, 30, kSquares[i]);
    text.draw_centred(card, std::to_string(kSquares[i]) + " px", 10, x + 16, 69);
  }
  // A grey scale of sixteen steps, white to black, by ordered dither.
  card.frame_rect(9, 79, 130, 18);
  for (int step = 0; step < 16; step++) {
    for (int y = 81; y < 95; y++) {
      for (int x = 11 + 8 * step; x < 19 + 8 * step; x++) {
        if (dither_ink(x, y, step + 1)) card.set(x, y);
      }
    }
  }
  text.draw(card, "0%", 10, 9, 108);
  text.draw_centred(card, "50%", 10, 75, 104);
  text.draw(card, "100%", 10, 113, 108);
  // Concentric circles and a cross through their centre, for the geometry.
  for (int radius = 6; radius <= 36; radius += 10)
    card.circle(195, 62, radius);
  card.line(195, 24, 195, 100);
  card.line(157, 62, 233, 62);
  text.draw_centred(card, "250 x 122", 11, 195, 110);
  return card;
}

InkBitmap grid_chart(Face& text) {
  InkBitmap chart = landscape();
  // A dotted grid every 10 pixels and solid lines every 50, from a ruler edge of 12 pixels on.
  for (int x = 0; x < kGlassWidth; x += 10) {
    for (int y = 12; y < kGlassHeight; y++) {
      if (x % 50 == 0 || y % 2 == 0) chart.set(x, y);
    }
  }
  for (int y = 0; y < kGlassHeight; y += 10) {
    for (int x = 12; x < kGlassWidth; x++) {
      if (y % 50 == 0 || x % 2 == 0) chart.set(x, y);
    }
  }
  // Rulers along the top and left edges: a tick every 2 pixels, longer every 10 and 50.
  chart.fill_rect(0, 0, kGlassWidth, 12, false);
  chart.fill_rect(0, 0, 12, kGlassHeight, false);
  for (int x = 0; x < kGlassWidth; x += 2) {
    chart.fill_rect(x, 0, 1, x % 50 == 0 ? 11 : x % 10 == 0 ? 7 : 3);
  }
  for (int y = 0; y < kGlassHeight; y += 2) {
    chart.fill_rect(0, y, y % 50 == 0 ? 11 : y % 10 == 0 ? 7 : 3, 1);
  }
  chart.frame_rect(0, 0, kGlassWidth, kGlassHeight);
  // Labels of the 50-pixel lines in white boxes.
  const auto label = [&](const std::string& words, int cx, int cy) {
    const Face::Box box = text.measure(words, 10);
    chart.fill_rect(cx - box.width() / 2 - 2, cy - box.height() / 2 - 2, box.width() + 4,
                    box.height() + 4, false);
    text.draw_centred(chart, words, 10, cx, cy);
  };
  for (int x = 50; x < kGlassWidth; x += 50)
    label(std::to_string(x), x + 11, 19);
  for (int y = 50; y < kGlassHeight; y += 50)
    label(std::to_string(y), 23, y + 8);
  // A circle with its cross in the middle of the glass, and the chart's caption.
  chart.fill_rect(95, 31, 61, 61, false);
  chart.circle(125, 61, 28);
  chart.circle(125, 61, 27);
  chart.line(125, 37, 125, 85);
  chart.line(101, 61, 149, 61);
  const Face::Box caption = text.measure("GRID 10 PX", 11);
  chart.fill_rect(236 - caption.width() - 6, 103, caption.width() + 8, caption.height() + 8, false);
  chart.frame_rect(236 - caption.width() - 6, 103, caption.width() + 8, caption.height() + 8);
  text.draw_centred(chart, "GRID 10 PX", 11, 236 - caption.width() / 2 - 2,
                    107 + caption.height() / 2);
  return chart;
}

InkBitmap clock_base(Face& text) {
  InkBitmap base = landscape();
  base.frame_rect(0, 0, kGlassWidth, kGlassHeight);
  base.frame_rect(3, 3, kGlassWidth - 6, kGlassHeight - 6, 2);
  text.draw_centred(base, "PARTIAL REFRESH CLOCK", 12, kGlassWidth / 2, 16);
  // The dial's frame, two pixels clear of the five windows, which stay white.
  const int right = kClockWindowLeft + kClockWindows * kClockWindowWidth;
  const int bottom = kClockWindowTop + kClockWindowHeight;
  base.frame_rect(kClockWindowLeft - 4, kClockWindowTop - 4, right - kClockWindowLeft + 8,
                  kClockWindowHeight + 8, 2);
  // Labels under the hour pair and the minute pair.
  const int pair = 2 * kClockWindowWidth;
  text.draw_centred(base, "HOURS", 10, kClockWindowLeft + pair / 2, bottom + 12);
  text.draw_centred(base, "MINUTES", 10, right - pair / 2, bottom + 12);
  // A dial on either side of the frame.
  clock_icon(base, 22, kClockWindowTop + kClockWindowHeight / 2, 14);
  clock_icon(base, kGlassWidth - 23, kClockWindowTop + kClockWindowHeight / 2, 14);
  return base;
}

std::vector<uint8_t> stored_tile(const InkBitmap& upright) {
  return upright.transposed().pack();
}

std::vector<uint8_t> frame_of(const InkBitmap& landscape) {
  return landscape.transposed().pack();
}

std::vector<Bitmap> all_bitmaps(const FontFiles& fonts) {
  Face digits(fonts.digits);
  Face text(fonts.text);
  std::vector<Bitmap> result;
  result.push_back(
      {"gImage_0", "A test card: checkerboards, a grey scale, circles", frame_of(test_card(text))});
  result.push_back(
      {"gImage_1", "A chart of rulers and a 10-pixel grid", frame_of(grid_chart(text))});
  result.push_back({"gImage_basemap",
                    "The clock face: a frame around five white 32-line windows for HH:MM",
                    frame_of(clock_base(text))});
  Bitmap num{
      "Num", "The digits 0 to 9, 64 by 32 tiles on their side, digit d at byte 256 * d", {}, 256};
  for (int digit = 0; digit <= 9; digit++) {
    const std::vector<uint8_t> tile = stored_tile(large_digit(digits, digit));
    num.bytes.insert(num.bytes.end(), tile.begin(), tile.end());
  }
  result.push_back(num);
  result.push_back(
      {"gImage_numdot", "A colon on its side, 64 by 32: two solid dots", stored_tile(colon())});
  result.push_back({"gImage_white", "A blank 64 by 32 tile",
                    stored_tile(InkBitmap(kLargeTileWidth, kLargeTileHeight))});
  for (int digit = 1; digit <= 9; digit++) {
    result.push_back({"gImage_num" + std::to_string(digit),
                      "The digit " + std::to_string(digit) + " on its side, 32 by 32",
                      stored_tile(small_digit(digits, digit))});
  }
  return result;
}

}  // namespace epd::tools::bitmaps
