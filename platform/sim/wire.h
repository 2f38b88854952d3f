// Pins and bytes: the bottom layer of the panel simulator. It keeps the levels of the panel's
// lines (CS, RST and DC as written, BUSY as read), decides for every SPI byte whether it reaches
// the controller (CS low during the transfer) and as what (DC low: a command, high: data), and
// records every platform call in order with its virtual time. It knows nothing of what the bytes
// mean: the layers above listen to its events and may drive the busy line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "epd_wiring.h"
#include "virtual_clock.h"

namespace epd::sim {

// The panel's lines in the GPIO library's pin numbering, as the panel's connector is wired.
struct PanelWiring {
  int cs = PIN_CS;
  int rst = PIN_RST;
  int dc = PIN_DC;
  int busy = PIN_BUSY;
};

enum class Call : uint8_t {
  setup,            // wiringPiSetup; value: its result
  pin_mode,         // pin, value: mode
  pull_up_down,     // pin, value: pull
  digital_write,    // pin, value: level (0 or 1)
  digital_read,     // pin, value: level read; repeat: identical reads in a row
  spi_setup,        // channel, value: speed in Hz, result: its result
  spi_transfer,     // channel, mosi, miso, reached; one event per byte of the call
  delay,            // value: milliseconds
  millis,           // value: what it returned
  busy_loop_delay,  // value: busy-loop units (seen only where a test makes them visible)
};
// The kinds of call (busy_loop_delay stays the last).
inline constexpr unsigned kCallKinds = static_cast<unsigned>(Call::busy_loop_delay) + 1;

// What became of one SPI byte.
enum class Reach : uint8_t {
  controller,    // CS low: the controller took it
  not_selected,  // CS high or never driven: nothing listened
  failed,        // the transfer failed (no channel set up, or an injected fault)
};

struct WireEvent {
  Call call = Call::setup;
  int pin = -1;      // pin calls; the channel for SPI calls
  int value = 0;     // see Call
  int result = 0;    // spi_setup result
  uint8_t mosi = 0;  // spi_transfer: the byte sent
  uint8_t miso = 0;  // spi_transfer: the byte clocked back
  Reach reach = Reach::controller;
  bool is_command = false;  // spi_transfer that reached the controller: DC was low
  uint32_t repeat = 1;
  uint64_t time_ns = 0;  // virtual time at the call
};

// One line describing `event`, for logs and test messages.
std::string describe(const WireEvent& event);

// Sees every event as it is recorded. A run of identical reads comes again, with the same index and
// the run's whole repeat count, before the next event or at Wire::flush_repeats().
class WireListener {
 public:
  virtual ~WireListener() = default;
  virtual void on_event(const WireEvent& event, std::size_t index) = 0;
  // Whether the listener wants the events of `call`; asked once for each call when the listener
  // is added, and the wire tells it of no others.
  virtual bool hears(Call /*call*/) const { return true; }
};

// Hears of the bytes a failed SPI transfer lost, once per failed call with bytes to send, from the
// failing branch itself: a frame that reaches the controller costs it nothing.
class LostBytesListener {
 public:
  virtual ~LostBytesListener() = default;
  // `count` bytes of one transfer call failed; the first of them is event `first_index`, at
  // virtual time `time_ns`.
  virtual void on_lost_bytes(std::size_t count, std::size_t first_index, uint64_t time_ns) = 0;
};

// Drives the busy line: the controller model, when one is attached.
class BusyDriver {
 public:
  virtual ~BusyDriver() = default;
  virtual int busy_level(uint64_t time_ns) = 0;
  // The virtual time before which busy_level stays what it is at `time_ns` while nothing else
  // reaches the wire (`time_ns` itself: no promise).
  virtual uint64_t level_holds_until(uint64_t time_ns) { return time_ns; }
};

// Faults a test can inject.
struct Faults {
  bool setup_fails = false;      // wiringPiSetup returns -1
  bool transfers_fail = false;   // every SPI transfer returns -1 and loses its bytes
  bool busy_stuck_high = false;  // the busy line reads high whatever drives it
};

struct WireSettings {
  PanelWiring wiring;
  Faults faults;
  uint64_t busy_read_ns = 10'000;  // virtual time one read of a pin takes
  uint8_t miso_byte = 0x00;        // what the controller clocks back during a transfer
  bool keep_events = true;         // keep the record in memory (tests read it)
};

class Wire {
 public:
  Wire(VirtualClock& clock, WireSettings settings);

