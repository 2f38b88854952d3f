// Controller model: command decoding, registers, image memories, address counters, reset, sleep
// and refresh timing. Calls only the pins-and-bytes layer's types and its own observers.
#include "controller_model.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <utility>

namespace panel_sim {
namespace {

constexpr uint8_t kDeepSleep = 0x10;
constexpr uint8_t kSoftwareReset = 0x12;
constexpr uint8_t kActivate = 0x20;
constexpr uint8_t kWriteRamPicture = 0x24;
constexpr uint8_t kWriteRamBase = 0x26;

// The command set of the controller, as the panel's controller documents its commands.
constexpr CommandInfo kCommands[] = {
    {0x01, "CMD_DRIVER_OUTPUT", 3},   {0x10, "CMD_DEEP_SLEEP", 1},
    {0x11, "CMD_DATA_ENTRY_MODE", 1}, {0x12, "CMD_SW_RESET", 0},
    {0x18, "CMD_TEMP_SENSOR", 1},     {0x1A, "CMD_TEMP_WRITE", 2},
    {0x20, "CMD_MASTER_ACTIVATE", 0}, {0x21, "CMD_UPDATE_CTRL1", 2},
    {0x22, "CMD_UPDATE_CTRL2", 1},    {0x24, "CMD_WRITE_RAM_BW", -1},
    {0x26, "CMD_WRITE_RAM_BASE", -1}, {0x3C, "CMD_BORDER", 1},
    {0x44, "CMD_RAM_X_WINDOW", 2},    {0x45, "CMD_RAM_Y_WINDOW", 4},
    {0x4E, "CMD_RAM_X_COUNTER", 1},   {0x4F, "CMD_RAM_Y_COUNTER", 2},
};

// Address spaces of the counters: 6 bits of X byte, 9 bits of row. Only the first 16 X bytes
// and 250 rows are memory; writes elsewhere are lost.
constexpr int kXAddresses = 64;
constexpr int kYAddresses = 512;

bool is_ram_write(uint8_t code) {
  return code == kWriteRamPicture || code == kWriteRamBase;
}

// Moves `counter` one step within [low, high]; past the bound it moves towards, it returns to the
// other bound. A counter outside the window walks the address space until it meets the window.
// Returns true when it wrapped.
bool step(int& counter, bool rising, int low, int high, int addresses) {
  if (rising) {
    if (counter == high) {
      counter = low;
      return true;
    }
    counter = (counter + 1) % addresses;
  } else {
    if (counter == low) {
      counter = high;
      return true;
    }
    counter = (counter + addresses - 1) % addresses;
  }
  return false;
}

ControllerEvent event_at(ControllerEvent::Kind kind, std::size_t index, uint64_t time_ns) {
  ControllerEvent event;
  event.kind = kind;
  event.index = index;
  event.time_ns = time_ns;
  return event;
}

}  // namespace

int ghost_pixels(const ImageMemory& glass, const ImageMemory& picture) {
  int count = 0;
  for (int row = 0; row < kMemoryRows; ++row) {
    for (int x = 0; x * 8 < kGlassColumns; ++x) {
      const int shown = std::min(8, kGlassColumns - x * 8);
      const unsigned mask = (0xFF00u >> shown) & 0xFFu;
      const std::size_t at = static_cast<std::size_t>(row * kMemoryRowBytes + x);
      count += std::popcount(static_cast<unsigned>(glass[at] ^ picture[at]) & mask);
    }
  }
  return count;
}

const CommandInfo* find_command(uint8_t code) {
  for (const CommandInfo& info : kCommands) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

std::string command_name(uint8_t code) {
  if (const CommandInfo* info = find_command(code)) return info->name;
  char text[16];
  std::snprintf(text, sizeof text, "unknown 0x%02X", code);
  return text;
}

const char* state_name(ControllerState state) {
  switch (state) {
    case ControllerState::idle:
      return "idle";
    case ControllerState::busy:
      return "busy";
    case ControllerState::asleep:
      return "asleep";
    case ControllerState::in_reset:
      return "in reset";
  }
  return "?";
}

const char* kind_name(ControllerEvent::Kind kind) {
  using K = ControllerEvent::Kind;
  switch (kind) {
    case K::command:
      return "command";
    case K::ram_write:
      return "ram write";
    case K::reset_pulse:
      return "reset pulse";
    case K::software_reset:
      return "software reset";
    case K::deep_sleep:
      return "deep sleep";
    case K::refresh_begins:
      return "refresh begins";
    case K::load_begins:
      return "load begins";
    case K::refresh_ends:
      return "refresh ends";
    case K::refresh_cut_short:
      return "refresh cut short";
    case K::busy_ends:
      return "busy ends";
    case K::byte_ignored:
      return "byte ignored";
    case K::data_without_command:
      return "data without command";
    case K::unknown_command:
      return "unknown command";
    case K::wrong_data_length:
      return "wrong data length";
    case K::ram_write_wrapped:
      return "ram write wrapped";
    case K::activation_without_option:
      return "activation without option";
  }
  return "?";
}

ControllerModel::ControllerModel(ControllerTimings timings, PanelWiring wiring)
    : timings_(timings), wiring_(wiring) {
  // Power-up: both memories and the glass white (the model's choice; a real memory holds noise).
  picture_.fill(0xFF);
  base_.fill(0xFF);
  glass_.fill(0xFF);
}

void ControllerModel::emit(ControllerEvent event) {
  for (auto* observer : observers_)
    observer->on_controller_event(event);
}

int ControllerModel::busy_level(uint64_t time_ns) {
  return busy_ && time_ns < busy_until_ns_ ? 1 : 0;
}

void ControllerModel::settle(uint64_t time_ns, std::size_t index) {
  if (!busy_ || time_ns < busy_until_ns_) return;
  busy_ = false;
  if (state_ == ControllerState::busy) set_state(ControllerState::idle);
  ControllerEvent event;
  event.index = index;
  event.time_ns = busy_until_ns_;
  if (!refreshing_) {
    event.kind = ControllerEvent::Kind::busy_ends;
    emit(std::move(event));
    return;
  }
  refreshing_ = false;
  refresh_.end_ns = busy_until_ns_;
  drive_glass(refresh_.kind);
  refresh_.ghost_pixels = ghost_pixels(glass_, picture_);
  event.kind = ControllerEvent::Kind::refresh_ends;
  event.refresh = refresh_;
  emit(std::move(event));
}

void ControllerModel::finish(uint64_t time_ns, std::size_t index) {
  settle(time_ns, index);
  close_command(index, time_ns);
}

void ControllerModel::on_event(const WireEvent& event, std::size_t index) {
  settle(event.time_ns, index);
  if (event.call == Call::digital_write && event.pin == wiring_.rst) {
    if (event.value == 0 && !rst_low_) {
      rst_low_ = true;
      close_command(index, event.time_ns);
      if (busy_) {
        busy_ = false;
        if (refreshing_) {
          refreshing_ = false;
          ControllerEvent cut =
              event_at(ControllerEvent::Kind::refresh_cut_short, index, event.time_ns);
          cut.refresh = refresh_;
          emit(std::move(cut));
        }
      }
      set_state(ControllerState::in_reset);
    } else if (event.value != 0 && rst_low_) {
      rst_low_ = false;
      asleep_ = false;
      reset_registers();
      set_state(ControllerState::idle);
      emit(event_at(ControllerEvent::Kind::reset_pulse, index, event.time_ns));
    }
    return;
  }
  if (event.call != Call::spi_transfer || event.reach != Reach::controller) return;

  const uint8_t byte = event.mosi;
  if (rst_low_ || asleep_ || (busy_ && event.time_ns < busy_until_ns_)) {
    ControllerEvent ignored = event_at(ControllerEvent::Kind::byte_ignored, index, event.time_ns);
    ignored.byte = byte;
    ignored.is_data = !event.is_command;
    ignored.ignored_because = rst_low_  ? IgnoredBecause::in_reset
                              : asleep_ ? IgnoredBecause::asleep
                                        : IgnoredBecause::busy;
    emit(std::move(ignored));
    return;
  }
  if (event.is_command) {
    close_command(index, event.time_ns);
    take_command(byte, index, event.time_ns);
  } else {
    take_data(byte, index, event.time_ns);
  }
}

void ControllerModel::take_command(uint8_t code, std::size_t index, uint64_t time_ns) {
  have_command_ = true;
  command_ = code;
  command_index_ = index;
  command_time_ = time_ns;
  command_data_.clear();
  command_bytes_ = 0;
  too_many_reported_ = false;

  const CommandInfo* info = find_command(code);
  if (info == nullptr) {
    ControllerEvent unknown = event_at(ControllerEvent::Kind::unknown_command, index, time_ns);
    unknown.command = code;
    emit(std::move(unknown));
    return;
  }
  if (info->data_length != 0) {
    if (is_ram_write(code)) {
      const ControllerRegisters& r = registers_;
      ram_ = RamWrite{};
      ram_.command = code;
      ram_.window_x0 = r.x_window_start;
      ram_.window_x1 = r.x_window_end;
      ram_.window_y0 = r.y_window_start;
      ram_.window_y1 = r.y_window_end;
      window_full_ = false;
      ControllerEvent begins = event_at(ControllerEvent::Kind::command, index, time_ns);
      begins.command = code;
      emit(std::move(begins));
    }
    return;
  }
  ControllerEvent done = event_at(ControllerEvent::Kind::command, index, time_ns);
  done.command = code;
  emit(std::move(done));
  if (code == kSoftwareReset) {
    reset_registers();
    busy_ = true;
    busy_until_ns_ = time_ns + timings_.software_reset_ns;
    set_state(ControllerState::busy);
    ControllerEvent reset = event_at(ControllerEvent::Kind::software_reset, index, time_ns);
    reset.busy_ns = timings_.software_reset_ns;
    emit(std::move(reset));
  } else if (code == kActivate) {
    activate(index, time_ns);
  }
}

void ControllerModel::take_data(uint8_t byte, std::size_t index, uint64_t time_ns) {
  if (!have_command_) {
    ControllerEvent stray = event_at(ControllerEvent::Kind::data_without_command, index, time_ns);
    stray.byte = byte;
    emit(std::move(stray));
    return;
  }
  const CommandInfo* info = find_command(command_);
  if (info == nullptr) return;  // data of an unknown command: reported with the command
  ++command_bytes_;
  if (is_ram_write(command_)) {
    write_ram(byte, index, time_ns);
    return;
  }
  if (command_bytes_ > info->data_length) {
    if (!too_many_reported_) {
      too_many_reported_ = true;
      ControllerEvent wrong = event_at(ControllerEvent::Kind::wrong_data_length, index, time_ns);
      wrong.command = command_;
      wrong.data = command_data_;
      wrong.data.push_back(byte);
      wrong.expected_length = info->data_length;
      emit(std::move(wrong));
    }
    return;
  }
  command_data_.push_back(byte);
  apply_register_byte(command_, command_bytes_ - 1, byte);
  if (command_bytes_ < info->data_length) return;

  ControllerEvent done = event_at(ControllerEvent::Kind::command, command_index_, command_time_);
  done.command = command_;
  done.data = command_data_;
  emit(std::move(done));
  if (command_ == kDeepSleep && (registers_.deep_sleep_mode & 0x03) != 0) {
    have_command_ = false;
    asleep_ = true;
    set_state(ControllerState::asleep);
    emit(event_at(ControllerEvent::Kind::deep_sleep, index, time_ns));
  }
}

void ControllerModel::close_command(std::size_t index, uint64_t time_ns) {
  if (!have_command_) return;
  have_command_ = false;
  const CommandInfo* info = find_command(command_);
  if (info == nullptr) return;
  if (is_ram_write(command_)) {
    ControllerEvent ended = event_at(ControllerEvent::Kind::ram_write, index, time_ns);
    ended.command = command_;
    ended.ram = ram_;
    emit(std::move(ended));
    return;
  }
  if (command_bytes_ >= info->data_length) return;
  ControllerEvent partial = event_at(ControllerEvent::Kind::command, command_index_, command_time_);
  partial.command = command_;
  partial.data = command_data_;
  emit(partial);
  partial.kind = ControllerEvent::Kind::wrong_data_length;
  partial.index = index;
  partial.time_ns = time_ns;
  partial.expected_length = info->data_length;
  emit(std::move(partial));
}

void ControllerModel::apply_register_byte(uint8_t code, int position, uint8_t byte) {
  ControllerRegisters& r = registers_;
  auto set_low = [](int& value, uint8_t low) { value = (value & 0x100) | low; };
  auto set_high = [](int& value, uint8_t high) { value = (value & 0xFF) | ((high & 0x01) << 8); };
  switch (code) {
    case 0x01:
      if (position == 0) r.gate_lines = ((r.gate_lines - 1) & 0x100) + byte + 1;
      if (position == 1) r.gate_lines = (((r.gate_lines - 1) & 0xFF) | ((byte & 0x01) << 8)) + 1;
      if (position == 2) r.gate_option = byte;
      break;
    case 0x10:
      r.deep_sleep_mode = byte;
      break;
    case 0x11:
      r.data_entry_mode = byte & 0x07;
      break;
    case 0x18:
      r.temperature_sensor = byte;
      break;
    case 0x1A:
      r.temperature[position] = byte;
      break;
    case 0x21:
      r.update_control1[position] = byte;
      break;
    case 0x22:
      r.update_option = byte;
      break;
    case 0x3C:
      r.border = byte;
      break;
    case 0x44:
      if (position == 0) r.x_window_start = byte & 0x3F;
      if (position == 1) r.x_window_end = byte & 0x3F;
      break;
    case 0x45:
      if (position == 0) set_low(r.y_window_start, byte);
      if (position == 1) set_high(r.y_window_start, byte);
      if (position == 2) set_low(r.y_window_end, byte);
      if (position == 3) set_high(r.y_window_end, byte);
      break;
    case 0x4E:
      r.x_counter = byte & 0x3F;
      break;
    case 0x4F:
      if (position == 0) set_low(r.y_counter, byte);
      if (position == 1) set_high(r.y_counter, byte);
      break;
    default:
      break;
  }
}

void ControllerModel::write_ram(uint8_t byte, std::size_t index, uint64_t time_ns) {
  ControllerRegisters& r = registers_;
  if (window_full_ && !ram_.wrapped) {
    ram_.wrapped = true;
    ControllerEvent wrapped = event_at(ControllerEvent::Kind::ram_write_wrapped, index, time_ns);
    wrapped.command = command_;
    wrapped.ram = ram_;
    emit(std::move(wrapped));
  }
  const int x = r.x_counter;
  const int y = r.y_counter;
  if (x < kMemoryRowBytes && y < kMemoryRows) {
    ImageMemory& memory = command_ == kWriteRamBase ? base_ : picture_;
    memory[static_cast<std::size_t>(y * kMemoryRowBytes + x)] = byte;
  }
  if (ram_.bytes == 0) {
    ram_.first_x = ram_.min_x = ram_.max_x = x;
    ram_.first_y = ram_.min_y = ram_.max_y = y;
  }
  ++ram_.bytes;
  ram_.last_x = x;
  ram_.last_y = y;
  ram_.min_x = std::min(ram_.min_x, x);
  ram_.max_x = std::max(ram_.max_x, x);
  ram_.min_y = std::min(ram_.min_y, y);
  ram_.max_y = std::max(ram_.max_y, y);
  step_counters();
}

void ControllerModel::step_counters() {
  ControllerRegisters& r = registers_;
  const bool x_rises = (r.data_entry_mode & 0x01) != 0;
  const bool y_rises = (r.data_entry_mode & 0x02) != 0;
  const bool y_first = (r.data_entry_mode & 0x04) != 0;
  const int x_low = std::min(r.x_window_start, r.x_window_end);
  const int x_high = std::max(r.x_window_start, r.x_window_end);
  const int y_low = std::min(r.y_window_start, r.y_window_end);
  const int y_high = std::max(r.y_window_start, r.y_window_end);
  auto step_x = [&] { return step(r.x_counter, x_rises, x_low, x_high, kXAddresses); };
  auto step_y = [&] { return step(r.y_counter, y_rises, y_low, y_high, kYAddresses); };
  const bool full = y_first ? (step_y() && step_x()) : (step_x() && step_y());
  if (full) window_full_ = true;
}

void ControllerModel::reset_registers() {
  registers_ = ControllerRegisters{};
  window_full_ = false;
}

void ControllerModel::drive_glass(RefreshKind kind) {
  for (std::size_t at = 0; at < glass_.size(); ++at) {
    // Mode 2 drives only the pixels whose picture bit differs from the base bit.
    const uint8_t driven = kind == RefreshKind::partial ? picture_[at] ^ base_[at] : 0xFF;
    glass_[at] = static_cast<uint8_t>((glass_[at] & ~driven) | (picture_[at] & driven));
  }
}

void ControllerModel::activate(std::size_t index, uint64_t time_ns) {
  if (!registers_.update_option) {
    emit(event_at(ControllerEvent::Kind::activation_without_option, index, time_ns));
    return;
  }
  const uint8_t option = *registers_.update_option;
  const std::optional<RefreshKind> kind = refresh_kind(option);
  busy_ = true;
  set_state(ControllerState::busy);
  if (!kind) {
    busy_until_ns_ = time_ns + timings_.load_ns;
    ControllerEvent begins = event_at(ControllerEvent::Kind::load_begins, index, time_ns);
    begins.option = option;
    begins.busy_ns = timings_.load_ns;
    emit(std::move(begins));
    return;
  }
  refresh_ = Refresh{};
  refresh_.sequence = ++refresh_count_;
  refresh_.option = option;
  refresh_.kind = *kind;
  refresh_.index = index;
  refresh_.start_ns = time_ns;
  const uint64_t duration = *kind == RefreshKind::partial ? timings_.partial_refresh_ns
                            : *kind == RefreshKind::fast  ? timings_.fast_refresh_ns
                                                          : timings_.full_refresh_ns;
  refreshing_ = true;
  busy_until_ns_ = time_ns + duration;
  ControllerEvent begins = event_at(ControllerEvent::Kind::refresh_begins, index, time_ns);
  begins.refresh = refresh_;
  begins.busy_ns = duration;
  emit(std::move(begins));
}

}  // namespace panel_sim
