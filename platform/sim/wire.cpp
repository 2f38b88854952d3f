/*
 * Turns platform calls into events stamped with virtual time and hands each to the listeners that
 * asked for its kind. Calls other than pin reads go straight to record; reads pass through
 * record_read, which folds identical ones into the last event until flush_repeats tells their
 * total. A transfer leans on earlier calls: spi_setup must have given its channel a speed and
 * digital_write must have pulled CS low, and DC then marks each byte as command or data.
 */
#include "wire.h"

#include <algorithm>
#include <cstdio>

namespace epd::sim {
namespace {

// valid_pin checks indexes into levels_ against this, so it must not exceed that array's 64
// entries.
constexpr int kPinCount = 64;
constexpr uint64_t kNsPerMs = 1'000'000;
// Reads of the busy line share a sleep in paced mode until virtual time runs this far ahead.
constexpr uint64_t kReadSlackNs = 1'000'000;

const char* call_name(Call call) {
  switch (call) {
    case Call::setup:
      return "setup";
    case Call::pin_mode:
      return "pin_mode";
    case Call::pull_up_down:
      return "pull";
    case Call::digital_write:
      return "write";
    case Call::digital_read:
      return "read";
    case Call::spi_setup:
      return "spi_setup";
    case Call::spi_transfer:
      return "transfer";
    case Call::delay:
      return "delay";
    case Call::millis:
      return "millis";
    case Call::busy_loop_delay:
      return "busy_loop";
  }
  return "?";
}

bool valid_pin(int pin) {
  return pin >= 0 && pin < kPinCount;
}

}  // namespace

std::string describe(const WireEvent& e) {
  char text[160];
  const double ms = static_cast<double>(e.time_ns) / 1e6;
  switch (e.call) {
    case Call::setup:
    case Call::delay:
    case Call::millis:
    case Call::busy_loop_delay:
      std::snprintf(text, sizeof text, "%12.3f ms %s %d", ms, call_name(e.call), e.value);
      break;
    case Call::spi_setup:
      std::snprintf(text, sizeof text, "%12.3f ms spi_setup channel %d %d Hz -> %d", ms, e.pin,
                    e.value, e.result);
      break;
    case Call::spi_transfer: {
      const char* what = e.reach == Reach::controller ? (e.is_command ? "command" : "data")
                         : e.reach == Reach::failed   ? "failed"
                                                      : "not selected";
      std::snprintf(text, sizeof text, "%12.3f ms transfer channel %d 0x%02X %s", ms, e.pin, e.mosi,
                    what);
      break;
    }
    case Call::digital_read:
      std::snprintf(text, sizeof text, "%12.3f ms read pin %d -> %d x%u", ms, e.pin, e.value,
                    e.repeat);
      break;
    default:
      std::snprintf(text, sizeof text, "%12.3f ms %s pin %d %d", ms, call_name(e.call), e.pin,
                    e.value);
      break;
  }
  return text;
}

Wire::Wire(VirtualClock& clock, WireSettings settings) : clock_(clock), settings_(settings) {
  // -1 marks a pin never written. Being nonzero, it makes an undriven CS count as not selected and
  // an undriven DC as data; read_pin turns it into 0.
  std::fill(std::begin(levels_), std::end(levels_), -1);
}

// Inlined where the calls make their events, so that each is written once, into last_.
[[gnu::always_inline]] inline void Wire::record(const WireEvent& event) {
  // A new event may change the busy line, so the next read of it must take the slow path and ask
  // again.
  level_holds_until_ns_ = 0;
  // The pending count lives in last_, so it has to be told before the assignment below overwrites
  // that event.
  if (repeats_untold_ || unsettled_reads_ != 0) [[unlikely]]
    flush_repeats();
  last_ = event;
  last_.time_ns = clock_.now_ns();
  have_last_ = true;
  if (settings_.keep_events) keep_last();
  ++event_count_;
  tell();
}

void Wire::keep_last() {
  events_.push_back(last_);
}

void Wire::tell() {
  const std::size_t index = event_count_ - 1;
  for (auto* listener : listeners_[static_cast<std::size_t>(last_.call)])
    listener->on_event(last_, index);
}

void Wire::add_listener(WireListener* listener) {
  for (unsigned call = 0; call < kCallKinds; ++call) {
    if (listener->hears(static_cast<Call>(call))) listeners_[call].push_back(listener);
  }
}

// A read like the one before is only counted here: the listeners hear of the run of them once,
// with its whole count, before the next event (or when flush_repeats is called). A 2-second busy
// wait is some 200,000 reads; told one by one they were most of a simulated refresh's cost.
void Wire::record_read(int pin, int level) {
  settle_reads();
  if (have_last_ && last_.call == Call::digital_read && last_.pin == pin && last_.value == level) {
    ++last_.repeat;
    if (settings_.keep_events) events_.back().repeat = last_.repeat;
    repeats_untold_ = true;
    return;
  }
  record({.call = Call::digital_read, .pin = pin, .value = level});
}

void Wire::settle_counted_reads() const {
  last_.repeat += unsettled_reads_;
  unsettled_reads_ = 0;
  if (settings_.keep_events && !events_.empty()) events_.back().repeat = last_.repeat;
  repeats_untold_ = true;
}

void Wire::flush_repeats() {
  settle_reads();
  if (!repeats_untold_) return;
  repeats_untold_ = false;
  // Five equal reads reach a listener twice under one index: first with repeat 1, then from here
  // with repeat 5.
  tell();
}

void Wire::clear_events() {
  // Goes first because tell derives the index from event_count_, which is about to become 0.
  flush_repeats();
  level_holds_until_ns_ = 0;
  events_.clear();
  event_count_ = 0;
  // Makes the next read a new event even if it equals the last one, since events_ no longer holds
  // an entry whose repeat could be raised.
  have_last_ = false;
}

int Wire::setup() {
  const int result = settings_.faults.setup_fails ? -1 : 0;
  record({.call = Call::setup, .value = result});
  return result;
}

void Wire::pin_mode(int pin, int mode) {
  record({.call = Call::pin_mode, .pin = pin, .value = mode});
}

void Wire::pull_up_down(int pin, int pud) {
  record({.call = Call::pull_up_down, .pin = pin, .value = pud});
}

void Wire::digital_write(int pin, int value) {
  const int level = value != 0 ? 1 : 0;
  // Set before recording, so a listener that asks level() during the event sees the new level.
  if (valid_pin(pin)) levels_[pin] = level;
  record({.call = Call::digital_write, .pin = pin, .value = level});
}

// Scripted levels come first, then the driver, then 0. A line stuck high still uses up one
// scripted level per read.
int Wire::busy_level() {
  int level = 0;
  if (busy_script_next_ < busy_script_.size()) {
    level = busy_script_[busy_script_next_++] != 0 ? 1 : 0;
  } else if (busy_driver_ != nullptr) {
    level = busy_driver_->busy_level(clock_.now_ns()) != 0 ? 1 : 0;
  }
  if (settings_.faults.busy_stuck_high) level = 1;
  return level;
}

int Wire::read_pin(int pin) {
  clock_.follow_wall();
  int level = 0;
  const bool busy_pin = pin == settings_.wiring.busy;
  if (busy_pin) {
    level = busy_level();
    levels_[pin] = level;
  } else if (valid_pin(pin)) {
    level = std::max(levels_[pin], 0);
  }
  record_read(pin, level);
  // Only in fast time (paced time sleeps along the wall clock), with the level the controller's
  // alone (no scripted reads, no stuck line), and the read just recorded the last event.
  if (busy_pin && clock_.pace() == Pace::fast && busy_driver_ != nullptr &&
      busy_script_next_ >= busy_script_.size() && !settings_.faults.busy_stuck_high) {
    // Must follow record_read, which can clear the limit. With reads of 10,000 ns and a level held
    // until 5,050,000, a read at 5,000,000 lets the four from 5,010,000 to 5,040,000 take the fast
    // path; the one at 5,050,000 asks the driver again.
    level_holds_until_ns_ = busy_driver_->level_holds_until(clock_.now_ns());
  }
  clock_.advance(settings_.busy_read_ns, kReadSlackNs);
  return level;
}

int Wire::spi_setup(int channel, int speed_hz) {
  const bool ok = (channel == 0 || channel == 1) && speed_hz > 0;
  if (ok) spi_speed_[channel] = speed_hz;
  const int result = ok ? 3 + channel : -1;
  record({.call = Call::spi_setup, .pin = channel, .value = speed_hz, .result = result});
  return result;
}

int Wire::spi_transfer(int channel, unsigned char* data, int length) {
  const int speed = spi_speed(channel);
  // Decided once for the whole call. Speed 0 counts as a failure, which also keeps the division
  // below from dividing by zero.
  const bool failed = speed == 0 || settings_.faults.transfers_fail || data == nullptr;
  clock_.follow_wall();
  const std::size_t first_index = event_count_;
  for (int i = 0; data != nullptr && i < length; ++i) {
    WireEvent event{.call = Call::spi_transfer, .pin = channel, .mosi = data[i]};
    if (failed) {
      event.reach = Reach::failed;
    } else if (levels_[settings_.wiring.cs] != 0) {
      event.reach = Reach::not_selected;
    } else {
      event.reach = Reach::controller;
      event.is_command = levels_[settings_.wiring.dc] == 0;
    }
    // A failed byte is still recorded, but the caller's buffer stays as it was and the clock does
    // not move on.
    event.miso = failed ? data[i] : settings_.miso_byte;
    record(event);
    if (!failed) {
      data[i] = settings_.miso_byte;
      // Eight bits at 4,000,000 Hz take 2,000 ns. In paced mode the slack lets about 500 such
      // bytes go by before a sleep.
      clock_.advance(8 * 1'000'000'000ull / static_cast<uint64_t>(speed), kReadSlackNs);
    }
  }
  if (!failed) return length;
  if (lost_bytes_listener_ != nullptr && data != nullptr && length > 0) {
    lost_bytes_listener_->on_lost_bytes(static_cast<std::size_t>(length), first_index,
                                        clock_.now_ns());
  }
  return -1;
}

void Wire::delay(unsigned int ms) {
  // Recorded before the clock moves, so the event carries the time at which the delay began.
  record({.call = Call::delay, .value = static_cast<int>(ms)});
  clock_.advance(ms * kNsPerMs);
}

unsigned int Wire::millis() {
  clock_.follow_wall();
  const auto ms = static_cast<unsigned int>(clock_.now_ns() / kNsPerMs);
  record({.call = Call::millis, .value = static_cast<int>(ms)});
  return ms;
}

void Wire::note_busy_loop_delay(uint32_t units) {
  clock_.follow_wall();
  record({.call = Call::busy_loop_delay, .value = static_cast<int>(units)});
}

void Wire::script_busy_reads(std::vector<int> levels) {
  busy_script_ = std::move(levels);
  busy_script_next_ = 0;
  // Without this, reads within a held stretch would go on counting the old level and pass over the
  // script.
  level_holds_until_ns_ = 0;
}

int Wire::level(int pin) const {
  // -1 stands both for a pin out of range and for one never written.
  return valid_pin(pin) ? levels_[pin] : -1;
}

int Wire::spi_speed(int channel) const {
  return (channel == 0 || channel == 1) ? spi_speed_[channel] : 0;
}

}  // namespace epd::sim
