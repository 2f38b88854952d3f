// The simulator's output for a person: pictures of the glass (PNG round trip and orientation),
// the filmstrip page, the summary that tests read, the decoded trace, the settings that choose
// them, and the demo's run leaving all of it with no checker finding.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "2in13_epd.h"
#include "demo_process.h"
#include "glass_view.h"
#include "png_io.h"
#include "sim_controller_bytes.h"
#include "test_panel.h"

namespace {

namespace fs = std::filesystem;
using namespace panel_sim;

std::string read_text(const fs::path& path) {
  return demo_process::read_file(path.string());
}

class SimOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("epd_sim_output_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
  }
  void TearDown() override {
    reset_simulator();  // closes the trace before the folder goes
    fs::remove_all(folder_);
  }

  SimSettings settings(View view = View::landscape, int scale = 1) const {
    SimSettings s;
    s.controller = true;
    s.output_folder = (folder_ / "out").string();
    s.view = view;
    s.scale = scale;
    return s;
  }
  fs::path out() const { return folder_ / "out"; }

  fs::path folder_;
};

TEST(PngFile, OneBitPictureComesBackPixelForPixel) {
  const fs::path path = fs::temp_directory_path() / ("epd_png_" + std::to_string(::getpid()));
  Picture picture(13, 5);  // a width that is no multiple of 8
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 13; ++x)
      picture.set(x, y, (x * 3 + y) % 4 != 0);
  }
  std::string error;
  ASSERT_TRUE(write_png(path.string(), picture, &error)) << error;
  EXPECT_FALSE(fs::exists(path.string() + ".part"));
  const auto back = read_png(path.string(), &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(*back, picture) << ascii_art(*back) << "\nwanted\n" << ascii_art(picture);
  fs::remove(path);

  EXPECT_FALSE(read_png((fs::temp_directory_path() / "no_such_epd_png").string(), &error));
  EXPECT_NE(error.find("no_such_epd_png"), std::string::npos);
}

// A frame with the canvas's corners black: frame row 0 bit 0 and frame row 249 bit 127.
std::vector<uint8_t> corner_frame() {
  std::vector<uint8_t> frame(4000, 0xFF);
  frame[0] = 0x7F;
  frame[3999] = 0xFE;
  return frame;
}

TEST_F(SimOutput, PictureOfEachRefreshIsTheGlassInTheChosenViewAndScale) {
  struct Case {
    View view;
    int scale;
    int width, height;
    int black_x[2], black_y[2];  // the two black pixels, unscaled
  };
  const Case cases[] = {
      // Landscape: the canvas reads as drawn, (0, 0) and (249, 127) at its corners.
      {View::landscape, 1, 250, 128, {0, 249}, {0, 127}},
      // Portrait: the memory as stored; frame row 0 is memory row 249, at the bottom.
      {View::portrait, 2, 256, 500, {0, 127}, {249, 0}},
  };
  for (const Case& c : cases) {
    test_panel::fresh(settings(c.view, c.scale));
    EPD_HW_Init();
    EPD_Display(corner_frame().data());
    std::string error;
    const auto picture = read_png((out() / "001-full.png").string(), &error);
    ASSERT_TRUE(picture.has_value()) << error;
    EXPECT_EQ(*picture, view_of(simulator().controller()->glass(), c.view, c.scale));
    ASSERT_EQ(picture->width, c.width);
    ASSERT_EQ(picture->height, c.height);
    int black = 0;
    for (int y = 0; y < picture->height; ++y) {
      for (int x = 0; x < picture->width; ++x)
        black += picture->white(x, y) ? 0 : 1;
    }
    EXPECT_EQ(black, 2 * c.scale * c.scale) << view_name(c.view);
    for (int i = 0; i < 2; ++i) {
      EXPECT_FALSE(picture->white(c.black_x[i] * c.scale + c.scale - 1,
                                  c.black_y[i] * c.scale + c.scale - 1))
          << view_name(c.view) << " corner " << i;
    }
  }
}

std::set<std::string> pictures_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") names.insert(entry.path().filename().string());
  }
  return names;
}

std::vector<std::string> rows_of(const std::string& summary, const std::string& record) {
  std::vector<std::string> rows;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(record + "\t", 0) == 0) rows.push_back(line);
  }
  return rows;
}

