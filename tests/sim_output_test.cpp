// The simulator's output for a person: pictures of the glass (PNG round trip and orientation),
// the filmstrip page, the summary that tests read, the decoded trace, the settings that choose
// them, and the demo's run leaving all of it with no checker finding.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "2in13_epd.h"
#include "decimal.h"
#include "demo_process.h"
#include "glass_view.h"
#include "png_io.h"
#include "sim_controller_bytes.h"
#include "temporary_name.h"
#include "test_panel.h"

using namespace epd::testing;

namespace {

namespace fs = std::filesystem;
using namespace epd::sim;
using namespace epd::picture;

std::string read_text(const fs::path& path) {
  return demo_process::read_file(path.string());
}

// Each test gets a folder named after the process id and the test, so tests running side by side
// do not share files. The simulator writes one level down, in `out`; a test can therefore put
// files of its own beside the output folder and see whether the run touched them.
class SimOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("epd_sim_output_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run under the same process id could have left this folder behind. It is removed and
    // not made again here, so a test that needs it before the simulator starts has to create it.
    fs::remove_all(folder_);
  }
  void TearDown() override {
    reset_simulator();  // closes the trace before the folder goes
    fs::remove_all(folder_);
  }

  // These settings make no folder; they just name it. At the default scale of 1 one picture pixel
  // is one glass pixel, so the tests can compare pixel counts with the glass directly.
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
  // Thirteen pixels need one whole byte and five bits of a second, so padding at the end of a row
  // is part of the test. The pattern puts black at x = 0, 4, 8, 12 in row 0 and at 1, 5, 9 in row
  // 1; a flip along one axis or inverted colours would change it.
  Picture picture(13, 5);  // a width that is no multiple of 8
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 13; ++x)
      picture.set(x, y, (x * 3 + y) % 4 != 0);
  }
  std::string error;
  ASSERT_TRUE(write_png(path.string(), picture, &error)) << error;
  // After a successful write the picture stands under its own name and nothing remains under the
  // temporary one.
  EXPECT_FALSE(fs::exists(path.string() + epd::kTemporarySuffix));
  const auto back = read_png(path.string(), &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(*back, picture) << ascii_art(*back) << "\nwanted\n" << ascii_art(picture);
  fs::remove(path);

  // A failed read has to give an empty result and an error text that names the file.
  EXPECT_FALSE(read_png((fs::temp_directory_path() / "no_such_epd_png").string(), &error));
  EXPECT_NE(error.find("no_such_epd_png"), std::string::npos);
}

// A frame with the canvas's corners black: frame row 0 bit 0 and frame row 249 bit 127.
std::vector<uint8_t> corner_frame() {
  // A frame is 250 rows of 16 bytes, with a set bit for white. 0x7F clears the highest bit, the
  // first pixel of row 0; byte 249 * 16 + 15 = 3999 is the last of the frame, and 0xFE clears its
  // last pixel.
  std::vector<uint8_t> frame(4000, 0xFF);
  frame[0] = 0x7F;
  frame[3999] = 0xFE;
  return frame;
}

TEST_F(SimOutput, PictureOfEachRefreshIsTheGlassInTheChosenViewAndScale) {
  // The expected sizes and corners are written out by hand and not computed. The comparison with
  // `view_of` alone would miss an error in `view_of` itself, since it would then be on both sides.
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
    // The frame is a temporary that is gone at the end of this statement, so the pointer is good
    // just for the length of the call.
    EPD_Display(corner_frame().data());
    std::string error;
    const auto picture = read_png((out() / "001-full.png").string(), &error);
    ASSERT_TRUE(picture.has_value()) << error;
    EXPECT_EQ(*picture, view_of(simulator().controller()->glass(), c.view, c.scale));
    ASSERT_EQ(picture->width, c.width);
    ASSERT_EQ(picture->height, c.height);
    // Each black glass pixel becomes a block of scale by scale, so landscape at 1 has 2 black
    // pixels and portrait at 2 has 8. Counting them shows that nothing else in the picture is
    // black.
    int black = 0;
    for (int y = 0; y < picture->height; ++y) {
      for (int x = 0; x < picture->width; ++x)
        black += picture->white(x, y) ? 0 : 1;
    }
    EXPECT_EQ(black, 2 * c.scale * c.scale) << view_name(c.view);
    for (int i = 0; i < 2; ++i) {
      // This probes the last pixel of the enlarged block. In portrait at scale 2 the corner (127,
      // 0) is looked up at (255, 1), which is the last column of a picture 256 wide.
      EXPECT_FALSE(picture->white(c.black_x[i] * c.scale + c.scale - 1,
                                  c.black_y[i] * c.scale + c.scale - 1))
          << view_name(c.view) << " corner " << i;
    }
  }
}

// The pictures of the glass (and ghost marks) in `folder`, without the partial drives' heat maps.
std::set<std::string> pictures_in(const fs::path& folder) {
  // The set sorts the names, and they start with a zero-padded refresh number, so the last one
  // belongs to the latest refresh. Within one refresh `-ghosts.png` sorts before `.png`, as '-'
  // comes before '.', which leaves the picture of the glass at the end.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".png" && !name.ends_with("-wear.png")) names.insert(name);
  }
  return names;
}

// Gives the summary's lines of one kind, in file order and without their newline. The tab is part
// of the match, so asking for `refresh` does not also return the `refreshes` row.
std::vector<std::string> rows_of(const std::string& summary, const std::string& record) {
  std::vector<std::string> rows;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(record + "\t", 0) == 0) rows.push_back(line);
  }
  return rows;
}

