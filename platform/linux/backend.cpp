// The backend's state and the GPIO library's calls over the kernel interfaces. Calls the pieces
// beside it and the standard library's monotonic clock.
#include "backend.h"

#include <linux/gpio.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "chip_discovery.h"
#include "messages.h"
#include "pin_map.h"

namespace epd::linux_backend {
namespace {

constexpr int kBusyWaitMs = 1;
// Stands in for the edge wait when the busy line gives no edge events: each repeated read then
// costs half a millisecond of sleep rather than a spin.
constexpr auto kBusyPause = std::chrono::microseconds(500);

// An unset variable and one set to nothing both come back as "", which the settings take as a
// request for the default.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

BackendSettings settings_from_environment() {
  BackendSettings settings;
  settings.spi_device = variable("EPD_SPI_DEVICE");
  settings.gpio_chip = variable("EPD_GPIO_CHIP");
  settings.spi_framing = variable("EPD_SPI_FRAMING");
  return settings;
}

// Opens no device; that waits for setup() or spi_setup(). The epoch is taken here so that millis()
// counts from a defined moment even before set-up.
Backend::Backend(BackendSettings settings, KernelCalls& kernel, std::ostream& errors)
    : settings_(std::move(settings)),
      kernel_(kernel),
      errors_(errors),
      epoch_(std::chrono::steady_clock::now()) {
  static_assert(kPins == static_cast<int>(kGpioLineOfPin.size()));
  // The array starts as zeros, and 0 would mean that LOW had been written. With -1, pin_mode can
  // tell a pin nobody wrote to and start it at its present level.
  kept_levels_.fill(-1);
}

// Calling this again once ready changes nothing but sending pending bytes. After a failure it
// tries everything afresh: clearing the reported pins lets claimed_line attempt them again.
int Backend::setup() {
  before_other_call();
  if (state_ == State::ready) return 0;
  epoch_ = std::chrono::steady_clock::now();
  reported_pins_.clear();

  const auto framing = spi_framing_from_text(settings_.spi_framing);
  if (framing) framing_ = *framing;
  if (!framing) errors_ << unknown_spi_framing(settings_.spi_framing) << '\n';
  spi_buffer_size_ = spidev_buffer_size(settings_.root);

  // Each step runs before its result is joined with `ready`, so a bad framing value, a missing
  // chip and a missing SPI device are all reported by one call. Lines are claimed only when
  // framing and chip are both good.
  bool ready = framing.has_value();
  ready = open_gpio_chip() && ready;
  if (ready) {
    for (const int pin : kPanelPins)
      ready = claimed_line(pin) != nullptr && ready;
  }
  ready = open_spi(0) && ready;
  if (!ready) {
    release();
    state_ = State::failed;
    return -1;
  }
  state_ = State::ready;
  // The state has to be ready first, because note_pin records 0 for each pin in any other state.
  note_all_pins();
  return 0;
}

// Works out the mask that digital_write tests. An output driven high gets 1 << 1 = 2: writing 1
// finds bit 1 set and returns early, while writing 0 finds bit 0 clear and goes on to write_pin. A
// mask of 0 sends both levels there. `pin` must be within 0 to kPins - 1, as it indexes the arrays
// unchecked.
void Backend::note_pin(int pin) {
  const unsigned index = static_cast<unsigned>(pin);
  std::uint8_t unchanged = 0;
  if (state_ == State::ready && is_spi_chip_select(pin)) {
    unchanged = 3;
  } else if (const GpioLine* line = claimed_[index]; state_ == State::ready && line != nullptr &&
                                                     line->is_output() &&
                                                     line->driven_level() >= 0) {
    unchanged = static_cast<std::uint8_t>(1u << line->driven_level());
  }
  unchanged_by_[index] = unchanged;
}

void Backend::note_all_pins() {
  for (int pin = 0; pin < kPins; ++pin)
    note_pin(pin);
}

FileDescriptor open_gpio_chip(const BackendSettings& settings, KernelCalls& kernel,
                              std::ostream& errors, std::string& path, gpiochip_info& info) {
  const std::string& wanted = settings.gpio_chip;
  // A slash marks a path, which is opened as given without listing the chips.
  if (wanted.find('/') != std::string::npos) {
    path = wanted;
  } else {
    const std::vector<GpioChip> chips = list_gpio_chips(kernel, settings.root);
    const std::string_view from_setting[] = {wanted};
    const std::span<const std::string_view> labels =
        wanted.empty() ? std::span<const std::string_view>(kHeaderChipLabels)
                       : std::span<const std::string_view>(from_setting);
    // The labels are tried in order, each against all chips, so an earlier label wins even when a
    // later one would match a lower-numbered chip.
    const auto chip = pick_gpio_chip(chips, labels);
    if (!chip) {
      errors << gpio_chip_not_found(labels, chips, !wanted.empty()) << '\n';
      return FileDescriptor();
    }
    path = chip->path;
  }

  FileDescriptor chip = open_device(kernel, path);
  if (!chip.is_open()) {
    // Kept before kernel.examine runs, since further system calls can overwrite errno.
    const int error = errno;
    errors << gpio_chip_problem(path, error, false, kernel.examine(path)) << '\n';
    return chip;
  }
  info = gpiochip_info{};
  if (chip.ioctl(GPIO_GET_CHIPINFO_IOCTL, &info) < 0) {
    errors << gpio_chip_problem(path, errno, true, PathFacts{}) << '\n';
    // Callers judge success by is_open() alone, so a chip that opens but does not answer the query
    // must be closed again.
    chip.reset();
  }
  return chip;
}

bool Backend::open_gpio_chip() {
  gpiochip_info info{};
  chip_ = epd::linux_backend::open_gpio_chip(settings_, kernel_, errors_, chip_path_, info);
  return chip_.is_open();
}

// Returns the line already claimed for `pin`, or claims it now. Null means that the pin has no
// line, the chip is closed, or the pin failed before; a failed pin is not tried again until the
// next setup().
GpioLine* Backend::claimed_line(int pin) {
  if (const auto found = lines_.find(pin); found != lines_.end()) return &found->second;
  const auto line = gpio_line(pin);
  if (!line || !chip_.is_open() || reported_pins_.count(pin) != 0) return nullptr;
  auto claimed = GpioLine::claim(chip_, *line);
  if (!claimed) {
    report_line_failure(pin, *line, errno);
    return nullptr;
  }
  // Elements of a std::map stay where they are when others are added, so this pointer holds until
  // release() clears lines_.
  GpioLine* kept = &lines_.emplace(pin, std::move(*claimed)).first->second;
  claimed_[static_cast<unsigned>(pin)] = kept;
  return kept;
}

// The holder is looked up for EBUSY alone, where another user of the line is the cause. Recording
// the pin silences later reports and also stops claimed_line from trying to claim it.
void Backend::report_line_failure(int pin, unsigned line, int error) {
  const std::string holder = error == EBUSY ? line_holder(chip_, line) : "";
  errors_ << gpio_line_problem(pin, line, chip_path_, error, holder) << '\n';
  reported_pins_.insert(pin);
}

void Backend::configure(int pin, GpioLine& line, LineSettings settings) {
  if (pin == kPanelBusyPin) {
    // Falling-edge events let a poll of the busy line sleep; a chip that cannot give them gets
    // the plain input, and polls back off instead.
    busy_edges_ = false;
    if (settings.direction == Direction::input) {
      settings.falling_edges = true;
      if (line.configure(settings)) {
        busy_edges_ = true;
        note_pin(pin);
        return;
      }
      settings.falling_edges = false;
    }
  }
  if (!line.configure(settings) && reported_pins_.count(pin) == 0) {
    report_line_failure(pin, line.offset(), errno);
  }
  // Runs after a failed change too, so that the mask follows what the line now says of itself.
  note_pin(pin);
}

// A device that is already open is kept, so setup() and spi_setup() can come in either order. The
// configured path replaces the default of channel 0 and leaves channel 1 alone.
bool Backend::open_spi(int channel) {
  SpiDevice& device = spi_[static_cast<unsigned>(channel)];
  if (device.is_open()) return true;
  std::string path(kDefaultSpiDevices[channel]);
  if (channel == 0 && !settings_.spi_device.empty()) path = settings_.spi_device;
  if (!device.open(kernel_, path)) {
    const PathFacts facts =
        device.failed_step() == SpiStep::open ? kernel_.examine(path) : PathFacts{};
    errors_ << spi_problem(path, device.failed_step(), device.error(), facts) << '\n';
    return false;
  }
  return true;
}

// The order matters: the gathered senders go first, while their devices are open, and the plain
// pointers are cleared before the objects they point to. Zeroed masks send later writes to
// write_pin, which checks the state.
void Backend::release() {
  gathered_channel_0_ = nullptr;
  for (auto& gathered : gathered_)
    gathered.reset();
  claimed_.fill(nullptr);
  unchanged_by_.fill(0);
  lines_.clear();
  chip_.reset();
  for (SpiDevice& device : spi_)
    device.close();
  spi_configured_ = {false, false};
}

// Also ends the busy poll, so a caller that needs busy_polling_pin_ must copy it beforehand, as
// digital_read and millis do.
void Backend::before_other_call() {
  busy_polling_pin_ = -1;
  for (int channel = 0; channel < 2; ++channel) {
    GatheredSpi* gathered = gathered_[static_cast<unsigned>(channel)].get();
    if (gathered == nullptr) continue;
    gathered->flush();
    if (const int error = gathered->take_error()) report_transfer_failure(channel, error);
  }
}

void Backend::flush() {
  before_other_call();
}

// The message appears once per channel, but the unreturned flag is set at each failure, so that
// transfer() can still answer -1 for later ones.
void Backend::report_transfer_failure(int channel, int error) {
  transfer_failure_unreturned_[static_cast<unsigned>(channel)] = true;
  bool& reported = transfer_failure_reported_[static_cast<unsigned>(channel)];
  if (!reported) {
    errors_ << spi_problem(spi_[static_cast<unsigned>(channel)].path(), SpiStep::transfer, error)
            << '\n';
  }
  reported = true;
}

void Backend::pin_mode(int pin, int mode) {
  if (state_ != State::ready || is_spi_chip_select(pin)) return;
  before_other_call();
  GpioLine* line = claimed_line(pin);
  if (line == nullptr) return;
  LineSettings settings = line->settings();
  if (mode == 1) {
    // An output whose level this program gave it stays as it is. Any other line, also one that
    // was an output when claimed, is given its level now: the level last written, else the
    // present one, so that switching makes no pulse and the level is known from here on.
    if (line->is_output() && line->driven_level() >= 0) return;
    settings.direction = Direction::output;
    const int kept = kept_levels_[static_cast<unsigned>(pin)];
    // A written level wins. With none written (-1), a line that reads high starts high, and one
    // that cannot be read starts low.
    settings.level = kept >= 0 ? kept == 1 : line->read().value_or(false);
  } else if (mode == 0) {
    settings.direction = Direction::input;
  } else {
    return;  // the library's other modes (PWM, clock) have no meaning here
  }
  configure(pin, *line, settings);
}

void Backend::pull_up_down(int pin, int pud) {
  if (state_ != State::ready || is_spi_chip_select(pin)) return;
  before_other_call();
  GpioLine* line = claimed_line(pin);
  if (line == nullptr) return;
  LineSettings settings = line->settings();
  if (pud == 0) {
    settings.bias = Bias::disabled;
  } else if (pud == 1) {
    settings.bias = Bias::pull_down;
  } else if (pud == 2) {
    settings.bias = Bias::pull_up;
  } else {
    return;
  }
  // The kernel accepts a bias only together with a direction, so a line still as it was claimed
  // becomes an input.
  if (settings.direction == Direction::as_is) settings.direction = Direction::input;
  if (settings.direction == Direction::output) {
    // The output keeps its level: the one given it, else the one it has.
    settings.level =
        line->driven_level() >= 0 ? line->driven_level() == 1 : line->read().value_or(false);
  }
  configure(pin, *line, settings);
}

void Backend::write_pin(int pin, int value) {
  if (state_ != State::ready || pin < 0 || pin >= kPins) return;
  const int level = value != 0 ? 1 : 0;
  // Stored before the line is looked at, so a write to an input, or to a pin that cannot be
  // claimed, is still remembered for pin_mode.
  kept_levels_[static_cast<unsigned>(pin)] = static_cast<std::int8_t>(level);
  if (is_spi_chip_select(pin)) return;
  GpioLine* line = claimed_[static_cast<unsigned>(pin)];
  if (line == nullptr) line = claimed_line(pin);
  if (line == nullptr || !line->is_output()) return;
  // Data/command changes only now and then; a level this program did not give is never assumed.
  if (line->driven_level() == level) return;
  // Bytes gathered so far belong to the old level of this pin. They must be on the wire before
  // data/command changes, or the panel would take commands for data. Coming after the level
  // comparison, this leaves the message whole when nothing changes.
  before_other_call();
  if (!line->write(level == 1) && reported_pins_.count(pin) == 0) {
    report_line_failure(pin, line->offset(), errno);
  }
  note_pin(pin);
}

int Backend::digital_read(int pin) {
  if (state_ != State::ready) return 0;
  if (is_spi_chip_select(pin)) {
    // The SPI driver holds chip select high between transfers.
    return kept_levels_[static_cast<unsigned>(pin)] == 0 ? 0 : 1;
  }
  // Has to be read before before_other_call(), which resets the polling pin to -1.
  const bool polling = busy_polling_pin_ == pin;
  before_other_call();
  GpioLine* line = claimed_line(pin);
  if (line == nullptr) return 0;
  if (polling && pin == kPanelBusyPin) {
    // The driver polls a busy line that read high the call before: sleep until it falls, a
    // millisecond at most. No falling edge in that time means it is still high (the kernel
    // queues every edge); without edge events, a short pause between reads.
    if (busy_edges_) {
      const EdgeWait waited = line->wait_for_falling_edge(kBusyWaitMs);
      if (waited == EdgeWait::timeout) {
        // Set again so that the next read waits too; the flush above cleared it.
        busy_polling_pin_ = pin;
        return 1;
      }
      if (waited == EdgeWait::failed) busy_edges_ = false;
    } else {
      std::this_thread::sleep_for(kBusyPause);
    }
  }
  const auto level = line->read();
  if (!level) {
    if (reported_pins_.count(pin) == 0) report_line_failure(pin, line->offset(), errno);
    return 0;
  }
  if (*level) busy_polling_pin_ = pin;
  return *level ? 1 : 0;
}

int Backend::spi_setup(int channel, int speed) {
  if (state_ == State::failed || channel < 0 || channel > 1 || speed <= 0) return -1;
  before_other_call();
  if (!open_spi(channel)) return -1;
  SpiDevice& device = spi_[static_cast<unsigned>(channel)];
  if (!device.configure(static_cast<std::uint32_t>(speed))) {
    errors_ << spi_problem(device.path(), device.failed_step(), device.error()) << '\n';
    return -1;
  }
  spi_configured_[static_cast<unsigned>(channel)] = true;
  auto& gathered = gathered_[static_cast<unsigned>(channel)];
  if (framing_ == SpiFraming::gathered && !gathered) {
    // Made once per channel and kept when spi_setup is called again.
    gathered = std::make_unique<GatheredSpi>(device, spi_buffer_size_, settings_.longest_byte_wait);
    if (settings_.flush_on_termination_signals) gathered->flush_on_termination_signals();
    if (channel == 0) gathered_channel_0_ = gathered.get();
  }
  return device.fd();
}

int Backend::finish_left_signal() {
  gathered_channel_0_->finish_deferred_signal();
  return 1;
}

int Backend::transfer(int channel, unsigned char* data, int length) {
  if (channel < 0 || channel > 1 || !spi_configured_[static_cast<unsigned>(channel)]) return -1;
  if (length < 0 || (length > 0 && data == nullptr)) return -1;
  busy_polling_pin_ = -1;
  if (length == 0) return 0;
  // A reference on purpose: report_transfer_failure sets this same flag, so the test before the
  // return sees a failure from this very call. If it was set on entry, add() is skipped and the
  // caller's bytes are not queued.
  bool& unreturned = transfer_failure_unreturned_[static_cast<unsigned>(channel)];
  if (GatheredSpi* gathered = gathered_[static_cast<unsigned>(channel)].get()) {
    // The driver learns of a failed send from the transfer after it, the first it makes.
    if (const int error = gathered->take_error()) report_transfer_failure(channel, error);
    if (!unreturned && !gathered->add(data, static_cast<std::uint32_t>(length))) {
      report_transfer_failure(channel, gathered->take_error());
    }
    if (unreturned) {
      unreturned = false;
      return -1;
    }
    return length;
  }
  SpiDevice& device = spi_[static_cast<unsigned>(channel)];
  if (!device.transfer(data, static_cast<std::uint32_t>(length))) {
    report_transfer_failure(channel, device.error());
    // This call returns the failure itself, so nothing is left for a later transfer to return.
    unreturned = false;
    return -1;
  }
  return length;
}

void Backend::delay(unsigned int ms) {
  before_other_call();
  // The wait is counted from after the flush, so the panel gets the full time once its bytes have
  // left.
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

unsigned int Backend::millis() {
  // The driver looks at the clock while it polls the busy line; that poll goes on.
  const int polling = busy_polling_pin_;
  before_other_call();
  busy_polling_pin_ = polling;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - epoch_);
  // Converting to unsigned keeps the low 32 bits: 4294967300 ms comes out as 4. Differences taken
  // in unsigned arithmetic stay right across the wrap.
  return static_cast<unsigned int>(static_cast<unsigned long long>(elapsed.count()));
}

}  // namespace epd::linux_backend
