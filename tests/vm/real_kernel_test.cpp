// The Linux backend against a real kernel, in the test machine: the GPIO character device of the
// kernel's GPIO simulator (a chip labelled as a Pi 4's header chip) and spidev on the software SPI
// bus, whose transfers this test answers itself through /dev/epd-test-spi, reading the lines'
// levels from the simulator's sysfs files while each transfer waits. Needs EPD_VM_LINES, the
// simulated chip's sysfs folder; run by the machine's init (tests/vm/init.sh).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/gpio.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "kernel_calls.h"
#include "spi_record.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kResetLine = 17, kBusyLine = 24, kDataCommandLine = 25;
constexpr unsigned kChipSelect0Line = 8, kChipSelect1Line = 7;
constexpr int kResetPin = 0, kBusyPin = 5, kDataCommandPin = 6, kChipSelectPin = 10;

// Turns an unset variable into an empty string, which SetUp reports, because building a
// std::string from a null pointer is undefined.
std::string lines_folder() {
  const char* folder = std::getenv("EPD_VM_LINES");
  return folder != nullptr ? folder : "";
}

// For example, sim_file(17, "value") gives the folder followed by "/sim_gpio17/value".
std::string sim_file(unsigned line, const char* what) {
  return lines_folder() + "/sim_gpio" + std::to_string(line) + "/" + what;
}

int level(unsigned line) {
  std::ifstream in(sim_file(line, "value"));
  // Stays -1 when the file cannot be opened, so a missing line matches neither expected level, 0
  // or 1.
  int value = -1;
  in >> value;
  return value;
}

std::string pull_of(unsigned line) {
  std::ifstream in(sim_file(line, "pull"));
  std::string text;
  in >> text;
  return text;
}

void pull(unsigned line, bool up) {
  // The temporary stream is flushed and closed at the end of this statement, so the new pull has
  // been written before the caller goes on to read the line.
  std::ofstream(sim_file(line, "pull")) << (up ? "pull-up" : "pull-down");
}

// The simulated chip's device, found by its label.
std::string chip_device() {
  // The chip's number is not fixed, so numbers 0 to 15 are tried and the first chip with the right
  // label wins. Numbers that do not open are skipped.
  for (int n = 0; n < 16; ++n) {
    const std::string path = "/dev/gpiochip" + std::to_string(n);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    gpiochip_info info{};
    const bool found = ::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 &&
                       std::string(info.label) == "pinctrl-bcm2711";
    ::close(fd);
    if (found) return path;
  }
  return "";
}

// Asks the kernel about a line without requesting it, so this also works for lines held by the
// backend or the SPI driver. The offset selects the line and the ioctl fills in the rest. Failures
// are EXPECTs because ASSERT cannot be used in a function that returns a value.
gpio_v2_line_info line_info(unsigned line) {
  gpio_v2_line_info info{};
  info.offset = line;
  const int fd = ::open(chip_device().c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info), 0);
  ::close(fd);
  return info;
}

// Leaves `line` an output at `high` (or an input pulled that way), as a program that claimed it
// and ended does: gpio-sim keeps a released line's direction and gives it its pull as its level.
void leave_line(unsigned line, bool output, bool high) {
  // The pull has to agree with `high` even for an output: once the request is closed below, the
  // line's level comes from its pull.
  pull(line, high);
  const int chip = ::open(chip_device().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(chip, 0);
  gpio_v2_line_request request{};
  request.offsets[0] = line;
  request.num_lines = 1;
  std::strcpy(request.consumer, "earlier-program");
  request.config.flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
  if (output) {  // the kernel refuses attributes beyond num_attrs that are not zero
    request.config.num_attrs = 1;
    // Bit 0 of the mask and of the values stands for offsets[0], the single line requested here.
    request.config.attrs[0].mask = 1;
    request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    request.config.attrs[0].attr.values = high ? 1 : 0;
  }
  // An ASSERT that fails here returns from this helper alone; the calling test is marked failed
  // but carries on.
  ASSERT_EQ(::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request), 0) << std::strerror(errno);
  ::close(request.fd);
  ::close(chip);
}