TEST_F(SimOutput, PageAndSummaryListEveryPictureWithItsKindAndTheControllersState) {
  test_panel::fresh(settings());  // an earlier run of six refreshes
  EPD_HW_Init();
  for (int i = 0; i < 6; ++i)
    EPD_WhiteScreen_White();
  // Ending the first run before the second starts gives up its hold on the folder. The second run
  // can then take the folder over and clear what the first one left.
  reset_simulator();
  ASSERT_TRUE(fs::exists(out() / "006-full.png"));
  std::ofstream(out() / "notes.txt") << "the user's";

  test_panel::fresh(settings());
  // The old pictures are gone as soon as the new run starts, before it has shown anything.
  // Otherwise a shorter second run would leave pictures in the folder that its page does not list.
  EXPECT_FALSE(fs::exists(out() / "006-full.png"));
  EXPECT_TRUE(fs::exists(out() / "notes.txt"));
  // 32 by 64 pixels at eight to the byte make 256 bytes, all of them black.
  const std::vector<uint8_t> tile(256, 0x00);
  EPD_HW_Init_Fast();  // activations 0xB1 and 0x91: they load and show nothing
  EPD_WhiteScreen_ALL_Fast(corner_frame().data());
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(corner_frame().data());
  EPD_Dis_Part(16, 40, tile.data(), 32, 64);
  // The summary is read in the middle of the run, with no call to `finish`. It has to be up to
  // date on disk after the partial refresh, and the deep sleep below has to change it again.
  EXPECT_EQ(rows_of(read_text(out() / "summary.tsv"), "state"),
            std::vector<std::string>{"state\tidle"});
  EPD_DeepSleep();

  const std::set<std::string> want = {"001-fast.png", "002-full.png", "003-partial.png"};
  EXPECT_EQ(pictures_in(out()), want);
  const std::string page = read_text(out() / "index.html");
  for (const std::string& name : pictures_in(out())) {
    EXPECT_NE(page.find("<img src=\"" + name + "\""), std::string::npos) << name;
  }
  // The two load activations of the fast setup are not refreshes. They must take no picture number
  // and must not appear on the page, or the three names above would be numbered differently.
  EXPECT_EQ(page.find("0xB1"), std::string::npos);
  const std::string summary = read_text(out() / "summary.tsv");
  EXPECT_EQ(rows_of(summary, "state"), std::vector<std::string>{"state\tasleep"});
  EXPECT_EQ(rows_of(summary, "violations"), std::vector<std::string>{"violations\t0"});
  const std::vector<std::string> refreshes = rows_of(summary, "refresh");
  ASSERT_EQ(refreshes.size(), 3u) << summary;
  // A refresh row starts with its number, kind and option byte, parted by tabs. Matching from
  // position 0 pins the order of these columns, where the two checks after it accept the text
  // anywhere in the row.
  EXPECT_EQ(refreshes[0].find("refresh\t1\tfast\t0xC7\t"), 0u) << refreshes[0];
  EXPECT_NE(refreshes[1].find("\tfull\t0xF7\t"), std::string::npos) << refreshes[1];
  EXPECT_NE(refreshes[2].find("\tpartial\t0xFF\t"), std::string::npos) << refreshes[2];
  EXPECT_NE(refreshes[2].find("\t003-partial.png\t0"), std::string::npos) << refreshes[2];
  // Nothing half-written stays behind.
  for (const auto& entry : fs::directory_iterator(out())) {
    EXPECT_FALSE(entry.path().string().ends_with(epd::kTemporarySuffix)) << entry.path();
  }
}

TEST_F(SimOutput, TraceNamesCommandsSummarisesRamWritesAndShowsBusyTimesAndFindings) {
  test_panel::fresh(settings());
  EPD_HW_Init();
  EPD_WhiteScreen_White();
  EPD_DeepSleep();
  EPD_WhiteScreen_White();  // a frame writer after deep sleep: a finding
  // `finish` completes the files but keeps the simulator alive, so the checker can still be asked
  // for its findings below. `reset_simulator` would take them away.
  simulator().finish();

  const std::string trace = read_text(out() / "trace.log");
  // Each text is looked for by itself, so the list does not check their order in the trace. 0xF9
  // is 249, sent low byte first; that is why the window bytes 0xF9 0x00 0x00 0x00 go with rows 249
  // down to 0.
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
  // The finding carries the index of its event. The same number must stand in the trace, so that a
  // reader can go from a finding to the event that caused it.
  const Finding& finding = simulator().checker()->findings().at(0);
  EXPECT_NE(trace.find(std::to_string(finding.index) + " "), std::string::npos);
  const std::string summary = read_text(out() / "summary.tsv");
  // The one frame written after deep sleep breaks the rules three times. The total and the number
  // of finding rows have to agree, because so few findings are listed in full.
  EXPECT_EQ(rows_of(summary, "violations"), std::vector<std::string>{"violations\t3"});
  EXPECT_EQ(rows_of(summary, "finding").size(), 3u) << summary;
  const std::string page = read_text(out() / "index.html");
  // The sleeping controller ignores the second activation, so no second refresh exists to hang
  // these findings on. The page puts them in a section after the last one.
  EXPECT_NE(page.find("After the last refresh"), std::string::npos);
  EXPECT_NE(page.find("CMD_WRITE_RAM_BW sent in deep sleep"), std::string::npos);
}

TEST_F(SimOutput, FolderThatCannotBeMadeGetsOneLineAndTheRunGoesOnWithoutFiles) {
  // The fixture leaves its folder unmade, and the stream on the next line cannot create missing
  // parents.
  fs::create_directories(folder_);
  std::ofstream(folder_ / "out") << "a file where the folder should be";
  // The capture has to begin before `fresh`, since the complaint comes while the simulator is
  // being set up.
  testing::internal::CaptureStderr();
  test_panel::fresh(settings());
  EPD_HW_Init();
  EPD_WhiteScreen_White();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find("epd sim: cannot make the output folder " + out().string()), 0u) << errors;
  // With a single newline in the output, the refresh below printed no line of its own. A run
  // without files must not announce a picture.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  // Losing the output folder must not change what is simulated: the panel still goes through its
  // refresh.
  EXPECT_EQ(simulator().controller()->refresh_count(), 1);
  EXPECT_TRUE(fs::is_regular_file(out()));
}

TEST_F(SimOutput, EachRefreshSaysOnStandardErrorWhereItsPictureWent) {
  testing::internal::CaptureStderr();
  test_panel::fresh(settings());
  EPD_HW_Init();
  EPD_WhiteScreen_White();
  const std::string errors = testing::internal::GetCapturedStderr();
  // The time is simulated and not measured, so the whole line can be compared exactly. It contains
  // the 2000 ms of the full refresh and the 2 ms of the software reset.
  EXPECT_EQ(errors, "epd sim: refresh 1 (full) at 2.006 s, 0 ghost pixel(s): " +
                        (out() / "001-full.png").string() + "\n");
}

