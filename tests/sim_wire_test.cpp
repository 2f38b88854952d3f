// The simulator's pins-and-bytes layer on its own: which bytes reach the controller, the busy line,
// the virtual clock, the record and the settings.
#include <gtest/gtest.h>
#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "simulator.h"

namespace {

using namespace epd::sim;

// The transfer writes the received byte over the sent one in place, so the by-value parameter
// doubles as the receive buffer. The result code is dropped here; tests that care about failure
// call wiringPiSPIDataRW themselves.
unsigned char send(unsigned char byte) {
  wiringPiSPIDataRW(0, &byte, 1);
  return byte;
}

class SimWire : public ::testing::Test {
 protected:
  // Every test starts from a fresh simulator with its channel already set up. A test that calls
  // reset_simulator again goes through simulator() from then on, not through sim_.
  void SetUp() override {
    SimSettings settings;
    // Differs from the byte sent in the return-value test, so an echo of the sent byte cannot pass
    // for the controller's answer.
    settings.wire.miso_byte = 0x5A;
    sim_ = &reset_simulator(settings);
    wiringPiSPISetup(0, 8000000);
  }
  const WireEvent& last() { return sim_->wire().events().back(); }
  Simulator* sim_ = nullptr;
};

TEST_F(SimWire, ByteReachesTheControllerOnlyWithChipSelectLow) {
  struct Case {
    int cs, dc;  // -1: never written
    Reach reach;
    bool is_command;
  };
  // A chip select that was never written counts as not selected. The second row has DC low, yet
  // expects no command: DC decides between command and data only for a byte that reaches the
  // controller.
  const Case cases[] = {{-1, -1, Reach::not_selected, false},
                        {1, 0, Reach::not_selected, false},
                        {0, 0, Reach::controller, true},
                        {0, 1, Reach::controller, false}};
  for (const Case& c : cases) {
    // Starts each row with unwritten pins, so no level carries over from the row before and -1
    // really means never written.
    reset_simulator();
    wiringPiSPISetup(0, 8000000);
    if (c.cs >= 0) digitalWrite(10, c.cs);
    if (c.dc >= 0) digitalWrite(6, c.dc);
    send(0x42);
    const WireEvent& e = simulator().wire().events().back();
    EXPECT_EQ(e.reach, c.reach) << "CS " << c.cs << " DC " << c.dc;
    EXPECT_EQ(e.is_command, c.is_command) << "CS " << c.cs << " DC " << c.dc;
    // The sent byte is recorded even when nothing is selected to receive it.
    EXPECT_EQ(e.mosi, 0x42);
  }
}

TEST_F(SimWire, TransferReturnsTheControllersByteAndTakesEightClockPeriods) {
  digitalWrite(10, 0);
  // Taken after the chip select write, so that the difference covers the transfer alone.
  const uint64_t before = sim_->clock().now_ns();
  EXPECT_EQ(send(0x11), 0x5A);
  EXPECT_EQ(sim_->clock().now_ns() - before, 1000u);  // 8 bits at 8 MHz
}

TEST_F(SimWire, TransferFailsWithoutASetUpChannelOrUnderTheFault) {
  // Drops the channel that SetUp prepared, so this first transfer has none to use.
  reset_simulator();
  unsigned char byte = 0x33;
  EXPECT_EQ(wiringPiSPIDataRW(0, &byte, 1), -1);
  EXPECT_EQ(simulator().wire().events().back().reach, Reach::failed);

  wiringPiSPISetup(0, 8000000);
  digitalWrite(10, 0);
  // Set once the channel is ready and the chip selected, which leaves the fault as the only cause
  // of the second failure.
  simulator().wire().faults().transfers_fail = true;
  EXPECT_EQ(wiringPiSPIDataRW(0, &byte, 1), -1);
  // A failed transfer leaves the caller's buffer as it was: the configured reply byte must not
  // appear in it.
  EXPECT_EQ(byte, 0x33);
  EXPECT_EQ(simulator().wire().events().back().reach, Reach::failed);
}

// What the lost-bytes listener heard: one entry per call.
struct HeardLoss {
  // first_index is a position in the wire's event record, and time_ns is the virtual time of that
  // same event.
  std::size_t count, first_index;
  uint64_t time_ns;
};
class LossRecorder : public LostBytesListener {
 public:
  void on_lost_bytes(std::size_t count, std::size_t first_index, uint64_t time_ns) override {
    heard.push_back({count, first_index, time_ns});
  }
  std::vector<HeardLoss> heard;
};

// Uses a Wire and clock of its own rather than the global simulator, so the record starts empty
// and the indexes can be predicted. Of the five transfers, only the two with real bytes that fail
// are told to the listener.
TEST(SimWireLosses, AFailedTransferTellsItsLostBytesOnceWithItsFirstEventAndNothingElseTellsAny) {
  VirtualClock clock(Pace::fast);
  Wire wire(clock, WireSettings{});
  LossRecorder losses;
  wire.set_lost_bytes_listener(&losses);
  unsigned char bytes[3] = {0x01, 0x02, 0x03};
  wire.digital_write(10, 0);
  EXPECT_EQ(wire.spi_transfer(0, bytes, 3), -1);  // no channel set up yet
  wire.spi_setup(0, 8000000);
  EXPECT_EQ(wire.spi_transfer(0, bytes, 3), 3);
  // A null buffer fails and an empty transfer succeeds with 0, but neither had bytes to lose, so
  // neither may add an entry to the heard losses.
  EXPECT_EQ(wire.spi_transfer(0, nullptr, 3), -1);
  EXPECT_EQ(wire.spi_transfer(0, bytes, 0), 0);
  wire.faults().transfers_fail = true;
  // The count before the call is also the index that the next event will get.
  const std::size_t before_fault = wire.event_count();
  unsigned char two[2] = {0x0A, 0x0B};
  EXPECT_EQ(wire.spi_transfer(0, two, 2), -1);

  // An assertion that stops the test, because the lines below index both entries.
  ASSERT_EQ(losses.heard.size(), 2u);
  EXPECT_EQ(losses.heard[0].count, 3u);
  EXPECT_EQ(losses.heard[0].first_index, 1u);  // after the chip select write
  EXPECT_EQ(losses.heard[1].count, 2u);
  EXPECT_EQ(losses.heard[1].first_index, before_fault);
  const auto& events = wire.events();
  ASSERT_EQ(events.size(), before_fault + 2);
  for (const HeardLoss& loss : losses.heard) {
    const WireEvent& first = events[loss.first_index];
    EXPECT_EQ(first.call, Call::spi_transfer);
    EXPECT_EQ(first.reach, Reach::failed);
    EXPECT_EQ(first.time_ns, loss.time_ns);
  }
  EXPECT_EQ(events[losses.heard[1].first_index].mosi, 0x0A);
}

TEST_F(SimWire, EveryByteOfALongerTransferIsItsOwnEvent) {
  digitalWrite(10, 0);
  digitalWrite(6, 1);
  unsigned char bytes[3] = {1, 2, 3};
  EXPECT_EQ(wiringPiSPIDataRW(0, bytes, 3), 3);
  const auto& events = sim_->wire().events();
  // Guards the unsigned subtraction below, which would wrap round with fewer than three events.
  ASSERT_GE(events.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(events[events.size() - 3 + i].mosi, i + 1);
}

class ScriptedDriver : public BusyDriver {
 public:
  int busy_level(uint64_t time_ns) override { return time_ns < 50'000 ? 1 : 0; }
};

TEST_F(SimWire, BusyLineIsLowUnlessDrivenScriptedOrStuck) {
  EXPECT_EQ(digitalRead(5), 0);

  ScriptedDriver driver;  // high for the first 50 us of virtual time
  // The driver compares against absolute virtual time, so the clock has to start again from zero
  // for the count to be exact. The line is sampled before the read's 10 us pass: reads at 0, 10,
  // 20, 30 and 40 us are high, and the one at 50 us is low.
  reset_simulator();
  simulator().wire().set_busy_driver(&driver);
  int reads = 0;
  while (digitalRead(5) != 0)
    ++reads;
  EXPECT_EQ(reads, 5);  // each read takes 10 us

  // The driver's 50 us are over by now, so the high levels can come only from the script, which
  // takes precedence.
  simulator().wire().script_busy_reads({1, 0, 1});
  EXPECT_EQ(digitalRead(5), 1);
  EXPECT_EQ(digitalRead(5), 0);
  EXPECT_EQ(digitalRead(5), 1);
  EXPECT_EQ(digitalRead(5), 0);  // script used up: the driver again

  simulator().wire().faults().busy_stuck_high = true;
  EXPECT_EQ(digitalRead(5), 1);
  // The wire holds a pointer to the local driver, so it is detached before the driver goes out of
  // scope.
  simulator().wire().set_busy_driver(nullptr);
}

TEST_F(SimWire, RepeatedReadsOfOneLevelAreOneEventWithACount) {
  // Removes what the setup recorded, so the indexes below start at the first read.
  sim_->wire().clear_events();
  sim_->wire().script_busy_reads({1, 1, 1, 0});
  for (int i = 0; i < 4; ++i)
    digitalRead(5);
  const auto& events = sim_->wire().events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].repeat, 3u);
  EXPECT_EQ(events[0].value, 1);
  EXPECT_EQ(events[1].repeat, 1u);
  EXPECT_EQ(events[1].value, 0);
}

// High for 1 ms from `from_ns`, and says how long it holds: the reads between are counted only.
class HoldingDriver : public BusyDriver {
 public:
  explicit HoldingDriver(uint64_t from_ns) : until_ns_(from_ns + 1'000'000) {}
  int busy_level(uint64_t time_ns) override { return time_ns < until_ns_ ? 1 : 0; }
  // While high, it names the moment the level ends; afterwards it returns the time it was given,
  // which promises nothing beyond that instant.
  uint64_t level_holds_until(uint64_t time_ns) override {
    return time_ns < until_ns_ ? until_ns_ : time_ns;
  }

