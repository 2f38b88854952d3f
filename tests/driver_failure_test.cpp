// The driver's failure state: a busy line that never falls, a failed SPI transfer and a failed
// library set-up are noted where they happen, sending stops after the first two, and the next reset
// pulse (or set-up of the library) clears them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "2in13_epd.h"
#include "simulator.h"
#include "test_panel.h"
#include "wire_steps.h"

using namespace epd::testing;

namespace {

using epd::sim::Call;
using epd::sim::Reach;
using epd::sim::WireEvent;

// Byte i holds i * 7 modulo 256, so byte 37 is 259 - 256 = 3. As 7 is odd, any 256 bytes in a row
// all differ.
const std::array<uint8_t, PANEL_FRAME_BYTES> kFrame = [] {
  std::array<uint8_t, PANEL_FRAME_BYTES> frame{};
  for (uint32_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<uint8_t>(i * 7);
  return frame;
}();

// The name is more than a label for messages: one test below picks its operations by matching it,
// so renaming an entry can drop it from that test.
struct Operation {
  const char* name;
  std::function<void()> run;
};

// Every operation that ends in a busy wait, each from a fresh panel.
const std::vector<Operation>& operations() {
  // Built once, on the first call, and shared by the tests that loop over it; the entries keep no
  // state, so each test calls test_panel::fresh() before running one.
  static const std::vector<Operation> all = {
      {"EPD_HW_Init", [] { EPD_HW_Init(); }},
      {"EPD_HW_Init_GUI", [] { EPD_HW_Init_GUI(); }},
      {"EPD_HW_Init_Fast", [] { EPD_HW_Init_Fast(); }},
      {"EPD_Display", [] { EPD_Display(kFrame.data()); }},
      {"EPD_WhiteScreen_ALL_Fast", [] { EPD_WhiteScreen_ALL_Fast(kFrame.data()); }},
      {"EPD_SetRAMValue_BaseMap", [] { EPD_SetRAMValue_BaseMap(kFrame.data()); }},
      {"EPD_WhiteScreen_White", [] { EPD_WhiteScreen_White(); }},
      {"EPD_Dis_Part", [] { EPD_Dis_Part(16, 40, kFrame.data(), 32, 64); }},
      {"EPD_Dis_Part_myself",
       [] {
         const uint8_t* t = kFrame.data();
         EPD_Dis_Part_myself(0, 10, t, 16, 50, t, 32, 90, t, 48, 130, t, 64, 170, t, 32, 16);
       }},
      {"EPD_Display_Partial", [] { EPD_Display_Partial(kFrame.data()); }},
  };
  return all;
}

// Returns the live log by reference, so what a test reads here changes with each operation,
// clear_events() or fresh panel.
const std::vector<WireEvent>& events() {
  return epd::sim::simulator().wire().events();
}

std::size_t count(Call call) {
  std::size_t n = 0;
  for (const WireEvent& e : events())
    n += e.call == call ? 1 : 0;
  return n;
}

// Index of the last event of kind `call`, or events().size() when there is none.
std::size_t last_of(Call call) {
  // The index is tested before it is decremented, so the unsigned value stops at 0 inside the
  // body. With three events it visits 2, 1, 0; with none the body never runs and the result is 0,
  // which equals size().
  for (std::size_t i = events().size(); i-- > 0;) {
    if (events()[i].call == call) return i;
  }
  return events().size();
}

TEST(DriverFailure, NoFailureIsNotedWhenEveryOperationSucceeds) {
  for (const Operation& op : operations()) {
    test_panel::fresh();
    op.run();
    EXPECT_EQ(EPD_Failure(), EPD_FAILURE_NONE) << op.name;
  }
}

TEST(DriverFailure, ABusyTimeoutIsNotedAndTheOperationSendsNothingAfterIt) {
  for (const Operation& op : operations()) {
    test_panel::fresh();
    // Set after fresh(), so the library set-up is already over and only op.run() meets the stuck
    // line.
    epd::sim::simulator().wire().faults().busy_stuck_high = true;
    testing::internal::CaptureStderr();
    // Time is read from the simulator's clock in nanoseconds, hence the division by 1e6 to compare
    // with a limit in milliseconds.
    const uint64_t start = epd::sim::simulator().clock().now_ns();
    op.run();
    const std::string errors = testing::internal::GetCapturedStderr();
    const double waited_ms =
        static_cast<double>(epd::sim::simulator().clock().now_ns() - start) / 1e6;
    EXPECT_EQ(EPD_Failure(), EPD_FAILURE_BUSY_TIMEOUT) << op.name;
    // One wait ran out; the operation's later waits, if any, were skipped.
    EXPECT_LT(waited_ms, 2.0 * BUSY_WAIT_LIMIT_MS) << op.name;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << op.name << ": " << errors;
    const std::size_t timed_out = last_of(Call::digital_read);
    // Without a single read of the busy line the index would equal size() and the loop below would
    // check nothing, so the test stops here instead.
    ASSERT_LT(timed_out, events().size()) << op.name;
    // Only SPI transfers are forbidden after the last poll; other calls, such as pin writes, may
    // still follow.
    for (std::size_t i = timed_out + 1; i < events().size(); ++i) {
      EXPECT_NE(events()[i].call, Call::spi_transfer)
          << op.name << ": sent after the busy timeout: " << epd::sim::describe(events()[i]);
    }
  }
}

TEST(DriverFailure, AFailedTransferIsNotedAndNothingIsSentOrAwaitedAfterIt) {
  for (const Operation& op : operations()) {
    test_panel::fresh();
    epd::sim::simulator().wire().faults().transfers_fail = true;
    testing::internal::CaptureStderr();
    op.run();
    // The text is not needed, but the call is: it ends the capture, and googletest allows only one
    // stderr capture at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(EPD_Failure(), EPD_FAILURE_TRANSFER) << op.name;
    // The failed attempt is itself logged as a transfer, so the expected count is one, not zero.
    EXPECT_EQ(count(Call::spi_transfer), 1u) << op.name;
    ASSERT_LT(last_of(Call::spi_transfer), events().size()) << op.name;
    EXPECT_EQ(events()[last_of(Call::spi_transfer)].reach, Reach::failed) << op.name;
    // An operation may poll the busy line before its first transfer, or not at all, in which case
    // last_of gives size(); both are accepted.
    const std::size_t read = last_of(Call::digital_read);
    EXPECT_TRUE(read == events().size() || read < last_of(Call::spi_transfer))
        << op.name << ": the busy line was read after the failed transfer";
  }
}

TEST(DriverFailure, OperationsWithoutAResetPulseSendNothingAfterAFailureUntilTheNextSetUp) {
  test_panel::fresh();
  auto& wire = epd::sim::simulator().wire();
  wire.faults().busy_stuck_high = true;
  testing::internal::CaptureStderr();
  EPD_HW_Init();
  testing::internal::GetCapturedStderr();
  // The line is released before the calls below, so their silence can come only from the failure
  // the driver still holds.
  wire.faults().busy_stuck_high = false;
  wire.clear_events();

  EPD_Display(kFrame.data());
  EPD_Update();
  EPD_DeepSleep();
  // The single-command and busy-wait calls are tried directly too, to show that they also hold
  // back, not just the whole operations.
  Epaper_Write_Command(CMD_SW_RESET);
  Epaper_READBUSY();
  EXPECT_EQ(count(Call::spi_transfer), 0u);
  EXPECT_EQ(count(Call::digital_read), 0u);
  EXPECT_EQ(EPD_Failure(), EPD_FAILURE_BUSY_TIMEOUT);

  // The next set-up clears the failure and puts the same bytes on the wire as on a fresh panel.
  wire.clear_events();
  EPD_HW_Init();
  const wire_steps::Steps after = wire_steps::decode(events());
  EXPECT_EQ(EPD_Failure(), EPD_FAILURE_NONE);
  EXPECT_EQ(after, test_panel::wire_of([] { EPD_HW_Init(); }));
}

TEST(DriverFailure, EveryOperationThatOpensWithTheResetPulseClearsABusyTimeout) {
  for (const Operation& op : operations()) {
    // strncmp gives nonzero on a mismatch, so an entry is skipped only if all three tests miss.
    // The lengths 11 and 8 cover just the prefixes: "EPD_Dis_" takes both part-window entries but
    // not "EPD_Display", whose eighth character is "p". Six of the ten operations remain.
    if (std::strncmp(op.name, "EPD_HW_Init", 11) != 0 &&
        std::strncmp(op.name, "EPD_Dis_", 8) != 0 &&
        std::strcmp(op.name, "EPD_Display_Partial") != 0) {
      continue;
    }
    test_panel::fresh();
    epd::sim::simulator().wire().faults().busy_stuck_high = true;
    testing::internal::CaptureStderr();
    EPD_HW_Init();
    testing::internal::GetCapturedStderr();
    epd::sim::simulator().wire().faults().busy_stuck_high = false;
    epd::sim::simulator().wire().clear_events();
    op.run();
    EXPECT_EQ(EPD_Failure(), EPD_FAILURE_NONE) << op.name;
    // Shows that the operation really sent something, beyond the failure being cleared.
    EXPECT_GT(count(Call::spi_transfer), 0u) << op.name;
  }
}

TEST(DriverFailure, AFailedLibrarySetUpIsNotedStopsNothingAndLastsUntilTheNextSetUp) {
  epd::sim::SimSettings failing;
  // Unlike the other faults, this one goes in through the settings, because the set-up happens
  // within fresh() and the fault must be there beforehand.
  failing.wire.faults.setup_fails = true;
  test_panel::fresh(failing);
  EXPECT_EQ(EPD_Failure(), EPD_FAILURE_SETUP);
  EPD_HW_Init();  // its reset pulse does not clear a failed library set-up
  EXPECT_EQ(EPD_Failure(), EPD_FAILURE_SETUP);
  const wire_steps::Steps sent = wire_steps::decode(events());
  EXPECT_EQ(sent, test_panel::wire_of([] { EPD_HW_Init(); }, failing));
  // The same steps as with a working set-up: the noted failure changes nothing on the wire.
  EXPECT_EQ(sent, test_panel::wire_of([] { EPD_HW_Init(); }));

  // The first failure is the one kept: a busy timeout after it stops sending but is not noted.
  test_panel::fresh(failing);
  epd::sim::simulator().wire().faults().busy_stuck_high = true;
  testing::internal::CaptureStderr();
  EPD_HW_Init();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(EPD_Failure(), EPD_FAILURE_SETUP);
  // Zero transfers show that sending stops on the timeout even though EPD_Failure() still reports
  // the set-up, and that EPD_HW_Init waits on the busy line before its first command.
  EXPECT_EQ(count(Call::spi_transfer), 0u);

  test_panel::fresh();
  EXPECT_EQ(EPD_Failure(), EPD_FAILURE_NONE);
}

TEST(DriverFailure, EachFailureHasItsOwnOneLineText) {
  std::set<std::string> texts;
  for (const uint32_t failure : {EPD_FAILURE_NONE, EPD_FAILURE_SETUP, EPD_FAILURE_BUSY_TIMEOUT,
                                 EPD_FAILURE_TRANSFER, uint32_t{4}, uint32_t{0xFFFFFFFF}}) {
    const char* text = EPD_Failure_Text(failure);
    // Must stop the test on null, since building a std::string from a null pointer is undefined.
    ASSERT_NE(text, nullptr) << failure;
    const std::string line = text;
    EXPECT_FALSE(line.empty()) << failure;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << failure;
    texts.insert(line);
  }
  EXPECT_EQ(texts.size(), 5u) << "the two unknown values share one text, the rest differ";
}

}  // namespace
