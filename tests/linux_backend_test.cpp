// The kernel-interface backend for the Raspberry Pi, everywhere but on the glass: the pin map, chip
// discovery over a made-up /dev and /sys tree, the records it hands the kernel (line requests and
// configurations, SPI transfers) as seen by a stand-in kernel, every set-up failure with its
// report, and the demo built on this backend running to its idle state with no devices at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/gpio.h>
#include <linux/spi/spidev.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "child_process.h"
#include "chip_discovery.h"
#include "file_text.h"
#include "gpio_line.h"
#include "pin_map.h"
#include "spi_device.h"
#include "spi_gathering.h"
#include "stand_in_kernel.h"
#include "temp_folder.h"

using namespace epd::testing;

namespace {

using namespace epd::linux_backend;
using epd::testing::FakeKernel;
namespace fs = std::filesystem;

using epd::testing::chip_path;
using epd::testing::pi_kernel;
using epd::testing::spi_path;

BackendSettings settings_for(std::string chip = chip_path, std::string spi = spi_path,
                             std::string framing = "") {
  BackendSettings settings;
  settings.gpio_chip = std::move(chip);
  settings.spi_device = std::move(spi);
  settings.spi_framing = std::move(framing);
  return settings;
}

// The calls the panel driver's set-up makes, in its order.
int driver_setup(Backend& backend) {
  // What comes back is the result of setup() alone, so a -1 for a held or missing line means
  // setup() itself tried to claim it. The remaining calls are made after a failure too, as the
  // report counts in the tests below must include anything they would add.
  const int result = backend.setup();
  backend.pin_mode(10, 1);
  backend.pin_mode(0, 1);
  backend.pin_mode(6, 1);
  backend.pin_mode(5, 0);
  backend.pull_up_down(5, 1);
  backend.spi_setup(0, 8000000);
  return result;
}

using epd::testing::lines_of;

// A fresh folder for a made-up tree, removed with the fixture.
class TempTree {
 public:
  const fs::path& root() const { return folder_.root(); }

  // The parent folders are made first because opening an output stream creates the file but no
  // folder. The path must not begin with a slash: joining an absolute path to the root would drop
  // the root and write outside the tree.
  void file(const fs::path& relative, const std::string& content = "") const {
    fs::create_directories((root() / relative).parent_path());
    std::ofstream(root() / relative) << content;
  }

  // A chip as the kernel lays it out: its device file, its entry on the GPIO bus (a link into its
  // parent device) and, beside it under the parent, its class entry with the label.
  void chip(const std::string& name, const std::string& label, const std::string& parent,
            int base) const {
    file("dev/" + name);
    // For the parent fe200000.gpio and base 512 the label ends up in
    // sys/devices/platform/soc/fe200000.gpio/gpio/gpiochip512/label. The number there is the base,
    // not the number in the chip's name, so the label cannot be found by name and has to be
    // reached through the shared parent.
    const fs::path device = "sys/devices/platform/soc/" + parent;
    fs::create_directories(root() / device / name);
    file(device / "gpio" / ("gpiochip" + std::to_string(base)) / "label", label + "\n");
    fs::create_directories(root() / "sys/bus/gpio/devices");
    // The target is relative to the folder holding the link: three steps up from
    // sys/bus/gpio/devices lead to sys. The link therefore resolves inside the made-up tree, where
    // an absolute target would lead into the machine's own /sys.
    fs::create_directory_symlink(fs::path("../../../devices/platform/soc") / parent / name,
                                 root() / "sys/bus/gpio/devices" / name);
  }