 private:
  uint64_t until_ns_;
};

// Hears the reads alone, each as it is told.
class ReadsHeard : public WireListener {
 public:
  struct Told {
    std::size_t index;
    uint32_t repeat;
    int value;
    bool operator==(const Told&) const = default;
  };
  void on_event(const WireEvent& event, std::size_t index) override {
    // Checks that the wire respects hears(), since other calls are made while this listener is
    // attached.
    EXPECT_EQ(event.call, Call::digital_read) << describe(event);
    told.push_back({index, event.repeat, event.value});
  }
  bool hears(Call call) const override { return call == Call::digital_read; }
  std::vector<Told> told;
};

TEST(SimWireBusyWait, ReadsWhileTheLineHoldsAreSeenMidWaitAndToldOnceAsOneRun) {
  Simulator& sim = reset_simulator();
  HoldingDriver driver(sim.clock().now_ns());
  ReadsHeard heard;
  sim.wire().set_busy_driver(&driver);
  sim.wire().add_listener(&heard);
  const uint64_t start = sim.clock().now_ns();
  // The index that the first read's event will have.
  const std::size_t first = sim.wire().event_count();
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(digitalRead(PIN_BUSY), 1);
  // Mid-wait, the record and the clock are as if each read had been recorded.
  EXPECT_EQ(sim.wire().events().back().repeat, 40u);
  EXPECT_EQ(sim.wire().event_count(), first + 1);
  EXPECT_EQ(sim.clock().now_ns(), start + 40 * 10'000);
  // Only the first read has been told so far; the other 39 are just counted in the event's repeat.
  EXPECT_EQ(heard.told, (std::vector<ReadsHeard::Told>{{first, 1, 1}}));
  millis();  // tells the run, and is not told itself
  int high = 40;
  // The millis() event took index first + 1, so these reads start a new run at first + 2. It gives
  // 60 more high reads, and the low read that ends the loop becomes event first + 3.
  while (digitalRead(PIN_BUSY) == 1)
    ++high;
  EXPECT_EQ(high, 100);  // 1 ms of 10 us reads
  sim.wire().flush_repeats();
  // Each high run is told twice: at its first read with a count of 1, then with its total once
  // another event ends it. The single low read appears once, even after the flush.
  EXPECT_EQ(heard.told, (std::vector<ReadsHeard::Told>{{first, 1, 1},
                                                       {first, 40, 1},
                                                       {first + 2, 1, 1},
                                                       {first + 2, 60, 1},
                                                       {first + 3, 1, 0}}));
  reset_simulator();  // the next simulator knows neither the driver nor the listener
}

TEST_F(SimWire, MillisReadsVirtualTimeThatDelayAndReadsMoveOn) {
  const unsigned int start = millis();
  delay(1500);
  EXPECT_EQ(millis() - start, 1500u);
  for (int i = 0; i < 200; ++i)
    digitalRead(5);  // 200 reads of 10 us
  // 200 reads of 10 us add 2 ms to the 1500 ms of the delay.
  EXPECT_EQ(millis() - start, 1502u);
}

TEST(SimClock, PacedDelayReallySleepsAndFastDelayDoesNot) {
  using std::chrono::steady_clock;
  SimSettings paced;
  paced.pace = Pace::paced;
  reset_simulator(paced);
  auto start = steady_clock::now();
  delay(30);
  // Only a lower bound, as a real sleep may overrun on a loaded machine.
  EXPECT_GE(steady_clock::now() - start, std::chrono::milliseconds(30));

  reset_simulator();  // fast is the tests' default
  start = steady_clock::now();
  delay(60'000);
  // Half the delay asked for: generous to a slow machine, yet out of reach if the delay really
  // slept.
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(millis(), 60'000u);
}

TEST(SimSettingsFromEnvironment, ReadsSpeedWireLogAndFaultsAndReportsBadValues) {
  setenv("EPD_SIM_SPEED", "fast", 1);
  setenv("EPD_SIM_WIRE_LOG", "/tmp/wire.log", 1);
  setenv("EPD_SIM_FAULTS", "setup,busy", 1);
  std::ostringstream errors;
  SimSettings s = settings_from_environment(errors);
  EXPECT_EQ(s.pace, Pace::fast);
  EXPECT_EQ(s.wire_log_path, "/tmp/wire.log");
  EXPECT_TRUE(s.wire.faults.setup_fails);
  EXPECT_TRUE(s.wire.faults.busy_stuck_high);
  EXPECT_FALSE(s.wire.faults.transfers_fail);
  // Settings from the environment switch off the event record that the tests above read.
  EXPECT_FALSE(s.wire.keep_events);
  EXPECT_EQ(errors.str(), "");

  setenv("EPD_SIM_SPEED", "warp", 1);
  setenv("EPD_SIM_FAULTS", "smoke", 1);
  s = settings_from_environment(errors);
  // An unknown speed falls back to paced instead of keeping the earlier fast.
  EXPECT_EQ(s.pace, Pace::paced);
  EXPECT_EQ(errors.str(),
            "epd sim: EPD_SIM_SPEED is 'warp', not paced or fast; using paced\n"
            "epd sim: EPD_SIM_FAULTS names 'smoke', not setup, transfer or busy; ignoring it\n");
  // The environment belongs to the whole process, so values left behind would reach later tests.
  unsetenv("EPD_SIM_SPEED");
  unsetenv("EPD_SIM_WIRE_LOG");
  unsetenv("EPD_SIM_FAULTS");
}

}  // namespace
