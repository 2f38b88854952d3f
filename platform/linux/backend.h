// The GPIO library's calls served by the Raspberry Pi's kernel interfaces: SPI through spidev, GPIO
// lines through the GPIO character device, time on the monotonic clock. One instance per process
// serves the C calls (wiringpi_calls.cpp); tests make their own over a stand-in kernel. Calls the
// pieces beside it (pin_map.h, chip_discovery.h, gpio_line.h, spi_device.h, messages.h).
//
// Set-up (wiringPiSetup) finds and opens the header's GPIO chip, claims the panel's three lines
// (reset, data/command, busy) as they are, and opens the SPI device of channel 0. Anything that
// fails gets one line on the error stream saying what to do; set-up then releases what it holds and
// returns -1, and every later call does nothing: reads give 0 (not busy), SPI calls return -1.
// Lines and devices are released when the instance goes (at exit); when a signal ends the process
// the kernel releases them.
//
// Additions to the library's behaviour, for the cost of the kernel calls (the panel sees the same
// bytes, levels and pulses):
// - An output is written only when its level changes from the one this program gave it (the
//   driver writes data/command per byte). A line is claimed as it is; when the driver makes it an
//   output, it gets its level then (the one last written to the pin, else the one it has), so
//   that a line another program left an output at either level takes every later write.
// - With gathered framing (the default) consecutive SPI transfers go out as one message
//   (spi_gathering.h), sent before any other pin write, pin read, delay, millis or set-up call,
//   when spidev's buffer is full, after a millisecond, at exit and on SIGTERM or SIGINT.
// - Reading the busy line again right after it read high waits up to a millisecond for its
//   falling edge (an edge event of the GPIO character device) instead of returning at once, so a
//   driver polling it sleeps rather than spins; the driver still sees the fall within that time.
#pragma once

#include <linux/gpio.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include "gpio_line.h"
#include "kernel_calls.h"
#include "spi_device.h"
#include "spi_gathering.h"

namespace epd::linux_backend {

inline constexpr std::string_view kDefaultSpiDevices[2] = {"/dev/spidev0.0", "/dev/spidev0.1"};

struct BackendSettings {
  std::string spi_device;  // the device of SPI channel 0; empty: /dev/spidev0.0
  std::string gpio_chip;   // a path (with a '/'), or a chip's label or name; empty: found by label
  std::filesystem::path root = "/";  // where /dev and /sys are looked for
  std::string spi_framing;           // "gathered" (also when empty) or "byte"
  // The process-wide instance sends pending bytes on SIGTERM, SIGINT and SIGHUP (where their action
  // is the default) before the process dies.
  bool flush_on_termination_signals = false;
  // The longest a gathered byte waits for the timer thread (tests make it long).
  std::chrono::milliseconds longest_byte_wait = epd::linux_backend::kLongestByteWait;
};

// Reads the settings from the environment, taken only as a path or a name to open:
//   EPD_SPI_DEVICE  the SPI device of channel 0 (default /dev/spidev0.0)
//   EPD_GPIO_CHIP   the GPIO chip: a path such as /dev/gpiochip4, or a label such as pinctrl-rp1
//                   or a name such as gpiochip0 (default: the chip labelled as the header's)
//   EPD_SPI_FRAMING gathered (default): a command's bytes in one SPI message; byte: one message,
//                   one chip-select frame, per byte, as the driver sends them
BackendSettings settings_from_environment();

// Opens the GPIO chip `settings` name (a path; or a label or name, looked up under their root, the
// header's labels when empty) and asks it for `info`. Sets `path` to the chip's path. On failure
// writes one report line to `errors` and returns a descriptor that is not open.
FileDescriptor open_gpio_chip(const BackendSettings& settings, KernelCalls& kernel,
                              std::ostream& errors, std::string& path, gpiochip_info& info);

class Backend {
 public:
  Backend(BackendSettings settings, KernelCalls& kernel, std::ostream& errors);

