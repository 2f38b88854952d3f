// The probe's checks and its question to the panel. Calls the backend's pieces (backend.h,
// gpio_line.h, spi_device.h, messages.h, pin_map.h) over the kernel seam, with the panel driver's
// own command code and SPI clock (2in13_epd.h).
#include "probe.h"

#include <linux/gpio.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "2in13_epd.h"
#include "gpio_line.h"
#include "messages.h"
#include "pin_map.h"
#include "spi_device.h"

namespace epd::linux_backend {
namespace {

// Runs the set-up checks first and puts the question to the panel only if none of them failed,
// since a reset and a command mean nothing over a missing device or a line in use. Each check
// writes its findings through one Report, whose failed flag carries the outcome from check to
// check. Once the lines are claimed, a reset pulse must bring busy low before the software reset
// is sent, and the edges that follow on busy decide the verdict. An answer is printed with its
// times; any other verdict selects the checklist.
constexpr auto kResetPulse = std::chrono::milliseconds(10);
constexpr unsigned long long kResetSettleNs = 1'000'000'000ull;  // busy falls after a reset
constexpr unsigned long long kAnswerLimitNs = 2'000'000'000ull;  // a software reset takes ms
constexpr int kEventWaitMs = 10;

// Pairs a library pin number with the word used for it in the reports; gpio_line turns the number
// into the GPIO line.
struct Role {
  int pin;
  const char* name;
};
std::array<Role, 3> roles_of(const PanelPins& pins) {
  return {{{pins.reset, "reset"}, {pins.data_command, "data/command"}, {pins.busy, "busy"}}};
}

// Gathers the output of all checks. Only problem() sets the failed flag and nothing clears it, so
// one problem anywhere keeps run_probe from claiming lines; ok() and note() leave it as it is.
class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  void ok(const std::string& text) { out_ << "  [ok] " << text << '\n'; }
  void note(const std::string& text) { out_ << "  [--] " << text << '\n'; }
  // A line of the backend's reports, its "epd linux: " left out.
  void problem(const std::string& text) {
    // rfind with position 0 matches the prefix only at the very start, so text without it, such as
    // the probe's own messages, is shown whole.
    const std::string shown =
        text.rfind(kReportPrefix, 0) == 0 ? text.substr(kReportPrefix.size()) : text;
    out_ << "  [!!] " << shown << '\n';
    failed_ = true;
  }
  bool failed() const { return failed_; }
  std::ostream& out() { return out_; }

