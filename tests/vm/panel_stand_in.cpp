// epd_vm_panel: the panel in the test machine. It answers the software SPI bus's transfers
// (/dev/epd-test-spi) as the panel's controller would on the wire: while each transfer waits, it
// reads the data/command, reset and chip-select lines from the GPIO simulator's sysfs files, logs
// every byte with its data/command level, and before acknowledging an activation (0x20) or a
// software reset (0x12) raises the busy line, which it lowers again once the refresh's (or the
// reset's) time has passed. The busy line is driven through the simulator's pull of that line, as
// the panel's output would pull the Pi's input.
//
//   epd_vm_panel --lines DIR [--log FILE] [--transfers FILE] [--refresh-ms N] [--reset-ms N]
//                [--cpu-of PIDFILE] [--busy-high] [--outputs-high] [--ready FILE]
//
// --lines      the simulated chip's sysfs folder (holding sim_gpioN/value and sim_gpioN/pull)
// --log        one line per byte: "byte XX dc L", prefixed "cs1 " for chip select 1 and
//              "reset-low " while reset is held low
// --transfers  one line per transfer: its sequence, message, chip select, length, clock, mode,
//              word size and the levels of CE0, CE1, reset and data/command while it waited; and
//              one line per refresh with its length and the CPU time the program named by
//              --cpu-of spent in it ("refresh MS ms cpu MS ms")
// --busy-high  busy stays high whatever comes (a panel whose busy line is stuck)
// --outputs-high  first leaves reset and data/command outputs at level 1, as a program that drove
//              them high and ended leaves them (the simulator keeps a released line's direction
//              and gives it its pull as its level)
// --ready      written once the bus device is open, so that a script knows transfers are served
// Ends on SIGTERM or SIGINT, with busy low.
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "spi_record.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kMasterActivation = 0x20;
constexpr std::uint8_t kSoftwareReset = 0x12;
constexpr unsigned kResetLine = 17, kBusyLine = 24, kDataCommandLine = 25;
constexpr unsigned kChipSelect0Line = 8, kChipSelect1Line = 7;

volatile sig_atomic_t stop_requested = 0;
void request_stop(int) {
  stop_requested = 1;
}

struct Options {
  std::string lines, log, transfers, cpu_of, ready;
  unsigned refresh_ms = 1500, reset_ms = 5;
  bool busy_high = false;
  bool outputs_high = false;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "epd_vm_panel: %s\nusage: epd_vm_panel --lines DIR [--log FILE] [--transfers FILE] "
               "[--refresh-ms N] [--reset-ms N] [--cpu-of PIDFILE] [--busy-high] [--outputs-high] "
               "[--ready FILE]\n",
               why.c_str());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--busy-high" || name == "--outputs-high") {
      (name == "--busy-high" ? options.busy_high : options.outputs_high) = true;
      continue;
    }
    if (i + 1 >= argc) usage(name + " needs a value");
    const std::string value = argv[++i];
    if (name == "--lines") {
      options.lines = value;
    } else if (name == "--log") {
      options.log = value;
    } else if (name == "--transfers") {
      options.transfers = value;
    } else if (name == "--cpu-of") {
      options.cpu_of = value;
    } else if (name == "--ready") {
      options.ready = value;
    } else if (name == "--refresh-ms" || name == "--reset-ms") {
      char* end = nullptr;
      const unsigned long ms = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || ms > 600000) usage(name + " takes milliseconds");
      (name == "--refresh-ms" ? options.refresh_ms : options.reset_ms) = static_cast<unsigned>(ms);
    } else {
      usage("unknown option " + name);
    }
  }
  if (options.lines.empty()) usage("--lines names the simulated chip's sysfs folder");
  return options;
}

class SimulatedLines {
 public:
  explicit SimulatedLines(std::string folder) : folder_(std::move(folder)) {}