// Sets environment variables for the length of a block. The destructor unsets them and does not
// bring back earlier values, so the block after it sees none of them, even if an assertion left
// the test early. The names and values are kept as bare pointers and must outlive the object; the
// tests pass literals.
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
    // This block expects the defaults, so it counts on the test process being started with none of
    // the simulator's own variables set.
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
    // Each value differs from its default and from the other values, so a variable stored in the
    // wrong field shows up. Zero is in range for a busy time.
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
    // Every variable here is bad in its own way: an unknown word, a number below the range, a
    // number with a unit, and twenty digits that do not fit in 64 bits. The last must be refused,
    // not wrapped round or cut to the limit.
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
    // Comparing the whole text pins the order of the complaints and shows one line for each bad
    // variable. The line repeats the rejected value, so a user can see what was read.
    EXPECT_EQ(errors.str(),
              "epd sim: EPD_SIM_VIEW is 'sideways', not landscape or portrait; using landscape\n"
              "epd sim: EPD_SIM_SCALE is '0', not a whole number from 1 to 16; using 1\n"
              "epd sim: EPD_SIM_FULL_MS is '2s', not a whole number from 0 to 19000; using 2000\n"
              "epd sim: EPD_SIM_FAST_MS is '99999999999999999999', not a whole number from 0 to "
              "19000; using 1500\n");
  }
}

TEST_F(SimOutput, DemoRunLeavesAPictureOfEachRefreshTheTraceAndThePageWithNoFinding) {
  const char* demo = std::getenv("EPD_TEST_DEMO");
  ASSERT_NE(demo, nullptr) << "EPD_TEST_DEMO names the demo to run";
  // Runs the demo as a process of its own and watches its trace until the text appears, for up to
  // 60 seconds. The demo is then ended by SIGTERM, so what follows checks files left by a run that
  // did not end by itself.
  const demo_process::Result result = demo_process::run_until(
      demo, {{"EPD_SIM_SPEED", "fast"}, {"EPD_SIM_OUT", out().string()}},
      (out() / "trace.log").string(), "delay 2000 ms", std::chrono::seconds(60));
  ASSERT_TRUE(result.reached) << result.err;
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, "2.13-inch e-paper panel demo\r\nInit gpio for wiringpi\r\n");
  EXPECT_EQ(result.err.find("protocol violation"), std::string::npos) << result.err;

  const std::string summary = read_text(out() / "summary.tsv");
  EXPECT_EQ(rows_of(summary, "violations"), std::vector<std::string>{"violations\t0"});
  // The demo put the panel to sleep before the delay that the test waited for, and the summary on
  // disk must already say so.
  EXPECT_EQ(rows_of(summary, "state"), std::vector<std::string>{"state\tasleep"});
  const std::vector<std::string> refreshes = rows_of(summary, "refresh");
  // At least two refreshes are asked for, not an exact number, so the demo may gain pictures
  // without breaking this test.
  ASSERT_GE(refreshes.size(), 2u) << summary;
  const std::string page = read_text(out() / "index.html");
  for (const std::string& name : pictures_in(out())) {
    EXPECT_NE(page.find("<img src=\"" + name + "\""), std::string::npos) << name;
    // Each picture has to turn up in three places: linked from the page, named on standard error,
    // and whole on disk.
    EXPECT_NE(result.err.find((out() / name).string()), std::string::npos) << result.err;
    EXPECT_TRUE(read_png((out() / name).string()).has_value()) << name;
  }
  // The last picture is the white wipe.
  const auto last = read_png((out() / *pictures_in(out()).rbegin()).string());
  ASSERT_TRUE(last.has_value());
  // A pixel value of 0 is black, so a count of zero means the picture is entirely white.
  EXPECT_EQ(std::count(last->pixels.begin(), last->pixels.end(), 0), 0);
}

// The folder is the user's: what the simulator did not write there stays as it was.

std::string content_of(const fs::path& path) {
  // `symlink_status` looks at the name itself and does not follow a link, so a link to nowhere
  // still counts as present. The text for a missing file keeps it apart from an empty one in the
  // comparisons.
  return fs::exists(fs::symlink_status(path)) ? read_text(path) : std::string("(absent)");
}

// The shortest run that reaches the glass. Where the folder can be written, it leaves
// `001-full.png`.
void one_full_refresh() {
  EPD_HW_Init();
  EPD_WhiteScreen_White();
}

TEST_F(SimOutput, UsersFilesSurviveAndOnlyWhatAnEarlierRunWroteIsRemoved) {
  fs::create_directories(out());
  std::ofstream(out() / "2024-holiday.png") << "a photograph";
  std::ofstream(out() / "001-full.png.txt") << "notes";
  // This name has the very form the simulator gives its pictures, yet no run wrote it. A clean-up
  // that went by the form of the name would delete it; the one tested here has to go by its own
  // record of what it wrote.
  std::ofstream(out() / "123-full.png") << "named like a picture, but the user's";
  test_panel::fresh(settings());
  one_full_refresh();
  reset_simulator();
  EXPECT_TRUE(fs::exists(out() / "001-full.png"));

  test_panel::fresh(settings());  // the next run removes the earlier run's files only
  EXPECT_FALSE(fs::exists(out() / "001-full.png"));
  EXPECT_FALSE(fs::exists(out() / "trace.log.part"));
  EXPECT_EQ(content_of(out() / "2024-holiday.png"), "a photograph");
  EXPECT_EQ(content_of(out() / "001-full.png.txt"), "notes");
  EXPECT_EQ(content_of(out() / "123-full.png"), "named like a picture, but the user's");
}

TEST_F(SimOutput, AManifestEditedToNameAUsersFileRemovesNothingOfTheUsers) {
  fs::create_directories(out());
  // The record of written files has one name to a line. This one names a file that is no output of
  // the simulator, a path that leaves the folder, and a proper picture name that does not exist.
  // Being listed must not be enough to get a file deleted.
  std::ofstream(out() / ".epd_sim_files") << "notes.txt\n../outside.png\n001-full.png\n";
  std::ofstream(out() / "notes.txt") << "the user's";
  std::ofstream(folder_ / "outside.png") << "outside";
  test_panel::fresh(settings());
  EXPECT_EQ(content_of(out() / "notes.txt"), "the user's");
  EXPECT_EQ(content_of(folder_ / "outside.png"), "outside");
}

