// Controller model: command decoding from the protocol table, registers, picture and base memories,
// address counters, reset, sleep, refresh timing and the glass. Calls only the pins-and-bytes
// layer's types, the protocol table and its own observers.
#include "controller_model.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace epd::sim {
namespace {

namespace events = controller_events;

// Address spaces of the counters: 6 bits of X byte, 9 bits of row. Only the first 16 X bytes
// and 250 rows are memory; writes elsewhere are lost.
constexpr int kXAddresses = 64;
constexpr int kYAddresses = 512;

// Moves `counter` one step within [low, high]; past the bound it moves towards, it returns to the
// other bound. A counter outside the window walks the address space until it meets the window.
// Returns true when it wrapped.
bool step(int& counter, bool rising, int low, int high, int addresses) {
  // With a window of 0 to 15, a rising counter at 15 returns to 0 and reports the wrap. One at 20
  // walks on to 63 and then to 0 without reporting anything, and wraps only when it has reached
  // 15.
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
    // The number of addresses is added first so that the remainder is never negative: from 0 the
    // counter goes to 63 of 64.
    counter = (counter + addresses - 1) % addresses;
  }
  return false;
}

// Bits set in `word`, without a library call per word where the processor has no instruction.
int bits_set(uint64_t word) {
  // Adds neighbouring counts in ever wider fields: pairs, then four bits, then bytes. A byte of
  // 0xFF becomes 0xAA, 0x44 and 0x08. The multiplication sums the eight byte counts into the top
  // byte, where the largest sum, 64, fits.
  word -= (word >> 1) & 0x5555555555555555ull;
  word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((word * 0x0101010101010101ull) >> 56);
}

}  // namespace

// Eight bytes at a time: the words of a row and of its mask of shown bits share one byte order.
int ghost_pixels(const ImageMemory& glass, const ImageMemory& picture) {
  static_assert(kMemoryRowBytes % 8 == 0);
  std::array<uint8_t, kMemoryRowBytes> shown{};
  // The leftmost pixel is the highest bit. A byte with two shown columns left gets 0xFF00 >> 2 =
  // 0x3FC0, of which the low byte 0xC0 is kept. Bytes wholly past the glass stay 0, so differences
  // there are not counted.
  for (int x = 0; x * 8 < kGlassColumns; ++x)
    shown[static_cast<std::size_t>(x)] =
        static_cast<uint8_t>((0xFF00u >> std::min(8, kGlassColumns - x * 8)) & 0xFFu);
  int count = 0;
  for (std::size_t at = 0; at < glass.size(); at += 8) {
    uint64_t g = 0, p = 0, mask = 0;
    // Copied with memcpy because the byte arrays need not be aligned for a 64-bit read.
    std::memcpy(&g, glass.data() + at, 8);
    std::memcpy(&p, picture.data() + at, 8);
    std::memcpy(&mask, shown.data() + at % kMemoryRowBytes, 8);
    count += bits_set((g ^ p) & mask);
  }
  return count;
}

// Columns of the memory that the glass does not show are left out, as in drive_glass, which keeps
// the highest count up to date afterwards. This full search is needed only for restored counts.
int highest_wear(const WearCounts& wear) {
  int highest = 0;
  for (int row = 0; row < kMemoryRows; ++row) {
    for (int column = 0; column < kGlassColumns; ++column)
      highest = std::max<int>(highest,
                              wear[static_cast<std::size_t>(row * kMemoryRowBytes * 8 + column)]);
  }
  return highest;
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
  // Reached only by a value outside the enumeration.
  return "?";
}

ControllerModel::ControllerModel(ControllerTimings timings, PanelWiring wiring)
    : timings_(timings), wiring_(wiring) {
  // Power-up: both memories and the glass white (the model's choice; a real memory holds noise).
  picture_.fill(0xFF);
  // The same as the picture memory, so a partial refresh before any write finds no differing pixel
  // and drives nothing.
  base_.fill(0xFF);
  glass_.fill(0xFF);
  wear_.fill(0);
}

