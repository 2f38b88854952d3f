// Partial windows on the simulated controller (where their bytes land, what they keep, the
// calling order the checker accepts) and the clock example run end to end: its pictures of the
// glass against pictures of the expected times drawn with the canvas.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "2in13_epd.h"
#include "child_process.h"
#include "clock_face.h"
#include "controller_model.h"
#include "controller_panel.h"
#include "demo_bitmaps.h"
#include "epd_gui.h"
#include "file_text.h"
#include "fonts.h"
#include "png_io.h"
#include "simulator.h"
#include "test_panel.h"

using namespace epd::testing;

namespace {

namespace fs = std::filesystem;
using epd::picture::Picture;
using epd::sim::ImageMemory;

using controller_panel::controller;
using controller_panel::with_controller;

// A frame whose every byte differs from its neighbours and from the test tiles' bytes.
std::vector<uint8_t> patterned_frame() {
  std::vector<uint8_t> frame(PANEL_FRAME_BYTES);
  for (std::size_t i = 0; i < frame.size(); i++)
    frame[i] = static_cast<uint8_t>(0x80 | (i * 7));
  return frame;
}

std::vector<uint8_t> numbered_tile(std::size_t bytes, uint8_t first) {
  std::vector<uint8_t> tile(bytes);
  for (std::size_t i = 0; i < bytes; i++)
    tile[i] = static_cast<uint8_t>((first + i) & 0x7F);
  return tile;
}

// A fresh controller set up as the driver expects it, holding the patterned frame in both image
// memories.
void set_up_with_base_picture() {
  test_panel::fresh(with_controller());
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(patterned_frame().data());
}

// `memory` with `tile` written into `rows` memory rows from `first_row` on, X bytes from x / 8.
void write_window(ImageMemory& memory, uint32_t x, uint32_t first_row, const uint8_t* tile,
                  uint32_t rows, uint32_t width) {
  for (uint32_t k = 0; k < rows; k++) {
    for (uint32_t b = 0; b < width / 8; b++) {
      memory[(first_row + k) * 16 + x / 8 + b] = tile[k * (width / 8) + b];
    }
  }
}

// The first memory position where `got` and `want` differ, or "none".
std::string first_difference(const ImageMemory& got, const ImageMemory& want) {
  for (std::size_t i = 0; i < got.size(); i++) {
    if (got[i] != want[i]) {
      std::ostringstream where;
      where << "row " << i / 16 << ", X byte " << i % 16 << ": got 0x" << std::hex << int{got[i]}
            << ", want 0x" << int{want[i]};
      return where.str();
    }
  }
  return "none";
}

TEST(PartialWindowsOnTheController, OneWindowFillsExactlyItsRowsAndKeepsEverythingElse) {
  struct Case {
    uint32_t x, y, rows, width;
  } cases[] = {{16, 40, 32, 64}, {0, 0, 32, 32}, {96, 218, 32, 32}, {64, 100, 1, 64}};
  for (const Case& c : cases) {
    set_up_with_base_picture();
    const ImageMemory before = controller().picture_memory();
    const ImageMemory base_before = controller().base_memory();
    const std::vector<uint8_t> tile = numbered_tile(c.rows * c.width / 8, 1);
    EPD_Dis_Part(c.x, c.y, tile.data(), c.rows, c.width);
    ImageMemory want = before;
    write_window(want, c.x, c.y, tile.data(), c.rows, c.width);
    EXPECT_EQ(first_difference(controller().picture_memory(), want), "none")
        << "window at x " << c.x << ", y " << c.y;
    EXPECT_EQ(first_difference(controller().base_memory(), base_before), "none");
    EXPECT_EQ(first_difference(controller().glass(), want), "none") << "the glass after it";
  }
}

TEST(PartialWindowsOnTheController, TheBlankTileWhitensEveryByteOfItsWindow) {
  test_panel::fresh(with_controller());
  EPD_HW_Init();
  const std::vector<uint8_t> black(PANEL_FRAME_BYTES, 0x00);
  EPD_SetRAMValue_BaseMap(black.data());
  EPD_Dis_Part(32, 100, gImage_white, 32, 64);
  const ImageMemory& memory = controller().picture_memory();
  for (uint32_t row = 0; row < 250; row++) {
    for (uint32_t b = 0; b < 16; b++) {
      const bool inside = row >= 100 && row < 132 && b >= 4 && b < 12;
      EXPECT_EQ(memory[row * 16 + b], inside ? 0xFF : 0x00) << "row " << row << ", X byte " << b;
    }
  }
}

TEST(PartialWindowsOnTheController, FiveWindowsStartOneRowAboveTheirYAndLeaveTheirLastRowAlone) {
  set_up_with_base_picture();
  const ImageMemory before = controller().picture_memory();
  const uint32_t xs[5] = {0, 64, 0, 64, 32};
  const uint32_t ys[5] = {10, 10, 80, 80, 200};
  std::vector<std::vector<uint8_t>> tiles;
  for (int i = 0; i < 5; i++)
    tiles.push_back(numbered_tile(256, static_cast<uint8_t>(20 * i)));
  EPD_Dis_Part_myself(xs[0], ys[0], tiles[0].data(), xs[1], ys[1], tiles[1].data(), xs[2], ys[2],
                      tiles[2].data(), xs[3], ys[3], tiles[3].data(), xs[4], ys[4], tiles[4].data(),
                      32, 64);
  const ImageMemory& got = controller().picture_memory();
  ImageMemory want = before;
  for (int i = 0; i < 5; i++)
    write_window(want, xs[i], ys[i] - 1, tiles[i].data(), 32, 64);
  EXPECT_EQ(first_difference(got, want), "none");
  for (int i = 0; i < 5; i++) {
    for (uint32_t b = xs[i] / 8; b < xs[i] / 8 + 8; b++) {
      const std::size_t last_row = (ys[i] + 31) * 16 + b;
      EXPECT_EQ(got[last_row], before[last_row]) << "window " << i + 1 << ", X byte " << b;
    }
  }
}

TEST(PartialWindowsOnTheController, TheCallingOrderOfPartialRefreshRaisesNoViolation) {
  test_panel::fresh(with_controller());
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(gImage_basemap);
  EPD_Dis_Part(32, 100, Num + 256 * 7, 32, 64);
  EPD_Dis_Part_myself(32, 174, Num + 256, 32, 142, Num + 512, 32, 110, gImage_numdot, 32, 78,
                      Num + 768, 32, 46, Num + 1024, 32, 64);
  EPD_DeepSleep();
  // A partial call may follow deep sleep: it opens with the reset pulse.
  EPD_Dis_Part_myself(32, 174, gImage_white, 32, 142, gImage_white, 32, 110, gImage_white, 32, 78,
                      gImage_white, 32, 46, gImage_white, 32, 64);
  EPD_DeepSleep();
  epd::sim::simulator().finish();
  const epd::sim::ProtocolChecker& checker = *epd::sim::simulator().checker();
  EXPECT_EQ(checker.violation_count(), 0) << checker.summary();
  EXPECT_EQ(controller().refresh_count(), 4);
  EXPECT_EQ(controller().state(), epd::sim::ControllerState::asleep);
}

// The clock example, run as a user runs it.

// The landscape view of `frame` as a full set-up shows it: pixel (x, y) is frame row x, pixel y.
// On the demo canvas (memory 128 by 250, rotation 90, the mirror Image_Init sets) logical and
// landscape positions agree, so what the canvas draws there is what the glass shows.
Picture landscape_of(const uint8_t* frame) {
  Picture picture(250, 128);
  for (int x = 0; x < 250; x++) {
    for (int y = 0; y < 128; y++)
      picture.set(x, y, (frame[x * 16 + y / 8] & (0x80 >> (y % 8))));
  }
  return picture;
}

// The clock face's windows in the landscape view, as the bitmap generator lays them out.
using epd::clock::kWindowHeight;
using epd::clock::kWindowLeft;
using epd::clock::kWindowTop;
using epd::clock::kWindowWidth;

TEST(ClockFace, DigitCellIsFont20sCell) {
  EXPECT_EQ(Font20.width, epd::clock::kCellWidth);
  EXPECT_EQ(Font20.height, epd::clock::kCellHeight);
}

bool in_windows(int x, int y) {
  return x >= kWindowLeft && x < kWindowLeft + 5 * kWindowWidth && y >= kWindowTop &&
         y < kWindowTop + kWindowHeight;
}

// `character` of Font20 as the canvas draws it, centred in a 16 by 32 drawing: the window's
// content at half its size, since the clock doubles its glyphs.
Picture half_size_window(char character) {
  static uint8_t buffer[2 * 32];
  Image_Init(buffer, 16, 32, 0, PIXEL_WHITE);
  Gui_SetMirror(FLIP_NONE);
  Gui_Clear(PIXEL_WHITE);
  Gui_Draw_Char((16 - Font20.width) / 2, (32 - Font20.height) / 2, static_cast<uint8_t>(character),
                &Font20, PIXEL_WHITE, PIXEL_BLACK);
  Picture picture(16, 32);
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 16; x++)
      picture.set(x, y, buffer[y * 2 + x / 8] & (0x80 >> (x % 8)));
  }
  return picture;
}