 private:
  // Owns the folder on disk, so a tree declared inside a loop starts empty on each pass and takes
  // its files with it at the end of the pass.
  epd::testing::TempFolder folder_;
};

// ---- The pin map
// ----------------------------------------------------------------------------------

TEST(PinMap, ThePanelsPinsMapToTheLinesAndHeaderPinsThePanelIsWiredTo) {
  struct Case {
    int pin;
    unsigned line;
    int header_pin;
  };
  // Each row is the driver's pin number, the GPIO line and the position on the header: pin 0 is
  // GPIO17 on header pin 11. The last two rows are the SPI data and clock lines, which the
  // driver's set-up never configures by number.
  const Case cases[] = {{0, 17, 11}, {5, 24, 18},  {6, 25, 22},
                        {10, 8, 24}, {12, 10, 19}, {14, 11, 23}};
  for (const Case& c : cases) {
    ASSERT_EQ(gpio_line(c.pin), c.line) << "pin " << c.pin;
    EXPECT_EQ(kHeaderPinOfLine[c.line], c.header_pin) << "pin " << c.pin;
  }
}

// Works by counting: a multiset keeps repeats, so a line reached from two pin numbers would show a
// count of 2 rather than vanish as it would in a set.
TEST(PinMap, MappedPinsCoverEveryGpioLineOfTheHeaderExactlyOnce) {
  std::multiset<unsigned> lines;
  for (int pin = 0; pin < 64; ++pin) {
    if (const auto line = gpio_line(pin)) lines.insert(*line);
  }
  for (unsigned line = 0; line < 28; ++line)
    EXPECT_EQ(lines.count(line), 1u) << "GPIO" << line;
  EXPECT_EQ(lines.size(), 28u);
  const std::set<int> header_pins(kHeaderPinOfLine.begin(), kHeaderPinOfLine.end());
  // Duplicates collapse in the set, so equal sizes mean that no two lines share a header pin. The
  // range checked next starts at 3 because header pins 1 and 2 carry power.
  EXPECT_EQ(header_pins.size(), kHeaderPinOfLine.size());
  EXPECT_TRUE(
      std::all_of(header_pins.begin(), header_pins.end(), [](int p) { return p >= 3 && p <= 40; }));
}

TEST(PinMap, NumbersWithoutAHeaderLineMapToNothing) {
  // Covers a negative number, the gap from 17 to 20 inside the numbering, the first number past
  // its end and one far outside, which must give no value rather than index past a table.
  for (const int pin : {-1, 17, 18, 19, 20, 32, 1000})
    EXPECT_FALSE(gpio_line(pin)) << pin;
}

// ---- Chip discovery
// -------------------------------------------------------------------------------

struct Board {
  // One made-up machine. The chips may be listed in an order other than the one discovery must
  // return them in, which the case ordered by number makes use of.
  const char* what;
  std::vector<std::tuple<std::string, std::string, std::string, int>>
      chips;             // name label parent base
  const char* expected;  // chip name, or "" for none
};

TEST(ChipDiscovery, FindsTheHeadersChipByItsLabelOnEveryKindOfPi) {
  // In the ordering case both chips carry a label that would do, so the order alone decides:
  // compared as text gpiochip10 comes before gpiochip2, compared by number 2 comes first and is
  // the one expected.
  const Board boards[] = {
      {"Pi 4",
       {{"gpiochip0", "pinctrl-bcm2711", "fe200000.gpio", 512},
        {"gpiochip1", "gpio-expander", "firmware:gpio", 566}},
       "gpiochip0"},
      {"Pi 3", {{"gpiochip0", "pinctrl-bcm2835", "3f200000.gpio", 0}}, "gpiochip0"},
      {"Pi 5, header on the I/O controller's chip",
       {{"gpiochip0", "gpio-soc-a", "107d508500.gpio", 512},
        {"gpiochip1", "gpio-soc-b", "107d517c00.gpio", 544},
        {"gpiochip4", "pinctrl-rp1", "1f000d0000.gpio", 571}},
       "gpiochip4"},
      {"chips ordered by number, not by name",
       {{"gpiochip10", "pinctrl-bcm2835", "a.gpio", 100},
        {"gpiochip2", "pinctrl-bcm2835", "b.gpio", 0}},
       "gpiochip2"},
      {"no header chip", {{"gpiochip0", "gpio-mockup", "mock.gpio", 0}}, ""},
  };
  for (const Board& board : boards) {
    TempTree tree;
    for (const auto& [name, label, parent, base] : board.chips)
      tree.chip(name, label, parent, base);
    // Names that only look like chips are passed over.
    tree.file("dev/gpiochip");
    tree.file("dev/gpiochipX");
    tree.file("dev/spidev0.0");
    // The device files here are ordinary empty files, so the real kernel cannot answer a label
    // request on them. The labels that decide the pick must therefore come from the sysfs part of
    // the tree.
    const auto chips = list_gpio_chips(real_kernel(), tree.root());
    // The tree holds three more names than the board has chips, so equal counts show that the
    // lookalikes were dropped and that no real chip was.
    EXPECT_EQ(chips.size(), board.chips.size()) << board.what;
    const auto found = pick_gpio_chip(chips, kHeaderChipLabels);
    if (std::string(board.expected).empty()) {
      EXPECT_FALSE(found) << board.what;
    } else {
      ASSERT_TRUE(found) << board.what;
      EXPECT_EQ(found->name, board.expected) << board.what;
      EXPECT_EQ(found->path, (tree.root() / "dev" / board.expected).string()) << board.what;
    }
  }
}

TEST(ChipDiscovery, ALabelOrNameFromTheSettingPicksThatChip) {
  TempTree tree;
  tree.chip("gpiochip0", "pinctrl-bcm2711", "fe200000.gpio", 512);
  tree.chip("gpiochip1", "gpio-expander", "firmware:gpio", 566);
  const auto chips = list_gpio_chips(real_kernel(), tree.root());
  for (const std::string_view wanted : {"gpio-expander", "gpiochip1"}) {
    // The wanted text takes the place of the built-in label list, and an entry may match either a
    // label or a device name: both spellings must lead to gpiochip1, although gpiochip0 comes
    // first and has a label from the built-in list.
    const std::string_view list[] = {wanted};
    const auto found = pick_gpio_chip(chips, list);
    ASSERT_TRUE(found) << wanted;
    EXPECT_EQ(found->name, "gpiochip1") << wanted;
  }
}

TEST(ChipDiscovery, TheLabelTheChipGivesItselfComesBeforeSysfs) {
  TempTree tree;
  tree.chip("gpiochip0", "stale-label", "fe200000.gpio", 512);
  FakeKernel kernel;
  kernel.chips[(tree.root() / "dev/gpiochip0").string()].label = "pinctrl-rp1";
  const auto chips = list_gpio_chips(kernel, tree.root());
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_EQ(chips[0].label, "pinctrl-rp1");
  // Asking a chip for its label means opening it. Discovery must close what it opened, or each
  // chip looked at would leave a descriptor behind.
  EXPECT_TRUE(kernel.open_fds.empty());
}

TEST(ChipDiscovery, TwoChipsUnderOneParentGiveNoSysfsLabel) {
  TempTree tree;
  tree.chip("gpiochip0", "pinctrl-bcm2711", "fe200000.gpio", 512);
  // Puts a second class entry, gpiochip600, beside gpiochip512 under the same parent. Nothing then
  // tells which label belongs to gpiochip0, and an empty answer is better than the label of the
  // wrong chip.
  tree.file("sys/devices/platform/soc/fe200000.gpio/gpio/gpiochip600/label", "other\n");
  EXPECT_EQ(sysfs_chip_label(tree.root(), "gpiochip0"), "");
}

// ---- The records handed to the kernel
// -------------------------------------------------------------

TEST(SpiTransferRequest, CarriesTheBufferBothWaysWithTheLengthClockAndWordSize) {
  unsigned char frame[4000] = {};
  for (const std::uint32_t length : {1u, 4000u}) {
    const spi_ioc_transfer request = transfer_request(frame, length, 8000000);
    // The kernel record carries addresses as integers. With the same address in both directions
    // the bytes clocked in overwrite the ones sent, so a caller that needs its data afterwards
    // must keep a copy.
    EXPECT_EQ(request.tx_buf, reinterpret_cast<std::uintptr_t>(frame));
    EXPECT_EQ(request.rx_buf, reinterpret_cast<std::uintptr_t>(frame));
    EXPECT_EQ(request.len, length);
    EXPECT_EQ(request.speed_hz, 8000000u);
    EXPECT_EQ(request.bits_per_word, 8);
    EXPECT_EQ(request.cs_change, 0);
    EXPECT_EQ(request.delay_usecs, 0);
  }
}

TEST(GpioLineRecords, FlagsFollowTheDirectionAndBiasAndAnOutputStartsAtItsLevel) {
  struct Case {
    LineSettings settings;
    std::uint64_t flags;
  };
  // The third case sets a bias but no direction and still expects the input flag: the kernel
  // refuses a bias on a request that names no direction. The first case sets neither and must
  // yield no flags at all, which leaves the line as it was found.
  const Case cases[] = {
      {{Direction::as_is, Bias::as_is, false}, 0},
      {{Direction::input, Bias::pull_down, false},
       GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN},
      {{Direction::as_is, Bias::pull_up, false},
       GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP},
      {{Direction::output, Bias::disabled, true},
       GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_BIAS_DISABLED},
  };
  for (const Case& c : cases) {
    const gpio_v2_line_request request = line_request(24, c.settings, "epd213");
    EXPECT_EQ(request.num_lines, 1u);
    EXPECT_EQ(request.offsets[0], 24u);
    EXPECT_STREQ(request.consumer, "epd213");
    EXPECT_EQ(request.config.flags, c.flags);
    // An output carries its starting level inside the request, so that it takes up that level in
    // the same step as it becomes an output. Bit 0 of the mask and of the values stands for the
    // first requested line, the one at offsets[0]. Without this attribute the line would start
    // low.
    if (c.settings.direction == Direction::output) {
      ASSERT_EQ(request.config.num_attrs, 1u);
      EXPECT_EQ(request.config.attrs[0].attr.id, GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES);
      EXPECT_EQ(request.config.attrs[0].mask, 1u);
      EXPECT_EQ(request.config.attrs[0].attr.values, c.settings.level ? 1u : 0u);
    } else {
      EXPECT_EQ(request.config.num_attrs, 0u);
    }
  }
}

// ---- The backend over a stand-in kernel
// -----------------------------------------------------------

TEST(LinuxBackend, DriverSetUpMakesResetAndDataCommandOutputsAndBusyAPulledDownInput) {
  FakeKernel kernel = pi_kernel();
  kernel.input_levels[17] = true;  // the panel module pulls its reset line up
  std::ostringstream errors;
  Backend backend(settings_for(), kernel, errors);
  ASSERT_EQ(driver_setup(backend), 0);
  EXPECT_EQ(errors.str(), "");

  // Three lines for four pin_mode calls: reset, data/command and busy. Pin 10, the chip select, is
  // accepted from the driver but must not be claimed, since the SPI driver already holds it.
  ASSERT_EQ(kernel.requests.size(), 3u);
  EXPECT_EQ(kernel.line(8), nullptr) << "chip select belongs to the SPI driver";
  ASSERT_NE(kernel.line(17), nullptr);
  EXPECT_EQ(kernel.line(17)->flags, GPIO_V2_LINE_FLAG_OUTPUT);
  EXPECT_TRUE(kernel.line(17)->level) << "reset became an output at its own level, no pulse";
  EXPECT_EQ(kernel.line(25)->flags, GPIO_V2_LINE_FLAG_OUTPUT);
  EXPECT_EQ(kernel.line(24)->flags, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                                        GPIO_V2_LINE_FLAG_EDGE_FALLING)
      << "busy reports its falling edges, so that a poll of it can sleep";
  for (const std::string& consumer : kernel.consumers)
    EXPECT_EQ(consumer, "epd213");

  EXPECT_EQ(kernel.spi_mode_set, SPI_MODE_0);
  EXPECT_EQ(kernel.spi_bits_set, 8);
  EXPECT_EQ(kernel.spi_speed_set, 8000000u);
  // A further SPI set-up with the device already open must succeed again; the value is a
  // descriptor or zero in the wiringPi manner, so the check is for not negative.
  EXPECT_GE(backend.spi_setup(0, 8000000), 0);
}

TEST(LinuxBackend, ADataByteDrivesDataCommandAndGoesOutInOneTransferWithTheReplyInTheBuffer) {
  FakeKernel kernel = pi_kernel();
  kernel.input_levels[17] = true;  // the panel module pulls its reset line up
  std::ostringstream errors;
  // In this framing the transfer happens inside the call, which is why the kernel's record and the
  // reply in the buffer can be checked below without a flush.
  Backend backend(settings_for(chip_path, spi_path, "byte"), kernel, errors);
  ASSERT_EQ(driver_setup(backend), 0);

  backend.digital_write(0, 0);  // the reset pulse
  backend.digital_write(0, 1);
  backend.digital_write(10, 1);
  backend.digital_write(10, 0);
  EXPECT_EQ(backend.digital_read(10), 0) << "chip select keeps the level written";
  backend.digital_write(6, 1);
  unsigned char byte = 0x5A;
  EXPECT_EQ(backend.spi_transfer(0, &byte, 1), 1);
  backend.digital_write(10, 1);

  // Three writes reach the kernel out of six made: the two of the reset pulse and data/command
  // going high. The three to pin 10 leave no trace here, as the backend only remembers that level
  // for later reads.
  const std::vector<std::pair<unsigned, bool>> expected = {{17, false}, {17, true}, {25, true}};
  EXPECT_EQ(kernel.writes, expected);
  ASSERT_EQ(kernel.transfers.size(), 1u);
  const spi_ioc_transfer& sent = kernel.transfers[0];
  EXPECT_EQ(sent.len, 1u);
  EXPECT_EQ(sent.speed_hz, 8000000u);
  EXPECT_EQ(sent.bits_per_word, 8);
  // The record points at the caller's own byte, not at a copy; this is how the reply lands in the
  // caller's buffer.
  EXPECT_EQ(sent.tx_buf, reinterpret_cast<std::uintptr_t>(&byte));
  EXPECT_EQ(byte, 0xA5) << "the byte clocked in replaces the one sent";
  EXPECT_EQ(errors.str(), "");
}

// Another program may have left reset and data/command outputs, reset high (pulled up by the panel
// module) and data/command at either level: the reset pulse and every data/command level the
// driver writes must reach the lines, in both framings.
TEST(LinuxBackend, LinesLeftOutputsByAnotherProgramTakeTheResetPulseAndEveryLevel) {
  const std::vector<std::string> expected = {"reset 0", "reset 1", "byte 12 dc 0", "byte 01 dc 1",
                                             "byte 02 dc 0"};
  for (const char* framing : {"byte", "gathered"}) {
    // Both starting levels are needed. Left high, the line has to be driven low before the first
    // byte, or the command 0x12 would arrive as data; left low, it has to go high before 0x01. A
    // backend that assumed a starting level would skip one of these writes.
    for (const bool left_level : {true, false}) {
      FakeKernel kernel = pi_kernel();
      kernel.outputs_before_claim = {{17, true}, {25, left_level}};
      std::ostringstream errors;
      Backend backend(settings_for(chip_path, spi_path, framing), kernel, errors);
      ASSERT_EQ(driver_setup(backend), 0) << errors.str();
      ASSERT_NE(kernel.line(17), nullptr);
      EXPECT_TRUE(kernel.line(17)->level) << "made an output with no pulse";
      ASSERT_NE(kernel.line(25), nullptr);
      // Claiming the line must not move it: the level found is kept until the driver writes one.
      EXPECT_EQ(kernel.line(25)->level, left_level);
      backend.digital_write(0, 0);
      backend.digital_write(0, 1);
      for (const auto& [byte, data] : {std::pair{0x12, false}, {0x01, true}, {0x02, false}}) {
        backend.digital_write(6, data ? 1 : 0);
        unsigned char buffer = static_cast<unsigned char>(byte);
        backend.spi_transfer(0, &buffer, 1);
      }
      // In gathered framing the last byte is still pending here, with no level change after it to
      // push it out. Without the flush the comparison would depend on the timer.
      backend.flush();
      EXPECT_EQ(kernel.wire, expected) << framing << ", data/command left at " << left_level;
      EXPECT_EQ(errors.str(), "");
    }
  }
}

TEST(LinuxBackend, BusyReadsTheLevelOnTheLine) {
  FakeKernel kernel = pi_kernel();
  std::ostringstream errors;
  Backend backend(settings_for(), kernel, errors);
  ASSERT_EQ(driver_setup(backend), 0);
  // The repeated levels matter because the line is requested with falling-edge events: the second
  // high in a row has no edge behind it, and the read must still give the level itself.
  for (const bool level : {true, false, true, true, false, false}) {
    kernel.set_input(24, level);
    EXPECT_EQ(backend.digital_read(5), level ? 1 : 0);
  }
}

TEST(LinuxBackend, FindsTheChipByLabelWhenNoChipIsSet) {
  TempTree tree;
  tree.file("dev/gpiochip0");
  tree.file("dev/gpiochip4");
  FakeKernel kernel;
  kernel.chips[(tree.root() / "dev/gpiochip0").string()].label = "gpio-soc-a";
  kernel.chips[(tree.root() / "dev/gpiochip4").string()].label = "pinctrl-rp1";
  // Indexing the map is enough to create the entry, and with it an SPI device with default
  // behaviour.
  kernel.spis[spi_path];
  BackendSettings settings = settings_for("", spi_path);
  // Keeps the search inside the made-up tree; otherwise the result would depend on the chips of
  // the machine running the test.
  settings.root = tree.root();
  std::ostringstream errors;
  Backend backend(settings, kernel, errors);
  ASSERT_EQ(driver_setup(backend), 0) << errors.str();
  kernel.input_levels[24] = true;
  EXPECT_EQ(backend.digital_read(5), 1);
}

TEST(LinuxBackend, ReleasesEveryLineAndDeviceWhenItGoes) {
  FakeKernel kernel = pi_kernel();
  {
    // The inner block ends the backend while the kernel lives on, so that the descriptors left
    // open can be counted afterwards.
    std::ostringstream errors;
    Backend backend(settings_for(), kernel, errors);
    ASSERT_EQ(driver_setup(backend), 0);
    backend.digital_read(7);                // a line claimed on demand
    EXPECT_EQ(kernel.open_fds.size(), 6u);  // chip, four lines, SPI
  }
  EXPECT_TRUE(kernel.open_fds.empty());
}

// One way for set-up to go wrong: inject changes a fresh, working kernel before the backend sees
// it, and is a plain function pointer, so its lambdas can capture nothing.
struct SetupFault {
  const char* what;
  void (*inject)(FakeKernel&);
  std::vector<std::string> advice;  // parts the first report line must have
  std::size_t reports;              // one line per problem: per panel line for line faults
};

TEST(LinuxBackend, EachSetUpFailureGivesOneLineOfAdviceAndLeavesEveryLaterCallHarmless) {
  // A fault of the chip or the SPI device gives one report, while line faults are reported per
  // line. With 8 lines the chip has offsets 0 to 7, so 17, 24 and 25 are all missing: three
  // reports, GPIO17 first. A single held line gives one. A holder with an empty name is described
  // as another program instead of being quoted as "".
  const SetupFault faults[] = {
      {"SPI disabled",
       [](FakeKernel& k) { k.spis.erase(spi_path); },
       {"no SPI device /dev/spidev0.0", "raspi-config", "dtparam=spi=on"},
       1},
      {"SPI device not permitted",
       [](FakeKernel& k) { k.open_errors[spi_path] = EACCES; },
       {"/dev/spidev0.0", "gpio and spi groups", "usermod"},
       1},
      {"SPI path not an SPI device",
       [](FakeKernel& k) { k.spis[spi_path].query_error = ENOTTY; },
       {"/dev/spidev0.0 is not an SPI device", "EPD_SPI_DEVICE"},
       1},
      {"GPIO chip missing",
       [](FakeKernel& k) { k.chips.erase(chip_path); },
       {"no GPIO chip /dev/gpiochip0", "EPD_GPIO_CHIP"},
       1},
      {"GPIO chip not permitted",
       [](FakeKernel& k) { k.open_errors[chip_path] = EACCES; },
       {"/dev/gpiochip0", "gpio and spi groups"},
       1},
      {"busy line held",
       [](FakeKernel& k) { k.chips[chip_path].held[24] = "other-driver"; },
       {"GPIO24", "pin 5", "header pin 18", "in use by \"other-driver\"", "free the line"},
       1},
      {"reset line held, holder unnamed",
       [](FakeKernel& k) { k.chips[chip_path].held[17] = ""; },
       {"GPIO17", "in use by another program", "free the line"},
       1},
      {"lines not permitted",
       [](FakeKernel& k) { k.chips[chip_path].request_error = EPERM; },
       {"no permission to claim GPIO17", "gpio and spi groups"},
       3},
      {"chip without the header's lines",
       [](FakeKernel& k) { k.chips[chip_path].lines = 8; },
       {"has no line GPIO17", "EPD_GPIO_CHIP"},
       3},
  };
  for (const SetupFault& fault : faults) {
    FakeKernel kernel = pi_kernel();
    fault.inject(kernel);
    std::ostringstream errors;
    Backend backend(settings_for(), kernel, errors);
    EXPECT_EQ(driver_setup(backend), -1) << fault.what;

    const auto lines = lines_of(errors.str());
    // Stops the test on a mismatch, because lines[0] is read next and would not exist if nothing
    // had been reported.
    ASSERT_EQ(lines.size(), fault.reports) << fault.what << ":\n" << errors.str();
    for (const std::string& part : fault.advice) {
      EXPECT_NE(lines[0].find(part), std::string::npos) << fault.what << ": " << lines[0];
    }
    for (const std::string& line : lines)
      EXPECT_EQ(line.rfind("epd linux: ", 0), 0u) << line;
    EXPECT_TRUE(kernel.open_fds.empty()) << fault.what << ": set-up released what it held";

    // Everything from here to the end of the pass must leave this count unchanged: after a failed
    // set-up the calls return their failure values without reaching the kernel.
    const int calls = kernel.calls;
    backend.pin_mode(0, 1);
    backend.pull_up_down(5, 1);
    backend.digital_write(6, 1);
    // The level has to be 0, since the controller holds busy high while it works: a driver waiting
    // for the line to fall would never get past a 1.
    EXPECT_EQ(backend.digital_read(5), 0) << fault.what << ": busy reads not busy";
    unsigned char byte = 0x42;
    EXPECT_EQ(backend.spi_setup(0, 8000000), -1) << fault.what;
    EXPECT_EQ(backend.spi_transfer(0, &byte, 1), -1) << fault.what;
    // A refused transfer leaves the caller's byte as it was; nothing was clocked in to replace it.
    EXPECT_EQ(byte, 0x42) << fault.what;
    EXPECT_EQ(kernel.calls, calls) << fault.what << ": no kernel call after the failure";
    EXPECT_EQ(lines_of(errors.str()).size(), lines.size()) << fault.what << ": nothing more said";
  }
}

// One wrong path for either device. The one left as nullptr takes the working default, so the
// single report expected must be about the path under test.
struct PathSetting {
  const char* what;
  const char* spi_device;  // EPD_SPI_DEVICE, or nullptr for the default
  const char* gpio_chip;   // EPD_GPIO_CHIP, or nullptr for the default
  void (*plant)(FakeKernel&);
  std::vector<std::string> said;      // parts the report line must have
  std::vector<std::string> not_said;  // and parts it must not
};

// Settings that name the wrong thing get advice about the setting, never "enable SPI" unless the
// SPI device of an enabled SPI would be there, and never a bare errno text.
TEST(LinuxBackend, EachWrongDevicePathGetsAdviceAboutWhatItNames) {
  const std::string enable = "dtparam=spi=on";
  // The advice to enable SPI is right just where the missing path has the form of an SPI device
  // name, as /dev/spidev0.1 does; for /tmp/spi the setting is at fault. The newline in the control
  // character case must come out as the text \x0A, or one report would break into two lines.
  const PathSetting settings[] = {
      {"the terminal, with no terminal",
       "/dev/tty",
       nullptr,
       [](FakeKernel& k) { k.devices_without_driver.insert("/dev/tty"); },
       {"/dev/tty is there, but no device answers", "not an SPI device", "EPD_SPI_DEVICE"},
       {enable}},
      {"the terminal, with a terminal",
       "/dev/tty",
       nullptr,
       [](FakeKernel& k) { k.files.insert("/dev/tty"); },
       {"/dev/tty is not an SPI device"},
       {enable}},
      {"a dangling symlink",
       "/home/pi/panel-spi",
       nullptr,
       [](FakeKernel& k) { k.dangling_links["/home/pi/panel-spi"] = "/dev/spidev9.9"; },
       {"/home/pi/panel-spi is a symbolic link to /dev/spidev9.9, which does not exist"},
       {enable}},
      {"a bare name",
       "spidev0.0",
       nullptr,
       [](FakeKernel&) {},
       {"EPD_SPI_DEVICE is \"spidev0.0\", not a path", "/dev/spidev0.0"},
       {enable}},
      {"a folder as the SPI device",
       "/dev",
       nullptr,
       [](FakeKernel& k) { k.folders.insert("/dev"); },
       {"/dev is a folder", "EPD_SPI_DEVICE"},
       {enable}},
      {"a missing file that is no SPI device name",
       "/tmp/spi",
       nullptr,
       [](FakeKernel&) {},
       {"no file /tmp/spi (EPD_SPI_DEVICE)"},
       {enable}},
      {"the other channel's device, SPI off",
       "/dev/spidev0.1",
       nullptr,
       [](FakeKernel&) {},
       {"no SPI device /dev/spidev0.1", enable},
       {}},
      {"a control character in the path",
       "/dev/spi\ndev0.0",
       nullptr,
       [](FakeKernel&) {},
       {"/dev/spi\\x0Adev0.0"},
       {}},
      {"a device of another driver as the chip",
       nullptr,
       "/dev/urandom",
       [](FakeKernel& k) { k.devices.insert("/dev/urandom"); },
       {"/dev/urandom is not a GPIO chip device", "EPD_GPIO_CHIP"},
       {"(Invalid argument)"}},
      {"a folder as the chip",
       nullptr,
       "/dev/",
       [](FakeKernel& k) { k.folders.insert("/dev/"); },
       {"/dev/ is a folder", "EPD_GPIO_CHIP", "label"},
       {}},
      {"a dangling symlink as the chip",
       nullptr,
       "/run/header-chip",
       [](FakeKernel& k) { k.dangling_links["/run/header-chip"] = "/dev/gpiochip4"; },
       {"/run/header-chip is a symbolic link to /dev/gpiochip4, which does not exist"},
       {}},
  };
  for (const PathSetting& setting : settings) {
    FakeKernel kernel = pi_kernel();
    setting.plant(kernel);
    std::ostringstream errors;
    Backend backend(settings_for(setting.gpio_chip ? setting.gpio_chip : chip_path,
                                 setting.spi_device ? setting.spi_device : spi_path),
                    kernel, errors);
    // Calls setup() by itself, so the report has to be complete at this point, without help from
    // the pin calls that follow in the driver.
    EXPECT_EQ(backend.setup(), -1) << setting.what;
    const auto lines = lines_of(errors.str());
    ASSERT_EQ(lines.size(), 1u) << setting.what << ":\n" << errors.str();
    for (const std::string& part : setting.said)
      EXPECT_NE(lines[0].find(part), std::string::npos) << setting.what << ": " << lines[0];
    for (const std::string& part : setting.not_said)
      EXPECT_EQ(lines[0].find(part), std::string::npos) << setting.what << ": " << lines[0];
  }
}

TEST(SpidevBufferSize, ComesFromTheModuleParameterOrIsTheModulesDefault) {
  struct Case {
    const char* file;  // the parameter file's content, or nullptr for no file
    std::uint32_t size;
  };
  // Text that is empty, zero, negative or not wholly a number falls back to 4096, as a missing
  // file does. 1000000 is a usable number and is cut to 65536, while 99999999999999 does not fit
  // in 32 bits and gets the default instead of the cap.
  const Case cases[] = {{nullptr, 4096},  {"4096\n", 4096},     {"160\n", 160},
                        {"", 4096},       {"0\n", 4096},        {"-5\n", 4096},
                        {"12ab\n", 4096}, {"1000000\n", 65536}, {"99999999999999\n", 4096}};
  for (const Case& c : cases) {
    TempTree tree;
    if (c.file != nullptr) tree.file("sys/module/spidev/parameters/bufsiz", c.file);
    EXPECT_EQ(spidev_buffer_size(tree.root()), c.size) << (c.file ? c.file : "no file");
  }
}

TEST(LinuxBackend, GatheredBytesNeverExceedSpidevsBufferAndKeepTheirOrder) {
  TempTree tree;
  tree.file("sys/module/spidev/parameters/bufsiz", "160\n");
  FakeKernel kernel = pi_kernel();
  kernel.spi_buffer_size = 160;  // a longer message fails, as spidev's does
  BackendSettings settings = settings_for();
  settings.root = tree.root();
  // A minute keeps the timer from sending a part-filled message on a slow machine, which would
  // upset the exact message count at the end.
  settings.longest_byte_wait = std::chrono::minutes(1);
  std::ostringstream errors;
  Backend backend(settings, kernel, errors);
  ASSERT_EQ(driver_setup(backend), 0);
  // Set once and left alone: a change of data/command would force the pending bytes out early, and
  // here a full buffer should be the one reason to send before the flush.
  backend.digital_write(6, 1);
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; ++i) {
    // The step of 7 makes neighbouring bytes differ, and the values repeat only after 256 bytes,
    // so swapped or lost bytes show up in the comparison.
    unsigned char byte = static_cast<unsigned char>(i * 7);
    // Single bytes as the driver sends them, and one transfer longer than the buffer.
    if (i == 500) {
      // When this block arrives, 500 bytes have gone in: three messages of 160 and 20 bytes
      // pending. The 400 bytes must follow those 20 and be split, yet the call still reports the
      // full 400.
      std::vector<unsigned char> block(400, 0xA5);
      ASSERT_EQ(backend.spi_transfer(0, block.data(), 400), 400);
      expected.insert(expected.end(), 400, "byte A5 dc 1");
    }
    ASSERT_EQ(backend.spi_transfer(0, &byte, 1), 1);
    char text[16];
    std::snprintf(text, sizeof text, "byte %02X dc 1", byte);
    expected.push_back(text);
  }
  backend.flush();
  EXPECT_EQ(kernel.wire, expected);
  EXPECT_EQ(errors.str(), "");
  for (const spi_ioc_transfer& transfer : kernel.transfers)
    EXPECT_LE(transfer.len, 160u);
  // Rounds up: 1400 bytes in messages of 160 make eight full ones and one of 120, nine in all.
  // Sending the 20 bytes pending at the block by themselves would make ten, so the count also
  // shows that messages are filled across calls.
  EXPECT_EQ(kernel.transfers.size(), (1400u + 159u) / 160u);
}