void ControllerModel::restore(const ImageMemory& picture, const ImageMemory& base,
                              const ImageMemory& glass, const WearCounts& wear, bool asleep,
                              int refreshes_before) {
  // Refresh numbers go on from the earlier runs: after 7 refreshes, the first one here is number
  // 8.
  refreshes_before_ = refreshes_before;
  picture_ = picture;
  base_ = base;
  glass_ = glass;
  wear_ = wear;
  // The restored counts may not be zero, so the next full or fast refresh has to clear them.
  wear_clear_ = false;
  wear_max_ = highest_wear(wear_);
  reset_registers();
  open_.reset();
  memory_ = nullptr;
  // The registers come back at their reset values, not as they were. A controller restored asleep
  // ignores all bytes until a pulse on the reset line.
  phase_ = asleep ? std::variant<Idle, Busy, Asleep, InReset>(Asleep{}) : Idle{};
}

// Tells the phase as last settled: a busy time that has run out still reads as busy here until
// settle() is called, whereas busy_level() compares the times itself.
ControllerState ControllerModel::state() const {
  if (std::holds_alternative<Busy>(phase_)) return ControllerState::busy;
  if (std::holds_alternative<Asleep>(phase_)) return ControllerState::asleep;
  if (std::holds_alternative<InReset>(phase_)) return ControllerState::in_reset;
  return ControllerState::idle;
}

void ControllerModel::emit(std::size_t index, uint64_t time_ns, ControllerHappening what) {
  // Observers are called one after another before the caller goes on, all with the same event.
  const ControllerEvent event{index, time_ns, std::move(what)};
  for (auto* observer : observers_)
    observer->on_controller_event(event);
}

int ControllerModel::busy_level(uint64_t time_ns) {
  const Busy* busy = std::get_if<Busy>(&phase_);
  return busy != nullptr && time_ns < busy->until_ns ? 1 : 0;
}

// Busy, the line stays high until the busy time is over, whatever the reads; idle, a read says
// nothing of the next.
uint64_t ControllerModel::level_holds_until(uint64_t time_ns) {
  const Busy* busy = std::get_if<Busy>(&phase_);
  return busy != nullptr && time_ns < busy->until_ns ? busy->until_ns : time_ns;
}

void ControllerModel::settle(uint64_t time_ns, std::size_t index) {
  const Busy* busy = std::get_if<Busy>(&phase_);
  if (busy == nullptr || time_ns < busy->until_ns) return;
  // A copy, because the assignment to phase_ below destroys the Busy that the pointer refers to.
  const Busy ended = *busy;
  phase_ = Idle{};
  if (ended.with != BusyWith::refresh) {
    // The event carries the moment the busy time ended, not the later moment at which it was
    // noticed.
    emit(index, ended.until_ns, events::BusyEnds{});
    return;
  }
  refresh_.end_ns = ended.until_ns;
  // The glass changes only now, at the end of the refresh. Bytes sent while busy are ignored, so
  // the memories are still those the refresh began with. The ghost count and the wear must follow,
  // since they describe the driven glass.
  drive_glass(refresh_.kind);
  refresh_.ghost_pixels = ghost_pixels(glass_, picture_);
  refresh_.wear_max = wear_max_;
  emit(index, ended.until_ns, events::RefreshEnds{refresh_});
}

void ControllerModel::finish(uint64_t time_ns, std::size_t index) {
  // Settled first, so that a refresh whose time is over gets its end event before the open command
  // is closed. One that still needs time stays busy.
  settle(time_ns, index);
  close_command(index, time_ns);
}

