// The whole-screen operations of the panel driver, byte for byte against their tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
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

// A frame whose every byte differs from its neighbours, so order and offsets show.
std::vector<uint8_t> patterned_frame() {
  // A whole frame: 250 rows of 16 bytes.
  std::vector<uint8_t> frame(4000);
  // i * 7 alone would repeat every 256 bytes; i / 256 shifts each block by one. Byte 0 is 0 and
  // byte 1 is 7, while byte 256 is 1792 + 1, which is 1 once cut to eight bits.
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return frame;
}

// Must outlive cases(): the lambdas there hold only a pointer into this frame and run long after
// that function has returned.
const std::vector<uint8_t> kFrame = patterned_frame();

using test_panel::wire_of;

struct Case {
  std::string name;
  // Holds plain driver functions as well as lambdas that capture the frame.
  std::function<void()> operation;
  Steps expected;
};

// The refreshes differ in one byte: 0xF7 for full, 0xC7 for fast, 0xFF for partial. The writers
// differ in which memory they fill, 0x24 or 0x26, and in the refresh that follows.
std::vector<Case> cases() {
  using namespace epd::testing::expected;
  const uint8_t* frame = kFrame.data();
  return {
      {"FullSetUp", EPD_HW_Init, hw_init()},
      {"FullSetUpForDrawing", EPD_HW_Init_GUI, hw_init_gui()},
      {"FastSetUp", EPD_HW_Init_Fast, hw_init_fast()},
      {"FullRefresh", EPD_Update, update(0xF7)},
      {"FastRefresh", EPD_Update_Fast, update(0xC7)},
      {"PartialRefresh", EPD_Part_Update, update(0xFF)},
      {"Display", [=] { EPD_Display(frame); }, frame_write(0x24, kFrame) + update(0xF7)},
      {"WhiteScreenAll", [=] { EPD_WhiteScreen_ALL(frame); },
       frame_write(0x24, kFrame) + update(0xF7)},
      {"WhiteScreenAllFast", [=] { EPD_WhiteScreen_ALL_Fast(frame); },
       frame_write(0x24, kFrame) + update(0xC7)},
      {"BaseMapWritesBothMemoriesAndRefreshesOnce", [=] { EPD_SetRAMValue_BaseMap(frame); },
       frame_write(0x24, kFrame) + frame_write(0x26, kFrame) + update(0xF7)},
      {"WhiteScreenWhite", EPD_WhiteScreen_White, white_frame() + update(0xF7)},
      {"DeepSleepDelaysWithoutReadingBusy", EPD_DeepSleep, deep_sleep()},
      // A null frame reads nothing, so nothing is sent and nothing refreshed.
      {"DisplayOfANullFrameSendsNothing", [] { EPD_Display(nullptr); }, {}},
      {"WhiteScreenAllOfANullFrameSendsNothing", [] { EPD_WhiteScreen_ALL(nullptr); }, {}},
      {"WhiteScreenAllFastOfANullFrameSendsNothing", [] { EPD_WhiteScreen_ALL_Fast(nullptr); }, {}},
      {"BaseMapOfANullFrameSendsNothing", [] { EPD_SetRAMValue_BaseMap(nullptr); }, {}},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Failures then show the name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class Sequence : public ::testing::TestWithParam<Case> {};

TEST_P(Sequence, PutsExactlyItsTableOnTheWire) {
  const Steps got = wire_of(GetParam().operation);
  const Steps& want = GetParam().expected;
  // Comes first and ends the test on a mismatch, which keeps the indexing below within both lists.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Stops at the first difference, since one missing or extra step would make every later one
    // differ too.
    ASSERT_EQ(got[i], want[i]) << "at step " << i;
  }
}

// Test names are taken from the table, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Driver, Sequence, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Sequences, DisplayAndWhiteScreenAllAreTheSameOnTheWire) {
  const auto display = wire_of([] { EPD_Display(kFrame.data()); });
  const auto all = wire_of([] { EPD_WhiteScreen_ALL(kFrame.data()); });
  EXPECT_EQ(display, all);
}

TEST(Sequences, FullSetUpsDifferOnlyInTheUpdateOptions) {
  // Not const: the steps it lacks are inserted below to turn it into the other set-up.
  Steps gui = wire_of(EPD_HW_Init_GUI);
  const Steps full = wire_of(EPD_HW_Init);
  const Steps update_options = command(0x21, {0x00, 0x80});
  // The update options come right after the border setting.
  const auto border = std::find(gui.begin(), gui.end(), Step{Kind::command, 0x3C});
  // Must hold before the insertion, as stepping past the end by two is undefined.
  ASSERT_NE(border, gui.end());
  // Two steps on, past the border command 0x3C and its one data byte.
  gui.insert(border + 2, update_options.begin(), update_options.end());
  EXPECT_EQ(gui, full);
}

TEST(Sequences, SetUpsWaitOnABusyControllerAtEachOfTheirThreeWaits) {
  // The line is high for two reads at each wait: every wait takes three reads.
  for (auto setup : {EPD_HW_Init, EPD_HW_Init_GUI, EPD_HW_Init_Fast}) {
    test_panel::fresh();
    // Nine reads, 1 1 0 for each of three waits. A set-up that read the line once and went on
    // would use them up differently.
    epd::sim::simulator().wire().script_busy_reads({1, 1, 0, 1, 1, 0, 1, 1, 0});
    setup();
    int waits = 0;
    // decode folds the reads of one wait into a single step whose value is the number of reads.
    for (const Step& s : decode(epd::sim::simulator().wire().events())) {
      if (s.kind == Kind::busy_wait) {
        ++waits;
        EXPECT_EQ(s.value, 3);
      }
    }
    // Without this count, a set-up that never waited would pass the loop above.
    EXPECT_EQ(waits, 3);
  }
}

TEST(Sequences, FastPathFillsTheMemoryTheSameWayRoundAsTheFullPath) {
  using namespace epd::testing::controller_panel;
  test_panel::fresh(with_controller());
  EPD_HW_Init();
  EPD_Display(kFrame.data());
  // A copy, because the panel is made fresh before the second path runs.
  const epd::sim::ImageMemory full = controller().picture_memory();
  // Starts again from a new controller, so the fast path cannot pass on what the full path left in
  // memory.
  test_panel::fresh(with_controller());
  EPD_HW_Init_Fast();
  EPD_WhiteScreen_ALL_Fast(kFrame.data());
  // Frame row 0 lands in memory row 249 on both paths, as the frame writers define it.
  EXPECT_EQ(full, as_memory(kFrame.data()));
  EXPECT_EQ(controller().picture_memory(), full);
}

}  // namespace
