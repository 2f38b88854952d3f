// A stand-in for the kernel's GPIO chip and spidev drivers behind the Linux backend's kernel seam,
// with a little of the panel's controller: what the panel receives is recorded as a list of wire
// events, and chosen commands hold the busy line high for a scripted time that passes only while
// the backend sleeps in poll(). Used by the backend's tests, the probe's tests and the demo run
// over it.
#pragma once

#include <linux/gpio.h>
#include <linux/spi/spidev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel_calls.h"
#include "pin_map.h"

namespace epd::testing {

class FakeKernel : public epd::linux_backend::KernelCalls {
 public:
  struct Chip {
    std::string label;
    unsigned lines = 54;
    std::map<unsigned, std::string> held;  // lines held by others, with the holder's name
    int request_error = 0;                 // errno of every line request, 0: none
  };
  struct Spi {
    int query_error = 0;
    int transfer_error = 0;
  };
  struct Line {
    unsigned offset = 0;
    std::uint64_t flags = 0;
    bool level = false;
    std::vector<gpio_v2_line_event> events;  // edge events not yet read
  };
  // The panel's lines on the header's chip, as the pin map puts them.
  static constexpr unsigned kResetOffset =
      *epd::linux_backend::gpio_line(epd::linux_backend::kPanelResetPin);
  static constexpr unsigned kBusyOffset =
      *epd::linux_backend::gpio_line(epd::linux_backend::kPanelBusyPin);
  static constexpr unsigned kDataCommandOffset =
      *epd::linux_backend::gpio_line(epd::linux_backend::kPanelDataCommandPin);
  // The lines this stand-in serves as the panel's: the pin map's, or another wiring's (wire_as).
  unsigned reset_offset = kResetOffset, busy_offset = kBusyOffset,
           data_command_offset = kDataCommandOffset;

  // Serves the panel on the lines of `pins` instead.
  void wire_as(const epd::linux_backend::PanelPins& pins) {
    reset_offset = *epd::linux_backend::gpio_line(pins.reset);
    busy_offset = *epd::linux_backend::gpio_line(pins.busy);
    data_command_offset = *epd::linux_backend::gpio_line(pins.data_command);
  }

  // What the panel receives, one event a line: "byte XX dc L" (a byte clocked in with the
  // data/command level), "reset L" (a write of the reset line) and "busy L" (a read of the busy
  // line that found another level than the read before). Kept in `wire`, and when `wire_fd` is
  // open also written there as it happens (async-signal-safe, for a process that dies by a signal).
  std::vector<std::string> wire;
  int wire_fd = -1;
  // The controller: a command byte in this table holds the busy line high for that many
  // milliseconds, which pass only while the backend waits in poll().
  std::map<std::uint8_t, unsigned> busy_ms_after_command;
  bool edges_supported = true;           // else a request for edge events fails with EINVAL
  std::uint32_t spi_buffer_size = 4096;  // a longer message fails with EMSGSIZE, as spidev's does
  unsigned busy_remaining_ms = 0;
  std::uint64_t clock_ns = 0;  // the time poll() has let pass
  int examined = 0;
  int polls = 0, zero_timeout_polls = 0, event_reads = 0, busy_reads = 0;
  long poll_ms_total = 0;

  std::map<std::string, Chip> chips;  // by path
  std::map<std::string, Spi> spis;    // by path
  std::map<std::string, int> open_errors;
  // Other things a path can name: folders (EISDIR), dangling links (ENOENT), ordinary files and
  // devices of other drivers (they open; ioctls fail with ENOTTY, or EINVAL for `devices`), and
  // devices whose driver has nothing behind them (ENXIO, as /dev/tty without a terminal).
  std::set<std::string> folders, files, devices, devices_without_driver;
  std::map<std::string, std::string> dangling_links;  // path, target
  std::map<unsigned, bool> input_levels;              // what an input line reads, by offset
  // Lines another program left outputs, with their level, by offset: a request that leaves the
  // direction as it is finds them so, and the chip reports them as outputs.
  std::map<unsigned, bool> outputs_before_claim;

  std::map<int, Line> requests;  // claimed lines by request fd
  std::vector<std::string> consumers;
  std::vector<std::pair<unsigned, bool>> writes;
  std::vector<spi_ioc_transfer> transfers;
  std::uint8_t spi_mode_set = 0xFF, spi_bits_set = 0;
  std::uint32_t spi_speed_set = 0;
  std::set<int> open_fds;
  int calls = 0;