void ControllerModel::on_event(const WireEvent& event, std::size_t index) {
  // Must come before the event is judged: a byte sent after the busy time would otherwise be
  // ignored, and a reset would cut short a refresh that had already ended.
  if (const Busy* busy = std::get_if<Busy>(&phase_);
      busy != nullptr && event.time_ns >= busy->until_ns)
    settle(event.time_ns, index);
  if (event.call == Call::digital_write) {
    if (event.pin == wiring_.rst) on_reset_line(event.value, index, event.time_ns);
    return;
  }
  if (event.call != Call::spi_transfer || event.reach != Reach::controller) return;

  if (!std::holds_alternative<Idle>(phase_)) {
    ignore(event, index);
    return;
  }
  if (event.is_command) {
    // There is no end mark on the wire: the next command byte is what ends a memory write or shows
    // that data is missing.
    close_command(index, event.time_ns);
    take_command(event.mosi, index, event.time_ns);
  } else if (memory_ != nullptr) {
    // memory_ is set only while a memory write is open, so open_ holds a value here. This path
    // skips the table checks of take_data for the many picture bytes.
    ++open_->bytes;
    write_ram(event.mosi, index, event.time_ns);
  } else {
    take_data(event.mosi, index, event.time_ns);
  }
}

void ControllerModel::ignore(const WireEvent& event, std::size_t index) {
  // Called only when the phase is not Idle, so what is neither reset nor sleep is busy.
  const IgnoredBecause because = std::holds_alternative<InReset>(phase_)  ? IgnoredBecause::in_reset
                                 : std::holds_alternative<Asleep>(phase_) ? IgnoredBecause::asleep
                                                                          : IgnoredBecause::busy;
  emit(index, event.time_ns, events::ByteIgnored{event.mosi, !event.is_command, because});
}

void ControllerModel::on_reset_line(int level, std::size_t index, uint64_t time_ns) {
  const bool in_reset = std::holds_alternative<InReset>(phase_);
  // Only a change of level counts; writing the same level again does nothing.
  if (level == 0 && !in_reset) {
    close_command(index, time_ns);
    const Busy* busy = std::get_if<Busy>(&phase_);
    // The glass and the wear counts stay as they were before this refresh, since drive_glass runs
    // only when a refresh reaches its end.
    if (busy != nullptr && busy->with == BusyWith::refresh) {
      emit(index, time_ns, events::RefreshCutShort{refresh_});
    }
    phase_ = InReset{};
  } else if (level != 0 && in_reset) {
    // A reset pulse restores the registers only: both memories and the glass keep their contents.
    reset_registers();
    phase_ = Idle{};
    emit(index, time_ns, events::ResetPulse{});
  }
}

void ControllerModel::take_command(uint8_t code, std::size_t index, uint64_t time_ns) {
  const CommandEntry* entry = find_command(code);
  // An unknown command is opened too, without a table entry, so its data is swallowed instead of
  // being reported byte by byte as data without a command.
  open_ = OpenCommand{code, entry, index, time_ns, 0, {}, false};
  memory_ = nullptr;
  if (entry == nullptr) {
    emit(index, time_ns, events::UnknownCommand{code});
    return;
  }
  if (is_memory_write(*entry)) {
    // Starts a new record of the write, but leaves the address counters alone: the bytes go on
    // from wherever the counters stand.
    ram_ = RamWrite{};
    ram_.command = code;
    ram_.window_x0 = registers_.x_window_start;
    ram_.window_x1 = registers_.x_window_end;
    ram_.window_y0 = registers_.y_window_start;
    ram_.window_y1 = registers_.y_window_end;
    window_full_ = false;
    // The window and the entry mode stay as they are while the write takes data: any command
    // or reset pulse ends it first.
    memory_ = entry->effect == Effect::write_base ? &base_ : &picture_;
    const ControllerRegisters& r = registers_;
    // Bit 0 lets X rise, bit 1 lets Y rise and bit 2 moves Y before X: mode 0x03 counts both up, X
    // first. The bounds are put in order because a falling window may be given as start 15, end 0.
    stepping_ = Stepping{(r.data_entry_mode & 0x01) != 0,
                         (r.data_entry_mode & 0x02) != 0,
                         (r.data_entry_mode & 0x04) != 0,
                         std::min(r.x_window_start, r.x_window_end),
                         std::max(r.x_window_start, r.x_window_end),
                         std::min(r.y_window_start, r.y_window_end),
                         std::max(r.y_window_start, r.y_window_end)};
    emit(index, time_ns, events::CommandTaken{code, {}});
    return;
  }
  // A command without data takes effect at once; one with data waits until take_data has its last
  // byte.
  if (entry->data_length == 0) {
    emit(index, time_ns, events::CommandTaken{code, {}});
    complete(*entry, index, time_ns);
  }
}