 private:
  std::ostream& out_;
  bool failed_ = false;
};

// The bounds check guards the table lookup: a line past the end of kHeaderPinOfLine gives words
// instead of a read outside it.
std::string header_pin_text(unsigned line) {
  return line < kHeaderPinOfLine.size() ? "header pin " + std::to_string(kHeaderPinOfLine[line])
                                        : "no header pin";
}

// "BUSY to header pin 18 (GPIO24)": where the panel's wire `name` goes for the library's `pin`.
std::string wire_to(const char* name, int pin) {
  // The result of gpio_line is dereferenced unchecked, so `pin` must be one the pin map knows.
  const unsigned line = *gpio_line(pin);
  return std::string(name) + " to " + header_pin_text(line) + " (GPIO" + std::to_string(line) + ")";
}

std::string milliseconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

// The chip select the SPI device uses: 1 (CE1) for /dev/spidevB.1, else 0 (CE0).
unsigned chip_select_of(const std::string& spi_path) {
  // The size test comes first because size() - 2 would wrap round for a shorter path.
  // "/dev/spidev0.1" ends in ".1" and gives 1; "/dev/spidev0.0" gives 0.
  return spi_path.size() >= 2 && spi_path.compare(spi_path.size() - 2, 2, ".1") == 0 ? 1 : 0;
}

bool check_spi(const std::string& path, KernelCalls& kernel, SpiDevice& device, Report& report) {
  if (!device.open(kernel, path)) {
    // The path is examined only when opening it failed. If a later step failed, the device was
    // there and could be opened, so empty facts are passed.
    const PathFacts facts =
        device.failed_step() == SpiStep::open ? kernel.examine(path) : PathFacts{};
    report.problem(spi_problem(path, device.failed_step(), device.error(), facts));
    return false;
  }
  // Opening does not prove that the device accepts the settings, so the panel's clock rate is
  // applied here, before any transfer.
  if (!device.configure(SPI_CLOCK_HZ)) {
    report.problem(spi_problem(path, device.failed_step(), device.error()));
    return false;
  }
  report.ok("SPI device " + printable(path) + " opens and takes mode 0 at " +
            std::to_string(SPI_CLOCK_HZ / 1'000'000) + " MHz");
  return true;
}

std::optional<gpio_v2_line_info> line_info(const FileDescriptor& chip, unsigned line) {
  // The structure starts zeroed because the kernel refuses a request whose padding is not zero.
  // Only the offset is filled in; the ioctl writes the rest.
  gpio_v2_line_info info{};
  info.offset = line;
  if (chip.ioctl(GPIO_V2_GET_LINEINFO_IOCTL, &info) < 0) return std::nullopt;
  return info;
}

std::string consumer_of(const gpio_v2_line_info& info) {
  // strnlen stops at the end of the array, so a name that fills it without a terminating zero is
  // still read within bounds.
  return std::string(info.consumer, strnlen(info.consumer, sizeof info.consumer));
}

// Only looks at the lines and claims nothing. Asking beforehand lets the report name the present
// holder, which the failed claim in claim_panel_lines does not pass on.
void check_lines(const FileDescriptor& chip, const std::string& chip_path, const PanelPins& pins,
                 Report& report) {
  for (const Role& role : roles_of(pins)) {
    const unsigned line = *gpio_line(role.pin);
    const auto info = line_info(chip, line);
    const std::string name =
        "GPIO" + std::to_string(line) + " (" + role.name + ", " + header_pin_text(line) + ")";
    if (!info) {
      report.problem(gpio_line_problem(role.pin, line, chip_path, errno, ""));
    } else if ((info->flags & GPIO_V2_LINE_FLAG_USED) != 0) {
      // The query itself succeeded, so errno says nothing about the line; EBUSY is passed by hand
      // to get the message for a line in use.
      report.problem(gpio_line_problem(role.pin, line, chip_path, EBUSY, consumer_of(*info)));
    } else {
      report.ok(name + " is free");
    }
  }
}

// Looks at chip select without claiming it, since it belongs to the SPI side. Only a holder
// without "spi" in its name counts as a problem; an unclaimed line gets a note and does not stop
// the probe.
void check_chip_select(const FileDescriptor& chip, const std::string& spi_path, Report& report) {
  const unsigned select = chip_select_of(spi_path);
  const unsigned line = kSpiChipSelectLines[select];
  const std::string name = "CE" + std::to_string(select) + " (GPIO" + std::to_string(line) + ", " +
                           header_pin_text(line) + ")";
  const auto info = line_info(chip, line);
  // Without line information there is nothing to judge, so the check ends with no report and no
  // failure.
  if (!info) return;
  const std::string consumer = printable(consumer_of(*info));
  if ((info->flags & GPIO_V2_LINE_FLAG_USED) == 0) {
    report.note("chip select " + name +
                " is not claimed as a GPIO line: the SPI controller drives it itself");
  } else if (consumer.find("spi") != std::string::npos) {
    report.ok("chip select " + name + " belongs to the kernel's SPI driver (\"" + consumer + "\")");
  } else {
    report.problem("chip select " + name + " is held by \"" + consumer +
                   "\", not by the SPI driver: the panel's chip select will not follow the "
                   "transfers; free the line or remove the overlay that claims it");
  }
}

// Claims the panel's lines as the probe needs them: reset high, data/command low (a command),
// busy an input with a pull-down reporting both edges.
struct PanelLines {
  // Empty until claim_panel_lines fills them. ask_the_panel dereferences all three unchecked, so
  // it may run only after that function returned true.
  std::optional<GpioLine> reset, data_command, busy;
};

bool claim_panel_lines(const FileDescriptor& chip, const std::string& chip_path,
                       const PanelPins& pins, PanelLines& lines, Report& report) {
  // Claims and configures one line. On either failure the optional is emptied again, so a line
  // that holds a value is also configured.
  const auto claim = [&](int pin, LineSettings settings, std::optional<GpioLine>& line) {
    const unsigned offset = *gpio_line(pin);
    line = GpioLine::claim(chip, offset);
    if (!line || !line->configure(settings)) {
      report.problem(gpio_line_problem(pin, offset, chip_path, errno, ""));
      line.reset();
      return false;
    }
    return true;
  };
  // Reset starts high, its idle level, so that claiming the line does not hold the panel in reset.
  bool claimed = claim(pins.reset, {Direction::output, Bias::as_is, true}, lines.reset);
  // The claim stands to the left of && so that it runs even when an earlier one failed; in the
  // other order the first failure would hide problems with the remaining lines.
  claimed = claim(pins.data_command, {Direction::output, Bias::as_is, false}, lines.data_command) &&
            claimed;
  LineSettings busy{Direction::input, Bias::pull_down, false};
  // Both edges are needed: the rising one gives the time to the answer, the falling one the length
  // of the pulse.
  busy.falling_edges = busy.rising_edges = true;
  claimed = claim(pins.busy, busy, lines.busy) && claimed;
  return claimed;
}

// A wait of 0 takes what is already queued without blocking, until the queue is empty.
void drain_events(GpioLine& busy) {
  while (busy.next_event(0)) {
  }
}

// Waits until busy reads low or `limit_ns` passed on the kernel's clock. Returns whether it fell.
bool wait_for_busy_low(GpioLine& busy, KernelCalls& kernel, unsigned long long limit_ns) {
  const unsigned long long start = kernel.monotonic_ns();
  while (busy.read().value_or(false)) {
    if (kernel.monotonic_ns() - start >= limit_ns) return false;
    // Waiting for an edge paces the loop without spinning. The edge itself is thrown away, as the
    // level is read afresh on the next turn.
    busy.next_event(kEventWaitMs);
  }
  return true;
}

ProbeResult ask_the_panel(PanelLines& lines, SpiDevice& spi, KernelCalls& kernel, Report& report) {
  ProbeResult result;
  report.out() << "asking the panel: reset pulse, then a software reset\n";
  GpioLine& busy = *lines.busy;
  // Reset is active low: low for 10 ms, then high, then another 10 ms before busy is first read,
  // so that the controller has begun to start up.
  lines.reset->write(false);
  std::this_thread::sleep_for(kResetPulse);
  lines.reset->write(true);
  std::this_thread::sleep_for(kResetPulse);
  if (!wait_for_busy_low(busy, kernel, kResetSettleNs)) {
    report.problem("busy is still high 1 s after the reset pulse");
    result.verdict = ProbeVerdict::busy_stuck_high;
    return result;
  }
  report.ok("busy is low after the reset pulse");

  // The reset pulse may have left edges of its own in the queue; kept, they would be taken for the
  // answer to the software reset.
  drain_events(busy);
  lines.data_command->write(false);
  unsigned char command = CMD_SW_RESET;
  // The clock is read before the transfer, so the rise time includes sending the byte and an edge
  // during the transfer is not missed. Edge time stamps use the same monotonic clock, which makes
  // the subtraction below valid.
  const unsigned long long sent = kernel.monotonic_ns();
  if (!spi.transfer(&command, 1)) {
    report.problem(spi_problem(spi.path(), SpiStep::transfer, spi.error()));
    result.verdict = ProbeVerdict::set_up_problem;
    return result;
  }
  std::optional<unsigned long long> rose, fell;
  // One limit of 2 s from `sent` covers both edges. The short wait inside lets the loop check the
  // clock even when no edge comes.
  while (!fell && kernel.monotonic_ns() - sent < kAnswerLimitNs) {
    const auto event = busy.next_event(kEventWaitMs);
    if (!event) continue;
    // Only the first rising edge is kept, and a falling edge counts only after it, so a stray fall
    // cannot end the measurement.
    if (event->id == GPIO_V2_LINE_EVENT_RISING_EDGE && !rose) rose = event->timestamp_ns;
    if (event->id == GPIO_V2_LINE_EVENT_FALLING_EDGE && rose) fell = event->timestamp_ns;
  }
  if (!rose) {
    report.problem(
        "busy never went high after the software reset: the command did not reach "
        "the controller, or busy is not connected");
    result.verdict = ProbeVerdict::busy_never_rose;
    return result;
  }
  // The values are unsigned, so a rise stamped before `sent` would wrap to a huge number; it gives
  // 0 instead. With sent at 5,000,000 ns and the rise at 5,400,000 ns the result is 0.4 ms.
  const double rise_ms = static_cast<double>(*rose - (*rose > sent ? sent : *rose)) / 1e6;
  if (!fell) {
    report.problem("busy went high " + milliseconds(rise_ms) +
                   " after the software reset and stayed high for 2 s");
    result.verdict = ProbeVerdict::busy_never_fell;
    return result;
  }
  // With the rise at 5,400,000 ns and the fall at 7,900,000 ns, high_ms is 2.5.
  result.answer = PanelAnswer{rise_ms, static_cast<double>(*fell - *rose) / 1e6};
  result.verdict = ProbeVerdict::panel_answers;
  return result;
}

void print_checklist(ProbeVerdict verdict, Report& report, const std::string& spi_path,
                     const PanelPins& pins) {
  std::ostream& out = report.out();
  out << "what to look at";
  if (verdict != ProbeVerdict::set_up_problem) out << ", with the Pi switched off";
  out << ":\n";
  if (verdict == ProbeVerdict::set_up_problem) {
    out << "  - the lines marked [!!] above, each with what to do\n";
    return;
  }
  const std::string power = "  - power: VCC to 3.3 V (header pin " +
                            std::to_string(kHeaderPowerPin) + "), GND to ground (header pin " +
                            std::to_string(kHeaderGroundPin) + ")\n";
  const std::string busy = "  - " + wire_to("BUSY", pins.busy);
  const std::string reset = "  - " + wire_to("RST", pins.reset) + "\n";
  // A busy line that stays high needs only power, busy and reset looked at; a missing pulse goes
  // on to the SPI wires as well.
  if (verdict == ProbeVerdict::busy_stuck_high || verdict == ProbeVerdict::busy_never_fell) {
    out << power << busy << ", not touching a neighbour\n" << reset;
    return;
  }
  const auto chip_select = [](unsigned select) {
    return std::to_string(kHeaderPinOfLine[kSpiChipSelectLines[select]]) + " (CE" +
           std::to_string(select) + ")";
  };
  const unsigned select = chip_select_of(spi_path);
  out << busy << "\n" << reset << "  - CS to header pin " << chip_select(select);
  // The other chip select is offered only to a user on CE0, together with the setting that has to
  // change with the wire.
  if (select == 0) out << ", or to " << chip_select(1) << " with EPD_SPI_DEVICE=/dev/spidev0.1";
  out << "\n"
      << "  - DIN to " << header_pin_text(kSpiDataOutLine) << " (MOSI) and CLK to "
      << header_pin_text(kSpiClockLine) << " (SCLK)\n"
      << "  - " << wire_to("DC", pins.data_command) << "\n"
      << power;
}

}  // namespace