TEST(LinuxBackend, AFailedGatheredSendIsReportedOnceOnTheNextCall) {
  FakeKernel kernel = pi_kernel();
  kernel.spis[spi_path].transfer_error = EIO;
  std::ostringstream errors;
  Backend backend(settings_for(), kernel, errors);
  ASSERT_EQ(driver_setup(backend), 0);
  unsigned char byte = 0x42;
  EXPECT_EQ(backend.spi_transfer(0, &byte, 1), 1) << "gathered: the byte is only pending";
  // The pending byte was given while data/command was low and has to leave before the line goes
  // high. That makes this write the point of failure, and as it returns nothing, the error is kept
  // for the next transfer.
  backend.digital_write(6, 1);  // sends it first, and the send fails
  // This -1 stands for the earlier byte, and the byte handed over now is dropped as well. The
  // count taken next shows it: the flush finds nothing to send.
  EXPECT_EQ(backend.spi_transfer(0, &byte, 1), -1) << "the transfer after a failed send";
  const std::size_t sends = kernel.transfers.size();
  backend.flush();
  EXPECT_EQ(kernel.transfers.size(), sends) << "the byte of the failing transfer is not sent";
  // The failure has been handed over once, so the byte is accepted as pending again although the
  // device still fails.
  EXPECT_EQ(backend.spi_transfer(0, &byte, 1), 1) << "-1 once for each failed send";
  const auto lines = lines_of(errors.str());
  ASSERT_EQ(lines.size(), 1u) << errors.str();
  EXPECT_NE(lines[0].find("SPI transfer on /dev/spidev0.0 failed"), std::string::npos);
}