void ControllerModel::take_data(uint8_t byte, std::size_t index, uint64_t time_ns) {
  if (!open_) {
    emit(index, time_ns, events::DataWithoutCommand{byte});
    return;
  }
  OpenCommand& open = *open_;
  if (open.entry == nullptr) return;  // data of an unknown command: reported with the command
  const CommandEntry& entry = *open.entry;
  ++open.bytes;
  if (is_memory_write(entry)) {
    write_ram(byte, index, time_ns);
    return;
  }
  // Data past the table's length changes no register. It is reported once per command, at the
  // first byte too many, with that byte included.
  if (open.bytes > entry.data_length) {
    if (!open.too_many_reported) {
      open.too_many_reported = true;
      std::vector<uint8_t> got = open.data;
      got.push_back(byte);
      emit(index, time_ns, events::WrongDataLength{open.code, std::move(got), entry.data_length});
    }
    return;
  }
  open.data.push_back(byte);
  // Each byte takes effect as it arrives, so a command that is cut short has already changed the
  // registers its bytes belong to. The count was raised above, hence the minus one.
  apply_data_byte(registers_, entry.data[open.bytes - 1], byte);
  if (open.bytes < entry.data_length) return;
  // The event bears the place and time of the command byte, while the effect that follows is timed
  // from the last data byte.
  emit(open.index, open.time_ns, events::CommandTaken{open.code, open.data});
  complete(entry, index, time_ns);
}

// What a command does once its data is in, besides the registers its bytes set.
void ControllerModel::complete(const CommandEntry& entry, std::size_t index, uint64_t time_ns) {
  switch (entry.effect) {
    case Effect::software_reset:
      // Like the pulse on the reset line, this leaves the memories and the glass alone, but the
      // controller is then busy for a while.
      reset_registers();
      phase_ = Busy{time_ns + timings_.software_reset_ns, BusyWith::software_reset};
      emit(index, time_ns, events::SoftwareReset{timings_.software_reset_ns});
      break;
    case Effect::activation:
      activate(index, time_ns);
      break;
    case Effect::deep_sleep:
      // The two low bits choose the sleep mode; 0 leaves the controller awake.
      if ((registers_.deep_sleep_mode & 0x03) != 0) {
        open_.reset();
        memory_ = nullptr;
        phase_ = Asleep{};
        emit(index, time_ns, events::DeepSleepEntered{});
      }
      break;
    case Effect::registers_only:
    case Effect::write_picture:
    case Effect::write_base:
      break;
  }
}

void ControllerModel::close_command(std::size_t index, uint64_t time_ns) {
  if (!open_) return;
  // Taken out and cleared before anything is emitted, so the command cannot be closed twice.
  OpenCommand open = std::move(*open_);
  open_.reset();
  memory_ = nullptr;
  if (open.entry == nullptr) return;
  if (is_memory_write(*open.entry)) {
    emit(index, time_ns, events::MemoryWriteEnded{ram_});
    return;
  }
  // A command with all its data was reported when the last byte came. One that needs 3 bytes and
  // got 2 is reported here twice: as taken, at its own time, and as having the wrong length, now.
  if (open.bytes >= open.entry->data_length) return;
  emit(open.index, open.time_ns, events::CommandTaken{open.code, open.data});
  emit(index, time_ns,
       events::WrongDataLength{open.code, std::move(open.data), open.entry->data_length});
}

