// Wire steps: the simulator's record of platform calls read back as what the panel sees, one step
// per command byte, data byte, reset-line level, busy wait, delay or set-up call, so that tests
// compare whole operations with readable tables. A byte framed in any other way than
// CS high, CS low, DC level, transfer, CS high becomes a framing_error step, which no table holds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "wire.h"

namespace epd::testing::wire_steps {

enum class Kind {
  command,        // value: the byte
  data,           // value: the byte
  reset_level,    // value: level written to RST
  busy_wait,      // value: number of reads of the busy line
  busy_loop,      // value: busy-loop units
  delay_ms,       // value: milliseconds
  setup,          // the library set-up
  pin_mode,       // pin, value: mode
  pull,           // pin, value: pull
  spi_setup,      // pin: channel, value: clock in Hz
  other,          // anything else, described in `text`
  framing_error,  // described in `text`
};

struct Step {
  Step(Kind k, int v = 0, int p = -1, std::string t = {})
      : kind(k), value(v), pin(p), text(std::move(t)) {}
  Kind kind;
  int value;
  int pin;
  std::string text;
  bool operator==(const Step& other) const;
};

using Steps = std::vector<Step>;

void PrintTo(const Step& step, std::ostream* out);
std::ostream& operator<<(std::ostream& out, const Step& step);

// Reads `events` (the simulator's record) as steps.
Steps decode(const std::vector<epd::sim::WireEvent>& events);
// Reads a wire log written by the simulator (EPD_SIM_WIRE_LOG) as steps; the byte framing is not
// in a log line's words, so every transfer that reached the controller counts as framed.
Steps decode_log(const std::string& log_text);

// Builders for the expected tables.
Steps command(uint8_t byte, std::initializer_list<uint8_t> data = {});
Steps data_bytes(const std::vector<uint8_t>& bytes);
Steps reset_pulse();
Steps busy_wait(int reads = 1);
Steps busy_loop(int units);
Steps delay_ms(int ms);
Steps gpio_init();
Steps operator+(Steps a, const Steps& b);

// `steps` with every busy wait counted as one read: for runs whose busy line follows a controller
// model, where how long a wait lasts is the model's business.
Steps with_single_reads(Steps steps);

// Only the command bytes of `steps`, for short messages.
std::vector<uint8_t> commands_of(const Steps& steps);

}  // namespace epd::testing::wire_steps