  // The level the chip's line has now (an output's driven level, an input's pull).
  int level(unsigned line) const {
    std::ifstream in(folder_ + "/sim_gpio" + std::to_string(line) + "/value");
    int value = -1;
    in >> value;
    return value;
  }
  // Pulls line `line` up or down, as a device driving the Pi's input would.
  bool pull(unsigned line, bool up) const {
    const std::string path = folder_ + "/sim_gpio" + std::to_string(line) + "/pull";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const char* text = up ? "pull-up" : "pull-down";
    const bool written =
        ::write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    ::close(fd);
    return written;
  }

 private:
  std::string folder_;
};

// Claims line `line` of the GPIO chip `chip` as an output at level 1 and releases it again.
bool drive_high_and_release(const std::string& chip, unsigned line) {
  const int fd = ::open(chip.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  gpio_v2_line_request request{};
  request.offsets[0] = line;
  request.num_lines = 1;
  std::strcpy(request.consumer, "earlier-program");
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  request.config.num_attrs = 1;
  request.config.attrs[0].mask = 1;
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  request.config.attrs[0].attr.values = 1;
  const bool claimed = ::ioctl(fd, GPIO_V2_GET_LINE_IOCTL, &request) == 0;
  if (claimed) ::close(request.fd);
  ::close(fd);
  return claimed;
}

// The device of the chip whose sysfs folder is `folder` (its last part names it: gpiochipN).
std::string chip_device_of(const std::string& folder) {
  return "/dev/" + folder.substr(folder.find_last_of('/') + 1);
}

// The nanoseconds the main thread of the process whose id is in `pid_file` has run on a CPU.
std::optional<unsigned long long> cpu_ns_of(const std::string& pid_file) {
  if (pid_file.empty()) return std::nullopt;
  std::ifstream pid_in(pid_file);
  long pid = 0;
  if (!(pid_in >> pid) || pid <= 0) return std::nullopt;
  std::ifstream stat_in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(stat_in >> ns)) return std::nullopt;
  return ns;
}

class Log {
 public:
  explicit Log(const std::string& path) {
    if (!path.empty()) file_ = std::fopen(path.c_str(), "w");
    if (!path.empty() && file_ == nullptr) {
      std::fprintf(stderr, "epd_vm_panel: cannot write %s\n", path.c_str());
      std::exit(2);
    }
  }
  ~Log() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  template <typename... Args>
  void line(const char* format, Args... args) {
    if (file_ == nullptr) return;
    std::fprintf(file_, format, args...);
    std::fputc('\n', file_);
  }
  void flush() {
    if (file_ != nullptr) std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
};

class Panel {
 public:
  Panel(const Options& options, Log& bytes, Log& transfers)
      : options_(options), lines_(options.lines), bytes_(bytes), transfers_(transfers) {}

  // Milliseconds until busy must fall, or -1 when nothing is timed.
  int poll_timeout() const {
    if (!busy_until_) return options_.busy_high ? 1 : -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*busy_until_ - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
  }

  void on_time() {
    if (options_.busy_high) {
      lines_.pull(kBusyLine, true);  // whatever a program's bias request did to the line
      return;
    }
    if (busy_until_ && Clock::now() >= *busy_until_) lower_busy();
  }

  void on_transfer(const epd::vm::SpiRecord& record, const unsigned char* data) {
    const int ce0 = lines_.level(kChipSelect0Line), ce1 = lines_.level(kChipSelect1Line);
    const int reset = lines_.level(kResetLine), dc = lines_.level(kDataCommandLine);
    transfers_.line(
        "transfer %u message %u cs %u length %u speed %u mode %u bits %u last %u ce0 %d ce1 %d "
        "reset %d dc %d",
        record.sequence, record.message, record.chip_select, record.length, record.speed_hz,
        record.mode, record.bits_per_word, record.last_in_message, ce0, ce1, reset, dc);
    const char* prefix = record.chip_select == 1 ? "cs1 " : "";
    const char* held = reset == 0 ? "reset-low " : "";
    for (std::uint32_t i = 0; i < record.length; ++i) {
      bytes_.line("%s%sbyte %02X dc %d", held, prefix, data[i], dc);
      // The controller acts on a command only out of reset and selected (chip select low).
      const bool selected = (record.chip_select == 0 ? ce0 : ce1) == 0;
      if (dc == 0 && reset == 1 && selected) command(data[i]);
    }
  }

