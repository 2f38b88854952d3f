// The ghost-free partial updates: what they put on the wire, what they refuse, and what the
// controller's memories hold after them.
#include <gtest/gtest.h>

#include <vector>

#include "2in13_epd.h"
#include "controller_panel.h"
#include "expected_sequences.h"
#include "simulator.h"
#include "test_panel.h"
#include "wire_steps.h"

using namespace epd::testing;

namespace {

using namespace epd::testing::wire_steps;
using controller_panel::as_memory;
using controller_panel::controller;
using controller_panel::with_controller;
using epd::sim::ImageMemory;
using test_panel::wire_of;

// The step of 13 shares no factor with 256, so the 256 bytes of one block hold 256 different
// values, and i / 256 shifts the next block by one. A byte written to the wrong column or row
// therefore shows up as a difference.
std::vector<uint8_t> frame_of(uint8_t seed) {
  std::vector<uint8_t> frame(PANEL_FRAME_BYTES);
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<uint8_t>(seed + i * 13 + i / 256);
  return frame;
}

// The seeds differ by 99, so the two frames differ at every index, also after the cut to a byte. A
// byte left over from the old frame cannot pass for a new one.
const std::vector<uint8_t> kOld = frame_of(1);
const std::vector<uint8_t> kNew = frame_of(100);

// The bytes of frame rows `first_row`.. and row bytes `first_byte`.., row after row.
std::vector<uint8_t> window_bytes(const std::vector<uint8_t>& frame, int first_byte, int first_row,
                                  int bytes, int rows) {
  // A frame row is 16 bytes, so byte b of row r lies at r * 16 + b. With byte 2, row 10, 3 bytes
  // and 4 rows, it takes indexes 162 to 164 first, then 178 to 180.
  std::vector<uint8_t> out;
  for (int r = first_row; r < first_row + rows; ++r)
    for (int b = first_byte; b < first_byte + bytes; ++b)
      out.push_back(frame[r * 16 + b]);
  return out;
}

// The steps that end an accepted update: X bytes 0 to 15, memory rows 249 (0xF9) down to 0, and
// both counters back at that start. Row values go out low byte first.
Steps restore_full_window() {
  return command(0x44, {0x00, 0x0F}) + command(0x45, {0xF9, 0x00, 0x00, 0x00}) +
         command(0x4E, {0x00}) + command(0x4F, {0xF9, 0x00});
}

// Frame row r lies at memory row 249 - r, so row 10 becomes 0xEF and row 13 becomes 0xEC. Base
// memory gets the new bytes only after the refresh, which thus still finds the old picture there.
TEST(PartialUpdate, WindowGoesToPictureMemoryThenRefreshesThenToBaseMemory) {
  // Bytes 2..4 of frame rows 10..13: memory rows 239 down to 236.
  const Steps got =
      wire_of([] { EXPECT_TRUE(EPD_Display_Partial_Window(kNew.data(), 2, 10, 3, 4)); });
  const std::vector<uint8_t> bytes = window_bytes(kNew, 2, 10, 3, 4);
  // Sent before both writes, because writing the first memory moves the counters away from the
  // window's start.
  const Steps counters = command(0x4E, {0x02}) + command(0x4F, {0xEF, 0x00});
  const Steps want = reset_pulse() + busy_wait() + command(0x3C, {0x80}) + command(0x11, {0x01}) +
                     command(0x44, {0x02, 0x04}) + command(0x45, {0xEF, 0x00, 0xEC, 0x00}) +
                     counters + command(0x24) + data_bytes(bytes) + expected::update(0xFF) +
                     counters + command(0x26) + data_bytes(bytes) + restore_full_window();
  EXPECT_EQ(got, want);
}

// Uses the same steps as a small window with the bounds at their widest: bytes 0 to 15 and memory
// rows 249 down to 0.
TEST(PartialUpdate, WholeFrameIsTheWindowOfEveryRowAndByte) {
  const Steps got = wire_of([] { EPD_Display_Partial(kNew.data()); });
  const Steps counters = command(0x4E, {0x00}) + command(0x4F, {0xF9, 0x00});
  const Steps want = reset_pulse() + busy_wait() + command(0x3C, {0x80}) + command(0x11, {0x01}) +
                     command(0x44, {0x00, 0x0F}) + command(0x45, {0xF9, 0x00, 0x00, 0x00}) +
                     counters + expected::frame_write(0x24, kNew) + expected::update(0xFF) +
                     counters + expected::frame_write(0x26, kNew) + restore_full_window();
  EXPECT_EQ(got, want);
}

// A refusal has to come before the reset pulse, since even that would appear among the recorded
// steps. The limits are 16 bytes and 250 rows, so 15 + 2 and 249 + 2 are each one too many. In the
// last two cases 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so a check on the plain sum would let them
// through.
TEST(PartialUpdate, WindowsThatAreEmptyOrReachPastTheFrameAreRefusedWithNothingSent) {
  struct Case {
    const char* what;
    const uint8_t* frame;
    uint32_t first_byte, first_row, bytes, rows;
  };
  const uint8_t* frame = kNew.data();
  const Case cases[] = {
      {"null frame", nullptr, 0, 0, 16, 250},
      {"no bytes", frame, 0, 0, 0, 250},
      {"no rows", frame, 0, 0, 16, 0},
      {"first byte past the row", frame, 16, 0, 1, 1},
      {"bytes past the row", frame, 15, 0, 2, 1},
      {"first row past the frame", frame, 0, 250, 1, 1},
      {"rows past the frame", frame, 0, 249, 1, 2},
      {"byte count that wraps", frame, 1, 0, 0xFFFFFFFF, 1},
      {"row count that wraps", frame, 0, 1, 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    // Starts as true, so that only a refusal returned by the call can turn it false.
    bool accepted = true;
    const Steps got = wire_of([&] {
      accepted = EPD_Display_Partial_Window(c.frame, c.first_byte, c.first_row, c.bytes, c.rows);
    });
    EXPECT_FALSE(accepted) << c.what;
    EXPECT_EQ(got, Steps{}) << c.what;
  }
  EXPECT_EQ(wire_of([] { EPD_Display_Partial(nullptr); }), Steps{});
}

// --- Through the controller model ----------------------------------------------------------------

void start_from(const std::vector<uint8_t>& frame) {
  // The order matters: a fresh panel with the controller model, then the set-up, then the base
  // map, after which the tests count on both memories holding this frame.
  test_panel::fresh(with_controller());
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(frame.data());
}

TEST(PartialUpdateOnTheController, BothMemoriesHoldTheOldFrameWithTheNewWindowIn) {
  struct Case {
    uint32_t first_byte, first_row, bytes, rows;
  };
  // The whole frame, a window inside it, its last byte alone, its first byte alone and a larger
  // middle window. The single bytes at the corners catch bounds that are off by one.
  for (const Case& c : {Case{0, 0, 16, 250}, Case{2, 10, 3, 4}, Case{15, 249, 1, 1},
                        Case{0, 0, 1, 1}, Case{5, 100, 7, 60}}) {
    start_from(kOld);
    ASSERT_TRUE(
        EPD_Display_Partial_Window(kNew.data(), c.first_byte, c.first_row, c.bytes, c.rows));
    // The expected frame is the old one with just the window replaced, so a byte written outside
    // the window fails as surely as one missing inside it.
    std::vector<uint8_t> want = kOld;
    for (uint32_t r = c.first_row; r < c.first_row + c.rows; ++r)
      for (uint32_t b = c.first_byte; b < c.first_byte + c.bytes; ++b)
        want[r * 16 + b] = kNew[r * 16 + b];
    const ImageMemory memory = as_memory(want.data());
    EXPECT_EQ(controller().picture_memory(), memory)
        << "window at byte " << c.first_byte << " row " << c.first_row;
    EXPECT_EQ(controller().base_memory(), memory)
        << "window at byte " << c.first_byte << " row " << c.first_row;
    EXPECT_EQ(controller().glass(), memory)
        << "window at byte " << c.first_byte << " row " << c.first_row;
  }
}

TEST(PartialUpdateOnTheController, WakesTheControllerFromDeepSleep) {
  start_from(kOld);
  EPD_DeepSleep();
  // Read after the sleep command, so the difference counts the partial update alone. The reset
  // pulse that opens the update is what wakes the controller.
  const int refreshes = controller().refresh_count();
  EPD_Display_Partial(kNew.data());
  EXPECT_EQ(controller().refresh_count(), refreshes + 1);
  EXPECT_EQ(controller().base_memory(), as_memory(kNew.data()));
}

// The first update works on bytes 3 to 4 of rows 20 to 24. Were that window left set, a writer
// that relies on the full window would put its whole frame into those ten bytes. This is what the
// closing window steps are for.
TEST(PartialUpdateOnTheController, FrameWritersThatFollowItFillTheWholeFrameAsAfterASetUp) {
  start_from(kOld);
  ASSERT_TRUE(EPD_Display_Partial_Window(kNew.data(), 3, 20, 2, 5));
  EPD_Display(kNew.data());
  EXPECT_EQ(controller().picture_memory(), as_memory(kNew.data()));
}

}  // namespace