// Window `window` of `glass` read in 2 by 2 blocks; a block of mixed pixels reads black and is
// counted in `mixed`.
Picture window_in_blocks(const Picture& glass, int window, int& mixed) {
  Picture picture(16, 32);
  const int left = kWindowLeft + window * kWindowWidth;
  for (int by = 0; by < 32; by++) {
    for (int bx = 0; bx < 16; bx++) {
      int white = 0;
      for (int d = 0; d < 4; d++)
        white += glass.white(left + 2 * bx + d % 2, kWindowTop + 2 * by + d / 2);
      if (white != 0 && white != 4) mixed++;
      picture.set(bx, by, white == 4);
    }
  }
  return picture;
}

using epd::testing::read_file;

class ClockExample : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef EPD_CLOCK_PROGRAM
    GTEST_SKIP() << "the examples are not built (EPD_BUILD_EXAMPLES)";
#endif
    folder_ = fs::temp_directory_path() / ("epd_clock_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // Runs the clock from `start` with `arguments` and the `environment` settings, in fast virtual
  // time unless `environment` says otherwise; returns its exit status.
  int run(const std::string& start, const std::vector<std::string>& arguments,
          const child_process::Environment& environment = {{"EPD_CLOCK_FULL_EVERY", "10"}}) {
#ifdef EPD_CLOCK_PROGRAM
    child_process::Environment settings = environment;
    settings.emplace("EPD_SIM_SPEED", "fast");
    settings["EPD_SIM_OUT"] = (folder_ / "out").string();
    settings["EPD_CLOCK_START"] = start;
    const child_process::Finished finished =
        child_process::run(EPD_CLOCK_PROGRAM, arguments, settings);
    std::ofstream(folder_ / "stdout", std::ios::binary) << finished.out;
    std::ofstream(folder_ / "stderr", std::ios::binary) << finished.err;
    return finished.exit_code;
#else
    (void)start, (void)arguments, (void)environment;
    return -1;
#endif
  }

  fs::path folder_;
};