// One transfer as the panel saw it.
struct Seen {
  epd::vm::SpiRecord record;
  std::vector<unsigned char> bytes;
  // Levels as `level` returns them, sampled while the transfer was still waiting for its answer.
  int ce0, ce1, dc, reset;
};

// Answers the bus's transfers on a thread of its own while it lives: records each with the lines'
// levels and replies with the complement of every byte.
class PanelOnTheBus {
 public:
  PanelOnTheBus() {
    fd_ = ::open(epd::vm::kSpiBusDevice, O_RDWR | O_CLOEXEC);
    // The thread starts only once the device is open, so tests assert open() before sending;
    // otherwise nobody would answer their transfers.
    if (fd_ >= 0) thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the thread uses fd_, so it is told to stop and joined before the descriptor
  // is closed. An idle thread notices the flag within one 20 ms poll.
  ~PanelOnTheBus() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }
  std::vector<Seen> seen() {
    // Hands out a copy under the lock, because the thread may still be appending.
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void serve() {
    // Room for the 20-byte record and the largest transfer, 65556 bytes in all, so one read can
    // take a transfer whole.
    std::vector<unsigned char> buffer(sizeof(epd::vm::SpiRecord) + epd::vm::kLargestTransfer);
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      // The timeout lets the loop look at stop_ again when the bus is silent; a timeout or a
      // failed poll just goes round once more.
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      // The cast keeps the comparison signed. Without it a failed read's -1 would become a huge
      // unsigned number and pass for a full record.
      if (got < static_cast<ssize_t>(sizeof(epd::vm::SpiRecord))) continue;
      Seen one{};
      std::memcpy(&one.record, buffer.data(), sizeof one.record);
      const unsigned char* data = buffer.data() + sizeof one.record;
      one.bytes.assign(data, data + one.record.length);
      // The levels must be read before the reply is written: the write below lets the transfer
      // finish, after which chip select may be released and data/command may change.
      one.ce0 = level(kChipSelect0Line);
      one.ce1 = level(kChipSelect1Line);
      one.dc = level(kDataCommandLine);
      one.reset = level(kResetLine);
      // The reply is the sequence number, which names the transfer being answered, and then one
      // byte for each byte sent: a 3-byte transfer gets 7 bytes back.
      std::vector<unsigned char> reply(sizeof(std::uint32_t) + one.bytes.size());
      std::memcpy(reply.data(), &one.record.sequence, sizeof(std::uint32_t));
      for (std::size_t i = 0; i < one.bytes.size(); ++i)
        reply[sizeof(std::uint32_t) + i] = static_cast<unsigned char>(~one.bytes[i]);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored before the reply goes out, so a transfer that has completed for the sender is
        // already in seen_. The reply is built earlier because the move empties `one`.
        seen_.push_back(std::move(one));
      }
      const ssize_t written = ::write(fd_, reply.data(), reply.size());
      static_cast<void>(written);
    }
  }

  int fd_ = -1;
  // Written by the destructor's thread and read by the serving thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

epd::linux_backend::BackendSettings settings(const char* framing, const char* spi = "") {
  epd::linux_backend::BackendSettings s;
  s.spi_framing = framing;
  s.spi_device = spi;
  return s;
}

// The calls the panel driver's set-up makes, in its order.
int driver_setup(epd::linux_backend::Backend& backend) {
  // The returned result is that of setup() alone; the calls after it do not change it.
  const int result = backend.setup();
  backend.pin_mode(kChipSelectPin, 1);
  backend.pin_mode(kResetPin, 1);
  backend.pin_mode(kDataCommandPin, 1);
  backend.pin_mode(kBusyPin, 0);
  backend.pull_up_down(kBusyPin, 1);
  backend.spi_setup(0, 8000000);
  return result;
}

