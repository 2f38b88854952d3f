// The byte transport: pin order of every byte, the busy wait, the library set-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2in13_epd.h"
#include "simulator.h"
#include "test_panel.h"
#include "wire_steps.h"

using namespace epd::testing;

namespace {

using epd::sim::Call;
using epd::sim::WireEvent;
using namespace epd::testing::wire_steps;

// One pin-level step in a form that compares and prints, so that a test can state a byte's whole
// frame as a list. For a transfer, `pin` holds the SPI channel and `value` the byte sent, not a
// level.
struct PinCall {
  Call call;
  int pin;
  int value;
  bool operator==(const PinCall&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PinCall. Values print in decimal: a transfer of 0x12 shows as "transfer(0, 18)".
void PrintTo(const PinCall& c, std::ostream* out) {
  *out << (c.call == Call::spi_transfer ? "transfer" : "write") << "(" << c.pin << ", " << c.value
       << ")";
}

// The events as pin writes and transfers (pin: channel, value: byte sent).
std::vector<PinCall> pin_calls() {
  std::vector<PinCall> calls;
  // Events of other kinds, such as reads of the busy line, are dropped, so a comparison with this
  // list says nothing about them.
  for (const WireEvent& e : epd::sim::simulator().wire().events()) {
    if (e.call == Call::digital_write) calls.push_back({e.call, e.pin, e.value});
    if (e.call == Call::spi_transfer) calls.push_back({e.call, e.pin, e.mosi});
  }
  return calls;
}

class Transport : public ::testing::Test {
 protected:
  // The tests compare the complete event log, so each has to start without the events of the one
  // before.
  void SetUp() override { test_panel::fresh(); }
};

TEST_F(Transport, CommandByteIsOneChipSelectFrameWithDcLow) {
  Epaper_Write_Command(0x12);
  // Pin 10 is chip select and pin 6 data/command. Chip select goes high before it goes low, and
  // data/command is set before the byte is clocked out, since the controller samples it with the
  // byte.
  const std::vector<PinCall> want = {{Call::digital_write, 10, 1},
                                     {Call::digital_write, 10, 0},
                                     {Call::digital_write, 6, 0},
                                     {Call::spi_transfer, 0, 0x12},
                                     {Call::digital_write, 10, 1}};
  EXPECT_EQ(pin_calls(), want);
}

TEST_F(Transport, TwoDataBytesFrameChipSelectTwiceWithDcHigh) {
  Epaper_Write_Data(0xA5);
  Epaper_Write_Data(0x5A);
  // Five calls for each byte. The two high writes in a row are the end of the first frame and the
  // start of the second, so chip select is released between the bytes.
  const std::vector<PinCall> want = {{Call::digital_write, 10, 1},  {Call::digital_write, 10, 0},
                                     {Call::digital_write, 6, 1},   {Call::spi_transfer, 0, 0xA5},
                                     {Call::digital_write, 10, 1},  {Call::digital_write, 10, 1},
                                     {Call::digital_write, 10, 0},  {Call::digital_write, 6, 1},
                                     {Call::spi_transfer, 0, 0x5A}, {Call::digital_write, 10, 1}};
  EXPECT_EQ(pin_calls(), want);
}

TEST_F(Transport, ByteClockedBackFromTheControllerNeverReachesTheNextByte) {
  epd::sim::SimSettings settings;
  settings.wire.miso_byte = 0xC3;
  // Replaces the state SetUp made, as the byte to clock back is part of the settings.
  test_panel::fresh(settings);
  // The library's SPI transfer overwrites its buffer with the received byte. Sending 0x12 twice
  // shows whether that buffer leaks into the next send: the second byte would then be 0xC3.
  Epaper_Write_Data(0x12);
  Epaper_Write_Data(0x12);
  EXPECT_EQ(decode(epd::sim::simulator().wire().events()), data_bytes({0x12, 0x12}));
}

TEST_F(Transport, BusyWaitReadsTheLineUntilItIsLow) {
  struct Case {
    std::vector<int> levels;
    int reads;
  };
  // The wait ends at the first low level: {1, 0, 1} takes two reads and leaves the last 1 unread.
  for (const Case& c : {Case{{0}, 1}, Case{{1, 1, 0}, 3}, Case{{1, 0, 1}, 2}}) {
    // The cases share one simulator, so the reads of the previous case must go before the next is
    // counted.
    epd::sim::simulator().wire().clear_events();
    epd::sim::simulator().wire().script_busy_reads(c.levels);
    Epaper_READBUSY();
    EXPECT_EQ(decode(epd::sim::simulator().wire().events()), busy_wait(c.reads))
        << "busy levels of " << c.levels.size() << " reads";
  }
}

TEST_F(Transport, BusyWaitGivesUpOnAStuckLineAfterItsLimitWithOneLine) {
  auto& sim = epd::sim::simulator();
  sim.wire().faults().busy_stuck_high = true;
  // Time comes from the simulator's clock, in nanoseconds, hence the division by 1e6 below.
  const uint64_t start = sim.clock().now_ns();
  testing::internal::CaptureStderr();
  Epaper_READBUSY();
  const std::string errors = testing::internal::GetCapturedStderr();
  const double waited_ms = static_cast<double>(sim.clock().now_ns() - start) / 1e6;
  EXPECT_GE(waited_ms, BUSY_WAIT_LIMIT_MS);
  // The wait may overrun its limit, but by less than 100 ms.
  EXPECT_LT(waited_ms, BUSY_WAIT_LIMIT_MS + 100.0);
  // The whole of stderr is compared, so a message repeated on each poll would fail. The limit is
  // spelled out here, while the bounds above use the constant.
  EXPECT_EQ(errors,
            "EPD busy wait: the busy line is still high after 20000 ms; giving up (check the "
            "panel's wiring and power)\n");
}

TEST_F(Transport, DelayOfZeroUnitsAndCountsAreRecordedAsGiven) {
  delay_xms(0);
  delay_xms(3000);
  EXPECT_EQ(decode(epd::sim::simulator().wire().events()), busy_loop(0) + busy_loop(3000));
}

TEST(GpioInit, SetsUpTheLibraryThePinsAndSpiWithoutWritingALevel) {
  epd::sim::reset_simulator();
  testing::internal::CaptureStdout();
  EPD_GPIO_Init();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Init gpio for wiringpi\r\n");
  // Equality with the full list also rules out extra steps, such as a write that sets a pin's
  // level.
  EXPECT_EQ(decode(epd::sim::simulator().wire().events()), gpio_init());
}

TEST(GpioInit, FailedLibrarySetUpIsReportedAndTheRestFollowsUnchanged) {
  epd::sim::SimSettings settings;
  settings.wire.faults.setup_fails = true;
  epd::sim::reset_simulator(settings);
  testing::internal::CaptureStdout();
  EPD_GPIO_Init();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Init gpio for wiringpi\r\nwiringPi lib init failed! \r\n");
  // The same steps as after a successful set-up: a failure adds a line of output but does not cut
  // the sequence short.
  EXPECT_EQ(decode(epd::sim::simulator().wire().events()), gpio_init());
}

TEST(GpioInit, SetUpQueryTellsTheOutcomeOfTheLastSetUp) {
  epd::sim::SimSettings failing;
  failing.wire.faults.setup_fails = true;
  struct Case {
    const char* what;
    bool fails;
    bool succeeded;
  };
  // In this order, so that each outcome follows the other one.
  const Case cases[] = {{"a succeeding set-up", false, true},
                        {"a failing set-up after a succeeding one", true, false},
                        {"a succeeding set-up after a failing one", false, true}};
  for (const Case& c : cases) {
    epd::sim::reset_simulator(c.fails ? failing : epd::sim::SimSettings{});
    testing::internal::CaptureStdout();
    EPD_GPIO_Init();
    // Ends the capture and drops the text, which the tests above check.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(EPD_GPIO_Init_Succeeded(), c.succeeded) << c.what;
  }
}

}  // namespace
