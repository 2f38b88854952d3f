// The simulator's protocol checker: each rule provoked once by a deliberately wrong byte
// sequence, found at the offending byte; and the panel driver's own operations, in their
// documented calling order, found clean.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "2in13_epd.h"
#include "sim_controller_bytes.h"
#include "test_panel.h"

using namespace epd::testing;

namespace {

using namespace epd::testing::controller_bytes;
using epd::sim::Rule;

// Index of the SPI transfer of the next byte() call: CS low and DC come first.
std::size_t next_byte_index() {
  return next_index() + 2;
}

TEST(ProtocolChecker, EachWrongSequenceGivesOneFindingOfItsRuleAtTheOffendingByte) {
  struct Case {
    const char* what;
    Rule rule;
    // Sends the sequence; returns the wire index where the finding must be.
    std::function<std::size_t()> send;
  };
  const Case cases[] = {
      {"byte with CS high", Rule::byte_with_cs_high,
       [] {
         digitalWrite(kDc, 0);
         const std::size_t at = next_index() + 1;
         digitalWrite(kCs, 1);
         unsigned char b = 0x12;
         wiringPiSPIDataRW(0, &b, 1);
         return at;
       }},
      {"data before any command", Rule::data_before_command,
       [] {
         reset_pulse();
         const std::size_t at = next_byte_index();
         data({0x01});
         return at;
       }},
      {"unknown command", Rule::unknown_command,
       [] {
         const std::size_t at = next_byte_index();
         command(0x5A, {0x01, 0x02});
         command(0x11, {0x03});
         return at;
       }},
      {"too few data bytes", Rule::wrong_data_length,
       [] {
         command(0x44, {0x00});
         const std::size_t at = next_byte_index();
         command(0x4E, {0x00});
         return at;
       }},
      {"too many data bytes", Rule::wrong_data_length,
       [] {
         command(0x11, {0x03});
         const std::size_t at = next_byte_index();
         data({0x01, 0x02});
         return at;
       }},
      {"byte while busy", Rule::byte_while_busy,
       [] {
         command(0x12);
         const std::size_t at = next_byte_index();
         command(0x4E);
         return at;
       }},
      {"frame write in deep sleep", Rule::sent_while_asleep,
       [] {
         command(0x10, {0x01});
         const std::size_t at = next_byte_index();
         command(0x24, {0x00, 0x00, 0x00});
         return at;
       }},
      {"update trigger in deep sleep", Rule::sent_while_asleep,
       [] {
         command(0x10, {0x03});
         const std::size_t at = next_byte_index();
         command(0x20);
         return at;
       }},
      {"RAM write past the window", Rule::ram_write_wrapped,
       [] {
         command(0x44, {0x03, 0x03});
         command(0x45, {0x05, 0x00, 0x05, 0x00});
         command(0x4E, {0x03});
         command(0x4F, {0x05, 0x00});
         command(0x24, {0xAA});
         const std::size_t at = next_byte_index();
         data({0xBB, 0xCC});
         return at;
       }},
      {"activation with no option", Rule::activation_without_option,
       [] {
         reset_pulse();
         const std::size_t at = next_byte_index();
         command(0x20);
         return at;
       }},
  };
  for (const Case& c : cases) {
    fresh_controller();
    const std::size_t at = c.send();
    const auto& findings = checker().findings();
    ASSERT_EQ(findings.size(), 1u) << c.what << ": " << checker().summary();
    EXPECT_EQ(findings[0].rule, c.rule) << c.what << ": " << findings[0].text;
    EXPECT_EQ(findings[0].index, at) << c.what;
    EXPECT_EQ(checker().violation_count(), 1) << c.what;
  }
}

// Counts what a listener of the checker is told.
struct FindingTally : epd::sim::FindingListener {
  int kept = 0;
  int counted = 0;
  int64_t last_more = 0;
  void on_finding(const epd::sim::Finding&) override { ++kept; }
  void on_finding_counted(Rule, std::size_t, uint64_t, int64_t more) override {
    ++counted;
    last_more = more;
  }
};

TEST(ProtocolChecker, KeepsTheFirstFindingsOfEachRuleAndCountsTheRest) {
  fresh_controller();
  FindingTally tally;
  checker().add_listener(&tally);
  const int kept = epd::sim::ProtocolChecker::kKeptPerRule;
  std::vector<std::size_t> first_indices;
  for (int i = 0; i < 1000; ++i) {
    if (static_cast<int>(first_indices.size()) < kept) first_indices.push_back(next_index());
    unsigned char b = 0x12;
    wiringPiSPIDataRW(0, &b, 1);  // CS high: nothing listens
  }
  command(0x5A);
  EXPECT_EQ(checker().count(Rule::byte_with_cs_high), 1000);
  EXPECT_EQ(checker().more(Rule::byte_with_cs_high), 1000 - kept);
  EXPECT_EQ(checker().count(Rule::unknown_command), 1);
  EXPECT_EQ(checker().more(Rule::unknown_command), 0);
  EXPECT_EQ(checker().violation_count(), 1001);
  ASSERT_EQ(checker().findings().size(), static_cast<std::size_t>(kept) + 1);
  for (int i = 0; i < kept; ++i) {
    EXPECT_EQ(checker().findings()[static_cast<std::size_t>(i)].rule, Rule::byte_with_cs_high);
    EXPECT_EQ(checker().findings()[static_cast<std::size_t>(i)].index, first_indices[i]);
  }
  EXPECT_EQ(checker().findings().back().rule, Rule::unknown_command);
  EXPECT_EQ(tally.kept, kept + 1);
  EXPECT_EQ(tally.counted, 1000 - kept);
  EXPECT_EQ(tally.last_more, 1000 - kept);
  EXPECT_NE(checker().summary().find("1001 protocol violation(s); first at event " +
                                     std::to_string(first_indices[0])),
            std::string::npos)
      << checker().summary();
}

TEST(ProtocolChecker, DriverOperationsInTheirCallingOrderGiveNoFinding) {
  epd::sim::SimSettings settings;
  settings.controller = true;
  test_panel::fresh(settings);
  std::vector<uint8_t> frame(4000);
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> tile(256, 0x3C);

  // The demo's cycle, with its drawing phase and its second deep sleep on a sleeping controller.
  EPD_HW_Init();
  EPD_WhiteScreen_White();
  EPD_DeepSleep();
  EPD_HW_Init_GUI();
  EPD_Display(frame.data());
  EPD_DeepSleep();
  EPD_DeepSleep();
  // Fast refresh.
  EPD_HW_Init_Fast();
  EPD_WhiteScreen_ALL_Fast(frame.data());
  EPD_Update_Fast();
  EPD_DeepSleep();
  // Full refreshes of stored frames.
  EPD_HW_Init();
  EPD_WhiteScreen_ALL(frame.data());
  EPD_Update();
  // Partial windows over a base picture, one after a deep sleep.
  EPD_SetRAMValue_BaseMap(frame.data());
  EPD_Dis_Part(16, 40, tile.data(), 32, 64);
  EPD_Dis_Part_myself(16, 40, tile.data(), 0, 1, tile.data(), 64, 100, tile.data(), 8, 200,
                      tile.data(), 0, 217, tile.data(), 32, 64);
  EPD_Part_Update();
  EPD_DeepSleep();
  EPD_Dis_Part(0, 0, tile.data(), 32, 64);
  EPD_DeepSleep();

  EXPECT_EQ(checker().violation_count(), 0) << checker().summary();
  // White, display; fast frame, fast update (the fast set-up's two activations load the
  // temperature and the waveform and show nothing); frame, update; base map, two partial
  // windows, partial update; the partial window after sleep.
  EXPECT_EQ(model().refresh_count(), 2 + 2 + 2 + 4 + 1);
  EXPECT_EQ(model().state(), epd::sim::ControllerState::asleep);
}

}  // namespace