// One byte as the driver sends it: its own chip-select frame, data/command set before the clock.
void send(epd::linux_backend::Backend& backend, int channel, std::uint8_t byte, bool data) {
  backend.digital_write(kChipSelectPin, 1);
  backend.digital_write(kChipSelectPin, 0);
  backend.digital_write(kDataCommandPin, data ? 1 : 0);
  // A copy in a local buffer, because spi_transfer writes the bytes received over the bytes sent.
  unsigned char buffer = byte;
  backend.spi_transfer(channel, &buffer, 1);
  backend.digital_write(kChipSelectPin, 1);
}

class RealKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // folder and the chip being there.
    ASSERT_FALSE(lines_folder().empty()) << "EPD_VM_LINES names the simulated chip's sysfs folder";
    ASSERT_FALSE(chip_device().empty()) << "no GPIO chip labelled pinctrl-bcm2711";
    // Every test starts as the machine booted: the panel's lines inputs, pulled down.
    for (const unsigned line : {kResetLine, kDataCommandLine, kBusyLine})
      leave_line(line, false, false);
  }
};

TEST_F(RealKernel, SetUpClaimsThePanelsThreeLinesAndLeavesChipSelectToTheSpiDriver) {
  std::ostringstream errors;
  epd::linux_backend::Backend backend(settings("gathered"), epd::linux_backend::real_kernel(),
                                      errors);
  ASSERT_EQ(driver_setup(backend), 0) << errors.str();
  EXPECT_EQ(errors.str(), "");
  for (const unsigned line : {kResetLine, kDataCommandLine}) {
    const gpio_v2_line_info info = line_info(line);
    EXPECT_STREQ(info.consumer, "epd213") << "GPIO" << line;
    EXPECT_NE(info.flags & GPIO_V2_LINE_FLAG_OUTPUT, 0u) << "GPIO" << line;
  }
  const gpio_v2_line_info busy = line_info(kBusyLine);
  EXPECT_STREQ(busy.consumer, "epd213");
  EXPECT_NE(busy.flags & GPIO_V2_LINE_FLAG_INPUT, 0u);
  EXPECT_NE(busy.flags & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN, 0u);
  EXPECT_NE(busy.flags & GPIO_V2_LINE_FLAG_EDGE_FALLING, 0u);
  EXPECT_EQ(pull_of(kBusyLine), "pull-down") << "the bias the backend asked for";
  // Although driver_setup sets a mode for the chip-select pin, both chip-select lines must still
  // belong to the SPI driver, which frames the transfers itself.
  EXPECT_STREQ(line_info(kChipSelect0Line).consumer, "spi0 CS0");
  EXPECT_STREQ(line_info(kChipSelect1Line).consumer, "spi0 CS1");
}

TEST_F(RealKernel, ResetAndDataCommandLeftOutputsAtOneTakeEveryWrite) {
  leave_line(kResetLine, true, true);
  leave_line(kDataCommandLine, true, true);
  // Checks the starting state first: without outputs already at 1, the writes below would not
  // exercise the case this test is about.
  ASSERT_NE(line_info(kResetLine).flags & GPIO_V2_LINE_FLAG_OUTPUT, 0u);
  ASSERT_EQ(level(kResetLine), 1);
  ASSERT_EQ(level(kDataCommandLine), 1);
  {
    std::ostringstream errors;
    epd::linux_backend::Backend backend(settings("byte"), epd::linux_backend::real_kernel(),
                                        errors);
    ASSERT_EQ(driver_setup(backend), 0) << errors.str();
    struct Step {
      int pin;
      int value;
      unsigned line;
    };
    // Each pin is first written 0, the opposite of the level it was left at, so a write that has
    // no effect shows at the first step.
    const Step steps[] = {{kResetPin, 0, kResetLine},
                          {kResetPin, 1, kResetLine},
                          {kDataCommandPin, 0, kDataCommandLine},
                          {kDataCommandPin, 1, kDataCommandLine},
                          {kDataCommandPin, 0, kDataCommandLine}};
    for (const Step& step : steps) {
      backend.digital_write(step.pin, step.value);
      EXPECT_EQ(level(step.line), step.value) << "pin " << step.pin << " written " << step.value;
    }
    EXPECT_EQ(errors.str(), "");
  }
}