TEST_F(SimOutput, PageAndSummaryListEveryPictureWithItsKindAndTheControllersState) {
  fs::create_directories(out());
  std::ofstream(out() / "007-full.png") << "from an earlier run";
  std::ofstream(out() / "notes.txt") << "the user's";

  test_panel::fresh(settings());
  EXPECT_FALSE(fs::exists(out() / "007-full.png"));
  EXPECT_TRUE(fs::exists(out() / "notes.txt"));
  const std::vector<uint8_t> tile(256, 0x00);
  EPD_HW_Init_Fast();  // activations 0xB1 and 0x91: they load and show nothing
  EPD_WhiteScreen_ALL_Fast(corner_frame().data());
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(corner_frame().data());
  EPD_Dis_Part(16, 40, tile.data(), 32, 64);
  EXPECT_EQ(rows_of(read_text(out() / "summary.tsv"), "state"),
            std::vector<std::string>{"state\tidle"});
  EPD_DeepSleep();

  const std::set<std::string> want = {"001-fast.png", "002-full.png", "003-partial.png"};
  EXPECT_EQ(pictures_in(out()), want);
  const std::string page = read_text(out() / "index.html");
  for (const std::string& name : pictures_in(out())) {
    EXPECT_NE(page.find("<img src=\"" + name + "\""), std::string::npos) << name;
  }
  EXPECT_EQ(page.find("0xB1"), std::string::npos);
  const std::string summary = read_text(out() / "summary.tsv");
  EXPECT_EQ(rows_of(summary, "state"), std::vector<std::string>{"state\tasleep"});
  EXPECT_EQ(rows_of(summary, "violations"), std::vector<std::string>{"violations\t0"});
  const std::vector<std::string> refreshes = rows_of(summary, "refresh");
  ASSERT_EQ(refreshes.size(), 3u) << summary;
  EXPECT_EQ(refreshes[0].find("refresh\t1\tfast\t0xC7\t"), 0u) << refreshes[0];
  EXPECT_NE(refreshes[1].find("\tfull\t0xF7\t"), std::string::npos) << refreshes[1];
  EXPECT_NE(refreshes[2].find("\tpartial\t0xFF\t"), std::string::npos) << refreshes[2];
  EXPECT_NE(refreshes[2].find("\t003-partial.png\t0"), std::string::npos) << refreshes[2];
  // Nothing half-written stays behind.
  for (const auto& entry : fs::directory_iterator(out())) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

TEST_F(SimOutput, TraceNamesCommandsSummarisesRamWritesAndShowsBusyTimesAndFindings) {
  test_panel::fresh(settings());
  EPD_HW_Init();
  EPD_WhiteScreen_White();
  EPD_DeepSleep();
  EPD_WhiteScreen_White();  // a frame writer after deep sleep: a finding
  simulator().finish();

  const std::string trace = read_text(out() / "trace.log");
  for (const char* line : {
           "reset pulse: registers to their defaults",
           "software reset: busy for 2.000 ms",
           "CMD_DRIVER_OUTPUT 0xF9 0x00 0x00",
           "CMD_RAM_Y_WINDOW 0xF9 0x00 0x00 0x00",
           "4000 byte(s) into the picture memory: X 0..15, rows 249..0",
           "refresh 1 (full, option 0xF7) begins: busy for 2000.000 ms",
           "refresh 1 (full) ends after 2000.000 ms: the glass shows the picture memory, "
           "001-full.png",
           "CMD_DEEP_SLEEP 0x01",
           "deep sleep: every byte ignored until a reset pulse",
           "FINDING sent during deep sleep: CMD_WRITE_RAM_BW",
       }) {
    EXPECT_NE(trace.find(line), std::string::npos) << "missing: " << line << "\n" << trace;
  }
  const Finding& finding = simulator().checker()->findings().at(0);
  EXPECT_NE(trace.find(std::to_string(finding.index) + " "), std::string::npos);
  const std::string summary = read_text(out() / "summary.tsv");
  EXPECT_EQ(rows_of(summary, "violations"), std::vector<std::string>{"violations\t3"});
  EXPECT_EQ(rows_of(summary, "finding").size(), 3u) << summary;
  const std::string page = read_text(out() / "index.html");
  EXPECT_NE(page.find("After the last refresh"), std::string::npos);
  EXPECT_NE(page.find("CMD_WRITE_RAM_BW sent in deep sleep"), std::string::npos);
}

TEST_F(SimOutput, FolderThatCannotBeMadeGetsOneLineAndTheRunGoesOnWithoutFiles) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "out") << "a file where the folder should be";
  testing::internal::CaptureStderr();
  test_panel::fresh(settings());
  EPD_HW_Init();
  EPD_WhiteScreen_White();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find("epd sim: cannot make the output folder " + out().string()), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(simulator().controller()->refresh_count(), 1);
  EXPECT_TRUE(fs::is_regular_file(out()));
}

TEST_F(SimOutput, EachRefreshSaysOnStandardErrorWhereItsPictureWent) {
  testing::internal::CaptureStderr();
  test_panel::fresh(settings());
  EPD_HW_Init();
  EPD_WhiteScreen_White();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors,
            "epd sim: refresh 1 (full) at 2.006 s: " + (out() / "001-full.png").string() + "\n");
}

struct Environment {
  std::vector<std::pair<const char*, const char*>> variables;
  Environment(std::vector<std::pair<const char*, const char*>> v) : variables(std::move(v)) {
    for (auto& [name, value] : variables)
      setenv(name, value, 1);
  }
  ~Environment() {
    for (auto& [name, value] : variables)
      unsetenv(name);
  }
};