TEST_F(SimOutput, AUsersOwnPageSummaryOrTraceMakesTheRunLeaveTheFolderAloneWithOneLine) {
  // Each of the three files alone has to stop the run from writing, so the folder is built anew
  // for each name.
  for (const char* name : {"index.html", "summary.tsv", "trace.log"}) {
    fs::remove_all(out());
    fs::create_directories(out());
    std::ofstream(out() / name) << "the user's own";
    testing::internal::CaptureStderr();
    test_panel::fresh(settings());
    one_full_refresh();
    const std::string errors = testing::internal::GetCapturedStderr();
    // The whole output is compared, so nothing may follow the one line: no note about the refresh
    // and none about the end of the run, which has not come yet at this point.
    EXPECT_EQ(errors,
              "epd sim: " + (out() / name).string() +
                  " was not written by the simulator; it is left alone and this run "
                  "writes nothing in " +
                  out().string() +
                  " (remove the file or choose another EPD_SIM_OUT); no pictures this run\n")
        << name;
    EXPECT_EQ(content_of(out() / name), "the user's own") << name;
    EXPECT_FALSE(fs::exists(out() / "001-full.png")) << name;
    // The refusal concerns the files alone; the simulated panel still shows its picture.
    EXPECT_EQ(simulator().controller()->refresh_count(), 1) << name;
    // The run ends here so that the next round does not start with a simulator still attached to a
    // folder it is about to delete.
    reset_simulator();
  }
}

TEST_F(SimOutput, ALinkPlantedInTheFolderIsNeverFollowed) {
  // Each name a link to a file outside the folder; the run goes on, the outside file stays.
  const char* names[] = {"trace.log",           "index.html",        "summary.tsv.part",
                         "001-full.png",        "001-full.png.part", ".epd_sim_files",
                         ".epd_sim_files.part", ".epd_sim.lock"};
  for (const char* name : names) {
    fs::remove_all(out());
    fs::create_directories(out());
    const fs::path outside = folder_ / "outside";
    // Opening the stream cuts the file to nothing and writes it anew, so each name starts with the
    // same content. `remove_all` above deletes the link and not the file it points to.
    std::ofstream(outside) << "outside the folder";
    fs::create_symlink(outside, out() / name);
    testing::internal::CaptureStderr();
    test_panel::fresh(settings());
    one_full_refresh();
    // The run is ended before the check because files are also written, renamed or removed at its
    // end, and those steps must not go through the link either.
    reset_simulator();
    // The captured text is dropped: this test is about the outside file and leaves open what the
    // run says about the link.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(content_of(outside), "outside the folder") << name;
  }
}

TEST_F(SimOutput, ASecondRunIntoTheSameFolderSaysSoAndWritesNothingThere) {
  test_panel::fresh(settings());
  one_full_refresh();
  testing::internal::CaptureStderr();
  {
    // The second simulator lives in the same process as the first. The hold on the folder must
    // therefore keep out another user within one process, and not just other processes; the demo
    // further down covers that second case.
    Simulator second(settings());
    ASSERT_NE(second.output(), nullptr);
    EXPECT_FALSE(second.output()->is_writing());
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find("epd sim: another run is writing to " + out().string() +
                        "; this run writes nothing there; no pictures this run\n"),
            0u)
      << errors;
  // The first run's files are whole and its own; it goes on writing.
  EXPECT_TRUE(read_png((out() / "001-full.png").string()).has_value());
  EPD_WhiteScreen_White();
  EXPECT_TRUE(fs::exists(out() / "002-full.png"));
  // The first run counts its own two refreshes. Neither the rival simulator nor its end may have
  // disturbed the files or the hold of the first run.
  EXPECT_EQ(rows_of(read_text(out() / "summary.tsv"), "refreshes"),
            std::vector<std::string>{"refreshes\t2"});

  // The demo as a second process: told, and the folder unchanged.
  const char* demo = std::getenv("EPD_TEST_DEMO");
  ASSERT_NE(demo, nullptr);
  const fs::path other = folder_ / "other";
  // The demo cannot be watched through `trace.log` here, because it is refused the folder and
  // writes no trace. It is given a wire log outside the folder, and the test waits for the delay
  // to appear there.
  const demo_process::Result result = demo_process::run_until(
      demo,
      {{"EPD_SIM_SPEED", "fast"},
       {"EPD_SIM_OUT", out().string()},
       {"EPD_SIM_WIRE_LOG", (folder_ / "demo-wire.log").string()}},
      (folder_ / "demo-wire.log").string(), "delay 2000", std::chrono::seconds(60));
  ASSERT_TRUE(result.reached) << result.err;
  EXPECT_NE(result.err.find("epd sim: another run is writing to " + out().string()),
            std::string::npos)
      << result.err;
  // The demo refreshed too, but the folder still holds just the two pictures of the first run.
  EXPECT_EQ(pictures_in(out()), (std::set<std::string>{"001-full.png", "002-full.png"}));

  // Once the first run ends, the folder is free again.
  reset_simulator();
  // Ending the first run must release the folder, so that a new run gets it without any clean-up
  // by hand.
  test_panel::fresh(settings());
  EXPECT_TRUE(simulator().output()->is_writing());
}

// A program that sends `bytes_with_cs_high` bytes no controller hears, then refreshes once.
void send_unheard_bytes_then_refresh(int bytes_with_cs_high) {
  EPD_HW_Init();
  Wire& wire = simulator().wire();
  // The chip listens while CS is low. With CS held high each byte below goes out on the wire
  // unheard, which makes one finding per byte.
  wire.digital_write(wire.settings().wiring.cs, 1);
  for (int i = 0; i < bytes_with_cs_high; ++i) {
    // The buffer is set up again in each round, so every transfer starts from the same byte
    // whatever the call may leave in it.
    unsigned char byte = 0x24;
    wire.spi_transfer(0, &byte, 1);
  }
  EPD_WhiteScreen_White();
  // The last page and summary are written here, so the counts read afterwards include them.
  simulator().finish();
}