TEST_F(RealKernel, BothFramingsPutTheSameBytesAndLevelsOnTheBus) {
  // Transfers are flattened into single bytes, so the two framings can be compared even though
  // they divide the stream differently.
  std::vector<std::pair<int, int>> stream[2];  // byte, data/command level
  std::size_t messages[2] = {0, 0};
  const char* framings[2] = {"byte", "gathered"};
  for (int f = 0; f < 2; ++f) {
    // Declared before the backend and so destroyed after it: there is still someone to answer
    // while the backend is being torn down.
    PanelOnTheBus panel;
    ASSERT_TRUE(panel.open()) << "cannot open " << epd::vm::kSpiBusDevice;
    std::ostringstream errors;
    epd::linux_backend::Backend backend(settings(framings[f]), epd::linux_backend::real_kernel(),
                                        errors);
    ASSERT_EQ(driver_setup(backend), 0) << errors.str();
    backend.digital_write(kResetPin, 0);  // the reset pulse that opens every set-up sequence
    backend.digital_write(kResetPin, 1);
    send(backend, 0, 0x24, false);
    // Multiplying by 37, which is odd, gives 256 different bytes before repeating, so a lost,
    // doubled or swapped neighbour shows. For example, i = 7 gives 259, sent as 3.
    for (int i = 0; i < 300; ++i)
      send(backend, 0, static_cast<std::uint8_t>(i * 37), true);
    send(backend, 0, 0x22, false);
    send(backend, 0, 0xF7, true);
    // The last byte, 0xF7, has no change of data/command level after it, so gathered framing needs
    // the flush to send it.
    backend.flush();
    std::this_thread::sleep_for(50ms);
    const std::vector<Seen> seen = panel.seen();
    std::uint32_t last_message = 0;
    for (const Seen& one : seen) {
      EXPECT_EQ(one.record.chip_select, 0u);
      EXPECT_EQ(one.ce0, 0) << "CE0 low while its transfer runs";
      EXPECT_EQ(one.ce1, 1) << "CE1 high";
      EXPECT_EQ(one.reset, 1);
      EXPECT_EQ(one.record.speed_hz, 8000000u);
      EXPECT_EQ(one.record.mode, 0u);
      EXPECT_EQ(one.record.bits_per_word, 8u);
      for (const unsigned char byte : one.bytes)
        stream[f].emplace_back(byte, one.dc);
      // Transfers of one message share a chip-select frame, so a frame is counted when the number
      // changes. Messages count from 1, so the initial 0 matches none.
      if (one.record.message != last_message) ++messages[f];
      last_message = one.record.message;
    }
    EXPECT_EQ(errors.str(), "");
  }
  // One command, 300 data bytes, another command and its one data byte make 303; the second
  // command is therefore at index 301.
  ASSERT_EQ(stream[0].size(), 303u);
  EXPECT_EQ(stream[1], stream[0]);
  EXPECT_EQ(stream[0][0], std::make_pair(0x24, 0));
  EXPECT_EQ(stream[0][1], std::make_pair(0, 1));
  EXPECT_EQ(stream[0][301], std::make_pair(0x22, 0));
  EXPECT_EQ(messages[0], 303u) << "byte framing: one chip-select frame per byte";
  // The runs are 0x24, the 300 data bytes, 0x22 and 0xF7: four frames at most.
  EXPECT_LE(messages[1], 4u) << "gathered: one frame per run of one data/command level";
}

