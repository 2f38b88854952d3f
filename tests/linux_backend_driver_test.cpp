// The panel driver on the Linux backend over the stand-in kernel: what the panel receives (every
// byte with its data/command level, reset writes and busy reads, in order) is the same with the
// bytes gathered into messages as with one message per byte, for every driver operation; the
// kernel calls one frame costs in each framing; the busy wait through a scripted two-second
// refresh; and bytes still pending when a program exits or dies by SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wiringPi.h>

#include "2in13_epd.h"
#include "backend.h"
#include "child_process.h"
#include "file_text.h"
#include "stand_in_kernel.h"
#include "temp_folder.h"

using namespace epd::testing;

namespace {

using epd::testing::FakeKernel;
namespace fs = std::filesystem;

constexpr std::uint8_t kMasterActivation = 0x20, kSoftwareReset = 0x12;

std::vector<std::uint8_t> test_frame() {
  std::vector<std::uint8_t> frame(PANEL_FRAME_BYTES);
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<std::uint8_t>(i * 37 + i / 16);
  return frame;
}

// A backend over the stand-in kernel, serving the driver's library calls, set up as the driver
// sets it up. The controller holds busy high for a refresh and briefly after a software reset.
struct DriverOnStandIn {
  explicit DriverOnStandIn(
      const char* framing, unsigned refresh_ms = 2000, bool edges = true,
      std::chrono::milliseconds longest_wait = epd::linux_backend::kLongestByteWait)
      : kernel(epd::testing::pi_kernel()),
        backend(settings(framing, longest_wait), kernel, errors) {
    kernel.edges_supported = edges;
    kernel.input_levels[FakeKernel::kResetOffset] = true;
    kernel.busy_ms_after_command[kMasterActivation] = refresh_ms;
    kernel.busy_ms_after_command[kSoftwareReset] = refresh_ms == 0 ? 0 : 3;
    epd::linux_backend::serve_library_calls_with(backend);
    EPD_GPIO_Init();
  }
  static epd::linux_backend::BackendSettings settings(const char* framing,
                                                      std::chrono::milliseconds longest_wait) {
    epd::linux_backend::BackendSettings settings;
    settings.longest_byte_wait = longest_wait;
    settings.gpio_chip = epd::testing::chip_path;
    settings.spi_device = epd::testing::spi_path;
    settings.spi_framing = framing;
    return settings;
  }
  std::ostringstream errors;
  FakeKernel kernel;
  epd::linux_backend::Backend backend;
};

struct Operation {
  const char* name;
  std::function<void()> run;
};

std::vector<Operation> driver_operations() {
  static const std::vector<std::uint8_t> frame = test_frame();
  static const std::vector<std::uint8_t> tile(16 * 32 / 8, 0x3C);
  const std::uint8_t* f = frame.data();
  const std::uint8_t* t = tile.data();
  return {
      {"EPD_HW_Init", [] { EPD_HW_Init(); }},
      {"EPD_HW_Init_GUI", [] { EPD_HW_Init_GUI(); }},
      {"EPD_HW_Init_Fast", [] { EPD_HW_Init_Fast(); }},
      {"EPD_Update", [] { EPD_Update(); }},
      {"EPD_Update_Fast", [] { EPD_Update_Fast(); }},
      {"EPD_Part_Update", [] { EPD_Part_Update(); }},
      {"EPD_Display", [f] { EPD_Display(f); }},
      {"EPD_WhiteScreen_ALL", [f] { EPD_WhiteScreen_ALL(f); }},
      {"EPD_WhiteScreen_ALL_Fast", [f] { EPD_WhiteScreen_ALL_Fast(f); }},
      {"EPD_SetRAMValue_BaseMap", [f] { EPD_SetRAMValue_BaseMap(f); }},
      {"EPD_WhiteScreen_White", [] { EPD_WhiteScreen_White(); }},
      {"EPD_DeepSleep", [] { EPD_DeepSleep(); }},
      {"EPD_Dis_Part", [t] { EPD_Dis_Part(16, 40, t, 32, 16); }},
      {"EPD_Dis_Part_myself",
       [t] {
         EPD_Dis_Part_myself(0, 10, t, 16, 60, t, 32, 110, t, 48, 160, t, 64, 210, t, 32, 16);
       }},
      {"Epaper_Write_Command and Data",
       [] {
         Epaper_Write_Command(0x4E);
         Epaper_Write_Data(0x01);
         Epaper_Write_Data(0x02);
       }},
  };
}

std::size_t byte_events(const std::vector<std::string>& wire) {
  std::size_t count = 0;
  for (const std::string& event : wire)
    count += event.rfind("byte ", 0) == 0 ? 1 : 0;
  return count;
}

TEST(DriverOnLinuxBackend, EveryOperationPutsTheSameStreamOnTheWireGatheredAsBytePerMessage) {
  for (const Operation& operation : driver_operations()) {
    std::vector<std::string> wire[2];
    std::size_t messages[2];
    const char* framings[2] = {"byte", "gathered"};
    for (int i = 0; i < 2; ++i) {
      DriverOnStandIn driver(framings[i]);
      EPD_HW_Init();
      driver.kernel.wire.clear();
      driver.kernel.transfers.clear();
      operation.run();
      driver.backend.flush();
      wire[i] = driver.kernel.wire;
      messages[i] = driver.kernel.transfers.size();
      EXPECT_EQ(driver.errors.str(), "") << operation.name;
    }
    ASSERT_GT(byte_events(wire[0]), 0u) << operation.name;
    EXPECT_EQ(wire[1], wire[0]) << operation.name;
    EXPECT_EQ(messages[0], byte_events(wire[0])) << operation.name << ": one message per byte";
    EXPECT_LE(messages[1], messages[0]) << operation.name;
  }
}

TEST(DriverOnLinuxBackend, AFailingSpiDeviceReachesTheDriverAsAFailedTransferInEitherFraming) {
  // A set-up, then the frame: its bytes stop going out, in gathered framing one transfer after the
  // send that failed.
  for (const char* framing : {"byte", "gathered"}) {
    DriverOnStandIn driver(framing);
    EPD_HW_Init();
    ASSERT_EQ(EPD_Failure(), EPD_FAILURE_NONE) << framing;
    driver.kernel.spis[epd::testing::spi_path].transfer_error = EIO;
    static const std::vector<std::uint8_t> frame = test_frame();
    EPD_Display(frame.data());
    EPD_DeepSleep();
    EXPECT_EQ(EPD_Failure(), EPD_FAILURE_TRANSFER) << framing;
    EXPECT_NE(driver.errors.str().find("SPI transfer on /dev/spidev0.0 failed"), std::string::npos)
        << framing << ": " << driver.errors.str();
  }
}

TEST(DriverOnLinuxBackend, OneFrameCostsAtMostSixteenKernelCallsGathered) {
  const std::vector<std::uint8_t> frame = test_frame();
  // What the panel must receive, written out independently of the backend: the RAM command, the
  // frame as data, the update with its option, the activation (busy, low since the set-up, is
  // recorded only when its level changes).
  std::vector<std::string> expected = {"byte 24 dc 0"};
  for (const std::uint8_t byte : frame) {
    char text[16];
    std::snprintf(text, sizeof text, "byte %02X dc 1", byte);
    expected.push_back(text);
  }
  for (const char* event : {"byte 22 dc 0", "byte F7 dc 1", "byte 20 dc 0"})
    expected.push_back(event);
  int calls[2];
  const char* framings[2] = {"byte", "gathered"};
  for (int i = 0; i < 2; ++i) {
    // A refresh that is over at once, and no timer sending part of the frame on a slow machine
    // (under a sanitizer the frame's 4000 calls can take longer than a millisecond).
    DriverOnStandIn driver(framings[i], 0, true, std::chrono::minutes(1));
    EPD_HW_Init();
    driver.kernel.wire.clear();
    const int before = driver.kernel.calls;
    EPD_Display(frame.data());
    calls[i] = driver.kernel.calls - before;
    EXPECT_EQ(driver.kernel.wire, expected) << framings[i];
  }
  std::cout << "kernel calls per EPD_Display: " << calls[1] << " gathered, " << calls[0]
            << " one message per byte\n";
  EXPECT_LE(calls[1], 16);
  // Per byte: one message each; data/command is written only when it changes.
  EXPECT_GE(calls[0], static_cast<int>(PANEL_FRAME_BYTES) + 4);
  EXPECT_LE(calls[0], static_cast<int>(PANEL_FRAME_BYTES) + 16);
}

TEST(DriverOnLinuxBackend, AByteSentBeforeTheBusyLoopDelayGoesOutWithoutWaitingForItsEnd) {
  DriverOnStandIn driver("gathered", 0);
  int wire[2];
  ASSERT_EQ(pipe(wire), 0);
  driver.kernel.wire_fd = wire[1];  // from now on the events go into the pipe, from any thread
  Epaper_Write_Command(0x10);
  Epaper_Write_Data(0x01);
  // No library call from here on, as in the driver's busy loop: only the timer thread can send.
  pollfd ready{wire[0], POLLIN, 0};
  std::string events;
  while (events.find("byte 01 dc 1\n") == std::string::npos && ::poll(&ready, 1, 5000) == 1) {
    char chunk[64];
    const ssize_t got = ::read(wire[0], chunk, sizeof chunk);
    if (got <= 0) break;
    events.append(chunk, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(events, "byte 10 dc 0\nbyte 01 dc 1\n");
  driver.backend.flush();
  driver.kernel.wire_fd = -1;
  close(wire[0]);
  close(wire[1]);
}

TEST(DriverOnLinuxBackend, ATwoSecondRefreshIsSleptThroughInMillisecondPollsAndItsEndSeenAtOnce) {
  DriverOnStandIn driver("gathered", 2000);
  EPD_HW_Init();
  const FakeKernel& kernel = driver.kernel;
  const int calls = kernel.calls, polls = kernel.polls, reads = kernel.busy_reads;
  const long slept = kernel.poll_ms_total;
  const std::uint64_t start_ns = kernel.clock_ns;
  EPD_Update();
  const int refresh_calls = kernel.calls - calls;
  std::cout << "kernel calls during a 2 s refresh: " << refresh_calls << " ("
            << kernel.polls - polls << " polls, " << kernel.busy_reads - reads
            << " reads of the busy line)\n";
  // The whole refresh passed asleep in poll(), a millisecond at a time, ...
  EXPECT_EQ(kernel.poll_ms_total - slept, 2000);
  EXPECT_EQ(kernel.clock_ns - start_ns, 2'000'000'000u) << "no poll after the line fell";
  EXPECT_GE(kernel.polls - polls, 2000);
  // ... with about one kernel call per millisecond, where a tight loop makes hundreds.
  EXPECT_LE(refresh_calls, 2100);
  EXPECT_LE(kernel.busy_reads - reads, 20);
  EXPECT_EQ(driver.errors.str(), "");
}

TEST(DriverOnLinuxBackend, AChipWithoutEdgeEventsGetsAPlainInputAndTheBusyLineReadsAsItIs) {
  DriverOnStandIn driver("gathered", 0, false, epd::linux_backend::kLongestByteWait);
  FakeKernel& kernel = driver.kernel;
  ASSERT_NE(kernel.line(FakeKernel::kBusyOffset), nullptr) << driver.errors.str();
  EXPECT_EQ(kernel.line(FakeKernel::kBusyOffset)->flags,
            GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN);
  for (const bool level : {true, true, false, true, true, false}) {
    kernel.set_input(FakeKernel::kBusyOffset, level);
    EXPECT_EQ(digitalRead(PIN_BUSY), level ? 1 : 0);
  }
  EXPECT_EQ(kernel.polls, 0);
  EXPECT_EQ(driver.errors.str(), "");
}

// ---- Programs over the stand-in kernel: bytes pending at the end, and the demo
// ---------------------

using epd::testing::TempFolder;

std::vector<std::string> lines_in(const std::string& path) {
  return epd::testing::lines_of(epd::testing::read_file(path));
}

std::vector<std::string> bytes_only(const std::vector<std::string>& wire) {
  std::vector<std::string> bytes;
  for (const std::string& event : wire) {
    if (event.rfind("byte ", 0) == 0) bytes.push_back(event);
  }
  return bytes;
}

TEST(PendingBytes, AreSentWhenTheProgramExitsOrASignalEndsIt) {
  const std::string program = EPD_PENDING_BYTES_PROGRAM;
  struct Case {
    const char* mode;
    int signal;  // what ends it, raised by itself or sent from outside; 0: it exits with 0
  };
  for (const Case& c : {Case{"exit", 0}, Case{"raise", SIGTERM}, Case{"spin", SIGTERM},
                        Case{"spin", SIGINT}, Case{"spin", SIGHUP}}) {
    TempFolder folder;
    // The timer thread would send the byte after a minute only: the end must send it.
    child_process::Child child(
        program, {c.mode},
        {{"EPD_TEST_WIRE_FILE", folder.file("wire")}, {"EPD_TEST_LONGEST_BYTE_WAIT_MS", "60000"}});
    ASSERT_TRUE(child.started()) << c.mode;
    if (std::string(c.mode) == "spin") {
      for (int i = 0; i < 500 && child.out().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        child.collect();
      }
      ASSERT_EQ(child.out(), "ready\n");
      EXPECT_EQ(bytes_only(lines_in(folder.file("wire"))).size(), 1u)
          << "the data byte is pending while the program spins";
      kill(child.pid(), c.signal);
    }
    // Well inside the minute after which the timer thread would send the byte.
    const int status = child.wait(std::chrono::seconds(30));
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.mode << ": " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
          << c.mode << ": the signal's own end, status " << status;
    }
    const std::vector<std::string> expected = {"byte 10 dc 0", "byte 01 dc 1"};
    EXPECT_EQ(bytes_only(lines_in(folder.file("wire"))), expected) << c.mode << "\n" << child.err();
  }
}

TEST(DemoOnLinuxBackend, PutsTheSameStreamOnTheWireGatheredAsBytePerMessage) {
  const std::string demo = EPD_DEMO_STAND_IN;
  TempFolder folder;
  const char* framings[2] = {"byte", "gathered"};
  std::vector<std::unique_ptr<child_process::Child>> demos;
  for (const char* framing : framings) {
    demos.push_back(std::make_unique<child_process::Child>(
        demo, std::vector<std::string>{},
        child_process::Environment{{"EPD_TEST_WIRE_FILE", folder.file(framing)},
                                   {"EPD_SPI_FRAMING", framing}}));
    ASSERT_TRUE(demos.back()->started());
  }
  // The demo's last panel call puts the controller to sleep: command 0x10, data 0x01, the third
  // time. The data byte comes just before a busy-loop pause, which makes no library call: the
  // timer thread sends it.
  const auto asleep = [](const std::vector<std::string>& wire) {
    const auto bytes = bytes_only(wire);
    return std::count(bytes.begin(), bytes.end(), "byte 10 dc 0") == 3 &&
           bytes.back() == "byte 01 dc 1";
  };
  std::vector<std::string> wire[2];
  for (int i = 0; i < 2; ++i) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!asleep(lines_in(folder.file(framings[i]))) && demos[i]->running() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      demos[i]->collect();
    }
    EXPECT_TRUE(demos[i]->running()) << framings[i];
    const int status = demos[i]->stop(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << framings[i];
    wire[i] = lines_in(folder.file(framings[i]));
    EXPECT_TRUE(asleep(wire[i])) << framings[i];
    EXPECT_EQ(demos[i]->err(), "");
  }
  EXPECT_GE(bytes_only(wire[0]).size(), 3u * PANEL_FRAME_BYTES);
  EXPECT_EQ(wire[1], wire[0]);
}

}  // namespace