TEST_F(SimOutput, AThousandFindingsCostNoMoreFilesNorMuchMoreBytesThanAHundred) {
  struct Cost {
    int files;
    uint64_t bytes;
    std::string summary, page, errors;
  };
  // Makes one run with the given number of findings and returns what it cost. The counters and
  // files are read while the simulator exists; the printed text is fetched after it is gone, so
  // that the closing lines are in it.
  const auto cost_of = [&](int findings) {
    fs::remove_all(out());
    testing::internal::CaptureStderr();
    test_panel::fresh(settings());
    send_unheard_bytes_then_refresh(findings);
    Cost cost{simulator().output()->files_written(), simulator().output()->bytes_written(),
              read_text(out() / "summary.tsv"), read_text(out() / "index.html"), ""};
    reset_simulator();
    cost.errors = testing::internal::GetCapturedStderr();
    return cost;
  };
  const Cost hundred = cost_of(100);
  const Cost thousand = cost_of(1000);
  // Rewriting the page at each finding would make the number of files grow with the findings.
  // Equal numbers for 100 and 1000 show that it does not.
  EXPECT_EQ(thousand.files, hundred.files);
  EXPECT_LE(hundred.files, 8);  // first page and summary, the picture, page and summary twice
  EXPECT_LE(thousand.bytes, hundred.bytes + 100) << "only the counts grow";
  EXPECT_EQ(rows_of(thousand.summary, "violations"), std::vector<std::string>{"violations\t1000"});
  // Findings are listed up to a limit for each rule and merely counted beyond it. Here 1000
  // findings give 10 rows and one `more` row with the remaining 990, while the `violations` row
  // keeps the full total.
  EXPECT_EQ(rows_of(thousand.summary, "finding").size(),
            static_cast<std::size_t>(kFindingsShownPerRule));
  EXPECT_EQ(rows_of(thousand.summary, "more"),
            std::vector<std::string>{"more\t990\tbyte with CS high"});
  EXPECT_NE(thousand.page.find("and 990 more byte with CS high"), std::string::npos);
  EXPECT_NE(thousand.page.find("and 990 more here"), std::string::npos);
  const auto printed = [](const std::string& errors) {
    return std::count(errors.begin(), errors.end(), '\n');
  };
  // Standard error is held to the same limit: ten times the findings must print the same number of
  // lines, with the rest given as a count.
  EXPECT_EQ(printed(thousand.errors), printed(hundred.errors)) << thousand.errors;
  EXPECT_NE(thousand.errors.find("epd sim: and 990 more byte with CS high finding(s) not printed"),
            std::string::npos)
      << thousand.errors;
}

TEST(SimTrace, AWriteThatFailsIsReportedOnceAndTheTraceStops) {
  // Declared outside the block, so it outlives the trace that holds a pointer to it and can be
  // read after the trace is gone.
  RunProblems problems;
  testing::internal::CaptureStderr();
  {
    // On Linux `/dev/full` opens normally and fails each write with ENOSPC. Since stdio buffers
    // what it is given, the error shows when the buffer is handed over and not when a line is
    // added.
    TraceLog trace(std::fopen("/dev/full", "w"), "full-disk/trace.log", &problems);
    ASSERT_TRUE(trace.is_open());
    WireEvent delay{.call = Call::delay, .value = 5};
    for (std::size_t i = 0; i < 3; ++i)
      trace.on_event(delay, i);  // each delay hands the lines to the disk
    // The first event already fails. The trace has to close itself then and ignore the next two
    // events, or the message below would be printed again.
    EXPECT_FALSE(trace.is_open());
    EXPECT_EQ(trace.failure(), std::strerror(ENOSPC));
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors,
            "epd sim: cannot write the trace full-disk/trace.log: No space left on device; the "
            "trace stops here\n");
  // The problem is kept apart from the printed line, since the page and the summary need it as
  // well.
  EXPECT_EQ(problems.lines(), std::vector<std::string>{
                                  "the trace is cut short: full-disk/trace.log: No space left on "
                                  "device"});
}

TEST_F(SimOutput, AWireLogOnAFullDiskIsReportedOnStandardErrorPageAndSummary) {
  SimSettings s = settings();
  s.wire_log_path = "/dev/full";
  testing::internal::CaptureStderr();
  test_panel::fresh(s);
  one_full_refresh();
  // The log has to be finished before the captured text is fetched, as an error may come out only
  // when the last buffered lines are written.
  simulator().finish();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("epd sim: cannot write the wire log /dev/full: No space left on device; "
                        "the log stops here\n"),
            std::string::npos)
      << errors;
  const std::string problem = "no whole wire log: /dev/full: No space left on device";
  // Exactly one `problem` row is expected: the failure is told once, not for each line that was
  // lost.
  EXPECT_EQ(rows_of(read_text(out() / "summary.tsv"), "problem"),
            std::vector<std::string>{"problem\t" + problem});
  EXPECT_NE(read_text(out() / "index.html").find(problem), std::string::npos);
}

TEST_F(SimOutput, AWireLogNamedLikeOneOfTheFolderOutputsIsRefused) {
  for (const char* name :
       {"trace.log", "index.html", "summary.tsv", "001-full.png", ".epd_sim_files"}) {
    fs::remove_all(out());
    SimSettings s = settings();
    // The path goes through `sub` and back, so it names the same file in different letters, and
    // `sub` does not even exist. Comparing the two strings as they stand would miss the clash.
    s.wire_log_path = (out() / "sub" / ".." / name).string();
    testing::internal::CaptureStderr();
    test_panel::fresh(s);
    one_full_refresh();
    reset_simulator();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("epd sim: the wire log " + s.wire_log_path +
                          " is one of the output folder's own files; no wire log this run\n"),
              0u)
        << errors;
    // The output of that name is the simulator's, not torn by the wire log.
    if (std::string(name) == "trace.log") {
      // The trace must start with its own heading. Had both writers opened this file, lines of the
      // wire log could stand there instead.
      EXPECT_EQ(read_text(out() / name).rfind("# event", 0), 0u);
    }
    if (std::string(name) == "001-full.png") {
      EXPECT_TRUE(read_png((out() / name).string()).has_value());
    }
  }
  // A wire log beside the outputs, under a name of its own, is fine.
  SimSettings s = settings();
  s.wire_log_path = (out() / "wire.log").string();
  test_panel::fresh(s);
  one_full_refresh();
  reset_simulator();
  EXPECT_NE(read_text(out() / "wire.log").find("transfer"), std::string::npos);
}

TEST_F(SimOutput, AnInjectedTransferFaultIsReportedOnStandardErrorPageAndSummary) {
  SimSettings s = settings();
  // The fault is injected on the wire, below the driver, so the driver meets it as it would a
  // failing SPI device.
  s.wire.faults.transfers_fail = true;
  testing::internal::CaptureStderr();
  test_panel::fresh(s);
  one_full_refresh();
  simulator().finish();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("epd sim: an SPI transfer failed at event "), std::string::npos) << errors;
  const std::vector<std::string> problems = rows_of(read_text(out() / "summary.tsv"), "problem");
  // The problem row is written once however many transfers fail, and it carries the number of lost
  // bytes.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("problem\tSPI transfers failed: ", 0), 0u) << problems[0];
  const std::uint64_t lost = simulator().problems().lost_bytes;
  EXPECT_EQ(lost, 1u);  // the driver stops sending at the first failed transfer
  EXPECT_NE(problems[0].find(std::to_string(lost) + " byte(s) never reached the controller"),
            std::string::npos);
  EXPECT_NE(read_text(out() / "index.html").find("SPI transfers failed"), std::string::npos);
}