TEST_F(ClockExample, ShowsEachMinuteUprightInItsWindowsAndChangesNothingElse) {
  // From 23:55, twelve updates: across midnight, with the full refresh of the eleventh.
  ASSERT_EQ(run("23:55", {"12"}), 0) << read_file(folder_ / "stderr");
  const char* times[12] = {"23:55", "23:56", "23:57", "23:58", "23:59", "00:00",
                           "00:01", "00:02", "00:03", "00:04", "00:05", "00:06"};
  std::string console = "Init gpio for wiringpi\r\n";
  for (int i = 0; i < 12; i++)
    console += std::string(times[i]) + (i == 10 ? " full" : " partial") + "\r\n";
  EXPECT_EQ(read_file(folder_ / "stdout"), console);

  // The face first, then one picture per update: partial ones, and a full one for the eleventh.
  std::vector<std::string> files = {"001-full.png"};
  for (int i = 0; i < 12; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d-%s.png", i + 2, i == 10 ? "full" : "partial");
    files.push_back(name);
  }
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder_ / "out")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".png" && !name.ends_with("-wear.png")) found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, files);

  static uint8_t face[PANEL_FRAME_BYTES];
  Image_Init(face, 128, 250, 90, PIXEL_WHITE);
  Gui_DrawBitMap(gImage_basemap);
  const Picture face_view = landscape_of(face);
  const auto first = epd::picture::read_png((folder_ / "out" / files[0]).string());
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(*first == face_view) << "the first picture is the clock face";

  for (int i = 0; i < 12; i++) {
    const auto glass = epd::picture::read_png((folder_ / "out" / files[i + 1]).string());
    ASSERT_TRUE(glass.has_value()) << files[i + 1];
    ASSERT_EQ(glass->width, 250);
    int changed_outside = 0;
    for (int y = 0; y < 128; y++) {
      for (int x = 0; x < 250; x++) {
        if (!in_windows(x, y) && glass->white(x, y) != face_view.white(x, y)) changed_outside++;
      }
    }
    EXPECT_EQ(changed_outside, 0) << files[i + 1] << " changes the face outside the windows";
    for (int window = 0; window < 5; window++) {
      int mixed = 0;
      const Picture seen = window_in_blocks(*glass, window, mixed);
      const Picture want = half_size_window(times[i][window]);
      EXPECT_EQ(mixed, 0) << files[i + 1] << ", window " << window + 1;
      EXPECT_TRUE(seen == want) << files[i + 1] << " at " << times[i] << ", window " << window + 1
                                << ": seen\n"
                                << epd::picture::ascii_art(seen) << "want\n"
                                << epd::picture::ascii_art(want);
    }
  }
  const std::string summary = read_file(folder_ / "out" / "summary.tsv");
  EXPECT_NE(summary.find("violations\t0\n"), std::string::npos) << summary;
}

