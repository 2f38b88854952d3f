// One GPIO line claimed through the GPIO character device's v2 line API (<linux/gpio.h>): the
// request and configuration records built as plain data, and the claimed line that reads, writes
// and reconfigures itself. Calls the kernel seam (kernel_calls.h).
#pragma once

#include <linux/gpio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel_calls.h"

namespace epd::linux_backend {

enum class Direction { as_is, input, output };
enum class Bias { as_is, disabled, pull_down, pull_up };

struct LineSettings {
  Direction direction = Direction::as_is;
  Bias bias = Bias::as_is;
  bool level = false;          // the level an output starts with
  bool falling_edges = false;  // an input reports its falling edges as events
  bool rising_edges = false;   // and its rising ones
};

// What waiting for a falling edge found.
enum class EdgeWait { edge, timeout, failed };

// The consumer name the backend's lines carry, as the kernel shows it to other programs.
inline constexpr std::string_view kLineConsumerName = "epd213";

// Returns the v2 line flags for `settings`. A bias needs a direction, so a bias with the direction
// as it is makes the line an input; falling-edge events are asked for on an input only.
std::uint64_t line_flags(const LineSettings& settings);

// Returns the configuration of one line with `settings`: the flags, and for an output its starting
// level as an output-values attribute.
gpio_v2_line_config line_config(const LineSettings& settings);

// Returns the request for line `offset` alone with `settings`, named `consumer`.
gpio_v2_line_request line_request(unsigned offset, const LineSettings& settings,
                                  std::string_view consumer);

// The name of whoever holds line `offset` of the chip open at `chip`, as the kernel reports it;
// empty when the kernel names nobody.
std::string line_holder(const FileDescriptor& chip, unsigned offset);

class GpioLine {
 public:
  // Claims line `offset` of the chip open at `chip`, leaving its direction and bias as they are.
  // An output's level is then not known to this program (driven_level() is -1): another program
  // may have left it at either level. Returns nothing when the kernel refuses (errno says why:
  // EBUSY, EACCES, EINVAL, ...).
  static std::optional<GpioLine> claim(const FileDescriptor& chip, unsigned offset);

  // Gives the line `settings`; an output then has the level they name. Returns false when the
  // kernel refuses (errno set).
  bool configure(const LineSettings& settings);
  // Returns the line's present level, or nothing when it cannot be read (errno set).
  std::optional<bool> read() const;
  // Drives the output to `level`. Returns false when the kernel refuses (errno set).
  bool write(bool level);
  // Waits up to `timeout_ms` for a falling edge of an input set up with falling_edges, and takes
  // every event queued. `edge` when at least one came (the level may have risen since).
  EdgeWait wait_for_falling_edge(int timeout_ms);
  // Waits up to `timeout_ms` for the next edge event of an input set up for edges; nothing when
  // none came in that time or it could not be read.
  std::optional<gpio_v2_line_event> next_event(int timeout_ms);

  unsigned offset() const { return offset_; }
  const LineSettings& settings() const { return settings_; }
  bool is_output() const { return settings_.direction == Direction::output; }
  // The level this program last gave the output (by configure or write): 0 or 1; -1 while it
  // has given none, and for an input.
  int driven_level() const { return driven_level_; }

 private:
  GpioLine(FileDescriptor request, unsigned offset, LineSettings settings)
      : request_(std::move(request)), offset_(offset), settings_(settings) {}

  FileDescriptor request_;
  unsigned offset_;
  LineSettings settings_;
  int driven_level_ = -1;
};

}  // namespace epd::linux_backend