TEST_F(SimOutput, ARunWithNoRefreshDoesNotSayItsPicturesWereChecked) {
  testing::internal::CaptureStderr();
  test_panel::fresh(settings());
  EPD_HW_Init();
  // Ending the run prints the closing line. With no refresh it needs a wording of its own, as
  // "after 0 refresh(es)" would sound like a run whose pictures had been looked at.
  reset_simulator();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("epd sim: run ends with no refresh (nothing reached the glass): "),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("run ends after 0 refresh"), std::string::npos) << errors;
}

TEST(SimOutputSettings, NumbersAreDecimalDigitsOnlyAndBusyTimesStayBelowTheDriversLimit) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // An empty optional means refused. `007` is decimal 7 and not octal; blanks, signs and a
  // trailing newline are refused, though the usual C conversions skip or accept some of them.
  // 19000 is the largest allowed value and 19001 the first refused. 4294967301 is 2^32 + 5 and
  // would turn into 5 if it were cut to 32 bits.
  const Case cases[] = {
      {"5", 5},      {"0", 0},      {"19000", 19000},   {"007", 7},  {" 5", {}}, {"+5", {}},
      {"5 ", {}},    {"-0", {}},    {"-5", {}},         {"", {}},    {"5s", {}}, {"0x10", {}},
      {"19001", {}}, {"60000", {}}, {"4294967301", {}}, {"5\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(epd::whole_number(c.text, 0, kLongestBusyMs), c.value) << "'" << c.text << "'";
  }
  // Both ends of the range are inclusive: 0 lies below 1 and is refused, while 16 is still
  // allowed.
  EXPECT_EQ(epd::whole_number("0", 1, 16), std::nullopt);
  EXPECT_EQ(epd::whole_number("16", 1, 16), 16);

  const std::pair<const char*, const char*> busy_times[] = {
      {"EPD_SIM_FULL_MS", "2000"},
      {"EPD_SIM_FAST_MS", "1500"},
      {"EPD_SIM_PARTIAL_MS", "300"},
      {"EPD_SIM_SW_RESET_MS", "2"},
  };
  for (const auto& busy_time : busy_times) {
    const char* name = busy_time.first;
    const char* fallback = busy_time.second;
    for (const char* text : {" 5", "+5", "5 ", "20000"}) {
      std::ostringstream errors;
      // The settings are read through a function, so the test can supply one variable and answer
      // null, meaning unset, for the others. The process environment is not touched, and the exact
      // text below shows that no other variable was complained about.
      settings_from([&](const char* asked) { return std::string(asked) == name ? text : nullptr; },
                    errors);
      EXPECT_EQ(errors.str(), std::string("epd sim: ") + name + " is '" + text +
                                  "', not a whole number from 0 to 19000; using " + fallback +
                                  "\n");
    }
  }
}

// Ghosts: where the glass differs from the picture memory after a partial refresh.

TEST(GlassMarks, EachPixelIsMarkedAgainstThePictureMemoryAndHiddenColumnsApart) {
  struct Case {
    int row, column;
    bool glass_white, memory_white;
    Mark want;
  };
  // Columns 0 to 121 can be seen and 122 to 127 are hidden, so the table tests both sides of that
  // edge. A ghost is named after the colour on the glass: black ink where the memory says white is
  // `ghost_black`. A hidden bit is named after the glass too, whether or not the memory agrees.
  const Case cases[] = {
      {0, 0, true, true, Mark::white},
      {0, 0, false, false, Mark::black},
      {10, 5, false, true, Mark::ghost_black},
      {10, 5, true, false, Mark::ghost_white},
      {249, 121, false, true, Mark::ghost_black},
      {3, 122, true, false, Mark::hidden_white},
      {3, 127, false, true, Mark::hidden_black},
  };
  for (const Case& c : cases) {
    ImageMemory glass, memory;
    glass.fill(0xFF);
    memory.fill(0xFF);
    // Rows are stored one after another with the first column in the highest bit. Row 10, column 5
    // is byte 10 * 16 + 0 = 160 and bit 0x80 >> 5 = 0x04.
    const std::size_t byte = static_cast<std::size_t>(c.row * kMemoryRowBytes + c.column / 8);
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (c.column % 8));
    if (!c.glass_white) glass[byte] &= static_cast<uint8_t>(~bit);
    if (!c.memory_white) memory[byte] &= static_cast<uint8_t>(~bit);
    for (View view : {View::landscape, View::portrait}) {
      const MarkedView marked = marked_view(glass, memory, view, 2);
      const bool landscape = view == View::landscape;
      // Landscape turns the memory: its rows become x, counted backwards, and its columns become
      // y. Row 10 is drawn at x = 249 - 10 = 239. Portrait keeps rows and columns as they are.
      const int x = landscape ? kMemoryRows - 1 - c.row : c.column;
      const int y = landscape ? c.column : c.row;
      ASSERT_EQ(marked.width, (landscape ? 250 : 128) * 2);
      const auto at = [&](int px, int py) {
        return marked.marks[static_cast<std::size_t>(py * marked.width + px)];
      };
      EXPECT_EQ(at(2 * x + 1, 2 * y + 1), c.want) << c.row << "," << c.column;
      const bool ghost = c.want == Mark::ghost_black || c.want == Mark::ghost_white;
      // A hidden bit that differs does not count as a ghost, since nobody can see it on the panel.
      EXPECT_EQ(marked.ghosts, ghost ? 1 : 0) << c.row << "," << c.column;
      // A hidden bit elsewhere (memory row 149, column 125) is marked hidden, and a visible
      // one (row 100, column 60) plain white.
      EXPECT_EQ(landscape ? at(2 * 100, 2 * 125) : at(2 * 125, 2 * 149), Mark::hidden_white);
      EXPECT_EQ(landscape ? at(2 * 149, 2 * 60) : at(2 * 60, 2 * 100), Mark::white);
    }
  }
}

std::vector<uint8_t> white_frame() {
  return std::vector<uint8_t>(4000, 0xFF);
}