  // Sets what input line `offset` reads, with an edge event when the level changes.
  void set_input(unsigned offset, bool level) {
    if (input_level(offset) != level) queue_edge(offset, level);
    input_levels[offset] = level;
  }

  const Line* line(unsigned offset) const {
    for (const auto& [fd, line] : requests) {
      if (line.offset == offset) return &line;
    }
    return nullptr;
  }

  int open(const std::string& path, int) override {
    ++calls;
    if (const auto e = open_errors.find(path); e != open_errors.end()) return fail(e->second);
    if (folders.count(path) != 0) return fail(EISDIR);
    if (devices_without_driver.count(path) != 0) return fail(ENXIO);
    if (chips.count(path) == 0 && spis.count(path) == 0 && files.count(path) == 0 &&
        devices.count(path) == 0) {
      return fail(ENOENT);
    }
    const int fd = next_fd_++;
    paths_[fd] = path;
    open_fds.insert(fd);
    return fd;
  }

  void close(int fd) override {
    ++calls;
    open_fds.erase(fd);
    requests.erase(fd);
  }

  epd::linux_backend::PathFacts examine(const std::string& path) override {
    ++examined;
    epd::linux_backend::PathFacts facts;
    using epd::linux_backend::PathKind;
    if (const auto link = dangling_links.find(path); link != dangling_links.end()) {
      facts.kind = PathKind::dangling_link;
      facts.link_target = link->second;
    } else if (folders.count(path) != 0) {
      facts.kind = PathKind::directory;
    } else if (files.count(path) != 0) {
      facts.kind = PathKind::other_file;
    } else if (chips.count(path) != 0 || spis.count(path) != 0 || devices.count(path) != 0 ||
               devices_without_driver.count(path) != 0 || open_errors.count(path) != 0) {
      facts.kind = PathKind::device;
    }
    return facts;
  }

  unsigned long long monotonic_ns() override { return clock_ns; }

  int poll(int fd, int timeout_ms) override {
    ++calls;
    ++polls;
    if (timeout_ms == 0) ++zero_timeout_polls;
    if (requests.count(fd) == 0) return fail(EBADF);
    Line& line = requests[fd];
    if (!line.events.empty()) return 1;
    if (line.offset == busy_offset && busy_remaining_ms > 0 && timeout_ms > 0) {
      const unsigned waited = std::min<unsigned>(busy_remaining_ms, timeout_ms);
      poll_ms_total += waited;
      clock_ns += waited * 1'000'000ull;
      busy_remaining_ms -= waited;
      if (busy_remaining_ms == 0) {
        queue_edge(busy_offset, false);
        return line.events.empty() ? 0 : 1;
      }
      return 0;
    }
    if (timeout_ms > 0) {
      poll_ms_total += timeout_ms;
      clock_ns += static_cast<std::uint64_t>(timeout_ms) * 1'000'000ull;
    }
    return 0;
  }

  long read(int fd, void* buffer, unsigned long length) override {
    ++calls;
    if (requests.count(fd) == 0) return fail(EBADF);
    Line& line = requests[fd];
    if (line.events.empty()) return fail(EAGAIN);
    ++event_reads;
    auto* events = static_cast<gpio_v2_line_event*>(buffer);
    const unsigned long room = length / sizeof(gpio_v2_line_event);
    unsigned long count = 0;
    while (count < room && !line.events.empty()) {
      events[count++] = line.events.front();
      line.events.erase(line.events.begin());
    }
    return static_cast<long>(count * sizeof(gpio_v2_line_event));
  }

  int ioctl(int fd, unsigned long request, void* argument) override {
    ++calls;
    if (open_fds.count(fd) == 0) return fail(EBADF);
    if (requests.count(fd) != 0) return line_ioctl(requests[fd], request, argument);
    const std::string& path = paths_[fd];
    if (files.count(path) != 0) return fail(ENOTTY);
    if (devices.count(path) != 0) return fail(EINVAL);
    if (chips.count(path) != 0) return chip_ioctl(fd, chips[path], request, argument);
    return spi_ioctl(spis[path], request, argument);
  }

 private:
  static int fail(int error) {
    errno = error;
    return -1;
  }