  // The platform calls, with the library's semantics.
  int setup();
  void pin_mode(int pin, int mode);
  void pull_up_down(int pin, int pud);
  void digital_write(int pin, int value);
  int digital_read(int pin) {
    // A busy wait in fast time: a read like the one before while the busy line holds its level
    // only moves the clock on and adds to a count the record takes in when anything looks at it
    // (settle_reads), all the slow path would do, at a small part of its cost.
    if (pin == settings_.wiring.busy && clock_.now_ns() < level_holds_until_ns_) {
      ++unsettled_reads_;
      clock_.move_on(settings_.busy_read_ns);
      return last_.value;
    }
    return read_pin(pin);
  }
  int spi_setup(int channel, int speed_hz);
  int spi_transfer(int channel, unsigned char* data, int length);
  void delay(unsigned int ms);
  unsigned int millis();
  // A busy-loop delay of `units`, for builds that make them visible.
  void note_busy_loop_delay(uint32_t units);

  void add_listener(WireListener* listener);
  // The one listener to the bytes failed transfers lose (none: nothing is told).
  void set_lost_bytes_listener(LostBytesListener* listener) { lost_bytes_listener_ = listener; }
  void set_busy_driver(BusyDriver* driver) { busy_driver_ = driver; }
  // The next reads of the busy line return these levels, one per read, before anything else.
  void script_busy_reads(std::vector<int> levels);

  Faults& faults() { return settings_.faults; }
  const WireSettings& settings() const { return settings_; }
  // Level as last written (-1: never written) of an output, or as last read of the busy line.
  int level(int pin) const;
  // SPI clock of `channel`, 0 when it is not set up.
  int spi_speed(int channel) const;

  // The record, its last event's repeat count brought up to date by this call (a reference kept
  // from an earlier call shows the count as it was then while a busy wait goes on).
  const std::vector<WireEvent>& events() const {
    settle_reads();
    return events_;
  }
  std::size_t event_count() const { return event_count_; }
  void clear_events();
  // Tells the listeners of the identical reads since the last event they heard of.
  void flush_repeats();

 private:
  // Makes `event` the last event of the record and tells the listeners (reads come through
  // record_read, which counts one like the one before instead).
  void record(const WireEvent& event);
  // Records a read of `pin` that returned `level`.
  void record_read(int pin, int level);
  // Tells the listeners of the last event.
  void tell();
  [[gnu::noinline]] void keep_last();
  // Adds the reads the fast path counted to the last event's repeat count.
  void settle_reads() const {
    if (unsettled_reads_ != 0) settle_counted_reads();
  }
  void settle_counted_reads() const;
  int busy_level();
  int read_pin(int pin);

  VirtualClock& clock_;
  WireSettings settings_;
  // For each kind of call, the listeners that hear it, in the order they were added.
  std::array<std::vector<WireListener*>, kCallKinds> listeners_;
  LostBytesListener* lost_bytes_listener_ = nullptr;
  BusyDriver* busy_driver_ = nullptr;
  std::vector<int> busy_script_;
  std::size_t busy_script_next_ = 0;
  int levels_[64];
  int spi_speed_[2] = {0, 0};
  // The record and the last event are brought up to date when read (settle_reads).
  mutable std::vector<WireEvent> events_;
  std::size_t event_count_ = 0;
  mutable bool repeats_untold_ = false;
  // Reads like the last event that the fast path counted and the record has not yet taken in.
  mutable uint32_t unsettled_reads_ = 0;
  // Before this virtual time, a read of the busy line repeats the last event (0: not known).
  uint64_t level_holds_until_ns_ = 0;
  bool have_last_ = false;
  mutable WireEvent last_;
};

}  // namespace epd::sim
