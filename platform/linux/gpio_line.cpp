// Claiming, configuring, reading and writing one GPIO line through the v2 line API. Calls the
// kernel seam.
#include "gpio_line.h"

#include <algorithm>
#include <cstring>

namespace epd::linux_backend {

// Turns a LineSettings into the plain records of the v2 line ioctls and runs one claimed line with
// them. Settings flow from line_flags through line_config into either line_request, for a claim,
// or GpioLine::configure, for a line already held. A claim yields a descriptor of its own, and
// configuring, reading, writing and waiting for edges go through it, not through the chip's. The
// remembered settings and driven level change only after the kernel accepts a call, so a refused
// one leaves them as they were.
std::uint64_t line_flags(const LineSettings& settings) {
  std::uint64_t flags = 0;
  Direction direction = settings.direction;
  // Only this local copy changes: a pull-up with the direction as_is yields INPUT and
  // BIAS_PULL_UP, while GpioLine::configure still stores as_is.
  if (direction == Direction::as_is && settings.bias != Bias::as_is) direction = Direction::input;
  if (direction == Direction::input) flags |= GPIO_V2_LINE_FLAG_INPUT;
  if (direction == Direction::input && settings.falling_edges) {
    flags |= GPIO_V2_LINE_FLAG_EDGE_FALLING;
  }
  if (direction == Direction::input && settings.rising_edges) {
    flags |= GPIO_V2_LINE_FLAG_EDGE_RISING;
  }
  if (direction == Direction::output) flags |= GPIO_V2_LINE_FLAG_OUTPUT;
  switch (settings.bias) {
    case Bias::as_is:
      break;
    case Bias::disabled:
      flags |= GPIO_V2_LINE_FLAG_BIAS_DISABLED;
      break;
    case Bias::pull_down:
      flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
      break;
    case Bias::pull_up:
      flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
      break;
  }
  return flags;
}

gpio_v2_line_config line_config(const LineSettings& settings) {
  gpio_v2_line_config config{};
  config.flags = line_flags(settings);
  if (settings.direction == Direction::output) {
    // Without this attribute an output would start low, a pulse on the reset line.
    config.num_attrs = 1;
    // Bit 0 stands for the first line of the request, not for a GPIO number, so the mask is 1 for
    // offset 17 as well as for offset 0.
    config.attrs[0].mask = 1;
    config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    config.attrs[0].attr.values = settings.level ? 1 : 0;
  }
  return config;
}

gpio_v2_line_request line_request(unsigned offset, const LineSettings& settings,
                                  std::string_view consumer) {
  gpio_v2_line_request request{};
  request.offsets[0] = offset;
  request.num_lines = 1;
  // Keeps the field's last byte zero as the terminator: in a 32-byte field, a 40-character name is
  // cut to 31.
  const std::size_t length = std::min(consumer.size(), sizeof request.consumer - 1);
  std::memcpy(request.consumer, consumer.data(), length);
  request.config = line_config(settings);
  return request;
}

std::string line_holder(const FileDescriptor& chip, unsigned offset) {
  gpio_v2_line_info info{};
  info.offset = offset;
  if (chip.ioctl(GPIO_V2_GET_LINEINFO_IOCTL, &info) < 0) return "";
  return std::string(info.consumer, strnlen(info.consumer, sizeof info.consumer));
}

std::optional<GpioLine> GpioLine::claim(const FileDescriptor& chip, unsigned offset) {
  LineSettings settings;
  gpio_v2_line_request request = line_request(offset, settings, kLineConsumerName);
  if (chip.ioctl(GPIO_V2_GET_LINE_IOCTL, &request) < 0) return std::nullopt;
  // The kernel returns the line's descriptor in request.fd; owning it here means that every way
  // out closes it, which releases the line.
  FileDescriptor handle(chip.kernel(), request.fd);

  // Learn the direction the line has, so that a later bias keeps it.
  gpio_v2_line_info info{};
  info.offset = offset;
  // A failed query does not undo the claim; the direction then stays as_is.
  if (chip.ioctl(GPIO_V2_GET_LINEINFO_IOCTL, &info) == 0) {
    if (info.flags & GPIO_V2_LINE_FLAG_OUTPUT) settings.direction = Direction::output;
    if (info.flags & GPIO_V2_LINE_FLAG_INPUT) settings.direction = Direction::input;
  }
  return GpioLine(std::move(handle), offset, settings);
}

bool GpioLine::configure(const LineSettings& settings) {
  gpio_v2_line_config config = line_config(settings);
  if (request_.ioctl(GPIO_V2_LINE_SET_CONFIG_IOCTL, &config) < 0) return false;
  settings_ = settings;
  driven_level_ = settings.direction == Direction::output ? (settings.level ? 1 : 0) : -1;
  return true;
}

std::optional<bool> GpioLine::read() const {
  gpio_v2_line_values values{};
  values.mask = 1;
  if (request_.ioctl(GPIO_V2_LINE_GET_VALUES_IOCTL, &values) < 0) return std::nullopt;
  return (values.bits & 1) != 0;
}

bool GpioLine::write(bool level) {
  gpio_v2_line_values values{};
  values.mask = 1;
  values.bits = level ? 1 : 0;
  if (request_.ioctl(GPIO_V2_LINE_SET_VALUES_IOCTL, &values) < 0) return false;
  // Kept in step with the line, so that a later configure built from settings() starts the output
  // at this level.
  settings_.level = level;
  driven_level_ = level ? 1 : 0;
  return true;
}

EdgeWait GpioLine::wait_for_falling_edge(int timeout_ms) {
  KernelCalls& kernel = request_.kernel();
  const int ready = kernel.poll(request_.get(), timeout_ms);
  if (ready < 0) return EdgeWait::failed;
  if (ready == 0) return EdgeWait::timeout;
  // Only falling edges were asked for; read them all, so that an old one does not end a later wait.
  gpio_v2_line_event events[16];
  bool any = false;
  for (;;) {
    const long got = kernel.read(request_.get(), events, sizeof events);
    if (got < static_cast<long>(sizeof events[0])) break;
    any = true;
    // A full buffer may mean more events are queued, and a blocking read on an empty queue would
    // hang, so poll with no wait decides. With 20 queued, the first read takes 16, the second
    // takes 4 and ends the loop.
    if (got < static_cast<long>(sizeof events) || kernel.poll(request_.get(), 0) <= 0) break;
  }
  return any ? EdgeWait::edge : EdgeWait::failed;
}

// Takes one event and leaves the rest queued for the next call, unlike wait_for_falling_edge.
std::optional<gpio_v2_line_event> GpioLine::next_event(int timeout_ms) {
  KernelCalls& kernel = request_.kernel();
  if (kernel.poll(request_.get(), timeout_ms) <= 0) return std::nullopt;
  gpio_v2_line_event event{};
  if (kernel.read(request_.get(), &event, sizeof event) != static_cast<long>(sizeof event)) {
    return std::nullopt;
  }
  return event;
}

}  // namespace epd::linux_backend
