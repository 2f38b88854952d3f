// The probe's verdicts over the stand-in kernel: a sound Pi with a panel that answers, and each
// fault a Pi owner meets (SPI off, no permission, a line or chip select held by another program, a
// silent panel, busy stuck high or never falling), each with its lines, checklist and exit status.
// What the probe names of the wiring is read from the pin map, as the probe reads it; another
// wiring moves the probe's checks and advice and the lines the stand-in serves.
#include "probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "stand_in_kernel.h"

namespace {

using epd::linux_backend::PanelPins;
using epd::testing::FakeKernel;

unsigned line_of(int pin) {
  return *epd::linux_backend::gpio_line(pin);
}
std::string header_number(unsigned line) {
  return std::to_string(epd::linux_backend::kHeaderPinOfLine[line]);
}
std::string header_pin(unsigned line) {
  return "header pin " + header_number(line);
}
std::string gpio(unsigned line) {
  return "GPIO" + std::to_string(line);
}

const unsigned kBusy = line_of(epd::linux_backend::kPanelBusyPin);
const unsigned kCe0 = epd::linux_backend::kSpiChipSelectLines[0];
const unsigned kCe1 = epd::linux_backend::kSpiChipSelectLines[1];

// A Pi whose SPI driver holds chip select, wired to a panel that answers a software reset with a
// 3 ms busy pulse.
FakeKernel sound_pi() {
  FakeKernel kernel = epd::testing::pi_kernel();
  kernel.chips[epd::testing::chip_path].held[kCe0] = "spi0 CS0";
  kernel.busy_ms_after_command[0x12] = 3;
  return kernel;
}

// One row of the table: a fault laid over the sound Pi, the device to probe, and what the probe
// must then return and print.
struct ProbeCase {
  const char* what;
  void (*fault)(FakeKernel&);
  const char* spi_device;
  epd::linux_backend::ProbeVerdict verdict;
  int exit_status;
  // Pieces of the output, each searched for on its own: neither their order nor the text between
  // them is checked.
  std::vector<std::string> said;
  std::vector<std::string> not_said;
};

TEST(Probe, GivesEachFaultItsVerdictChecklistAndExitStatus) {
  using V = epd::linux_backend::ProbeVerdict;
  const ProbeCase cases[] = {
      {"a sound Pi and panel",
       [](FakeKernel&) {},
       epd::testing::spi_path,
       V::panel_answers,
       0,
       {"[ok] SPI device /dev/spidev0.0 opens", "[ok] GPIO chip /dev/gpiochip0 (pinctrl-bcm2711)",
        "[ok] " + gpio(kBusy) + " (busy, " + header_pin(kBusy) + ") is free",
        "[ok] chip select CE0 (" + gpio(kCe0) + ", " + header_pin(kCe0) +
            ") belongs to the kernel's SPI driver",
        "the panel answers: busy went high 0.0 ms after the software reset and low again 3.0 ms "
        "later"},
       {"[!!]", "what to look at"}},
      {"SPI not enabled",
       [](FakeKernel& k) { k.spis.clear(); },
       epd::testing::spi_path,
       V::set_up_problem,
       2,
       {"[!!] no SPI device /dev/spidev0.0: enable SPI",
        "what to look at:", "the lines marked [!!]"},
       {"asking the panel", "the panel answers"}},
      {"not in the spi group",
       [](FakeKernel& k) { k.open_errors[epd::testing::spi_path] = EACCES; },
       epd::testing::spi_path,
       V::set_up_problem,
       2,
       {"[!!] no permission to open /dev/spidev0.0", "usermod"},
       {"asking the panel"}},
      {"busy held by another program",
       [](FakeKernel& k) { k.chips[epd::testing::chip_path].held[kBusy] = "other-program"; },
       epd::testing::spi_path,
       V::set_up_problem,
       2,
       {"[!!] " + gpio(kBusy) + " (pin " + std::to_string(epd::linux_backend::kPanelBusyPin) +
        " of the GPIO library, " + header_pin(kBusy) +
        ") on /dev/gpiochip0 is in use by \"other-program\""},
       {"asking the panel"}},
      {"chip select held by something else",
       [](FakeKernel& k) { k.chips[epd::testing::chip_path].held[kCe0] = "gpio-keys"; },
       epd::testing::spi_path,
       V::set_up_problem,
       2,
       {"[!!] chip select CE0 (" + gpio(kCe0) + ", " + header_pin(kCe0) +
        ") is held by \"gpio-keys\""},
       {"asking the panel"}},
      {"chip select driven by the SPI controller itself",
       [](FakeKernel& k) { k.chips[epd::testing::chip_path].held.erase(kCe0); },
       epd::testing::spi_path,
       V::panel_answers,
       0,
       {"[--] chip select CE0", "the panel answers"},
       {"[!!]"}},
      {"a silent panel",
       [](FakeKernel& k) { k.busy_ms_after_command.clear(); },
       epd::testing::spi_path,
       V::busy_never_rose,
       1,
       {"[ok] busy is low after the reset pulse", "[!!] busy never went high",
        "what to look at, with the Pi switched off:",
        "CS to " + header_pin(kCe0) + " (CE0), or to " + header_number(kCe1) + " (CE1)",
        "DIN to " + header_pin(epd::linux_backend::kSpiDataOutLine) + " (MOSI)",
        "CLK to " + header_pin(epd::linux_backend::kSpiClockLine) + " (SCLK)",
        "DC to " + header_pin(line_of(epd::linux_backend::kPanelDataCommandPin)), "VCC to 3.3 V"},
       {"the panel answers"}},
      {"an SPI transfer that fails",
       [](FakeKernel& k) { k.spis[epd::testing::spi_path].transfer_error = EIO; },
       epd::testing::spi_path,
       V::set_up_problem,
       2,
       {"[ok] busy is low after the reset pulse", "[!!] an SPI transfer on /dev/spidev0.0 failed"},
       {"the panel answers", "busy never went high"}},
      {"busy stuck high",
       [](FakeKernel& k) { k.input_levels[kBusy] = true; },
       epd::testing::spi_path,
       V::busy_stuck_high,
       1,
       {"[!!] busy is still high 1 s after the reset pulse", "power: VCC to 3.3 V",
        "BUSY to " + header_pin(kBusy)},
       {"the panel answers", "DIN"}},
      {"busy never falls",
       [](FakeKernel& k) { k.busy_ms_after_command[0x12] = 10000; },
       epd::testing::spi_path,
       V::busy_never_fell,
       1,
       {"[!!] busy went high 0.0 ms after the software reset and stayed high for 2 s",
        "power: VCC"},
       {"the panel answers"}},
      {"chip select on CE1, the panel silent",
       [](FakeKernel& k) {
         k.spis["/dev/spidev0.1"];
         k.chips[epd::testing::chip_path].held[kCe1] = "spi0 CS1";
         k.busy_ms_after_command.clear();
       },
       "/dev/spidev0.1",
       V::busy_never_rose,
       1,
       {"[ok] chip select CE1 (" + gpio(kCe1) + ", " + header_pin(kCe1) + ") belongs",
        "CS to " + header_pin(kCe1) + " (CE1)"},
       {"or to 26"}},
  };
  for (const ProbeCase& c : cases) {
    FakeKernel kernel = sound_pi();
    c.fault(kernel);
    epd::linux_backend::BackendSettings settings;
    settings.gpio_chip = epd::testing::chip_path;
    settings.spi_device = c.spi_device;
    std::ostringstream out;
    const epd::linux_backend::ProbeResult result =
        epd::linux_backend::run_probe(settings, kernel, out);
    const std::string text = out.str();
    EXPECT_EQ(result.verdict, c.verdict) << c.what << ":\n" << text;
    EXPECT_EQ(epd::linux_backend::probe_exit_status(result.verdict), c.exit_status) << c.what;
    for (const std::string& part : c.said)
      EXPECT_NE(text.find(part), std::string::npos) << c.what << ": no \"" << part << "\" in\n"
                                                    << text;
    for (const std::string& part : c.not_said)
      EXPECT_EQ(text.find(part), std::string::npos) << c.what << ": \"" << part << "\" in\n"
                                                    << text;
    EXPECT_TRUE(kernel.open_fds.empty()) << c.what << ": the probe let go of everything";
  }
}

TEST(Probe, AsksThePanelWithAResetPulseAndASoftwareResetCommand) {
  FakeKernel kernel = sound_pi();
  epd::linux_backend::BackendSettings settings;
  settings.gpio_chip = epd::testing::chip_path;
  settings.spi_device = epd::testing::spi_path;
  std::ostringstream out;
  // An assertion, since the wire record below is only worth comparing once the probe has run to
  // its end.
  ASSERT_EQ(epd::linux_backend::run_probe(settings, kernel, out).verdict,
            epd::linux_backend::ProbeVerdict::panel_answers)
      << out.str();
  // The reset pulse, busy read low, then the command; its busy pulse is timed from edge events.
  const std::vector<std::string> expected = {"reset 0", "reset 1", "busy 0", "byte 12 dc 0"};
  // Equality of the whole record: one command byte, 0x12 with DC low, is all the panel is sent,
  // and the busy level is read just once, before it.
  EXPECT_EQ(kernel.wire, expected);
  // The pulse has two edges, a rise and a fall. This is a lower bound, so a probe that reads more
  // often still passes.
  EXPECT_GE(kernel.event_reads, 2);
}

// A wiring other than the pin map's on each of the panel's three lines.
constexpr PanelPins kOtherWiring{2, 3, 4};
static_assert(kOtherWiring.reset != PanelPins{}.reset && kOtherWiring.busy != PanelPins{}.busy &&
              kOtherWiring.data_command != PanelPins{}.data_command);

// What the probe says of each of the panel's wires in `pins`, as its checks and its checklist for
// a silent panel say it.
std::vector<std::string> said_of_wiring(const PanelPins& pins) {
  const unsigned reset = line_of(pins.reset), dc = line_of(pins.data_command),
                 busy = line_of(pins.busy);
  return {"[ok] " + gpio(reset) + " (reset, " + header_pin(reset) + ") is free",
          "[ok] " + gpio(dc) + " (data/command, " + header_pin(dc) + ") is free",
          "[ok] " + gpio(busy) + " (busy, " + header_pin(busy) + ") is free",
          "BUSY to " + header_pin(busy) + " (" + gpio(busy) + ")",
          "RST to " + header_pin(reset) + " (" + gpio(reset) + ")",
          "DC to " + header_pin(dc) + " (" + gpio(dc) + ")"};
}

std::string probe_text(FakeKernel& kernel, const PanelPins& pins,
                       epd::linux_backend::ProbeVerdict& verdict) {
  epd::linux_backend::BackendSettings settings;
  settings.gpio_chip = epd::testing::chip_path;
  settings.spi_device = epd::testing::spi_path;
  std::ostringstream out;
  verdict = epd::linux_backend::run_probe(settings, kernel, out, pins).verdict;
  return out.str();
}

TEST(Probe, AnotherWiringMovesTheChecksTheAdviceAndTheLinesTheStandInServes) {
  using V = epd::linux_backend::ProbeVerdict;
  for (const PanelPins& pins : {PanelPins{}, kOtherWiring}) {
    const PanelPins other = pins.busy == kOtherWiring.busy ? PanelPins{} : kOtherWiring;
    // A panel wired so answers a probe of the same wiring, on the lines that wiring names.
    FakeKernel answering = sound_pi();
    answering.wire_as(pins);
    V verdict;
    probe_text(answering, pins, verdict);
    EXPECT_EQ(verdict, V::panel_answers);
    const std::vector<std::string> expected = {"reset 0", "reset 1", "busy 0", "byte 12 dc 0"};
    EXPECT_EQ(answering.wire, expected);

    // Silent, it is advised on where this wiring puts each wire, and not on the other's.
    FakeKernel silent = sound_pi();
    silent.wire_as(pins);
    silent.busy_ms_after_command.clear();
    const std::string text = probe_text(silent, pins, verdict);
    EXPECT_EQ(verdict, V::busy_never_rose);
    for (const std::string& part : said_of_wiring(pins))
      EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\" in\n" << text;
    for (const std::string& part : said_of_wiring(other))
      EXPECT_EQ(text.find(part), std::string::npos) << "\"" << part << "\" in\n" << text;

    // A probe of the other wiring finds no busy pulse where it looks.
    FakeKernel elsewhere = sound_pi();
    elsewhere.wire_as(pins);
    probe_text(elsewhere, other, verdict);
    EXPECT_EQ(verdict, V::busy_never_rose);
  }
}

}  // namespace
