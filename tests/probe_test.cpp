// The probe's verdicts over the stand-in kernel: a sound Pi with a panel that answers, and each
// fault a Pi owner meets (SPI off, no permission, a line or chip select held by another program, a
// silent panel, busy stuck high or never falling), each with its lines, checklist and exit status.
#include "probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "stand_in_kernel.h"

namespace {

using epd::testing::FakeKernel;

// A Pi whose SPI driver holds chip select, wired to a panel that answers a software reset with a
// 3 ms busy pulse.
FakeKernel sound_pi() {
  FakeKernel kernel = epd::testing::pi_kernel();
  kernel.chips[epd::testing::chip_path].held[8] = "spi0 CS0";
  // 0x12 is the software reset command. The 3 ms set here come back in the sound case's line as
  // "low again 3.0 ms later", so the two must change together.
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

// A fault is judged by three things that must agree: the verdict returned, the exit status made
// from it, and the printed text, both what it holds and what it leaves out.
TEST(Probe, GivesEachFaultItsVerdictChecklistAndExitStatus) {
  using V = epd::linux_backend::ProbeVerdict;
  // The exit statuses fall into three groups: 0 when the panel answers, 1 when the busy line
  // misbehaves, 2 when the set-up on the Pi stops the probe. Where "asking the panel" is listed as
  // not said, the probe must stop before it drives any line. A chip select nobody holds is no
  // fault: it gets a [--] line and the verdict stays panel_answers.
  const ProbeCase cases[] = {
      {"a sound Pi and panel",
       [](FakeKernel&) {},
       epd::testing::spi_path,
       V::panel_answers,
       0,
       {"[ok] SPI device /dev/spidev0.0 opens", "[ok] GPIO chip /dev/gpiochip0 (pinctrl-bcm2711)",
        "[ok] GPIO24 (busy, header pin 18) is free",
        "[ok] chip select CE0 (GPIO8, header pin 24) belongs to the kernel's SPI driver",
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
       [](FakeKernel& k) { k.chips[epd::testing::chip_path].held[24] = "other-program"; },
       epd::testing::spi_path,
       V::set_up_problem,
       2,
       {"[!!] GPIO24 (pin 5 of the GPIO library, header pin 18) on /dev/gpiochip0 is in use by "
        "\"other-program\""},
       {"asking the panel"}},
      {"chip select held by something else",
       [](FakeKernel& k) { k.chips[epd::testing::chip_path].held[8] = "gpio-keys"; },
       epd::testing::spi_path,
       V::set_up_problem,
       2,
       {"[!!] chip select CE0 (GPIO8, header pin 24) is held by \"gpio-keys\""},
       {"asking the panel"}},
      {"chip select driven by the SPI controller itself",
       [](FakeKernel& k) { k.chips[epd::testing::chip_path].held.erase(8); },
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
        "what to look at, with the Pi switched off:", "CS to header pin 24 (CE0), or to 26 (CE1)",
        "DIN to header pin 19", "DC to header pin 22", "VCC to 3.3 V"},
       {"the panel answers"}},
      {"an SPI transfer that fails",
       [](FakeKernel& k) { k.spis[epd::testing::spi_path].transfer_error = EIO; },
       epd::testing::spi_path,
       V::set_up_problem,
       2,
       {"[ok] busy is low after the reset pulse", "[!!] an SPI transfer on /dev/spidev0.0 failed"},
       {"the panel answers", "busy never went high"}},
      {"busy stuck high",
       [](FakeKernel& k) { k.input_levels[24] = true; },
       epd::testing::spi_path,
       V::busy_stuck_high,
       1,
       {"[!!] busy is still high 1 s after the reset pulse", "power: VCC to 3.3 V",
        "BUSY to header pin 18"},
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
         // Indexing alone adds the second SPI device with default settings; spidev0.0 stays beside
         // it.
         k.spis["/dev/spidev0.1"];
         k.chips[epd::testing::chip_path].held[7] = "spi0 CS1";
         // Without the 0x12 entry busy never rises, which brings up the wiring checklist. It must
         // then name header pin 26 alone, not offer it as the alternative to 24.
         k.busy_ms_after_command.clear();
       },
       "/dev/spidev0.1",
       V::busy_never_rose,
       1,
       {"[ok] chip select CE1 (GPIO7, header pin 26) belongs", "CS to header pin 26 (CE1)"},
       {"or to 26"}},
  };
  for (const ProbeCase& c : cases) {
    // Built anew for each case, so that no fault, open descriptor or recorded wire step carries
    // over.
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
    // Fed with the verdict the run returned, not the expected one, so the path from probe to exit
    // status is tested as a whole.
    EXPECT_EQ(epd::linux_backend::probe_exit_status(result.verdict), c.exit_status) << c.what;
    for (const std::string& part : c.said)
      EXPECT_NE(text.find(part), std::string::npos) << c.what << ": no \"" << part << "\" in\n"
                                                    << text;
    // These keep the advice narrow: busy stuck high, for example, must not send the owner to check
    // DIN.
    for (const std::string& part : c.not_said)
      EXPECT_EQ(text.find(part), std::string::npos) << c.what << ": \"" << part << "\" in\n"
                                                    << text;
    // Checked for the failing cases too, where the probe gives up part way, such as after a
    // refused open or a failed transfer.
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

}  // namespace