// The refreshes of a run's summary.tsv: kind and the virtual time in milliseconds at which the
// refresh was over.
struct SummaryRefresh {
  std::string kind;
  double end_ms;
};

std::vector<SummaryRefresh> refreshes_of(const std::string& summary) {
  std::vector<SummaryRefresh> refreshes;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string tag, sequence, kind, option, ms;
    if (!(fields >> tag >> sequence >> kind >> option >> ms) || tag != "refresh") continue;
    refreshes.push_back({kind, std::stod(ms)});
  }
  return refreshes;
}

TEST_F(ClockExample, EachUpdateStartsWithItsMinuteHoweverLongTheUpdatesBefore) {
  // 61 updates with the default policy: the 61st is the first full refresh, an hour on.
  ASSERT_EQ(run("07:00", {"61"}, {}), 0) << read_file(folder_ / "stderr");
  const std::vector<SummaryRefresh> refreshes =
      refreshes_of(read_file(folder_ / "out" / "summary.tsv"));
  ASSERT_EQ(refreshes.size(), 62u);
  EXPECT_EQ(refreshes[0].kind, "full");  // the face
  for (std::size_t update = 1; update < refreshes.size(); update++) {
    const double minute_start = 60000.0 * static_cast<double>(update - 1);
    EXPECT_EQ(refreshes[update].kind, update == 61 ? "full" : "partial") << "update " << update;
    if (update == 1) continue;  // the first follows the face at once
    // The refresh is over within its minute's first second (a full one, of two seconds, within
    // its first three), not later and later as the minutes go by.
    const double allowed_ms = refreshes[update].kind == "full" ? 3000.0 : 1000.0;
    EXPECT_GE(refreshes[update].end_ms, minute_start) << "update " << update;
    EXPECT_LT(refreshes[update].end_ms, minute_start + allowed_ms) << "update " << update;
  }
  const std::string console = read_file(folder_ / "stdout");
  EXPECT_NE(console.find("\r\n07:59 partial\r\n08:00 full\r\n"), std::string::npos) << console;
}