TEST_F(RealKernel, ByteFramingReturnsTheBytesThePanelClocksOut) {
  PanelOnTheBus panel;
  ASSERT_TRUE(panel.open());
  std::ostringstream errors;
  epd::linux_backend::Backend backend(settings("byte"), epd::linux_backend::real_kernel(), errors);
  ASSERT_EQ(driver_setup(backend), 0) << errors.str();
  unsigned char bytes[3] = {0x01, 0x80, 0x5A};
  EXPECT_EQ(backend.spi_transfer(0, bytes, 3), 3);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[1], 0x7F);
  EXPECT_EQ(bytes[2], 0xA5);
}

TEST_F(RealKernel, ChipSelectOneFramesTheTransfersOfItsDevice) {
  struct Case {
    const char* spi_device;  // EPD_SPI_DEVICE for channel 0
    int channel;
  };
  // Two ways to reach chip select 1: naming its device for channel 0, or using channel 1.
  for (const Case c : {Case{"/dev/spidev0.1", 0}, Case{"", 1}}) {
    PanelOnTheBus panel;
    ASSERT_TRUE(panel.open());
    std::ostringstream errors;
    epd::linux_backend::Backend backend(settings("byte", c.spi_device),
                                        epd::linux_backend::real_kernel(), errors);
    ASSERT_EQ(driver_setup(backend), 0) << errors.str();
    // driver_setup prepares channel 0 alone, so channel 1 needs its own set-up before the
    // transfer.
    if (c.channel == 1) {
      ASSERT_GE(backend.spi_setup(1, 8000000), 0) << errors.str();
    }
    send(backend, c.channel, 0x12, false);
    std::this_thread::sleep_for(20ms);
    const std::vector<Seen> seen = panel.seen();
    // Fatal, because seen[0] is read below.
    ASSERT_EQ(seen.size(), 1u) << c.spi_device << " channel " << c.channel;
    EXPECT_EQ(seen[0].record.chip_select, 1u);
    EXPECT_EQ(seen[0].ce1, 0) << "CE1 low while its transfer runs";
    EXPECT_EQ(seen[0].ce0, 1) << "CE0 stays high";
    EXPECT_EQ(seen[0].bytes, std::vector<unsigned char>{0x12});
    EXPECT_EQ(errors.str(), "");
  }
}

TEST_F(RealKernel, BusyReadsHighUntilTheLineFallsAndThePollSeesTheFall) {
  std::ostringstream errors;
  epd::linux_backend::Backend backend(settings("gathered"), epd::linux_backend::real_kernel(),
                                      errors);
  ASSERT_EQ(driver_setup(backend), 0) << errors.str();
  EXPECT_EQ(backend.digital_read(kBusyPin), 0);
  // Changing the simulated pull plays the part of the panel driving its busy line.
  pull(kBusyLine, true);
  EXPECT_EQ(backend.digital_read(kBusyPin), 1);
  std::thread panel([] {
    std::this_thread::sleep_for(300ms);
    pull(kBusyLine, false);
  });
  const auto start = std::chrono::steady_clock::now();
  int reads = 0;
  // The five-second limit ends the loop if the fall is never seen, so the test fails instead of
  // hanging.
  while (backend.digital_read(kBusyPin) != 0 && std::chrono::steady_clock::now() - start < 5s)
    ++reads;
  const auto waited = std::chrono::steady_clock::now() - start;
  panel.join();
  EXPECT_EQ(backend.digital_read(kBusyPin), 0);
  // Less than the thread's 300 ms, because the clock starts after the thread does and may miss the
  // beginning of its sleep.
  EXPECT_GE(waited, 250ms) << "busy read high while the line was high";
  EXPECT_LT(waited, 5s) << "the fall was seen";
  // Each read that found the line high waited for the edge up to a millisecond: some hundreds of
  // reads over 300 ms, where reading without waiting makes hundreds of thousands.
  EXPECT_LT(reads, 3000) << "reads while busy";
  EXPECT_EQ(errors.str(), "");
}

}  // namespace