TEST(SimOutputSettings, EnvironmentChoosesFolderViewScaleAndTimesAndBadValuesGetTheDefault) {
  {
    std::ostringstream errors;
    const SimSettings s = settings_from_environment(errors);
    EXPECT_TRUE(s.controller);
    EXPECT_EQ(s.output_folder, "epd_sim_out");
    EXPECT_EQ(s.view, View::landscape);
    EXPECT_EQ(s.scale, 1);
    EXPECT_EQ(s.timings.full_refresh_ns, 2'000'000'000u);
    EXPECT_EQ(errors.str(), "");
  }
  {
    Environment env({{"EPD_SIM_OUT", "/tmp/pictures"},
                     {"EPD_SIM_VIEW", "portrait"},
                     {"EPD_SIM_SCALE", "3"},
                     {"EPD_SIM_FULL_MS", "100"},
                     {"EPD_SIM_FAST_MS", "50"},
                     {"EPD_SIM_PARTIAL_MS", "0"},
                     {"EPD_SIM_LOAD_MS", "3"},
                     {"EPD_SIM_SW_RESET_MS", "7"}});
    std::ostringstream errors;
    const SimSettings s = settings_from_environment(errors);
    EXPECT_EQ(s.output_folder, "/tmp/pictures");
    EXPECT_EQ(s.view, View::portrait);
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.timings.full_refresh_ns, 100'000'000u);
    EXPECT_EQ(s.timings.fast_refresh_ns, 50'000'000u);
    EXPECT_EQ(s.timings.partial_refresh_ns, 0u);
    EXPECT_EQ(s.timings.load_ns, 3'000'000u);
    EXPECT_EQ(s.timings.software_reset_ns, 7'000'000u);
    EXPECT_EQ(errors.str(), "");
  }
  {
    Environment env({{"EPD_SIM_VIEW", "sideways"},
                     {"EPD_SIM_SCALE", "0"},
                     {"EPD_SIM_FULL_MS", "2s"},
                     {"EPD_SIM_FAST_MS", "99999999999999999999"}});
    std::ostringstream errors;
    const SimSettings s = settings_from_environment(errors);
    EXPECT_EQ(s.view, View::landscape);
    EXPECT_EQ(s.scale, 1);
    EXPECT_EQ(s.timings.full_refresh_ns, 2'000'000'000u);
    EXPECT_EQ(s.timings.fast_refresh_ns, 1'500'000'000u);
    EXPECT_EQ(errors.str(),
              "epd sim: EPD_SIM_VIEW is 'sideways', not landscape or portrait; using landscape\n"
              "epd sim: EPD_SIM_SCALE is '0', not a whole number from 1 to 16; using 1\n"
              "epd sim: EPD_SIM_FULL_MS is '2s', not a whole number from 0 to 60000; using 2000\n"
              "epd sim: EPD_SIM_FAST_MS is '99999999999999999999', not a whole number from 0 to "
              "60000; using 1500\n");
  }
}

TEST_F(SimOutput, DemoRunLeavesAPictureOfEachRefreshTheTraceAndThePageWithNoFinding) {
  const char* demo = std::getenv("EPD_TEST_DEMO");
  ASSERT_NE(demo, nullptr) << "EPD_TEST_DEMO names the demo to run";
  const demo_process::Result result = demo_process::run_until(
      demo, {{"EPD_SIM_SPEED", "fast"}, {"EPD_SIM_OUT", out().string()}},
      (out() / "trace.log").string(), "delay 2000 ms", std::chrono::seconds(60));
  ASSERT_TRUE(result.reached) << result.err;
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, "2.13-inch e-paper panel demo\r\nInit gpio for wiringpi\r\n");
  EXPECT_EQ(result.err.find("protocol violation"), std::string::npos) << result.err;

  const std::string summary = read_text(out() / "summary.tsv");
  EXPECT_EQ(rows_of(summary, "violations"), std::vector<std::string>{"violations\t0"});
  EXPECT_EQ(rows_of(summary, "state"), std::vector<std::string>{"state\tasleep"});
  const std::vector<std::string> refreshes = rows_of(summary, "refresh");
  ASSERT_GE(refreshes.size(), 2u) << summary;
  const std::string page = read_text(out() / "index.html");
  for (const std::string& name : pictures_in(out())) {
    EXPECT_NE(page.find("<img src=\"" + name + "\""), std::string::npos) << name;
    EXPECT_NE(result.err.find((out() / name).string()), std::string::npos) << result.err;
    EXPECT_TRUE(read_png((out() / name).string()).has_value()) << name;
  }
  // The last picture is the white wipe.
  const auto last = read_png((out() / *pictures_in(out()).rbegin()).string());
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(std::count(last->pixels.begin(), last->pixels.end(), 0), 0);
}

}  // namespace