// The clock run without a count in paced time, ended by `signal` once its standard output holds
// `awaited` lines; returns its exit status, -1 when it did not exit by itself within
// ten seconds of the signal. Its standard error is left in `folder`/stderr.
int stopped_clock_status(const fs::path& folder, int signal, std::size_t awaited) {
#ifdef EPD_CLOCK_PROGRAM
  child_process::Child clock(EPD_CLOCK_PROGRAM, {},
                             {{"EPD_SIM_OUT", (folder / "out").string()},
                              {"EPD_CLOCK_START", "10:00"},
                              {"EPD_SIM_SPEED", std::nullopt},
                              {"EPD_CLOCK_UPDATES", std::nullopt}});
  if (!clock.started()) return -1;
  const auto lines = [&] {
    clock.collect();
    return static_cast<std::size_t>(std::count(clock.out().begin(), clock.out().end(), '\n'));
  };
  for (int waited = 0; lines() < awaited && waited < 300; waited++)
    usleep(100'000);
  // Into the update or the pause that follows the awaited lines.
  usleep(200'000);
  kill(clock.pid(), signal);
  const int status = clock.wait(std::chrono::seconds(10));
  std::ofstream(folder / "stderr", std::ios::binary) << clock.err();
  return !clock.timed_out() && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
  (void)folder, (void)signal, (void)awaited;
  return -1;
#endif
}

TEST_F(ClockExample, SignalFinishesTheUpdateUnderWayPutsTheControllerToSleepAndExitsZero) {
  struct Case {
    const char* what;
    int signal;
    std::size_t awaited;  // console lines before the signal
    const char* refreshes;
  };
  const Case cases[] = {
      // 0.2 s after the set-up's console line (the signals are caught by then): the face's
      // two-second full refresh is under way.
      {"SIGTERM during the face's full refresh", SIGTERM, 1, "refreshes\t1\n"},
      // The ssh session that started the clock closes.
      {"SIGHUP during the face's full refresh", SIGHUP, 1, "refreshes\t1\n"},
      // After the first update: the pause to the next minute.
      {"SIGINT in the pause between updates", SIGINT, 2, "refreshes\t2\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder_ / "out");
    EXPECT_EQ(stopped_clock_status(folder_, c.signal, c.awaited), 0) << c.what;
    const std::string summary = read_file(folder_ / "out" / "summary.tsv");
    EXPECT_NE(summary.find("state\tasleep\n"), std::string::npos) << c.what << "\n" << summary;
    EXPECT_NE(summary.find(c.refreshes), std::string::npos) << c.what << "\n" << summary;
    EXPECT_NE(summary.find("violations\t0\n"), std::string::npos) << c.what << "\n" << summary;
    EXPECT_NE(read_file(folder_ / "stderr").find("epd_clock: stopped"), std::string::npos)
        << c.what;
  }
}

TEST_F(ClockExample, WithoutAStartTimeShowsTheWallClockTime) {
#ifdef EPD_CLOCK_PROGRAM
  const auto minute_at = [](std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", utc.tm_hour, utc.tm_min);
    return std::string(text);
  };
  const std::time_t before = std::time(nullptr);
  const child_process::Finished finished = child_process::run(EPD_CLOCK_PROGRAM, {"1"},
                                                              {{"EPD_CLOCK_START", std::nullopt},
                                                               {"EPD_CLOCK_UPDATES", std::nullopt},
                                                               {"TZ", "UTC"},
                                                               {"EPD_SIM_SPEED", "fast"},
                                                               {"EPD_SIM_OUT", ""},
                                                               {"EPD_SIM_PANEL", "none"}});
  ASSERT_EQ(finished.exit_code, 0) << finished.err;
  const std::time_t after = std::time(nullptr);
  const std::string& console = finished.out;
  const std::string shown = console.substr(console.find('\n') + 1, 5);
  // In fast virtual time the clock follows millis() from the wall clock's minute at its start,
  // so it may run ahead of the wall clock by the simulated time of the face's full refresh and
  // the update (a few seconds): a run started late in a minute may show the next one.
  constexpr std::time_t kVirtualLead = 30;
  std::set<std::string> possible;
  for (std::time_t when = before; when <= after + kVirtualLead; when++)
    possible.insert(minute_at(when));
  EXPECT_TRUE(possible.contains(shown))
      << console << "wall clock from " << minute_at(before) << " to " << minute_at(after);
#endif
}

TEST_F(ClockExample, RefusesABadCountOrStartTimeBeforeTouchingThePanel) {
  const struct {
    const char* start;
    std::vector<std::string> arguments;
    const char* message;
    child_process::Environment environment = {};
  } cases[] = {{"12:00", {"-1"}, "usage"},
               {"12:00", {"3x"}, "usage"},
               {"12:00", {"1", "2"}, "usage"},
               {"12:00", {"0"}, "usage"},
               {"12:00", {"+1"}, "usage"},
               {"12:00", {""}, "usage"},
               {"12:00", {}, "usage", {{"EPD_CLOCK_UPDATES", ""}}},
               {"24:00", {"1"}, "EPD_CLOCK_START"},
               {"12:60", {"1"}, "EPD_CLOCK_START"},
               {"12:34x", {"1"}, "EPD_CLOCK_START"},
               {"12:5", {"1"}, "EPD_CLOCK_START"},
               {"1:00", {"1"}, "EPD_CLOCK_START"},
               {"+1:+5", {"1"}, "EPD_CLOCK_START"},
               {"-0:-0", {"1"}, "EPD_CLOCK_START"},
               {" 12:00", {"1"}, "EPD_CLOCK_START"},
               {"12:00:30", {"1"}, "EPD_CLOCK_START"},
               {"", {"1"}, "EPD_CLOCK_START"},
               {"12:00", {"1"}, "EPD_CLOCK_FULL_EVERY", {{"EPD_CLOCK_FULL_EVERY", "0"}}},
               {"12:00", {"1"}, "EPD_CLOCK_UPDATES", {{"EPD_CLOCK_UPDATES", "ten"}}}};
  for (const auto& c : cases) {
    const std::string what = std::string(c.start) + " " + ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run(c.start, c.arguments, c.environment), 2) << what;
    EXPECT_NE(read_file(folder_ / "stderr").find(c.message), std::string::npos) << what;
    EXPECT_EQ(read_file(folder_ / "stdout"), "") << what;
  }
}

TEST_F(ClockExample, APanelItCannotReachEndsItWithOneLineAndExitStatus1) {
  const struct {
    const char* fault;
    const char* says;
  } cases[] = {
      {"setup", "epd_clock: the GPIO library could not be set up; no panel to draw on\n"},
      {"busy", "epd_clock: the panel stayed busy past the wait's limit"},
      {"transfer", "epd_clock: an SPI transfer to the panel failed; stopping\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("12:00", {"3"}, {{"EPD_SIM_FAULTS", c.fault}}), 1) << c.fault;
    const std::string errors = read_file(folder_ / "stderr");
    EXPECT_NE(errors.find(c.says), std::string::npos) << c.fault << ": " << errors;
    // No minute is claimed as shown.
    EXPECT_EQ(read_file(folder_ / "stdout").find("partial"), std::string::npos) << c.fault;
  }
}

}  // namespace