  void record(const char* kind, int value, int level) {
    char text[32];
    std::size_t length = 0;
    for (const char* c = kind; *c != 0; ++c)
      text[length++] = *c;
    if (value >= 0) {
      constexpr char digits[] = "0123456789ABCDEF";
      text[length++] = ' ';
      text[length++] = digits[(value >> 4) & 15];
      text[length++] = digits[value & 15];
      text[length++] = ' ';
      text[length++] = 'd';
      text[length++] = 'c';
    }
    text[length++] = ' ';
    text[length++] = level != 0 ? '1' : '0';
    if (wire_fd >= 0) {
      text[length] = '\n';
      const ssize_t written = ::write(wire_fd, text, length + 1);
      static_cast<void>(written);
      return;
    }
    wire.emplace_back(text, length);
  }

  bool level_of(unsigned offset) {
    const Line* found = line(offset);
    if (found == nullptr) return false;
    if (found->flags & GPIO_V2_LINE_FLAG_OUTPUT) return found->level;
    return input_level(offset);
  }

  bool input_level(unsigned offset) {
    if (offset == busy_offset && busy_remaining_ms > 0) return true;
    return input_levels[offset];
  }

  void queue_edge(unsigned offset, bool rising) {
    for (auto& [fd, claimed] : requests) {
      if (claimed.offset != offset) continue;
      const std::uint64_t wanted =
          rising ? GPIO_V2_LINE_FLAG_EDGE_RISING : GPIO_V2_LINE_FLAG_EDGE_FALLING;
      if ((claimed.flags & wanted) == 0) continue;
      gpio_v2_line_event event{};
      event.timestamp_ns = clock_ns;
      event.id = rising ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
      event.offset = offset;
      claimed.events.push_back(event);
    }
  }

  int last_busy_read_ = -1;

  // The kernel refuses a bias without a direction, and both directions at once.
  bool valid(std::uint64_t flags) const {
    const bool input = flags & GPIO_V2_LINE_FLAG_INPUT, output = flags & GPIO_V2_LINE_FLAG_OUTPUT;
    const std::uint64_t bias = GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                               GPIO_V2_LINE_FLAG_BIAS_DISABLED;
    const std::uint64_t edges = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
    return !(input && output) && ((flags & bias) == 0 || input || output) &&
           ((flags & edges) == 0 || (input && edges_supported));
  }

  void apply(Line& line, const gpio_v2_line_config& config) {
    line.flags = config.flags;
    if (config.flags & GPIO_V2_LINE_FLAG_OUTPUT) {
      line.level = false;
      for (unsigned i = 0; i < config.num_attrs; ++i) {
        if (config.attrs[i].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES &&
            (config.attrs[i].mask & 1)) {
          line.level = config.attrs[i].attr.values & 1;
        }
      }
    }
  }

  int chip_ioctl(int, Chip& chip, unsigned long request, void* argument) {
    if (request == GPIO_GET_CHIPINFO_IOCTL) {
      auto* info = static_cast<gpiochip_info*>(argument);
      chip.label.copy(info->label, sizeof info->label - 1);
      info->lines = chip.lines;
      return 0;
    }
    if (request == GPIO_V2_GET_LINEINFO_IOCTL) {
      auto* info = static_cast<gpio_v2_line_info*>(argument);
      if (const auto held = chip.held.find(info->offset); held != chip.held.end()) {
        held->second.copy(info->consumer, sizeof info->consumer - 1);
        info->flags = GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT;
      } else if (const Line* mine = line(info->offset)) {
        info->flags = GPIO_V2_LINE_FLAG_USED |
                      (mine->flags != 0 ? mine->flags : std::uint64_t{GPIO_V2_LINE_FLAG_INPUT});
      } else if (outputs_before_claim.count(info->offset) != 0) {
        info->flags = GPIO_V2_LINE_FLAG_OUTPUT;
      } else {
        info->flags = GPIO_V2_LINE_FLAG_INPUT;
      }
      return 0;
    }
    if (request == GPIO_V2_GET_LINE_IOCTL) {
      auto* line_request = static_cast<gpio_v2_line_request*>(argument);
      const unsigned offset = line_request->offsets[0];
      if (chip.request_error != 0) return fail(chip.request_error);
      if (line_request->num_lines != 1 || offset >= chip.lines) return fail(EINVAL);
      if (chip.held.count(offset) != 0 || line(offset) != nullptr) return fail(EBUSY);
      if (!valid(line_request->config.flags)) return fail(EINVAL);
      const int fd = next_fd_++;
      open_fds.insert(fd);
      Line& claimed = requests[fd];
      claimed.offset = offset;
      apply(claimed, line_request->config);
      const std::uint64_t direction = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;
      if (const auto left = outputs_before_claim.find(offset);
          left != outputs_before_claim.end() && (claimed.flags & direction) == 0) {
        claimed.flags |= GPIO_V2_LINE_FLAG_OUTPUT;  // the direction as it is
        claimed.level = left->second;
      }
      consumers.emplace_back(line_request->consumer);
      line_request->fd = fd;
      return 0;
    }
    return fail(ENOTTY);
  }