int probe_exit_status(ProbeVerdict verdict) {
  switch (verdict) {
    case ProbeVerdict::panel_answers:
      return 0;
    case ProbeVerdict::set_up_problem:
      return 2;
    // The three verdicts in which the panel was asked but did not answer properly share status 1.
    default:
      return 1;
  }
}

ProbeResult run_probe(const BackendSettings& settings, KernelCalls& kernel, std::ostream& out,
                      const PanelPins& pins) {
  Report report(out);
  out << "checking the Pi's set-up for the panel\n";
  const std::string spi_path =
      settings.spi_device.empty() ? std::string(kDefaultSpiDevices[0]) : settings.spi_device;
  SpiDevice spi;
  // The return value is not needed: a failure is remembered in the report, and the GPIO checks
  // still run, so one run shows the problems of both.
  check_spi(spi_path, kernel, spi, report);

  // The chip's messages are collected here first, so that each line can go through problem() in
  // the probe's own format.
  std::ostringstream chip_errors;
  std::string chip_path;
  gpiochip_info info{};
  const FileDescriptor chip = open_gpio_chip(settings, kernel, chip_errors, chip_path, info);
  if (chip.is_open()) {
    report.ok("GPIO chip " + printable(chip_path) + " (" +
              printable(std::string(info.label, strnlen(info.label, sizeof info.label))) + ")");
    check_lines(chip, chip_path, pins, report);
    check_chip_select(chip, spi_path, report);
  } else {
    std::istringstream lines(chip_errors.str());
    for (std::string line; std::getline(lines, line);)
      report.problem(line);
  }

  // Starts as set_up_problem, which stands whenever the panel is never asked.
  ProbeResult result;
  // Declared after the chip, so the lines are released before the chip is closed.
  PanelLines lines;
  if (!report.failed() && claim_panel_lines(chip, chip_path, pins, lines, report)) {
    result = ask_the_panel(lines, spi, kernel, report);
  }
  if (result.verdict == ProbeVerdict::panel_answers) {
    out << "the panel answers: busy went high " << milliseconds(result.answer->rise_ms)
        << " after the software reset and low again " << milliseconds(result.answer->high_ms)
        << " later\n";
  } else {
    print_checklist(result.verdict, report, spi_path, pins);
  }
  return result;
}

}  // namespace epd::linux_backend