  // wiringPiSetup: returns 0 when the chip, the panel's lines and the SPI device are ready, else
  // reports each problem and returns -1.
  int setup();
  // pinMode: `mode` 0 makes the line an input, 1 an output that starts at the level last written
  // to the pin, else at its present level.
  void pin_mode(int pin, int mode);
  // pullUpDnControl: `pud` 0 switches the bias off, 1 pulls down, 2 pulls up.
  void pull_up_down(int pin, int pud);
  // digitalWrite: drives an output to LOW (`value` 0) or HIGH (any other `value`); on an input the
  // level is kept for when it becomes an output. Inline for the driver's four writes per byte,
  // which change nothing on the wire but now and then.
  void digital_write(int pin, int value) {
    const unsigned index = static_cast<unsigned>(pin);
    if (index < kPins) {
      const unsigned level = value != 0 ? 1 : 0;
      if (((unchanged_by_[index] >> level) & 1) != 0) {
        kept_levels_[index] = static_cast<std::int8_t>(level);
        return;
      }
    }
    write_pin(pin, value);
  }
  // digitalRead: returns the line's level, 0 or 1; 0 when it cannot be read.
  int digital_read(int pin);
  // wiringPiSPISetup: sets up SPI `channel` (0 or 1) in mode 0, 8 bits per word, `speed` Hz.
  // Returns its file descriptor, or -1.
  int spi_setup(int channel, int speed);
  // wiringPiSPIDataRW: one full-duplex transfer of the `length` bytes at `data`, the bytes clocked
  // in replacing them. Returns `length`, or -1. With gathered framing the bytes join the pending
  // message and `data` keeps what was sent (the panel answers nothing). A send of pending bytes
  // that fails makes a transfer return -1: the one during which it failed (to make room), or else
  // the first after it (a send before a pin call or on the timer), which then adds no bytes of its
  // own. A failed send is reported once, on the error stream.
  int spi_transfer(int channel, unsigned char* data, int length) {
    // The driver's one-byte transfers on channel 0 while a message is under way, inline.
    if (channel != 0 || length != 1 || data == nullptr || gathered_channel_0_ == nullptr) {
      return transfer(channel, data, length);
    }
    const GatheredSpi::ByteAdded added = gathered_channel_0_->add_byte(*data);
    if (added == GatheredSpi::ByteAdded::not_added) return transfer(0, data, 1);
    busy_polling_pin_ = -1;
    if (added == GatheredSpi::ByteAdded::added_signal_left) [[unlikely]]
      return finish_left_signal();
    return 1;
  }
  // delay: returns after at least `ms` milliseconds of the monotonic clock.
  void delay(unsigned int ms);
  // millis: the milliseconds since set-up (or since the instance was made), wrapping at 2^32.
  unsigned int millis();
  // Sends the pending SPI bytes (an addition: wiringPiSetup, pin calls, delay and millis do it).
  void flush();

 private:
  enum class State { not_set_up, ready, failed };
  // The GPIO library's pin numbers that have a line (pin_map.h): 0 to kPins - 1.
  static constexpr int kPins = 32;

  void write_pin(int pin, int value);
  int transfer(int channel, unsigned char* data, int length);
  // Finishes the signal this thread's handler left while a byte was added; returns 1 (the byte's
  // transfer), out of line so that the inline path keeps no register.
  int finish_left_signal();
  // Sets unchanged_by_ for `pin` from its line (or for all pins), after any change to it.
  void note_pin(int pin);
  void note_all_pins();
  bool open_gpio_chip();
  GpioLine* claimed_line(int pin);
  void configure(int pin, GpioLine& line, LineSettings settings);
  void report_line_failure(int pin, unsigned line, int error);
  bool open_spi(int channel);
  void release();
  // Sends the pending bytes and reports a failed send; before every call but SPI transfers.
  void before_other_call();
  void report_transfer_failure(int channel, int error);

  BackendSettings settings_;
  KernelCalls& kernel_;
  std::ostream& errors_;
  State state_ = State::not_set_up;
  FileDescriptor chip_;
  std::string chip_path_;
  std::map<int, GpioLine> lines_;  // claimed lines by pin
  std::set<int> reported_pins_;    // pins whose failure was reported; not tried again
  // By pin, for the driver's per-byte writes: the claimed line (in lines_), or null; and the
  // level last written, 0 or 1, or -1 for none.
  std::array<GpioLine*, kPins> claimed_{};
  std::array<std::int8_t, kPins> kept_levels_{};
  // By pin, once set up: bit L set when writing level L changes nothing on the wire (chip select,
  // which the SPI driver drives; an output this program already gave level L).
  std::array<std::uint8_t, kPins> unchanged_by_{};
  std::array<SpiDevice, 2> spi_;
  std::array<bool, 2> spi_configured_ = {false, false};
  std::array<bool, 2> transfer_failure_reported_ = {false, false};
  // A send of gathered bytes failed and no transfer has returned -1 for it yet.
  std::array<bool, 2> transfer_failure_unreturned_ = {false, false};
  std::chrono::steady_clock::time_point epoch_;
  SpiFraming framing_ = SpiFraming::gathered;
  std::uint32_t spi_buffer_size_ = 4096;
  // Destroyed first, so that pending bytes go out while the devices are still open.
  std::array<std::unique_ptr<GatheredSpi>, 2> gathered_;
  GatheredSpi* gathered_channel_0_ = nullptr;  // gathered_[0] once channel 0 is set up
  int busy_polling_pin_ = -1;  // the pin whose last read, the call before, found it high
  bool busy_edges_ = false;    // the busy line reports its falling edges
};

// Serves the GPIO library's C calls with `backend` from now on, in place of the process-wide
// instance made from the environment (an addition, for programs that bring a stand-in kernel).
void serve_library_calls_with(Backend& backend);

}  // namespace epd::linux_backend