  int line_ioctl(Line& line, unsigned long request, void* argument) {
    if (request == GPIO_V2_LINE_SET_CONFIG_IOCTL) {
      const auto* config = static_cast<gpio_v2_line_config*>(argument);
      if (!valid(config->flags)) return fail(EINVAL);
      apply(line, *config);
      return 0;
    }
    auto* values = static_cast<gpio_v2_line_values*>(argument);
    const bool output = line.flags & GPIO_V2_LINE_FLAG_OUTPUT;
    if (request == GPIO_V2_LINE_GET_VALUES_IOCTL) {
      const bool level = output ? line.level : input_level(line.offset);
      values->bits = level ? 1 : 0;
      if (line.offset == busy_offset) {
        ++busy_reads;
        if (last_busy_read_ != (level ? 1 : 0)) record("busy", -1, level);
        last_busy_read_ = level ? 1 : 0;
      }
      return 0;
    }
    if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) {
      if (!output) return fail(EPERM);
      line.level = values->bits & 1;
      writes.emplace_back(line.offset, line.level);
      if (line.offset == reset_offset) record("reset", -1, line.level);
      return 0;
    }
    return fail(ENOTTY);
  }

  int spi_ioctl(Spi& spi, unsigned long request, void* argument) {
    if (request == SPI_IOC_RD_MODE) {
      if (spi.query_error != 0) return fail(spi.query_error);
      *static_cast<std::uint8_t*>(argument) = 0;
      return 0;
    }
    if (request == SPI_IOC_WR_MODE) spi_mode_set = *static_cast<std::uint8_t*>(argument);
    if (request == SPI_IOC_WR_BITS_PER_WORD) spi_bits_set = *static_cast<std::uint8_t*>(argument);
    if (request == SPI_IOC_WR_MAX_SPEED_HZ) spi_speed_set = *static_cast<std::uint32_t*>(argument);
    if (request == SPI_IOC_WR_MODE || request == SPI_IOC_WR_BITS_PER_WORD ||
        request == SPI_IOC_WR_MAX_SPEED_HZ) {
      return 0;
    }
    if (request == SPI_IOC_MESSAGE(1)) {
      if (spi.transfer_error != 0) return fail(spi.transfer_error);
      const auto& transfer = *static_cast<spi_ioc_transfer*>(argument);
      if (transfer.len > spi_buffer_size) return fail(EMSGSIZE);
      if (wire_fd < 0) transfers.push_back(transfer);
      const bool data = level_of(data_command_offset);
      const auto* bytes = reinterpret_cast<const unsigned char*>(transfer.tx_buf);
      for (std::uint32_t i = 0; i < transfer.len; ++i) {
        record("byte", bytes[i], data);
        if (!data) {
          if (const auto busy = busy_ms_after_command.find(bytes[i]);
              busy != busy_ms_after_command.end() && busy->second > 0) {
            if (busy_remaining_ms == 0) queue_edge(busy_offset, true);
            busy_remaining_ms = busy->second;
          }
        }
      }
      // The device answers each byte with its complement, clocked into the receive buffer.
      const auto* tx = reinterpret_cast<const unsigned char*>(transfer.tx_buf);
      auto* rx = reinterpret_cast<unsigned char*>(transfer.rx_buf);
      for (std::uint32_t i = 0; i < transfer.len; ++i)
        rx[i] = static_cast<unsigned char>(~tx[i]);
      return static_cast<int>(transfer.len);
    }
    return fail(ENOTTY);
  }

  int next_fd_ = 100;
  std::map<int, std::string> paths_;
};
inline constexpr const char* chip_path = "/dev/gpiochip0";
inline constexpr const char* spi_path = "/dev/spidev0.0";

// A Pi 4 as the stand-in kernel shows it: the header's chip and channel 0's SPI device.
inline FakeKernel pi_kernel() {
  FakeKernel kernel;
  kernel.chips[chip_path].label = "pinctrl-bcm2711";
  kernel.spis[spi_path];
  return kernel;
}

}  // namespace epd::testing