TEST(LinuxBackend, AFailedTransferIsReportedOnceAndReturnsMinusOne) {
  FakeKernel kernel = pi_kernel();
  kernel.spis[spi_path].transfer_error = EIO;
  std::ostringstream errors;
  Backend backend(settings_for(chip_path, spi_path, "byte"), kernel, errors);
  ASSERT_EQ(driver_setup(backend), 0);
  unsigned char byte = 0x42;
  EXPECT_EQ(backend.spi_transfer(0, &byte, 1), -1);
  // In this framing each call does its own transfer and returns its own failure, but the report is
  // written for the first one only, so a whole failing frame does not fill the error output.
  EXPECT_EQ(backend.spi_transfer(0, &byte, 1), -1);
  const auto lines = lines_of(errors.str());
  ASSERT_EQ(lines.size(), 1u) << errors.str();
  EXPECT_NE(lines[0].find("SPI transfer on /dev/spidev0.0 failed"), std::string::npos);
}

// ---- The backend over the real kernel, with no devices
// --------------------------------------------

TEST(LinuxBackendOnThisMachine, AbsentDevicesGiveOneLineEachAndSetUpFails) {
  std::ostringstream errors;
  Backend backend(settings_for("/nonexistent/gpiochip0", "/nonexistent/spidev0.0"), real_kernel(),
                  errors);
  EXPECT_EQ(driver_setup(backend), -1);
  const auto lines = lines_of(errors.str());
  // Two lines show that set-up goes on to the SPI device after the chip has failed, so both
  // problems are learnt from one run. The pin calls after it add nothing.
  ASSERT_EQ(lines.size(), 2u) << errors.str();
  EXPECT_NE(lines[0].find("no GPIO chip /nonexistent/gpiochip0"), std::string::npos) << lines[0];
  // Not a /dev/spidev path: the setting is wrong, not SPI off.
  EXPECT_NE(lines[1].find("no file /nonexistent/spidev0.0 (EPD_SPI_DEVICE)"), std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[1].find("dtparam=spi=on"), std::string::npos) << lines[1];
}

