// The panel cycle of the demo program, run as a user runs it: console lines, the operations and
// pauses in order on the wire, and an idle state that sleeps.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_process.h"
#include "expected_sequences.h"
#include "pbm.h"
#include "wire_steps.h"

using namespace epd::testing;

namespace {

using namespace epd::testing::wire_steps;
namespace fs = std::filesystem;

std::string demo_program() {
  const char* path = std::getenv("EPD_TEST_DEMO");
  return path != nullptr ? path : "";
}

class DemoCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(demo_program().empty()) << "EPD_TEST_DEMO names the demo to run";
    folder_ = fs::temp_directory_path() /
              ("epd_demo_cycle_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  demo_process::Result run(const std::string& faults = "") {
    const std::string log = (folder_ / "wire.log").string();
    return demo_process::run_until(demo_program(),
                                   {{"EPD_SIM_SPEED", "fast"},
                                    {"EPD_SIM_WIRE_LOG", log},
                                    {"EPD_SIM_FAULTS", faults},
                                    {"EPD_SIM_OUT", (folder_ / "out").string()}},
                                   log, "delay 2000", std::chrono::seconds(60));
  }

  // What the demo put on the wire; the simulated controller decides how long each busy wait lasts.
  Steps wire() {
    return with_single_reads(decode_log(demo_process::read_file((folder_ / "wire.log").string())));
  }

  fs::path folder_;
};

// The frame of the test pattern as the golden picture shows it: canvas column x is frame row x,
// canvas row y is bit column y of that row.
std::vector<uint8_t> test_pattern_frame() {
  const auto golden = pbm::read(std::string(EPD_GOLDEN_DIR) + "/test_pattern.pbm");
  std::vector<uint8_t> frame(4000, 0xFF);
  if (!golden) return {};
  for (int x = 0; x < 250; ++x) {
    for (int y = 0; y < 128; ++y) {
      if (!golden->white(x, y))
        frame[static_cast<std::size_t>(x * 16 + y / 8)] &= ~(0x80 >> (y % 8));
    }
  }
  return frame;
}

Steps expected_cycle() {
  using namespace epd::testing::expected;
  return gpio_init() + hw_init() + white_frame() + update(0xF7) + deep_sleep() + delay_ms(3000) +
         hw_init_gui() + frame_write(0x24, test_pattern_frame()) + update(0xF7) + deep_sleep() +
         busy_loop(3000) + hw_init() + white_frame() + update(0xF7) + deep_sleep() + delay_ms(2000);
}

TEST_F(DemoCycle, RunsTheWholeCycleInOrderAndIdlesAsleepUntilASignalEndsIt) {
  const demo_process::Result result = run();
  ASSERT_TRUE(result.reached) << "stdout: " << result.out << "\nstderr: " << result.err;
  EXPECT_EQ(result.out, "2.13-inch e-paper panel demo\r\nInit gpio for wiringpi\r\n");
  EXPECT_EQ(result.signal, SIGTERM);
  // Idle means asleep: next to no CPU time over the watched window.
  EXPECT_GE(result.cpu_seconds_idle, 0.0);
  EXPECT_LT(result.cpu_seconds_idle, 0.05);

  const Steps got = wire();
  const Steps want = expected_cycle();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "at step " << i;
}

TEST_F(DemoCycle, FailedLibrarySetUpIsReportedAndTheCycleGoesOnUnchanged) {
  const demo_process::Result result = run("setup");
  ASSERT_TRUE(result.reached) << "stdout: " << result.out << "\nstderr: " << result.err;
  EXPECT_EQ(result.out,
            "2.13-inch e-paper panel demo\r\nInit gpio for wiringpi\r\n"
            "wiringPi lib init failed! \r\n");
  EXPECT_EQ(wire(), expected_cycle());
}

}  // namespace
