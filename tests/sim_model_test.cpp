// The simulator's controller model on its own: address counters and windows, wrap, reset pulse,
// software reset, deep sleep, refreshes and their busy times; then the panel driver's frame and
// window writes landing where the controller puts them.
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "2in13_epd.h"
#include "sim_controller_bytes.h"
#include "test_panel.h"

using namespace epd::testing;

namespace {

using namespace epd::testing::controller_bytes;
using epd::sim::ImageMemory;

// For failure messages and expected texts: streamed directly, a uint8_t would appear as a
// character instead of a number.
std::string hex_text(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// A row is 16 bytes, and x counts bytes, not pixels: X byte 3 of row 7 is index 7 * 16 + 3 = 115.
// Callers keep x within 0..15 and row within 0..249.
uint8_t memory_byte(const ImageMemory& memory, int x, int row) {
  return memory[static_cast<std::size_t>(row * 16 + x)];
}

// The 3 x 3 block of X bytes 2..4 of rows 10..12, one line per row, bytes as digits.
std::string block(const ImageMemory& memory) {
  std::string text;
  for (int row = 10; row <= 12; ++row) {
    // Adding '0' gives a digit for the values 1 to 9 the tests write. A byte still at 0xFF comes
    // out as '/', so a gap in the block shows up in the comparison.
    for (int x = 2; x <= 4; ++x)
      text += static_cast<char>('0' + memory_byte(memory, x, row));
    text += '\n';
  }
  return text;
}

// Bit 0 of the mode makes X rise, bit 1 makes Y rise, and bit 2 makes Y step before X. In mode
// 0x04 the first byte goes to X 4 of row 12 and the next two to rows 11 and 10 of the same X, so
// row 10 reads 9, 6, 3 from the left.
TEST(ControllerModel, CountersWalkTheWindowAsEachDataEntryModeSays) {
  // Bytes 1..9 into the window X 2..4, rows 10..12, given from the corner the mode starts at.
  struct Case {
    uint8_t mode;
    const char* block;  // rows 10, 11, 12 from X byte 2 to 4
  };
  const Case cases[] = {
      {0x00, "987\n654\n321\n"},  // X falling, then Y falling
      {0x01, "789\n456\n123\n"},  // X rising, then Y falling
      {0x02, "321\n654\n987\n"},  // X falling, then Y rising
      {0x03, "123\n456\n789\n"},  // X rising, then Y rising
      {0x04, "963\n852\n741\n"},  // Y falling first, then X falling
      {0x05, "369\n258\n147\n"},  // Y falling first, then X rising
      {0x06, "741\n852\n963\n"},  // Y rising first, then X falling
      {0x07, "147\n258\n369\n"},  // Y rising first, then X rising
  };
  for (const Case& c : cases) {
    // Memory and counters carry over from one write to the next, so a mode must not start on what
    // the previous one left.
    fresh_controller();
    const bool x_rises = (c.mode & 1) != 0;
    const bool y_rises = (c.mode & 2) != 0;
    // The window's start is the corner the counters begin at, so for a falling direction the
    // larger address goes first.
    const uint8_t x0 = x_rises ? 2 : 4, x1 = x_rises ? 4 : 2;
    const uint8_t y0 = y_rises ? 10 : 12, y1 = y_rises ? 12 : 10;
    command(0x11, {c.mode});
    command(0x44, {x0, x1});
    command(0x45, {y0, 0, y1, 0});
    // Setting a window does not move the counters; they have to be placed at its first address
    // separately.
    command(0x4E, {x0});
    command(0x4F, {y0, 0});
    command(0x24, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(block(model().picture_memory()), c.block) << "mode " << int(c.mode);
    // Nine bytes fill the window exactly: the counters are back at its first address.
    EXPECT_EQ(model().registers().x_counter, x0) << "mode " << int(c.mode);
    EXPECT_EQ(model().registers().y_counter, y0) << "mode " << int(c.mode);
    // Filling the window to its last address is no finding, although the counters have gone round.
    // The checker objects from the first byte beyond that.
    EXPECT_TRUE(checker().findings().empty()) << "mode " << int(c.mode);
  }
}

// No data entry mode is sent, so the default, X rising and then Y rising, applies. The tenth byte,
// 7, replaces the 1 at X 2 of row 10, and the counter moves on to X 3. The checker has a rule
// against such a write, so this test does not ask for an empty list of findings.
TEST(ControllerModel, ByteAfterTheWindowsLastAddressLandsAtItsFirst) {
  fresh_controller();
  command(0x44, {2, 4});
  command(0x45, {10, 0, 12, 0});
  command(0x4E, {2});
  command(0x4F, {10, 0});
  command(0x24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 7});
  EXPECT_EQ(block(model().picture_memory()), "723\n456\n789\n");
  EXPECT_EQ(model().registers().x_counter, 3);
  EXPECT_EQ(model().registers().y_counter, 10);
}

// The second byte carries the ninth bit: 0x05, 0x01 is 256 + 5 = 261, and 0x2C, 0x01 is 256 + 44 =
// 300. The model keeps numbers beyond the last row, 249, and a start larger than the end, as they
// were sent.
TEST(ControllerModel, RowNumbersTakeNineBitsLowByteFirst) {
  fresh_controller();
  command(0x45, {0x05, 0x01, 0xF9, 0x00});
  command(0x4F, {0x2C, 0x01});
  EXPECT_EQ(model().registers().y_window_start, 261);
  EXPECT_EQ(model().registers().y_window_end, 249);
  EXPECT_EQ(model().registers().y_counter, 300);
  command(0x01, {0xF9, 0x00, 0x00});
  EXPECT_EQ(model().registers().last_gate_line, 249);
}

// The registers that differ from their reset defaults, as "name=value" words.
std::string changed_registers(const epd::sim::ControllerRegisters& r) {
  // A default-constructed record holds the reset defaults, so it serves as the reference for the
  // comparison.
  const epd::sim::ControllerRegisters d;
  std::string text;
  // Adds a word only for a value that differs. It is written as high byte, low byte, so that a
  // nine-bit row number keeps its top bit: 300 gives "0x01,0x2C".
  auto field = [&](const char* name, int value, int default_value) {
    if (value == default_value) return;
    if (!text.empty()) text += ' ';
    text += std::string(name) + "=" + hex_text(static_cast<uint8_t>(value >> 8)) + "," +
            hex_text(static_cast<uint8_t>(value));
  };
  // -1 stands for "no option stored". It lies outside the byte range, so even a stored option of
  // 0x00 would be reported as a change.
  field("update_option", r.update_option ? int{*r.update_option} : -1, -1);
// The macro turns the member's name into the printed name, so the two cannot drift apart. The
// order of these lines is the order of the words in the expected texts of the test below.
#define EPD_FIELD(name) field(#name, r.name, d.name)
  EPD_FIELD(last_gate_line), EPD_FIELD(gate_option), EPD_FIELD(deep_sleep_mode);
  EPD_FIELD(data_entry_mode), EPD_FIELD(temperature_sensor), EPD_FIELD(temperature);
  EPD_FIELD(update_control_1), EPD_FIELD(border), EPD_FIELD(x_window_start);
  EPD_FIELD(x_window_end), EPD_FIELD(y_window_start), EPD_FIELD(y_window_end);
  EPD_FIELD(x_counter), EPD_FIELD(y_counter);
#undef EPD_FIELD
  return text;
}

// Some rows set bits that a register does not have, to show that they are dropped: mode 0xFE is
// kept as 0x06, X bytes 0xC3 and 0x4A as 0x03 and 0x0A, and a row's high byte of 0x03 or 0xFF as
// 0x01.
TEST(ControllerModel, EachCommandsDataBytesSetTheRegistersItNamesAndNoOther) {
  struct Case {
    uint8_t code;
    std::vector<uint8_t> data;
    const char* changed;
  };
  const Case cases[] = {
      {0x01, {0x27, 0x01, 0x02}, "last_gate_line=0x01,0x27 gate_option=0x00,0x02"},
      {0x11, {0xFE}, "data_entry_mode=0x00,0x06"},
      {0x18, {0x80}, "temperature_sensor=0x00,0x80"},
      {0x1A, {0x01, 0x90}, "temperature=0x01,0x90"},
      {0x21, {0x40, 0x80}, "update_control_1=0x40,0x80"},
      {0x22, {0xC7}, "update_option=0x00,0xC7"},
      {0x3C, {0x05}, "border=0x00,0x05"},
      {0x44, {0xC3, 0x4A}, "x_window_start=0x00,0x03 x_window_end=0x00,0x0A"},
      {0x45, {0x10, 0x00, 0x20, 0x03}, "y_window_start=0x00,0x10 y_window_end=0x01,0x20"},
      {0x4E, {0x4F}, "x_counter=0x00,0x0F"},
      {0x4F, {0x2C, 0xFF}, "y_counter=0x01,0x2C"},
      {0x10, {0x00}, ""},  // mode 0: awake, nothing else
  };
  for (const Case& c : cases) {
    // Without a new controller, a register set by an earlier row would appear among this row's
    // changes.
    fresh_controller();
    // The row's data is a vector, which command() does not take, so it follows in a call of its
    // own. The bytes on the wire are the same as in a single call.
    command(c.code);
    data(c.data);
    // The whole text is compared, so a register changed in addition to the expected ones fails the
    // row as well.
    EXPECT_EQ(changed_registers(model().registers()), c.changed) << hex_text(c.code);
    EXPECT_TRUE(checker().findings().empty()) << hex_text(c.code) << ": " << checker().summary();
  }
}

// Moves registers away from their defaults, since a check for defaults after a reset would prove
// nothing if they had not changed before. It writes no image data, so both memories keep what the
// test put there.
void scribble_registers() {
  command(0x11, {0x01});
  command(0x44, {3, 5});
  command(0x45, {20, 0, 30, 0});
  command(0x4E, {4});
  command(0x4F, {25, 0});
  command(0x22, {0xF7});
  command(0x3C, {0x80});
}

void expect_registers_at_their_defaults(const char* after) {
  const epd::sim::ControllerRegisters& r = model().registers();
  EXPECT_EQ(r.data_entry_mode, 0x03) << after;
  EXPECT_EQ(r.x_window_start, 0) << after;
  EXPECT_EQ(r.x_window_end, 15) << after;
  EXPECT_EQ(r.y_window_start, 0) << after;
  EXPECT_EQ(r.y_window_end, 249) << after;
  EXPECT_EQ(r.x_counter, 0) << after;
  EXPECT_EQ(r.y_counter, 0) << after;
  // With no option stored, an activation has nothing to act on, and the checker reports it.
  EXPECT_FALSE(r.update_option.has_value()) << after;
}

TEST(ControllerModel, ResetPulseAndSoftwareResetSetRegistersBackAndKeepBothMemories) {
  fresh_controller();
  command(0x24, {0x11, 0x22});
  // Both memories are written through the same pair of counters. The two picture bytes have moved
  // X to 2, so it goes back to 0 before the base byte is written.
  command(0x4E, {0});
  command(0x4F, {0, 0});
  command(0x26, {0x33});
  scribble_registers();

  reset_pulse();
  expect_registers_at_their_defaults("reset pulse");
  EXPECT_EQ(memory_byte(model().picture_memory(), 0, 0), 0x11);
  EXPECT_EQ(memory_byte(model().picture_memory(), 1, 0), 0x22);
  EXPECT_EQ(memory_byte(model().base_memory(), 0, 0), 0x33);
  EXPECT_EQ(digitalRead(kBusy), 0);  // the reset pulse leaves the busy line low

  // The pulse has put the registers back, so they are changed again to give the software reset
  // something to undo.
  scribble_registers();
  command(0x12);
  EXPECT_EQ(digitalRead(kBusy), 1);
  EXPECT_EQ(model().state(), epd::sim::ControllerState::busy);
  // Unlike the pulse, the software reset keeps the controller busy, and a byte sent in that time
  // would be a finding. Reading the busy line is also what moves the virtual clock on, so the loop
  // comes to an end.
  const uint64_t busy = wait_while_busy();
  EXPECT_GT(busy, 1'500'000u);  // about 2 ms of virtual time
  EXPECT_LT(busy, 2'500'000u);
  expect_registers_at_their_defaults("software reset");
  EXPECT_EQ(memory_byte(model().picture_memory(), 0, 0), 0x11);
  EXPECT_EQ(memory_byte(model().base_memory(), 0, 0), 0x33);
  EXPECT_TRUE(checker().findings().empty());
}

TEST(ControllerModel, DeepSleepIgnoresEveryByteUntilResetGoesLowAndHighAgain) {
  fresh_controller();
  command(0x10, {0x01});
  EXPECT_EQ(model().state(), epd::sim::ControllerState::asleep);
  // An address, image data, an option and an activation are sent in turn. The checks below look
  // for a trace of each: the counter, the memory and the number of refreshes.
  command(0x4E, {5});
  command(0x24, {0x00, 0x00});
  command(0x22, {0xF7});
  command(0x20);
  EXPECT_EQ(model().registers().x_counter, 0);
  EXPECT_EQ(memory_byte(model().picture_memory(), 0, 0), 0xFF);
  EXPECT_EQ(model().refresh_count(), 0);
  // The line is low in deep sleep too, so it cannot tell a sleeping controller from an idle one.
  EXPECT_EQ(digitalRead(kBusy), 0);

  digitalWrite(kRst, 0);
  command(0x24, {0x00});  // RST held low: still nothing
  EXPECT_EQ(memory_byte(model().picture_memory(), 0, 0), 0xFF);
  // The rising edge ends the sleep; the falling one alone did not, as the ignored byte above
  // shows.
  digitalWrite(kRst, 1);
  EXPECT_EQ(model().state(), epd::sim::ControllerState::idle);
  // No address is sent first: the reset has put both counters at 0, so the byte lands at X 0 of
  // row 0.
  command(0x24, {0x00});
  EXPECT_EQ(memory_byte(model().picture_memory(), 0, 0), 0x00);
}

TEST(ControllerModel, DeepSleepCommandWithModeZeroKeepsTheControllerAwake) {
  fresh_controller();
  command(0x10, {0x00});
  EXPECT_EQ(model().state(), epd::sim::ControllerState::idle);
  command(0x24, {0x00});
  EXPECT_EQ(memory_byte(model().picture_memory(), 0, 0), 0x00);
}

// The four durations differ, so the measured busy time also tells which kind of activation ran.
epd::sim::SimSettings short_refreshes() {
  epd::sim::SimSettings settings;
  settings.timings.full_refresh_ns = 40'000'000;  // adjustable: short ones keep the test quick
  settings.timings.fast_refresh_ns = 30'000'000;
  settings.timings.partial_refresh_ns = 20'000'000;
  settings.timings.load_ns = 7'000'000;
  return settings;
}

TEST(ControllerModel, ActivationRefreshesForItsKindsTimeAndTheGlassChangesOnlyAtTheEnd) {
  struct Case {
    uint8_t option;
    const char* label;
    uint64_t busy_ms;
  };
  const Case cases[] = {{0xF7, "full", 40}, {0xC7, "fast", 30}, {0xFF, "partial", 20}};
  for (const Case& c : cases) {
    fresh_controller(short_refreshes());
    // The order matters: image data, then the option, then the activation that uses both. Nothing
    // may be sent after that until the busy line has fallen.
    command(0x24, {0x00});
    command(0x22, {c.option});
    command(0x20);
    EXPECT_EQ(memory_byte(model().glass(), 0, 0), 0xFF) << c.label;  // not yet
    const uint64_t busy = wait_while_busy();
    EXPECT_GE(busy, c.busy_ms * 1'000'000) << c.label;
    // The clock moves in steps as the line is read, so the measured time can run slightly past the
    // set one. For the full refresh the range is 40'000'000 to 40'020'000 ns.
    EXPECT_LE(busy, c.busy_ms * 1'000'000 + 20'000) << c.label;  // two reads of slack
    // Picture 0x00 against base 0xFF: every kind drives these eight pixels.
    EXPECT_EQ(memory_byte(model().glass(), 0, 0), 0x00) << c.label;
    EXPECT_EQ(model().refresh_count(), 1) << c.label;
  }
}

// Picture, base and glass are given three different values, 0x00, 0x0F and 0xFF, so that a display
// step or a copy between the memories would change at least one of them.
TEST(ControllerModel, OptionsWithoutADisplayStepLoadForAShortWhileAndShowNothing) {
  for (const uint8_t option : {uint8_t{0xB1}, uint8_t{0x91}}) {
    fresh_controller(short_refreshes());
    command(0x24, {0x00});
    command(0x4E, {0});
    command(0x4F, {0, 0});
    command(0x26, {0x0F});
    command(0x22, {option});
    command(0x20);
    EXPECT_EQ(digitalRead(kBusy), 1) << hex_text(option);
    const uint64_t busy = wait_while_busy();
    EXPECT_GE(busy, 7'000'000u) << hex_text(option);
    EXPECT_LE(busy, 7'020'000u) << hex_text(option);
    EXPECT_EQ(model().refresh_count(), 0) << hex_text(option);
    EXPECT_EQ(memory_byte(model().glass(), 0, 0), 0xFF) << hex_text(option);
    EXPECT_EQ(memory_byte(model().picture_memory(), 0, 0), 0x00) << hex_text(option);
    EXPECT_EQ(memory_byte(model().base_memory(), 0, 0), 0x0F) << hex_text(option);
    EXPECT_TRUE(checker().findings().empty()) << hex_text(option) << checker().summary();
  }
}

// The bits of the option are its steps, from bit 7 down: enable clock, enable analog, load
// temperature, load waveform, display mode 2, display, disable analog, disable clock. Without the
// display bit there is no refresh. With it, mode 2 makes the refresh partial; otherwise loading
// the waveform makes it full, and not loading it makes it fast. So 0xD7 is full although it loads
// no temperature, and 0xCF is partial although it loads nothing.
TEST(ControllerModel, UpdateOptionsStepsDecideTheRefreshKind) {
  struct Case {
    uint8_t option;
    std::optional<epd::sim::RefreshKind> kind;
    const char* steps;
  };
  using epd::sim::RefreshKind;
  const Case cases[] = {
      {0xF7, RefreshKind::full,
       "enable clock, enable analog, load temperature, load waveform, display, disable analog, "
       "disable clock"},
      {0xC7, RefreshKind::fast,
       "enable clock, enable analog, display, disable analog, disable clock"},
      {0xFF, RefreshKind::partial,
       "enable clock, enable analog, load temperature, load waveform, display mode 2, display, "
       "disable analog, disable clock"},
      {0xB1, std::nullopt, "enable clock, load temperature, load waveform, disable clock"},
      {0x91, std::nullopt, "enable clock, load waveform, disable clock"},
      {0xD7, RefreshKind::full,
       "enable clock, enable analog, load waveform, display, disable analog, disable clock"},
      {0xCF, RefreshKind::partial,
       "enable clock, enable analog, display mode 2, display, disable analog, disable clock"},
      {0x08, std::nullopt, "display mode 2"},
      {0x00, std::nullopt, "no step"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(epd::sim::refresh_kind(c.option), c.kind) << hex_text(c.option);
    EXPECT_EQ(epd::sim::update_steps_text(c.option), c.steps) << hex_text(c.option);
  }
}

// Eight pixels of one memory byte, '#' black and '.' white, leftmost first.
uint8_t pixels(const char* text) {
  // The leftmost pixel ends up in the top bit, and black is a 0 bit: "####...." gives 0x0F and
  // "#.#.#.#." gives 0x55. The text must have at least eight characters.
  uint8_t byte = 0;
  for (int i = 0; i < 8; ++i)
    byte = static_cast<uint8_t>(byte << 1 | (text[i] == '#' ? 0 : 1));
  return byte;
}

// Puts `glass` on the glass with a full refresh, then writes `picture` and `base` at X byte 3 of
// row 7 and refreshes with `option`.
void refresh_over(uint8_t glass, uint8_t picture, uint8_t base, uint8_t option) {
  fresh_controller(short_refreshes());
  command(0x4E, {3});
  command(0x4F, {7, 0});
  command(0x24, {glass});
  // A full refresh drives the pixels whatever the base holds, so the glass is certain to show
  // `glass` before the refresh under test.
  command(0x22, {0xF7});
  command(0x20);
  // The writes that follow would be bytes sent while busy if the first refresh were still running.
  wait_while_busy();
  // Writing a byte moves the counters on, so the address is set again before the next write to the
  // same place.
  command(0x4E, {3});
  command(0x4F, {7, 0});
  command(0x24, {picture});
  command(0x4E, {3});
  command(0x4F, {7, 0});
  command(0x26, {base});
  command(0x22, {option});
  command(0x20);
  wait_while_busy();
}

// In the third row, picture and base differ in pixels 1, 2, 5 and 6, counted from 0 at the left.
// Those take the picture's values; pixels 0, 3, 4 and 7 keep the old glass. The result is
// "##.#.#..", which differs from the picture in pixels 3 and 4, hence two ghosts.
TEST(ControllerModel, DisplayStepDrivesEveryPixelInModeOneAndOnlyPictureAgainstBaseInModeTwo) {
  struct Case {
    const char* glass;
    const char* picture;
    const char* base;
    uint8_t option;
    const char* glass_after;
    int ghosts;
  };
  // clang-format off
  const Case cases[] = {
      // glass       picture     base        option  glass after  ghosts
      {"####....", "##..##..", "#.#.#.#.", 0xF7,   "##..##..",  0},
      {"####....", "##..##..", "#.#.#.#.", 0xC7,   "##..##..",  0},
      {"####....", "##..##..", "#.#.#.#.", 0xFF,   "##.#.#..",  2},
      // The picture goes back to the base: nothing is driven, the old ink stays.
      {"..####..", "........", "........", 0xFF,   "..####..",  4},
      // The base kept equal to the glass: every change is driven, no ghost.
      {"..####..", "#......#", "..####..", 0xFF,   "#......#",  0},
      {"########", "........", "########", 0xFF,   "........",  0},
      {"########", "........", "########", 0xF7,   "........",  0},
  };
  // clang-format on
  for (const Case& c : cases) {
    refresh_over(pixels(c.glass), pixels(c.picture), pixels(c.base), c.option);
    const std::string what =
        std::string(c.glass) + " " + c.picture + " " + c.base + " " + hex_text(c.option);
    EXPECT_EQ(memory_byte(model().glass(), 3, 7), pixels(c.glass_after)) << what;
    // One refresh put the starting glass there, the other is the one under test.
    EXPECT_EQ(model().refresh_count(), 2) << what;
    EXPECT_EQ(last_refresh().ghost_pixels, c.ghosts) << what;
    // Nothing copies one memory into the other.
    EXPECT_EQ(memory_byte(model().picture_memory(), 3, 7), pixels(c.picture)) << what;
    // Since a refresh leaves the base alone, whoever sends partial refreshes has to write the base
    // to keep it in step with the glass.
    EXPECT_EQ(memory_byte(model().base_memory(), 3, 7), pixels(c.base)) << what;
  }
}

// A refresh that drives every pixel (full or fast) starts the partial drives' count again; a
// partial one adds to it.
TEST(ControllerModel, AFullOrFastRefreshClearsThePartialDrivesAndAPartialOneAddsToThem) {
  const struct {
    uint8_t option;
    int wear_after;
  } cases[] = {{0xF7, 0}, {0xC7, 0}, {0xFF, 2}};
  for (const auto& c : cases) {
    // A partial refresh drives the eight pixels whose picture differs from the base once.
    refresh_over(pixels("########"), pixels("........"), pixels("########"), 0xFF);
    // The full refresh inside refresh_over cleared the count and the partial one after it added 1.
    // The expected values below count from here, so the row stops if this does not hold.
    ASSERT_EQ(last_refresh().wear_max, 1);
    // The memories are not written again, so picture and base still differ in the same eight
    // pixels. A second partial refresh drives them once more and brings the count to 2.
    command(0x22, {c.option});
    command(0x20);
    wait_while_busy();
    EXPECT_EQ(last_refresh().wear_max, c.wear_after) << hex_text(c.option);
    // The model's own map must agree with the maximum that was noted for the refresh.
    const auto& wear = model().wear();
    EXPECT_EQ(*std::max_element(wear.begin(), wear.end()), c.wear_after) << hex_text(c.option);
  }
}

// X byte 15 has just its two top bits on the glass, which makes 15 * 8 + 2 = 122 visible columns.
// Black in bit 7 (0x7F) or bit 6 (0xBF) counts, black in bit 5 (0xDF) does not, and 0xC0 has black
// in the six hidden bits alone. A wholly black byte gives 2 there but 8 in X byte 14.
TEST(ControllerModel, GhostPixelsCountOnlyTheColumnsTheGlassShows) {
  ImageMemory picture;
  picture.fill(0xFF);
  struct Case {
    int x;
    int row;
    uint8_t glass;
    int ghosts;
  };
  const Case cases[] = {
      {0, 0, 0x7F, 1},    {15, 249, 0x7F, 1}, {15, 249, 0xBF, 1}, {15, 249, 0xDF, 0},
      {15, 249, 0xC0, 0}, {15, 0, 0x00, 2},   {14, 3, 0x00, 8},
  };
  for (const Case& c : cases) {
    // A copy of the white picture with one byte changed, so the count comes from that byte alone.
    ImageMemory glass = picture;
    glass[static_cast<std::size_t>(c.row * 16 + c.x)] = c.glass;
    EXPECT_EQ(epd::sim::ghost_pixels(glass, picture), c.ghosts)
        << "X byte " << c.x << " row " << c.row << " glass " << hex_text(c.glass);
  }
}

// These values apply where a test passes no settings of its own, such as the software reset test
// above, whose limits of 1.5 and 2.5 ms lie around the 2 ms given here.
TEST(ControllerModel, DefaultRefreshTimesAreThoseOfSuchAPanel) {
  const epd::sim::ControllerTimings timings;
  EXPECT_EQ(timings.full_refresh_ns, 2'000'000'000u);
  EXPECT_EQ(timings.fast_refresh_ns, 1'500'000'000u);
  EXPECT_EQ(timings.partial_refresh_ns, 300'000'000u);
  EXPECT_EQ(timings.load_ns, 5'000'000u);
  EXPECT_EQ(timings.software_reset_ns, 2'000'000u);
}

TEST(ControllerModel, ResetPulseDuringARefreshCutsItShortAndTheGlassKeepsItsPicture) {
  fresh_controller();
  command(0x24, {0x00});
  command(0x22, {0xF7});
  command(0x20);
  // The pulse comes long before the two seconds of a full refresh are over. The busy line falls at
  // once, and since the glass changes at the end of a refresh, it still shows white.
  reset_pulse();
  EXPECT_EQ(digitalRead(kBusy), 0);
  EXPECT_EQ(memory_byte(model().glass(), 0, 0), 0xFF);
}

// --- The panel driver's writes, through the model ---------------------------------------------

epd::sim::SimSettings with_controller() {
  // fresh_controller switches the model on by itself; the driver tests start through
  // test_panel::fresh and ask for it here.
  epd::sim::SimSettings settings;
  settings.controller = true;
  return settings;
}

// The values wrap after 0xFF, so a frame of 4000 bytes repeats every 256 bytes, which is 16 rows.
// Neighbouring bytes and neighbouring rows differ, so a shift by one of either is noticed.
std::vector<uint8_t> numbered(std::size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST(ControllerModelWithDriver, FrameAfterAFullSetUpFillsMemoryFromRow249Down) {
  test_panel::fresh(with_controller());
  const std::vector<uint8_t> frame = numbered(4000, 0);
  EPD_HW_Init();
  EPD_Display(frame.data());
  for (int row = 0; row < 250; ++row) {
    for (int x = 0; x < 16; ++x) {
      // The frame is turned upside down in memory while the bytes within a row keep their order:
      // frame row 0 is memory row 249. Reading the glass rather than the memory also proves that
      // EPD_Display has finished its refresh. The assertion stops at the first wrong byte instead
      // of reporting thousands.
      ASSERT_EQ(memory_byte(model().glass(), x, 249 - row), frame[row * 16 + x])
          << "frame row " << row << " byte " << x;
    }
  }
  EXPECT_TRUE(checker().findings().empty());
}

TEST(ControllerModelWithDriver, BaseMapWritesFillBothMemoriesWithTheSameFrame) {
  test_panel::fresh(with_controller());
  const std::vector<uint8_t> frame = numbered(4000, 7);
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(frame.data());
  EXPECT_EQ(model().picture_memory(), model().base_memory());
  EXPECT_EQ(memory_byte(model().base_memory(), 0, 249), frame[0]);
  // The last byte, 3999 = 249 * 16 + 15, belongs to frame row 249 and so lands in memory row 0.
  EXPECT_EQ(memory_byte(model().base_memory(), 15, 0), frame[3999]);
  EXPECT_EQ(model().glass(), model().picture_memory());
  EXPECT_EQ(model().refresh_count(), 1);
}

// Which rows of X bytes 2..9 hold the tile, after a base map of black: rows outside keep 0x00.
struct Landing {
  // -1 means that no row of the tile was found.
  int first_tile_row = -1, last_tile_row = -1;
  bool outside_untouched = true;
};

// Works in two passes: the first finds the rows in which something other than black appears, the
// second compares those rows with the tile. It needs memory that was black before the tile was
// written.
Landing landing_of(const ImageMemory& memory, const std::vector<uint8_t>& tile) {
  Landing landing;
  for (int row = 0; row < 250; ++row) {
    bool tile_row = false;
    for (int x = 0; x < 16; ++x) {
      const uint8_t got = memory_byte(memory, x, row);
      if (got == 0x00) continue;
      // X bytes 2 to 9 are the tile's columns. Row 0 is not accepted as a tile row, so a byte that
      // strays there counts as outside.
      if (x >= 2 && x <= 9 && row >= 1) {
        tile_row = true;
      } else {
        landing.outside_untouched = false;
      }
    }
    // One byte other than 0x00 is enough to count the row, so a black byte within the tile does
    // not lose it.
    if (tile_row) {
      if (landing.first_tile_row < 0) landing.first_tile_row = row;
      landing.last_tile_row = row;
    }
  }
  if (landing.first_tile_row >= 0) {
    // The flag also turns false when a byte inside the rows found is not the tile's, so a true
    // result covers both the surroundings and the content. With the first row at 40, X 3 of row 41
    // is compared with tile byte 1 * 8 + 1 = 9.
    for (int row = landing.first_tile_row; row <= landing.last_tile_row; ++row) {
      for (int x = 2; x <= 9; ++x) {
        const int index = (row - landing.first_tile_row) * 8 + (x - 2);
        if (memory_byte(memory, x, row) != tile[static_cast<std::size_t>(index)]) {
          landing.outside_untouched = false;
        }
      }
    }
  }
  return landing;
}

TEST(ControllerModelWithDriver, PartialWindowsAfterAResetLandInTheRowsTheirArgumentsName) {
  // A tile of 32 rows of 8 bytes, no byte 0x00, so the rows it reaches show against black.
  const std::vector<uint8_t> tile = numbered(256, 1);
  ImageMemory black;
  black.fill(0x00);
  const std::vector<uint8_t> elsewhere(256, 0x00);  // the other four windows write black

  test_panel::fresh(with_controller());
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(black.data());
  // Position 16 is X byte 2 and a width of 64 pixels is 8 bytes, so the tile covers X bytes 2 to
  // 9. Its 32 rows start at 40 and end at 71.
  EPD_Dis_Part(16, 40, tile.data(), 32, 64);
  Landing one = landing_of(model().picture_memory(), tile);
  EXPECT_EQ(one.first_tile_row, 40);
  EXPECT_EQ(one.last_tile_row, 71);
  EXPECT_TRUE(one.outside_untouched);
  // The partial window goes to the picture memory alone; the base stays as the base map left it.
  EXPECT_EQ(model().base_memory(), black);

  // Starts over, because the first tile would otherwise still be in memory and be taken for part
  // of the second.
  test_panel::fresh(with_controller());
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(black.data());
  EPD_Dis_Part_myself(16, 40, tile.data(), 0, 100, elsewhere.data(), 64, 100, elsewhere.data(), 0,
                      150, elsewhere.data(), 64, 150, elsewhere.data(), 32, 64);
  // With the same arguments, this call puts the tile one row earlier than EPD_Dis_Part does: 39 to
  // 70 instead of 40 to 71. The other four windows write black on black and so do not show up in
  // the landing.
  Landing five = landing_of(model().picture_memory(), tile);
  EXPECT_EQ(five.first_tile_row, 39);
  EXPECT_EQ(five.last_tile_row, 70);  // row 71 keeps the base map's black
  EXPECT_TRUE(five.outside_untouched);
  // The call refreshes by itself: the glass matches without a separate update.
  EXPECT_EQ(model().glass(), model().picture_memory());
  EXPECT_TRUE(checker().findings().empty());
}

}  // namespace

// --- The trace's words for what the controller did ---------------------------------------------

class ControllerTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("epd_sim_model_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left from an earlier run under the same name would be counted by pictures().
    std::filesystem::remove_all(folder_);
    epd::sim::SimSettings settings = short_refreshes();
    // The folder is part of the settings the simulator is built from, so it has to be set before
    // fresh_controller.
    settings.output_folder = folder_.string();
    fresh_controller(settings);
  }
  void TearDown() override {
    // The simulator that writes into the folder is replaced before the folder is deleted.
    epd::sim::reset_simulator();
    std::filesystem::remove_all(folder_);
  }
  std::string trace() {
    // The run is finished before the log is read, so tests call this after their last command. A
    // log that cannot be opened reads as an empty string.
    epd::sim::simulator().finish();
    std::ifstream file(folder_ / "trace.log");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // Looks at the extension, so trace.log in the same folder is not counted.
  int pictures() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      count += entry.path().extension() == ".png" ? 1 : 0;
    return count;
  }
  std::filesystem::path folder_;
};

TEST_F(ControllerTrace, OptionsWithoutADisplayStepSayWhatTheyLoadedAndMakeNoPicture) {
  command(0x22, {0xB1});
  command(0x20);
  wait_while_busy();
  command(0x22, {0x91});
  command(0x20);
  wait_while_busy();
  const std::string text = trace();
  EXPECT_NE(text.find("  update option 0xB1 (enable clock, load temperature, load waveform, "
                      "disable clock): no display step, nothing shown; loads the temperature and "
                      "the waveform; busy for 7.000 ms\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  update option 0x91 (enable clock, load waveform, disable clock): no "
                      "display step, nothing shown; loads the waveform; busy for 7.000 ms\n"),
            std::string::npos)
      << text;
  // The word must not occur anywhere in the trace, which rules out a refresh line for either
  // option.
  EXPECT_EQ(text.find("refresh"), std::string::npos) << text;
  EXPECT_NE(text.find("  busy low after 7.000 ms\n"), std::string::npos) << text;
  EXPECT_EQ(pictures(), 0);
}

TEST_F(ControllerTrace, PartialRefreshThatLeavesGhostsCountsThem) {
  command(0x24, {0x0F});  // against the white base: four pixels driven black
  command(0x22, {0xFF});
  command(0x20);
  wait_while_busy();
  // Goes back to the byte just written, so that the white overwrites the four black pixels instead
  // of landing beside them.
  command(0x4E, {0});
  command(0x4F, {0, 0});
  command(0x24, {0xFF});  // back to the base: not driven, the ink stays
  // The option 0xFF is still stored from the first activation, so it need not be sent again.
  command(0x20);
  wait_while_busy();
  const std::string text = trace();
  EXPECT_NE(text.find("refresh 1 (partial) ends after 20.000 ms: the glass shows the picture "
                      "memory, 001-partial.png\n"),
            std::string::npos)
      << text;
  // Picture and base are both white by now, so nothing is driven and the glass keeps 0x0F, whose
  // four black pixels are the ghosts.
  EXPECT_NE(text.find("refresh 2 (partial) ends after 20.000 ms: the glass differs from the "
                      "picture memory in 4 pixel(s), ghosts, 002-partial.png\n"),
            std::string::npos)
      << text;
  // The glass of each, the ghost marks of the second, and the heat map of each partial drive.
  EXPECT_EQ(pictures(), 5);
  // The files are named after the number of the refresh, in three digits, and its kind, with a
  // suffix for the ghost marks and the heat map.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "002-partial-ghosts.png"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "002-partial-wear.png"));
}

TEST_F(ControllerTrace, ALongRunOfIgnoredCommandsIsOneLineNamingTheFirstSixteen) {
  command(0x10, {0x01});
  // Sent without data, a command is a single byte, so the 100 bytes of the expected line are also
  // 100 commands.
  for (int i = 0; i < 100; ++i)
    command(0x4E);
  // Repeated names are listed one by one, not merged: 16 are written out and 100 - 16 = 84 are
  // left for the count.
  std::string named;
  for (int i = 0; i < 16; ++i)
    named += " CMD_RAM_X_COUNTER";
  // Nothing wakes the controller before this, so the line for the run of ignored bytes must be
  // written at the latest when trace() finishes the simulator.
  const std::string text = trace();
  EXPECT_NE(text.find("  100 byte(s) ignored in deep sleep, commands" + named + " and 84 more\n"),
            std::string::npos)
      << text;
}