TEST(LinuxBackendOnThisMachine, WithoutAnyGpioChipTheReportNamesTheLabelsLookedFor) {
  TempTree tree;
  // Creates the dev folder with a file that is not named like a chip: the search has a folder to
  // list and finds no chip in it.
  tree.file("dev/null");
  // The SPI path is inside the tree but was never created, which accounts for the second report
  // line.
  BackendSettings settings = settings_for("", (tree.root() / "dev/spidev0.0").string());
  settings.root = tree.root();
  std::ostringstream errors;
  Backend backend(settings, real_kernel(), errors);
  EXPECT_EQ(backend.setup(), -1);
  const auto lines = lines_of(errors.str());
  ASSERT_EQ(lines.size(), 2u) << errors.str();
  EXPECT_NE(lines[0].find("no GPIO chip labelled pinctrl-rp1, pinctrl-bcm2711 or pinctrl-bcm2835"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("found: none"), std::string::npos) << lines[0];
}

TEST(LinuxBackendOnThisMachine, OrdinaryFilesInPlaceOfTheDevicesAreToldApart) {
  TempTree tree;
  // Ordinary files open without an error, unlike missing ones, so the fault can only be noticed
  // when the file is asked to answer as a chip or an SPI device.
  tree.file("dev/gpiochip0");
  tree.file("dev/spidev0.0");
  std::ostringstream errors;
  Backend backend(settings_for((tree.root() / "dev/gpiochip0").string(),
                               (tree.root() / "dev/spidev0.0").string()),
                  real_kernel(), errors);
  EXPECT_EQ(backend.setup(), -1);
  const auto lines = lines_of(errors.str());
  ASSERT_EQ(lines.size(), 2u) << errors.str();
  EXPECT_NE(lines[0].find("is not a GPIO chip device"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("is not an SPI device"), std::string::npos) << lines[1];
}

TEST(LinuxBackendOnThisMachine, DelayWaitsAtLeastItsMillisecondsOnTheMonotonicClock) {
  std::ostringstream errors;
  Backend backend(settings_for(), real_kernel(), errors);
  // Both clocks are read before the delay, so the time measured covers the whole of it. No setup()
  // comes first: the delay and the millisecond count have to work without any device.
  const auto start = std::chrono::steady_clock::now();
  const unsigned before = backend.millis();
  backend.delay(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // Unsigned subtraction gives the right difference even if the count wraps past its largest value
  // between the two readings.
  EXPECT_GE(backend.millis() - before, 30u);
}

// ---- The demo on this backend
// ---------------------------------------------------------------------

TEST(LinuxBackendDemo, WithNoDevicesTheDemoReportsTheFailureAndStillRunsToItsIdleState) {
  const char* demo = std::getenv("EPD_TEST_DEMO_LINUX");
  ASSERT_NE(demo, nullptr) << "EPD_TEST_DEMO_LINUX names the demo built on this backend";
  child_process::Child program(
      demo, {},
      {{"EPD_GPIO_CHIP", "/nonexistent/gpiochip0"}, {"EPD_SPI_DEVICE", "/nonexistent/spidev0.0"}});
  ASSERT_TRUE(program.started());

  // Its pauses add up to 5 s (3000 ms, the busy loop, 2000 ms). From 6 s on, look for a spell in
  // which it uses no CPU, as it does idling; a process spinning on a busy line never has one.
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(6000));
  int status = 0;
  bool still_running = false;
  double idle_cpu = -1;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
    // Takes in what the program has written so far, before asking whether it still runs.
    program.collect();
    still_running = program.running();
    if (!still_running) break;
    const double before = program.cpu_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A process spinning through the 300 ms would use close to 0.3 s of CPU time, an idle one next
    // to none; 0.05 s lies well between. One quiet spell is enough, so a brief burst of work on a
    // slow machine merely costs another round.
    idle_cpu = program.cpu_seconds() - before;
    if (idle_cpu < 0.05) break;
  }
  // The output is read after the stop, so it includes anything written up to the end. The check on
  // the status below expects the signal itself to have ended the program, not an exit of its own.
  status = program.stop(SIGTERM);
  const std::string out = program.out(), err = program.err();
  ASSERT_TRUE(still_running) << "the demo ended by itself\nstdout:\n" << out << "stderr:\n" << err;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_LT(idle_cpu, 0.05) << "idle, not busy-waiting on a line";

  const auto out_lines = lines_of(out);
  // The program ends its lines with a carriage return and a newline; splitting at the newline
  // leaves the carriage return in place. That is why the banner must be longer than one character
  // to count as having any text.
  ASSERT_EQ(out_lines.size(), 3u) << out;
  EXPECT_GT(out_lines[0].size(), 1u) << "the banner";
  EXPECT_EQ(out_lines[0].back(), '\r');
  EXPECT_EQ(out_lines[1], "Init gpio for wiringpi\r");
  EXPECT_EQ(out_lines[2], "wiringPi lib init failed! \r");
  const auto err_lines = lines_of(err);
  // Two lines for the whole run, although the demo goes on calling the driver after the failed
  // set-up: the later calls stay silent.
  ASSERT_EQ(err_lines.size(), 2u) << err;
  EXPECT_NE(err_lines[0].find("no GPIO chip /nonexistent/gpiochip0"), std::string::npos);
  EXPECT_NE(err_lines[1].find("no file /nonexistent/spidev0.0"), std::string::npos);
}

}  // namespace