TEST_F(SimOutput,
       APartialUpdateBackToTheBasePictureLeavesGhostsThePageSummaryAndStandardErrorCount) {
  const std::vector<uint8_t> black_tile(256, 0x00), white_tile(256, 0xFF);
  testing::internal::CaptureStderr();
  test_panel::fresh(settings());
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(white_frame().data());
  // The 256 bytes cover 64 by 32 pixels. Both updates go to the same place, so the second can be
  // judged by what the first left there.
  EPD_Dis_Part(16, 40, black_tile.data(), 64, 32);  // differs from the base: driven black
  EPD_Dis_Part(16, 40, white_tile.data(), 64, 32);  // equals the base: not driven, stays black
  simulator().finish();
  const std::string errors = testing::internal::GetCapturedStderr();

  constexpr int kTile = 64 * 32;  // the whole tile keeps its ink
  const std::vector<std::string> refreshes = rows_of(read_text(out() / "summary.tsv"), "refresh");
  ASSERT_EQ(refreshes.size(), 3u);
  // ... file, findings, ghost pixels, program, wear max: the tile's pixels driven once each.
  EXPECT_TRUE(refreshes[1].ends_with("\t002-partial.png\t0\t0\t1\t1")) << refreshes[1];
  // The wear maximum stays at 1 after the second update. That is the proof that the tile was not
  // driven again, and it explains why all 2048 of its pixels are ghosts.
  EXPECT_TRUE(refreshes[2].ends_with("\t003-partial.png\t0\t" + std::to_string(kTile) + "\t1\t1"))
      << refreshes[2];
  EXPECT_NE(errors.find("epd sim: refresh 3 (partial) at "), std::string::npos);
  EXPECT_NE(errors.find(", " + std::to_string(kTile) +
                        " ghost pixel(s): " + (out() / "003-partial.png").string()),
            std::string::npos)
      << errors;

  // The picture is the glass: the tile is still black in it, though the memory is white.
  const auto glass = read_png((out() / "003-partial.png").string());
  ASSERT_TRUE(glass.has_value());
  EXPECT_EQ(*glass, view_of(simulator().controller()->glass()));
  EXPECT_EQ(std::count(glass->pixels.begin(), glass->pixels.end(), 0), kTile);
  const auto marks = read_png((out() / "003-partial-ghosts.png").string());
  ASSERT_TRUE(marks.has_value());
  EXPECT_EQ(marks->width, 250);
  // A ghost picture is made when there is something to mark; the first update has no ghosts and
  // gets none.
  EXPECT_FALSE(fs::exists(out() / "002-partial-ghosts.png"));
  const std::string page = read_text(out() / "index.html");
  EXPECT_NE(page.find("<img src=\"003-partial-ghosts.png\""), std::string::npos);
  EXPECT_NE(page.find(std::to_string(kTile) + " ghost pixel(s)"), std::string::npos);
  EXPECT_NE(page.find("width=\"500\" height=\"256\""), std::string::npos);  // twice
}

// A PNG file's pixels as red, green and blue bytes, row after row; empty when it cannot be read.
std::vector<uint8_t> rgb_pixels(const fs::path& path, int& width) {
  // This is libpng's simplified interface. The version must be set before the file is opened, and
  // the format before the buffer is measured, because `PNG_IMAGE_SIZE` works from the format. On
  // failure `width` is left as the caller had it.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 packs the rows without gaps, so pixel (x, y) starts at byte 3 * (y * width +
  // x).
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
  width = static_cast<int>(image.width);
  return pixels;
}

// The relative luminance of an sRGB colour, and its contrast with white (1 to 21).
double contrast_with_white(const uint8_t* rgb) {
  // Each channel is turned from its stored value into linear light before it is weighted. White
  // has luminance 1 and gives 1.05 / 1.05 = 1, the lowest contrast; black has 0 and gives 1.05 /
  // 0.05 = 21.
  double luminance = 0;
  const double weights[] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double c = rgb[i] / 255.0;
    luminance += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return 1.05 / (luminance + 0.05);
}