void ControllerModel::write_ram(uint8_t byte, std::size_t index, uint64_t time_ns) {
  // Filling the window exactly is no wrap; only the next byte is. From the corner of a window of
  // 16 bytes by 250 rows, 4000 bytes pass silently and byte 4001 brings the one report, which
  // still shows 4000 bytes.
  if (window_full_ && !ram_.wrapped) [[unlikely]] {
    ram_.wrapped = true;
    emit(index, time_ns, events::MemoryWriteWrapped{ram_});
  }
  const int x = registers_.x_counter;
  const int y = registers_.y_counter;
  // A byte addressed outside the memory is lost, but it still counts in the record and moves the
  // counters.
  if (x < kMemoryRowBytes && y < kMemoryRows)
    (*memory_)[static_cast<std::size_t>(y * kMemoryRowBytes + x)] = byte;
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
  const Stepping& s = stepping_;
  auto step_x = [&] { return step(r.x_counter, s.x_rises, s.x_low, s.x_high, kXAddresses); };
  auto step_y = [&] { return step(r.y_counter, s.y_rises, s.y_low, s.y_high, kYAddresses); };
  // The second counter moves only when the first wraps, through the short circuit of &&. With X
  // first in a window of 0 to 15, the 16th byte returns X to 0 and moves Y one row; the window is
  // full when both wrap on the same byte.
  const bool full = s.y_first ? (step_y() && step_x()) : (step_x() && step_y());
  if (full) window_full_ = true;
}

void ControllerModel::reset_registers() {
  registers_ = ControllerRegisters{};
  window_full_ = false;
}

void ControllerModel::drive_glass(RefreshKind kind) {
  // Full and fast refreshes drive every pixel and start the wear counts again; wear_clear_ saves
  // clearing counts that are already zero.
  if (kind != RefreshKind::partial) {
    if (!wear_clear_) wear_.fill(0);
    wear_clear_ = true;
    wear_max_ = 0;
  }
  for (std::size_t at = 0; at < glass_.size(); ++at) {
    // Mode 2 drives only the pixels whose picture bit differs from the base bit.
    const uint8_t driven = kind == RefreshKind::partial ? picture_[at] ^ base_[at] : 0xFF;
    // Driven bits take the picture, the others keep the glass. With glass 0xFE, picture 0x0F and
    // base 0xFF, driven is 0xF0 and the glass becomes 0x0E: its last bit still differs from the
    // picture and counts as a ghost pixel. The base memory is not changed.
    glass_[at] = static_cast<uint8_t>((glass_[at] & ~driven) | (picture_[at] & driven));
    if (kind != RefreshKind::partial || driven == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      uint16_t& count = wear_[at * 8 + static_cast<std::size_t>(bit)];
      // A count stops at its largest value instead of returning to 0.
      if ((driven & (0x80 >> bit)) == 0 || count == UINT16_MAX) continue;
      ++count;
      wear_clear_ = false;
      const int column = static_cast<int>(at % kMemoryRowBytes) * 8 + bit;
      // Pixels beyond the glass are counted but do not raise the maximum, in agreement with
      // highest_wear.
      if (column < kGlassColumns) wear_max_ = std::max<int>(wear_max_, count);
    }
  }
}

void ControllerModel::activate(std::size_t index, uint64_t time_ns) {
  // Without an option the controller stays idle and nothing is refreshed.
  if (!registers_.update_option) {
    emit(index, time_ns, events::ActivationWithoutOption{});
    return;
  }
  const uint8_t option = *registers_.update_option;
  const std::optional<RefreshKind> kind = refresh_kind(option);
  // An option that names no refresh only makes the controller busy for the load time; the glass
  // and the refresh number stay as they are.
  if (!kind) {
    phase_ = Busy{time_ns + timings_.load_ns, BusyWith::load};
    emit(index, time_ns, events::LoadBegins{option, timings_.load_ns});
    return;
  }
  refresh_ = Refresh{};
  refresh_.sequence = refreshes_before_ + ++refresh_count_;
  refresh_.option = option;
  refresh_.kind = *kind;
  refresh_.index = index;
  refresh_.start_ns = time_ns;
  const uint64_t duration = *kind == RefreshKind::partial ? timings_.partial_refresh_ns
                            : *kind == RefreshKind::fast  ? timings_.fast_refresh_ns
                                                          : timings_.full_refresh_ns;
  // Only the waiting starts here; settle() drives the glass once this time has passed, using the
  // kind kept in refresh_.
  phase_ = Busy{time_ns + duration, BusyWith::refresh};
  emit(index, time_ns, events::RefreshBegins{refresh_, duration});
}

}  // namespace epd::sim
