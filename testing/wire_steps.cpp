/*
 * Turns recorded platform calls into a flat list of steps that tests compare with ==. There are
 * two readers, one for event objects and one for the text log, and both fold neighbouring busy
 * reads into one wait through add_busy_reads. The builders further down make the same kind of list
 * from constants, and operator+ joins them into the expected sequence. Only the event reader
 * judges how chip select and DC frame a byte. No state is kept between calls, so each reader must
 * be given the whole record it is to interpret.
 */
#include "wire_steps.h"

#include "controller_protocol.h"

#include <cstdio>
#include <sstream>

namespace epd::testing::wire_steps {
namespace {

using epd::sim::Call;
using epd::sim::Reach;
using epd::sim::WireEvent;

// The panel's wiring, as the panel's connector is laid out (not taken from the driver).
constexpr int kCs = 10;
// Both readers and the framing check depend on these numbers, and gpio_init repeats them as
// literals; a change of wiring has to reach both places.
constexpr int kRst = 0;
constexpr int kDc = 6;
constexpr int kBusy = 5;

// The command's name from the controller's protocol table, without its "CMD_" prefix.
std::string command_name(int byte) {
  // The cast keeps the low byte, so any int is accepted; a byte missing from the table prints as
  // "unknown" and does not fail.
  const epd::sim::CommandEntry* command = epd::sim::find_command(static_cast<uint8_t>(byte));
  if (command == nullptr) return "unknown";
  const std::string name = command->name;
  // rfind with start position 0 can match only at the beginning, which makes it a prefix test;
  // substr(4) then drops the four characters of "CMD_".
  return name.rfind("CMD_", 0) == 0 ? name.substr(4) : name;
}

bool is_write(const WireEvent& e, int pin, int level) {
  return e.call == Call::digital_write && e.pin == pin && e.value == level;
}

// Extends the wait at the end of the list, or starts one. Reads of 3 and then 2 give one busy_wait
// of 5, but a step of another kind between them gives two separate waits.
void add_busy_reads(Steps& steps, int reads) {
  if (!steps.empty() && steps.back().kind == Kind::busy_wait) {
    steps.back().value += reads;
  } else {
    steps.push_back({Kind::busy_wait, reads});
  }
}

}  // namespace

// The fields a kind does not use take part too, so builders must leave them at the constructor's
// defaults (value 0, pin -1, empty text) to match a decoded step.
bool Step::operator==(const Step& other) const {
  return kind == other.kind && value == other.value && pin == other.pin && text == other.text;
}

std::ostream& operator<<(std::ostream& out, const Step& s) {
  char hex[8];
  // The mask limits the number to two hex digits, so "0xFF" and its terminator fit in the 8
  // characters whatever the value is.
  std::snprintf(hex, sizeof hex, "0x%02X", s.value & 0xFF);
  switch (s.kind) {
    case Kind::command:
      return out << "command " << hex << " " << command_name(s.value);
    case Kind::data:
      return out << "data " << hex;
    case Kind::reset_level:
      return out << "RST " << s.value;
    case Kind::busy_wait:
      return out << "busy wait, " << s.value << " read(s)";
    case Kind::busy_loop:
      return out << "busy-loop delay " << s.value;
    case Kind::delay_ms:
      return out << "delay " << s.value << " ms";
    case Kind::setup:
      return out << "library set-up";
    case Kind::pin_mode:
      return out << "pinMode(" << s.pin << ", " << s.value << ")";
    case Kind::pull:
      return out << "pullUpDnControl(" << s.pin << ", " << s.value << ")";
    case Kind::spi_setup:
      return out << "SPI set-up channel " << s.pin << " at " << s.value;
    case Kind::other:
      return out << "other: " << s.text;
    case Kind::framing_error:
      return out << "FRAMING ERROR: " << s.text;
  }
  return out;
}

// GoogleTest finds this through the namespace of Step and uses it to print steps in failed
// comparisons.
void PrintTo(const Step& step, std::ostream* out) {
  *out << step;
}

Steps decode(const std::vector<WireEvent>& events) {
  Steps steps;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The framed byte is tried first, before the switch, because its five events would otherwise
    // be reported one by one as framing errors.
    const WireEvent& e = events[i];
    // A byte: CS high, CS low, DC, one transfer that reached the controller, CS high.
    if (is_write(e, kCs, 1) && i + 4 < events.size() && is_write(events[i + 1], kCs, 0) &&
        events[i + 2].call == Call::digital_write && events[i + 2].pin == kDc &&
        events[i + 3].call == Call::spi_transfer && is_write(events[i + 4], kCs, 1)) {
      const WireEvent& t = events[i + 3];
      // Correct framing is not enough: a transfer that did not reach the controller is reported as
      // an error, with the event's description as its text.
      if (t.reach != Reach::controller) {
        steps.push_back({Kind::framing_error, 0, -1, "byte not taken: " + epd::sim::describe(t)});
      } else {
        // Command or data comes from the transfer event itself; the level written to DC is not
        // compared with it here.
        steps.push_back({t.is_command ? Kind::command : Kind::data, t.mosi});
      }
      // Four are skipped here and the loop adds the fifth, so the closing CS high is consumed and
      // the next byte must bring its own opening one.
      i += 4;
      continue;
    }
    switch (e.call) {
      case Call::digital_write:
        if (e.pin == kRst) {
          steps.push_back({Kind::reset_level, e.value});
        } else {
          // A CS or DC write ends up here when it is not part of a complete five-event frame, for
          // example when the record stops in the middle of a byte.
          steps.push_back({Kind::framing_error, 0, -1, epd::sim::describe(e)});
        }
        break;
      case Call::spi_transfer:
        steps.push_back({Kind::framing_error, 0, -1, epd::sim::describe(e)});
        break;
      case Call::digital_read:
        if (e.pin == kBusy) {
          // One event can stand for several identical reads, so its repeat count is added, not 1.
          add_busy_reads(steps, static_cast<int>(e.repeat));
        } else {
          steps.push_back({Kind::other, 0, -1, epd::sim::describe(e)});
        }
        break;
      case Call::millis:
        // The busy wait looks at the clock now and then; that belongs to the wait.
        if (steps.empty() || steps.back().kind != Kind::busy_wait) {
          steps.push_back({Kind::other, 0, -1, "millis"});
        }
        break;
      case Call::busy_loop_delay:
        steps.push_back({Kind::busy_loop, e.value});
        break;
      case Call::delay:
        steps.push_back({Kind::delay_ms, e.value});
        break;
      case Call::setup:
        steps.push_back({Kind::setup});
        break;
      case Call::pin_mode:
        steps.push_back({Kind::pin_mode, e.value, e.pin});
        break;
      case Call::pull_up_down:
        steps.push_back({Kind::pull, e.value, e.pin});
        break;
      case Call::spi_setup:
        steps.push_back({Kind::spi_setup, e.value, e.pin});
        break;
    }
  }
  return steps;
}