std::string css_colour(const uint8_t* rgb) {
  // Eight characters hold the '#', six hexadecimal digits and the closing zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

// Pixels driven once, twice, 3, 5, 9, 17, 33 and 65 times by partial refreshes, one block of the
// glass for each, pictures at scale 3: every colour of the heat map is plain on white, darker for
// more drives, and has a swatch in the page's legend; the page states one scale, the one it shows
// the pictures at, not the files'.
TEST_F(SimOutput, EveryHeatMapColourShowsOnWhiteAndInTheLegendAndThePageStatesOneScale) {
  constexpr std::array<int, 8> kDrives = {1, 2, 3, 5, 9, 17, 33, 65};
  constexpr int kFileScale = 3;
  test_panel::fresh(settings(View::landscape, kFileScale));
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(white_frame().data());
  // Block i: frame rows 10 + 25 i to 19 + 25 i, byte 4 (landscape x = row, y = 32 to 39); it
  // changes at each refresh up to its count of drives.
  for (int refresh = 1; refresh <= kDrives.back(); ++refresh) {
    std::vector<uint8_t> frame = white_frame();
    for (std::size_t i = 0; i < kDrives.size(); ++i) {
      // A block is black while the smaller of the two numbers is odd. For 3 drives it is black,
      // white, then black from refresh 3 on, which makes three changes; for 2 it is black once and
      // white from then on. After its count is reached the block stays as it is.
      if (std::min(refresh, kDrives[i]) % 2 == 0) continue;
      // Blocks are ten rows long and 25 apart, so the last one ends at row 194 of 250 and no two
      // of them touch.
      for (std::size_t row = 10 + 25 * i; row < 20 + 25 * i; ++row)
        frame[row * 16 + 4] = 0x00;
    }
    EPD_Display_Partial(frame.data());
  }
  simulator().finish();

  // The base picture is refresh 1 and the 65 partial refreshes follow, so the last has number 66.
  const std::string wear = "066-partial-wear.png";
  int width = 0;
  const std::vector<uint8_t> heat = rgb_pixels(out() / wear, width);
  ASSERT_EQ(width, 250 * kFileScale) << wear;
  const std::string page = read_text(out() / "index.html");
  const std::size_t key = page.find("<p class=\"key\">");
  ASSERT_NE(key, std::string::npos);
  // The search is cut down to the legend's own paragraph. A colour found elsewhere on the page
  // would not help a reader who looks for its meaning.
  const std::string legend = page.substr(key, page.find("</p>", key) - key);

  std::set<std::string> colours;
  for (std::size_t at = 0; at + 2 < heat.size(); at += 3) {
    if (heat[at] != 255 || heat[at + 1] != 255 || heat[at + 2] != 255)
      colours.insert(css_colour(&heat[at]));
  }
  // Eight drive counts and the hidden bits make nine colours besides white. Two counts that shared
  // a colour would lower the number.
  EXPECT_EQ(colours.size(), kDrives.size() + 1) << "a colour for each count and the hidden bits";
  for (const std::string& colour : colours) {
    EXPECT_NE(legend.find("background: " + colour + "\""), std::string::npos)
        << colour << " has no swatch in " << legend;
  }
  // 1 is the contrast of white with itself. Each colour must then beat the one before it, so the
  // order of the shades follows the number of drives.
  double before = 1;
  for (std::size_t i = 0; i < kDrives.size(); ++i) {
    // Picks a spot inside each block, x = 15, 40, 65 and so on with y = 36, and in it the middle
    // of the 3 by 3 file pixels. For the first block that is pixel (46, 109) of the file.
    const int x = 15 + 25 * static_cast<int>(i), y = 36;
    const uint8_t* rgb =
        &heat[static_cast<std::size_t>(((y * kFileScale + 1) * width + x * kFileScale + 1) * 3)];
    const double contrast = contrast_with_white(rgb);
    EXPECT_GE(contrast, 2.0) << kDrives[i] << " drive(s): " << css_colour(rgb);
    EXPECT_GT(contrast, before) << kDrives[i] << " drive(s): " << css_colour(rgb);
    before = contrast;
  }

  // The scale, in the page's text: stated once, as the pictures are shown.
  std::string text;
  // Keeps the characters between the tags and drops the tags, so sizes given as attributes do not
  // count as statements to the reader.
  bool in_tag = false;
  const std::size_t body = page.find("<body>");
  ASSERT_NE(body, std::string::npos);
  for (char c : page.substr(body)) {
    if (c == '<' || c == '>')
      in_tag = c == '<';
    else if (!in_tag)
      text += c;
  }
  // The three phrasings are counted together. The one match allowed is the "per glass pixel" that
  // is taken apart below, so the other two must not occur at all.
  std::size_t statements = 0;
  for (const char* words : {"scale", "its size", "per glass pixel"}) {
    for (std::size_t at = 0; (at = text.find(words, at)) != std::string::npos; ++at)
      ++statements;
  }
  EXPECT_EQ(statements, 1u) << text;
  const std::size_t stated = text.find(" screen pixels per glass pixel");
  ASSERT_NE(stated, std::string::npos) << text;
  // The scale is read back from the page and not assumed. This takes it to be a single digit; "at
  // 2 x 2" would be the eight characters compared next.
  const int page_scale = text[stated - 1] - '0';
  const std::string n = std::to_string(page_scale);
  EXPECT_EQ(text.substr(stated - 8, 8), "at " + n + " x " + n) << text;
  std::size_t pictures = 0;
  // Every image on the page, whether glass, ghosts or heat map, must be shown at the stated scale,
  // although the files themselves are three times the glass.
  for (std::size_t at = 0; (at = page.find("<img ", at)) != std::string::npos; ++at, ++pictures) {
    const std::string img = page.substr(at, page.find('>', at) - at);
    EXPECT_NE(img.find(" width=\"" + std::to_string(250 * page_scale) + "\" height=\"" +
                       std::to_string(128 * page_scale) + "\""),
              std::string::npos)
        << img;
  }
  // Without this check a page with no images would pass, since the loop above would not run.
  EXPECT_GT(pictures, 0u);
}

TEST_F(SimOutput, ALongRunWritesPageAndSummaryAboutAsOftenPerDoublingOfItsRefreshes) {
  const std::vector<uint8_t> tile(256, 0x00);
  // Counts how often page and summary were written during a run with the given number of
  // refreshes. The base picture is the first of them, so the loop adds one less. The count is
  // taken before the reset, so writes made at the end of the run are not in it.
  const auto writes_after = [&](int refreshes) {
    fs::remove_all(out());
    testing::internal::CaptureStderr();
    test_panel::fresh(settings());
    EPD_HW_Init();
    EPD_SetRAMValue_BaseMap(white_frame().data());
    for (int i = 1; i < refreshes; ++i)
      EPD_Dis_Part(16, 40, tile.data(), 64, 32);
    const int writes = simulator().output()->page_and_summary_writes();
    reset_simulator();
    testing::internal::GetCapturedStderr();
    return writes;
  };
  EXPECT_EQ(writes_after(20), 21);  // the first, then one at each refresh
  // Doubling the run from 200 to 400 refreshes may add 16 to 40 writes. The upper bound rules out
  // a rewrite at each refresh, and the lower one a page that stops being updated.
  const int two_hundred = writes_after(200), four_hundred = writes_after(400);
  EXPECT_LE(four_hundred - two_hundred, 40) << "a rewrite per refresh would add 200";
  EXPECT_GE(four_hundred - two_hundred, 16) << "the page still follows a long run";
}

// Between checkpoints the refreshes wait in memory for their rows: however long the run, no more
// than a bounded few of them.
TEST_F(SimOutput, ALongRunHoldsABoundedNumberOfRefreshesBetweenCheckpoints) {
  const std::vector<uint8_t> tile(256, 0x00);
  testing::internal::CaptureStderr();
  test_panel::fresh(settings());
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(white_frame().data());
  std::size_t most_held = 0;
  // With the base picture this makes 12,000 refreshes, long enough for a gap that grows with the
  // run to pass the limit of 256.
  for (int i = 1; i < 12'000; ++i) {
    EPD_Dis_Part(16, 40, tile.data(), 64, 32);
    // The number is taken after each refresh, as it drops again at a checkpoint and a single look
    // at the end could miss the peak.
    most_held = std::max(most_held, simulator().output()->kept_refreshes().size());
  }
  reset_simulator();
  testing::internal::GetCapturedStderr();
  // The page's own (the first and last 24) and at most 256 waiting: 12,000 / 32 would be 375.
  EXPECT_LE(most_held, 24u + 24u + 256u);
  // The lower bound shows that the run really went far enough to let refreshes pile up; without it
  // the upper bound could hold for the wrong reason.
  EXPECT_GT(most_held, 24u + 24u + 128u) << "a checkpoint at every refresh would hold none";
}

}  // namespace
