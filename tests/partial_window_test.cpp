// The partial-window operations on the wire: opening, window sequence, derived values, refresh.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "2in13_epd.h"
#include "expected_sequences.h"
#include "test_panel.h"
#include "wire_steps.h"

using namespace epd::testing;

namespace {

using namespace epd::testing::wire_steps;
using test_panel::wire_of;

// The values count up from `first` and wrap after 255, so a 256-byte tile holds each value once
// and a shifted or skipped byte is visible. A size of 0 gives an empty tile.
std::vector<uint8_t> numbered_tile(std::size_t bytes, uint8_t first) {
  std::vector<uint8_t> tile(bytes);
  std::iota(tile.begin(), tile.end(), first);
  return tile;
}

// 256 bytes are 32 rows of 64 pixels at 8 pixels a byte, the size passed with this tile in the
// calls below.
const std::vector<uint8_t> kTile = numbered_tile(256, 0);

// No busy wait follows the reset pulse here, unlike in the ghost-free partial updates.
Steps opening() {
  return reset_pulse() + command(0x3C, {0x80});
}

// The window sequence with the bytes as they go out.
Steps window(uint8_t first_x, uint8_t last_x, std::vector<uint8_t> first_row,
             std::vector<uint8_t> last_row, const std::vector<uint8_t>& tile) {
  // Rows are passed as two bytes, low byte first. The first row goes out twice, as the window's
  // start and as the row counter, so that the tile's first byte lands in the window's first
  // corner.
  return command(0x44, {first_x, last_x}) + command(0x45) + data_bytes(first_row) +
         data_bytes(last_row) + command(0x4E, {first_x}) + command(0x4F) + data_bytes(first_row) +
         command(0x24) + data_bytes(tile);
}

// x 16 is X byte 2, and 64 pixels are 8 bytes, so the last X byte is 9. Rows run from 40 (0x28) to
// 40 + 32 - 1 = 71 (0x47).
TEST(PartialWindow, OneWindowSendsItsBoundsTileAndOnePartialRefresh) {
  const Steps got = wire_of([] { EPD_Dis_Part(16, 40, kTile.data(), 32, 64); });
  const Steps want =
      opening() + window(0x02, 0x09, {0x28, 0x00}, {0x47, 0x00}, kTile) + expected::update(0xFF);
  EXPECT_EQ(got, want);
}

// The refresh comes once, after the fifth tile, so all five windows appear together. The 256 tile
// bytes fill 32 rows of 8 bytes, which leaves the last of a window's 33 rows without data.
TEST(PartialWindow, FiveWindowsStartOneRowHigherAndShareOneOpeningAndOneRefresh) {
  std::vector<std::vector<uint8_t>> tiles;
  // Start values 0, 50, 100, 150 and 200 make the tiles differ, so a tile sent to another's window
  // is noticed.
  for (uint8_t w = 0; w < 5; ++w)
    tiles.push_back(numbered_tile(256, static_cast<uint8_t>(w * 50)));
  const Steps got = wire_of([&] {
    EPD_Dis_Part_myself(16, 40, tiles[0].data(), 0, 1, tiles[1].data(), 64, 100, tiles[2].data(), 8,
                        200, tiles[3].data(), 0, 217, tiles[4].data(), 32, 64);
  });
  // Each window spans its tile's 32 rows and one more, from y - 1 to y + 31.
  const Steps want = opening() + window(0x02, 0x09, {0x27, 0x00}, {0x47, 0x00}, tiles[0]) +
                     window(0x00, 0x07, {0x00, 0x00}, {0x20, 0x00}, tiles[1]) +
                     window(0x08, 0x0F, {0x63, 0x00}, {0x83, 0x00}, tiles[2]) +
                     window(0x01, 0x08, {0xC7, 0x00}, {0xE7, 0x00}, tiles[3]) +
                     window(0x00, 0x07, {0xD8, 0x00}, {0xF8, 0x00}, tiles[4]) +
                     expected::update(0xFF);
  EXPECT_EQ(got, want);
}

// Pins the arithmetic at its edges. x 13 / 8 gives 1; y 300 is 0x012C and goes out as 0x2C 0x01.
// In the five-window call y 0 gives a low byte of 0 - 1 cut to 0xFF, while the high byte stays 0.
// With 0 rows the last row is 40 - 1 = 39 (0x27), one before the first.
TEST(PartialWindow, DerivedValuesAreCutToTheirLowBytes) {
  struct Case {
    const char* what;
    uint32_t x, y, rows, width;
    bool five;  // through the five-window operation (only its first window is compared)
    Steps window_bytes;
  };
  // 12 rows of 16 pixels need 24 bytes. The case with 0 rows is handed this tile too, and expects
  // none of it on the wire.
  const std::vector<uint8_t> tile_12 = numbered_tile(12 * 16 / 8, 0);
  const std::vector<uint8_t> none;
  const Case cases[] = {
      {"x 13 rounds down to X byte 1", 13, 40, 12, 16, false,
       window(0x01, 0x02, {0x28, 0x00}, {0x33, 0x00}, tile_12)},
      {"y 0 in the five-window call gives first row 0xFF 0x00", 0, 0, 12, 16, true,
       window(0x00, 0x01, {0xFF, 0x00}, {0x0B, 0x00}, tile_12)},
      {"rows above 255 go low byte first", 0, 300, 12, 16, false,
       window(0x00, 0x01, {0x2C, 0x01}, {0x37, 0x01}, tile_12)},
      {"y 256 in the five-window call splits on y and sends y - 1", 0, 256, 12, 16, true,
       window(0x00, 0x01, {0xFF, 0x00}, {0x0B, 0x01}, tile_12)},
      {"0 tile rows send no tile bytes but everything else", 8, 40, 0, 16, false,
       window(0x01, 0x02, {0x28, 0x00}, {0x27, 0x00}, none)},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t>& tile = tile_12;
    const Steps got = wire_of([&] {
      if (c.five) {
        // The same position and tile serve for all five windows, since only the first one is
        // compared.
        EPD_Dis_Part_myself(c.x, c.y, tile.data(), c.x, c.y, tile.data(), c.x, c.y, tile.data(),
                            c.x, c.y, tile.data(), c.x, c.y, tile.data(), c.rows, c.width);
      } else {
        EPD_Dis_Part(c.x, c.y, tile.data(), c.rows, c.width);
      }
    });
    const Steps want_start = opening() + c.window_bytes;
    // Stops here when too little was sent, because the ranges below would otherwise reach outside
    // the recorded steps.
    ASSERT_GE(got.size(), want_start.size()) << c.what;
    EXPECT_EQ(Steps(got.begin(), got.begin() + static_cast<long>(want_start.size())), want_start)
        << c.what;
    // Compared from the end, so the check holds for one window and for five, whatever number of
    // steps lies before the refresh.
    const Steps refresh = expected::update(0xFF);
    EXPECT_EQ(Steps(got.end() - static_cast<long>(refresh.size()), got.end()), refresh) << c.what;
  }
}

// The wait directly follows command 0x20 and is the last step of all, so the window and tile bytes
// go out without a look at the busy line.
TEST(PartialWindow, BusyLineIsFirstReadAfterTheActivation) {
  const Steps got = wire_of([] { EPD_Dis_Part(16, 40, kTile.data(), 32, 64); });
  const auto first_wait =
      std::find_if(got.begin(), got.end(), [](const Step& s) { return s.kind == Kind::busy_wait; });
  ASSERT_NE(first_wait, got.end());
  EXPECT_EQ(*(first_wait - 1), (Step{Kind::command, 0x20}));
  EXPECT_EQ(first_wait + 1, got.end());
}

// Refusal is all or nothing: a null fifth tile also keeps back the reset pulse and the four
// windows before it.
TEST(PartialWindow, NullTileReadsNothingSoNothingIsSent) {
  const uint8_t* t = kTile.data();
  EXPECT_EQ(wire_of([] { EPD_Dis_Part(16, 40, nullptr, 32, 64); }), Steps{});
  // Any one of the five tiles null.
  for (int missing = 0; missing < 5; ++missing) {
    // Built anew in each round, so that exactly one tile is null at a time.
    const uint8_t* tiles[5] = {t, t, t, t, t};
    tiles[missing] = nullptr;
    const Steps got = wire_of([&] {
      EPD_Dis_Part_myself(16, 40, tiles[0], 16, 72, tiles[1], 16, 104, tiles[2], 16, 136, tiles[3],
                          16, 168, tiles[4], 32, 64);
    });
    EXPECT_EQ(got, Steps{}) << "tile " << missing + 1 << " null";
  }
}

}  // namespace