// Each line is split at white space into index, time, unit and call, then the words of that call.
// A line whose call is not listed below adds no step, whereas decode would describe stray reads as
// other.
Steps decode_log(const std::string& log_text) {
  Steps steps;
  std::istringstream lines(log_text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string index, time, unit, call;
    words >> index >> time >> unit >> call;
    if (call == "transfer") {
      std::string channel_word, byte_text, what;
      int channel = 0;
      words >> channel_word >> channel >> byte_text >> what;
      // Base 16 accepts the byte with or without a 0x prefix; stoi throws if the word is not a
      // number.
      const int byte = std::stoi(byte_text, nullptr, 16);
      if (what == "command") {
        steps.push_back({Kind::command, byte});
      } else if (what == "data") {
        steps.push_back({Kind::data, byte});
      } else {
        steps.push_back({Kind::framing_error, 0, -1, line});
      }
    } else if (call == "write") {
      std::string pin_word;
      int pin = 0, level = 0;
      words >> pin_word >> pin >> level;
      // Writes to pins other than RST are dropped, as the chip-select and DC levels carry no step
      // of their own in this reader.
      if (pin == kRst) steps.push_back({Kind::reset_level, level});
    } else if (call == "read") {
      std::string pin_word, arrow, count;
      int pin = 0, level = 0;
      words >> pin_word >> pin >> arrow >> level >> count;
      // The first character of the count word is skipped to reach its digits; a missing word makes
      // substr throw.
      if (pin == kBusy) add_busy_reads(steps, std::stoi(count.substr(1)));
    } else if (call == "busy_loop") {
      int units = 0;
      words >> units;
      steps.push_back({Kind::busy_loop, units});
    } else if (call == "delay") {
      int ms = 0;
      words >> ms;
      steps.push_back({Kind::delay_ms, ms});
    } else if (call == "setup") {
      steps.push_back({Kind::setup});
    } else if (call == "pin_mode" || call == "pull") {
      std::string pin_word;
      int pin = 0, value = 0;
      words >> pin_word >> pin >> value;
      steps.push_back({call == "pull" ? Kind::pull : Kind::pin_mode, value, pin});
    } else if (call == "spi_setup") {
      std::string channel_word;
      int channel = 0, hz = 0;
      words >> channel_word >> channel >> hz;
      steps.push_back({Kind::spi_setup, hz, channel});
    }
  }
  return steps;
}

Steps command(uint8_t byte, std::initializer_list<uint8_t> data) {
  Steps steps{{Kind::command, byte}};
  for (uint8_t d : data)
    steps.push_back({Kind::data, d});
  return steps;
}

Steps data_bytes(const std::vector<uint8_t>& bytes) {
  Steps steps;
  for (uint8_t d : bytes)
    steps.push_back({Kind::data, d});
  return steps;
}

Steps reset_pulse() {
  return {
      {Kind::reset_level, 0}, {Kind::busy_loop, 10}, {Kind::reset_level, 1}, {Kind::busy_loop, 10}};
}

Steps busy_wait(int reads) {
  return {{Kind::busy_wait, reads}};
}
Steps busy_loop(int units) {
  return {{Kind::busy_loop, units}};
}
Steps delay_ms(int ms) {
  return {{Kind::delay_ms, ms}};
}

// Step takes the value before the pin, so {pin_mode, 1, 10} reads as pinMode(10, 1). The last
// entry is SPI channel 0 at 8,000,000 Hz.
Steps gpio_init() {
  return {{Kind::setup},
          {Kind::pin_mode, 1, 10},
          {Kind::pin_mode, 1, 0},
          {Kind::pin_mode, 1, 6},
          {Kind::pin_mode, 0, 5},
          {Kind::pull, 1, 5},
          {Kind::spi_setup, 8000000, 0}};
}

// The left side is taken by value and grown, so neither operand changes and adding a list to
// itself works.
Steps operator+(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Steps with_single_reads(Steps steps) {
  for (Step& s : steps) {
    // A wait of 57 reads becomes 1, the default of busy_wait(). The step itself stays, so a
    // missing or extra wait still shows as a difference.
    if (s.kind == Kind::busy_wait) s.value = 1;
  }
  return steps;
}

std::vector<uint8_t> commands_of(const Steps& steps) {
  std::vector<uint8_t> out;
  for (const Step& s : steps) {
    if (s.kind == Kind::command) out.push_back(static_cast<uint8_t>(s.value));
  }
  return out;
}

}  // namespace epd::testing::wire_steps