  void finish() {
    if (busy_until_ || options_.busy_high) lower_busy();
    bytes_.flush();
    transfers_.flush();
  }

 private:
  void command(std::uint8_t byte) {
    if (byte != kMasterActivation && byte != kSoftwareReset) return;
    const unsigned ms = byte == kMasterActivation ? options_.refresh_ms : options_.reset_ms;
    if (!busy_until_) {
      lines_.pull(kBusyLine, true);
      raised_ = Clock::now();
      cpu_at_raise_ = cpu_ns_of(options_.cpu_of);
    }
    busy_until_ = Clock::now() + std::chrono::milliseconds(ms);
  }

  void lower_busy() {
    lines_.pull(kBusyLine, false);
    if (!busy_until_) return;
    const double held_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - raised_).count();
    const auto cpu = cpu_ns_of(options_.cpu_of);
    if (cpu && cpu_at_raise_) {
      transfers_.line("refresh %.1f ms cpu %.3f ms", held_ms,
                      static_cast<double>(*cpu - *cpu_at_raise_) / 1e6);
    } else {
      transfers_.line("refresh %.1f ms", held_ms);
    }
    busy_until_.reset();
  }

  const Options& options_;
  SimulatedLines lines_;
  Log& bytes_;
  Log& transfers_;
  std::optional<Clock::time_point> busy_until_;
  Clock::time_point raised_;
  std::optional<unsigned long long> cpu_at_raise_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  if (options.outputs_high) {
    const SimulatedLines lines(options.lines);
    for (const unsigned line : {kResetLine, kDataCommandLine}) {
      if (!lines.pull(line, true) || !drive_high_and_release(chip_device_of(options.lines), line)) {
        std::fprintf(stderr, "epd_vm_panel: cannot leave GPIO%u an output at 1\n", line);
        return 2;
      }
    }
  }
  const int bus = ::open(epd::vm::kSpiBusDevice, O_RDWR | O_CLOEXEC);
  if (bus < 0) {
    std::fprintf(stderr, "epd_vm_panel: cannot open %s: %s\n", epd::vm::kSpiBusDevice,
                 std::strerror(errno));
    return 2;
  }
  Log bytes(options.log), transfers(options.transfers);
  Panel panel(options, bytes, transfers);
  if (options.busy_high) panel.on_time();
  if (!options.ready.empty()) std::ofstream(options.ready) << getpid() << '\n';

  std::vector<unsigned char> buffer(sizeof(epd::vm::SpiRecord) + epd::vm::kLargestTransfer);
  while (stop_requested == 0) {
    pollfd ready{bus, POLLIN, 0};
    const int polled = ::poll(&ready, 1, panel.poll_timeout());
    if (polled < 0 && errno != EINTR) break;
    panel.on_time();
    if (polled <= 0) continue;
    const ssize_t got = ::read(bus, buffer.data(), buffer.size());
    if (got < static_cast<ssize_t>(sizeof(epd::vm::SpiRecord))) continue;
    epd::vm::SpiRecord record;
    std::memcpy(&record, buffer.data(), sizeof record);
    panel.on_transfer(record, buffer.data() + sizeof record);
    if (::write(bus, &record.sequence, sizeof record.sequence) < 0) {
      std::fprintf(stderr, "epd_vm_panel: acknowledging transfer %u: %s\n", record.sequence,
                   std::strerror(errno));
    }
    bytes.flush();
    transfers.flush();
  }
  panel.finish();
  ::close(bus);
  return 0;
}
