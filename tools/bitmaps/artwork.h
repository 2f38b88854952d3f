// The artwork of the demo bitmaps: digit and colon tiles rasterised from a font file, and three
// full-screen pictures drawn here. Drawings are made upright (tiles) or in the landscape view of
// the glass (pictures) and then laid into the frame buffer's layout. Calls lettering.h only; this
// header needs the standard library, the wiring header (the glass's size) and demo_bitmaps.h (the
// clock face's windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo_bitmaps.h"
#include "epd_wiring.h"

namespace epd::tools {
class InkBitmap;
}

namespace epd::tools::bitmaps {

class Face;
using epd::tools::InkBitmap;

// Where the drawings lie, in upright terms: x across the drawing, y down it. Turned on its side
// for storage, upright column x becomes the tile's row x and upright row y its pixel column y.
struct Region {
  int left, top, right, bottom;  // all four included
};
constexpr int kLargeTileWidth = 32;   // upright width of a 64 by 32 tile
constexpr int kLargeTileHeight = 64;  // upright height
constexpr int kSmallTileSize = 32;
constexpr Region kLargeDigitRegion{1, 10, 30, 54};
constexpr Region kSmallDigitRegion{9, 8, 23, 29};
constexpr Region kUpperDotRegion{11, 24, 19, 31};
constexpr Region kLowerDotRegion{11, 47, 19, 54};

// The glass in the landscape view: 250 columns (frame rows) by 122 lines (the first 122 pixels of
// each 128-pixel frame row; the last six lie beyond the glass and stay white).
constexpr int kGlassWidth = PANEL_ROWS;
constexpr int kGlassHeight = PANEL_GLASS_COLUMNS;
constexpr int kFrameRowPixels = PANEL_ROW_BYTES * 8;

// The clock face's five windows in the landscape view (demo_bitmaps.h).
constexpr int kClockWindowLeft = CLOCK_WINDOW_LEFT;
constexpr int kClockWindowTop = CLOCK_WINDOW_TOP;
constexpr int kClockWindowWidth = CLOCK_WINDOW_WIDTH;
constexpr int kClockWindowHeight = CLOCK_WINDOW_HEIGHT;
constexpr int kClockWindows = CLOCK_WINDOWS;

// The font files the artwork is drawn from.
struct FontFiles {
  std::string digits;  // the tiles' digits
  std::string text;    // the pictures' lettering
};

// Upright drawings of the tiles.
InkBitmap large_digit(Face& digits, int digit);  // 32 by 64, digit 0 to 9
InkBitmap small_digit(Face& digits, int digit);  // 32 by 32, digit 1 to 9
InkBitmap colon();                               // 32 by 64

// The full-screen pictures in the landscape view, 250 by 128 (lines 122 to 127 white).
InkBitmap test_card(Face& text);
InkBitmap grid_chart(Face& text);
InkBitmap clock_base(Face& text);

// A tile in the stored orientation: the upright drawing turned on its side.
std::vector<uint8_t> stored_tile(const InkBitmap& upright);
// A frame of 4000 bytes from a landscape picture: frame row x holds landscape column x.
std::vector<uint8_t> frame_of(const InkBitmap& landscape);

// One constant array of the demo bitmaps.
struct Bitmap {
  std::string name;
  std::string comment;  // one line on what it shows
  std::vector<uint8_t> bytes;
  int tile_bytes = 0;  // when non-zero, the array is tiles of this size, one per digit
};

// Every array, in the order of the generated source.
std::vector<Bitmap> all_bitmaps(const FontFiles& fonts);

}  // namespace epd::tools::bitmaps
