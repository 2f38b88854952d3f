// epd_panel as a user runs it, on the simulated panel in fast virtual time: each command shows on
// the simulated glass what --out writes, bad input is refused with one line and exit status 2 and
// no call of the GPIO library at all, a text too long is shown as far as it fits with the rest
// named, and a 20,000 by 20,000 picture is shown with little memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "demo_process.h"
#include "file_text.h"
#include "panel_picture_files.h"
#include "png_io.h"

using namespace epd::testing;

// Starts the built epd_panel as a child process and judges it from outside: by its exit status,
// its two output streams, its peak memory and the files that it and the simulator leave. The
// fixture gives each test a folder of its own, run() points the simulator's pictures, summary and
// wire log into it, and the helpers read them back. Several tests run a command once with --out
// and once on the simulated panel, then compare the two pictures. The simulator's files outlast a
// run, so a test removes them before it expects an untouched panel again.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using picture_files::Bytes;
using picture_files::Raster;

using epd::testing::read_file;

struct Outcome {
  int status = -1;  // the exit status, or -1 when the program did not exit by itself
  std::string out;
  std::string err;
  // Peak memory of the child in kilobytes; the memory tests hold it under 64 * 1024, which is 64
  // MB.
  long max_resident_kb = 0;
};

// A fresh folder for one run, with the simulator's settings pointing into it.
class PanelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process number keep test processes that run at the same time out of
    // each other's folders.
    folder_ = fs::temp_directory_path() /
              (std::string("epd_panel_test_") + test->name() + "_" + std::to_string(getpid()));
    // A failed test leaves its folder behind, and process numbers come round again. Removing a
    // path that does not exist is no error.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // After a failure the folder stays, so that the pictures, logs and inputs of the run can be
    // looked at.
    if (!HasFailure()) fs::remove_all(folder_);
  }

  fs::path path(const std::string& name) const { return folder_ / name; }
  fs::path simulator_folder() const { return folder_ / "sim"; }
  fs::path wire_log() const { return folder_ / "wire.log"; }

  // Runs epd_panel with `arguments`, the simulator fast, its pictures in simulator_folder() and
  // every GPIO/SPI call in wire_log(), `settings` ("NAME=VALUE") besides, standard input from
  // the file `input`.
  Outcome run(const std::vector<std::string>& arguments,
              const std::vector<std::string>& settings = {},
              const std::string& input = "/dev/null") const {
    // The simulator's settings of this run only: none of this process's own.
    child_process::Environment environment;
    // The inherited names go into the map first, without a value, and the assignments below then
    // replace some of them. An inherited EPD_SIM_SPEED, for example, is entered as nullopt and
    // afterwards becomes "fast".
    for (char** variable = environ; *variable != nullptr; variable++) {
      const std::string text = *variable;
      // Searching backwards from position 0 can match only at the very start, so this tests for a
      // prefix.
      if (text.rfind("EPD_SIM_", 0) == 0)
        environment[text.substr(0, text.find('='))] = std::nullopt;
    }
    environment["EPD_SIM_SPEED"] = "fast";
    environment["EPD_SIM_OUT"] = simulator_folder().string();
    environment["EPD_SIM_WIRE_LOG"] = wire_log().string();
    // These come last so that a test can override the three values above as well as add new ones.
    for (const std::string& setting : settings) {
      const auto equals = setting.find('=');
      // The split is at the first equals sign, so a value may contain further ones. Each setting
      // needs at least one: without it npos + 1 wraps to 0 and the whole string would become both
      // name and value.
      environment[setting.substr(0, equals)] = setting.substr(equals + 1);
    }
    const child_process::Finished finished = child_process::run(
        EPD_PANEL_PROGRAM, arguments, environment, std::chrono::minutes(10), input);
    Outcome result;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_FALSE(finished.timed_out) << EPD_PANEL_PROGRAM << " still ran after ten minutes";
    // A negative exit code without a signal is taken to mean that the program never started. An
    // end by a signal passes here and is left to the test's own check of the status.
    EXPECT_TRUE(finished.exit_code >= 0 || finished.signal != 0)
        << "cannot start " << EPD_PANEL_PROGRAM << ": " << finished.err;
    result.status = finished.exit_code;
    result.max_resident_kb = finished.max_resident_kb;
    result.out = finished.out;
    result.err = finished.err;
    return result;
  }

  // The glass of the simulator's picture `name`: its first 122 lines, as --out writes them.
  epd::picture::Picture simulated_glass(const std::string& name) const {
    const auto picture = epd::picture::read_png((simulator_folder() / name).string());
    EXPECT_TRUE(picture.has_value()) << "no picture " << name;
    // The failure is already recorded; returning an empty picture avoids dereferencing the empty
    // optional and lets the caller go on.
    if (!picture) return {};
    // The copy has the height of a preview at scale 1, so the two can be compared as whole
    // pictures.
    epd::picture::Picture glass(picture->width, 122);
    for (int y = 0; y < 122; y++) {
      for (int x = 0; x < picture->width; x++)
        glass.set(x, y, picture->white(x, y));
    }
    return glass;
  }

  // Each line is a name, a tab and a value. The file is read anew at each call, so call this after
  // the run it is meant to describe.
  std::string summary() const { return read_file(simulator_folder() / "summary.tsv"); }

  // Nothing reached the GPIO library: no call on the wire log (the simulator never started) and
  // no picture.
  void expect_panel_untouched() const {
    // Both checks cover every run since the files were last removed, not just the latest one. A
    // test that has used the panel must delete the wire log and the simulator's folder before
    // calling this.
    EXPECT_FALSE(fs::exists(wire_log())) << read_file(wire_log()).substr(0, 400);
    EXPECT_FALSE(fs::exists(simulator_folder()));
  }

  fs::path folder_;
};

// A small photograph-like picture: a vertical gradient and a dark disc.
Raster photograph(int width, int height) {
  Raster raster(width, height, 3);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const int dx = x - width / 2, dy = y - height / 2;
      // The disc's radius is a third of the height, compared in squares to stay in integers: at
      // height 90 the limit is 8100 / 9 = 900, a radius of 30.
      const bool disc = dx * dx + dy * dy < height * height / 9;
      // Red grows down the picture and green across it; row 45 of 90 gives 255 * 45 / 90 = 127. As
      // y stays below the height, the result stays below 255 and fits the byte.
      raster.at(x, y, 0) = static_cast<uint8_t>(disc ? 40 : 255 * y / height);
      raster.at(x, y, 1) = static_cast<uint8_t>(disc ? 20 : 255 * x / width);
      raster.at(x, y, 2) = static_cast<uint8_t>(disc ? 90 : 128);
    }
  }
  return raster;
}

// A picture without pixels counts as not white, so the empty one that simulated_glass returns for
// a missing file cannot pass for a cleared glass.
bool all_white(const epd::picture::Picture& picture) {
  for (uint8_t pixel : picture.pixels) {
    if (pixel == 0) return false;
  }
  return !picture.pixels.empty();
}

TEST_F(PanelRun, HelpShowsEveryCommandAndTheExitStatuses) {
  const Outcome result = run({"--help"});
  EXPECT_EQ(result.status, 0);
  // Each piece is searched for by itself, which leaves the order and the text between them free.
  for (const char* line :
       {"epd_panel show FILE", "epd_panel text TEXT", "epd_panel compose ITEM...",
        "epd_panel clear", "epd_panel sleep", "--out FILE.png", "--partial",
        "Exit status: 0 done; 1 shown, but lines of the text"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line;
  }
  expect_panel_untouched();
}

TEST_F(PanelRun, BadInputIsRefusedWithOneLineAndLeavesThePanelUntouched) {
  // The damaged pictures below are made from one good PNG and one good JPEG, each changed in a
  // single respect, so that a refusal can be put down to that change.
  const Bytes png = picture_files::png_of(photograph(40, 30));
  const Bytes jpeg = picture_files::jpeg_of(photograph(40, 30));
  picture_files::save(path("truncated.png"), Bytes(png.begin(), png.begin() + png.size() / 2));
  Bytes corrupt_png = png;
  // XOR with 0x55 flips four of the byte's eight bits, so the byte is sure to differ whatever it
  // was, while the file keeps its length.
  corrupt_png[picture_files::png_image_data_offset(png) + 3] ^= 0x55;
  picture_files::save(path("corrupt.png"), corrupt_png);
  picture_files::save(path("truncated.jpg"),
                      Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 2 / 3)));
  Bytes corrupt_jpeg = jpeg;
  const std::size_t scan = picture_files::jpeg_scan_data_offset(jpeg);
  // FF D9 is JPEG's end-of-image marker. Placed in the scan data it ends the picture early
  // although the rest of the file is still there.
  corrupt_jpeg[scan + 10] = 0xFF;
  corrupt_jpeg[scan + 11] = 0xD9;
  picture_files::save(path("corrupt.jpg"), corrupt_jpeg);
  // A header alone: width 0, height 10, highest grey 255.
  picture_files::save(path("zero.pgm"), picture_files::bytes_of("P5\n0 10\n255\n"));
  picture_files::save(path("zero.png"), picture_files::with_png_size(png, 40, 0));
  // This pair lies on either side of the size limit. 20000 x 20000 is accepted as a size and fails
  // only because the data of a 40 x 30 picture runs out; 100000 x 100000 is refused for the size
  // itself.
  picture_files::save(path("huge.png"), picture_files::with_png_size(png, 20000, 20000));
  picture_files::save(path("enormous.png"), picture_files::with_png_size(png, 100000, 100000));
  picture_files::save(path("notes.txt"), picture_files::bytes_of("not a picture\n"));
  picture_files::save(path("good.png"), png);
  // Serves two cases: a picture to show that is a folder, and an --out that names one.
  fs::create_directories(path("folder.png"));
  const std::string missing = path("missing.png").string();

  const struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // A piece of the message that may stand anywhere in the line, so the file's path or other
    // words around it do not matter.
    const char* says;
  } cases[] = {
      {"a missing file", {"show", missing}, "cannot open"},
      {"a folder", {"show", path("folder.png")}, "cannot be read"},
      {"not a picture", {"show", path("notes.txt")}, "not a picture"},
      {"a truncated PNG", {"show", path("truncated.png")}, "truncated or corrupt PNG"},
      {"a corrupt PNG", {"show", path("corrupt.png")}, "truncated or corrupt PNG"},
      {"a truncated JPEG", {"show", path("truncated.jpg")}, "truncated or corrupt JPEG"},
      {"a corrupt JPEG", {"show", path("corrupt.jpg")}, "truncated or corrupt JPEG"},
      {"a PGM of zero size", {"show", path("zero.pgm")}, "zero size"},
      {"a PNG of zero size", {"show", path("zero.png")}, "zero size"},
      {"a PNG claiming 20000 x 20000", {"show", path("huge.png")}, "truncated or corrupt PNG"},
      {"a PNG claiming 100000 x 100000", {"show", path("enormous.png")}, "too large"},
      {"no command", {}, "no command given"},
      {"an unknown command", {"draw", "x"}, "unknown command draw"},
      {"an unknown option", {"show", path("good.png"), "--colour"}, "unknown option --colour"},
      {"an unknown short option", {"show", "-x", path("good.png")}, "unknown option -x"},
      {"an unknown value",
       {"show", path("good.png"), "--dither", "random"},
       "--dither takes floyd-steinberg, atkinson, bayer or threshold, not 'random'"},
      {"an unknown turn", {"show", path("good.png"), "--turn=45"}, "--turn takes 0, 90"},
      {"a missing value", {"show", path("good.png"), "--fit"}, "--fit needs a value"},
      {"an option of another command",
       {"show", path("good.png"), "--font", "8"},
       "--font goes with text, not with show"},
      {"an option given twice",
       {"text", "x", "--scale", "2", "--scale", "3"},
       "--scale is given twice"},
      {"a scale out of range", {"text", "x", "--scale", "16"}, "--scale takes 1 to 15"},
      {"a font too large for the glass",
       {"text", "x", "--font", "24", "--scale", "6"},
       "larger than the glass"},
      {"an unknown font", {"text", "x", "--font", "Font10"}, "--font takes 8, 12, 16, 20, 24"},
      {"show without a file", {"show"}, "show needs a picture file"},
      {"text twice", {"text", "one", "two"}, "text takes one argument, not also two"},
      {"clear with an argument", {"clear", "now"}, "clear takes no argument"},
      {"--out into a missing folder", {"clear", "--out", path("none/clear.png")}, "cannot write"},
      {"--out onto a folder", {"clear", "--out", path("folder.png")}, "not a plain file"},
      {"--out-scale without --out", {"clear", "--out-scale", "2"}, "--out-scale goes with --out"},
      {"a gamma out of range", {"show", path("good.png"), "--gamma", "12"}, "--gamma takes 0.1"},
      {"an unknown tone",
       {"show", path("good.png"), "--tone", "vivid"},
       "--tone takes auto or faithful, not 'vivid'"},
      {"a tone option of another command", {"text", "x", "--stretch"}, "--stretch goes with show"},
      {"compose without items", {"compose"}, "compose needs items or --layout FILE"},
      {"a face without its size", {"text", "x", "--face", "default"}, "--face needs --size"},
      {"a face with a font",
       {"text", "x", "--face", "default", "--size", "20", "--font", "12"},
       "--face goes without --font and --scale"},
      {"a face that is no font",
       {"text", "x", "--face", path("notes.txt"), "--size", "20"},
       "the text: face: "},
      {"a face too large for the glass",
       {"text", "x", "--face", "default", "--size", "200"},
       "the text: box: 122 pixels high is lower than one line of the face at size 200"},
      {"an item's bad field",
       {"compose", "text \"a\"", "picture " + path("good.png").string() + " box=0,0,300,10"},
       "item 2 (picture, argument 2): box: takes X,Y,WIDTH,HEIGHT"},
      {"an item's picture that is not one",
       {"compose", "picture " + path("notes.txt").string()},
       "item 1 (picture, argument 1): file: "},
      {"a missing layout file", {"compose", "--layout", missing}, "missing.png: No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome result = run(c.arguments);
    EXPECT_EQ(result.status, 2);
    // Position 0 means that the line begins with the program's name; npos would mean that it does
    // not.
    EXPECT_EQ(result.err.rfind("epd_panel: ", 0), 0u) << result.err;
    // Exactly one newline rules out both a second line and a line left without its end.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    // The driver prints a line on standard output when it sets up the GPIO library, so an empty
    // output shows that the refusal came before that.
    EXPECT_EQ(result.out, "") << "no console line of the driver's set-up";
    expect_panel_untouched();
  }
}

TEST_F(PanelRun, ShowPutsOnTheGlassWhatOutWrites) {
  picture_files::save(path("photo.png"), picture_files::png_of(photograph(160, 90)));
  picture_files::save(path("photo.jpg"), picture_files::jpeg_of(photograph(160, 90)));
  // The picture's name carries the refresh's number and its kind, so a case also checks that
  // --partial leads to a partial refresh and that the others get a full one.
  const struct Case {
    std::vector<std::string> options;
    const char* picture;  // the simulator's picture of the refresh
  } cases[] = {
      {{}, "001-full.png"},
      {{"--dither", "bayer", "--fit", "fill"}, "001-full.png"},
      {{"--partial", "--invert"}, "001-partial.png"},
  };
  for (const char* file : {"photo.png", "photo.jpg"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(file) + " " + c.picture);
      std::vector<std::string> show = {"show", path(file)};
      show.insert(show.end(), c.options.begin(), c.options.end());
      std::vector<std::string> preview = show;
      // The preview runs first, while no simulator files exist; otherwise the check for an
      // untouched panel would find those of the panel run.
      preview.insert(preview.end(), {"--out", path("preview.png")});
      const Outcome previewed = run(preview);
      EXPECT_EQ(previewed.status, 0) << previewed.err;
      expect_panel_untouched();
      const auto written = epd::picture::read_png(path("preview.png"));
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(written->width, 250);
      EXPECT_EQ(written->height, 122);
      // Guards the comparison below, since two blank pictures would be equal too.
      EXPECT_FALSE(all_white(*written));

      const Outcome shown = run(show);
      EXPECT_EQ(shown.status, 0) << shown.err;
      // The whole output is compared: the driver's set-up line, with its carriage return, and
      // nothing after it.
      EXPECT_EQ(shown.out, "Init gpio for wiringpi\r\n");
      EXPECT_EQ(simulated_glass(c.picture), *written);
      const std::string summary = this->summary();
      // Each pattern is a whole line between newlines, so "refreshes 1" cannot match a count of
      // 10. The newline put before the summary lets its first line match as well.
      for (const char* line : {"\nstate\tasleep\n", "\nrefreshes\t1\n", "\nviolations\t0\n"})
        EXPECT_NE(("\n" + summary).find(line), std::string::npos) << line << " in\n" << summary;
      // The next case begins with a preview that must find neither the folder nor the wire log,
      // and its refresh has to be number 001 again.
      fs::remove_all(simulator_folder());
      fs::remove(wire_log());
    }
  }
}

// A layout from standard input and items from the arguments make one frame, shown as --out
// writes it; "20 °C" and "Müller" need no box.
TEST_F(PanelRun, ComposePutsOnTheGlassWhatOutWrites) {
  picture_files::save(path("photo.png"), picture_files::png_of(photograph(160, 90)));
  // The escapes are the UTF-8 bytes of the u-umlaut and the degree sign. The literal is split
  // before the C because C is a hexadecimal digit and would otherwise be read as part of the
  // escape.
  const std::string layout =
      "text \"M\xC3\xBCller 20 \xC2\xB0"
      "C\" font=16\n"
      "picture photo.png box=150,40,100,82\n";
  const std::vector<std::string> compose = {"compose", "--layout", "-",
                                            "text \"12:30\" face=default size=40 box=0,40,150,60"};
  std::vector<std::string> preview = compose;
  preview.insert(preview.end(), {"--out", path("preview.png")});
  picture_files::save(path("layout.txt"), picture_files::bytes_of(layout));
  // The layout comes from standard input: its picture's file name starts in the current folder.
  const fs::path here = fs::current_path();
  // The child inherits this process's current folder, and the layout names photo.png without a
  // path. The change holds for the whole test process.
  fs::current_path(folder_);
  const Outcome previewed = run(preview, {}, path("layout.txt"));
  EXPECT_EQ(previewed.status, 0) << previewed.err;
  EXPECT_EQ(previewed.err, "");
  expect_panel_untouched();
  const auto written = epd::picture::read_png(path("preview.png"));
  ASSERT_TRUE(written.has_value());
  const Outcome shown = run(compose, {}, path("layout.txt"));
  // Put back once both runs are over, since TearDown removes the folder and later tests run in
  // this same process.
  fs::current_path(here);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(simulated_glass("001-full.png"), *written);
  // The outline digits' ink lies in their box, the picture's in its own.
  int digits = 0, picture = 0;
  for (int y = 0; y < 122; y++)
    for (int x = 0; x < 250; x++) {
      if (written->white(x, y)) continue;
      // The text's box=0,40,150,60 covers columns 0 to 149 and rows 40 to 99; the picture's
      // box=150,40,100,82 covers columns 150 to 249 and rows 40 to 121. The two do not overlap, so
      // no dot is counted twice.
      if (x < 150 && y >= 40 && y < 100) digits++;
      if (x >= 150 && y >= 40) picture++;
    }
  // Lower bounds only: the boxes hold 150 * 60 = 9000 and 100 * 82 = 8200 dots, and the limits ask
  // for a clear amount of ink without fixing the exact drawing.
  EXPECT_GT(digits, 300);
  EXPECT_GT(picture, 1000);
}

TEST_F(PanelRun, ShowReadsStandardInputForADash) {
  picture_files::save(path("photo.jpg"), picture_files::jpeg_of(photograph(160, 90)));
  // The same JPEG is read once by name and once from standard input, and the two previews have to
  // match.
  const Outcome from_file = run({"show", path("photo.jpg"), "--out", path("from-file.png")});
  const Outcome from_input =
      run({"show", "-", "--out", path("from-input.png")}, {}, path("photo.jpg"));
  EXPECT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(from_input.status, 0) << from_input.err;
  EXPECT_EQ(epd::picture::read_png(path("from-input.png")),
            epd::picture::read_png(path("from-file.png")));
  // No input file is given, so run() connects /dev/null, which ends at once and reads as an empty
  // file.
  const Outcome empty = run({"show", "-"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "epd_panel: standard input: empty file, not a picture\n");
  // Covers all three runs: two only wrote previews and the third was refused.
  expect_panel_untouched();
}

TEST_F(PanelRun, ClearWhitensTheGlassWithAFullRefreshAndSleepOnlySleeps) {
  const Outcome cleared = run({"clear"});
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_TRUE(all_white(simulated_glass("001-full.png")));
  // The three lines are searched for as one block, which fixes their order as well as their
  // values.
  EXPECT_NE(summary().find("state\tasleep\nrefreshes\t1\nviolations\t0\n"), std::string::npos);
  // Makes sure that the summary read next comes from the sleep run.
  fs::remove_all(simulator_folder());

  const Outcome slept = run({"sleep"});
  EXPECT_EQ(slept.status, 0) << slept.err;
  // No refresh is counted, so the glass keeps what it showed.
  EXPECT_NE(summary().find("state\tasleep\nrefreshes\t0\nviolations\t0\n"), std::string::npos)
      << summary();
  fs::remove_all(simulator_folder());
  // With the log gone too, the check at the end of the test speaks for the two preview runs alone.
  fs::remove(wire_log());

  const Outcome previewed = run({"clear", "--out", path("clear.png"), "--out-scale", "2"});
  EXPECT_EQ(previewed.status, 0);
  const auto written = epd::picture::read_png(path("clear.png"));
  ASSERT_TRUE(written.has_value());
  // Twice the glass in each direction: 250 * 2 = 500 and 122 * 2 = 244.
  EXPECT_EQ(written->width, 500);
  EXPECT_EQ(written->height, 244);
  EXPECT_TRUE(all_white(*written));

  const Outcome sleep_preview = run({"sleep", "--out", path("sleep.png")});
  EXPECT_EQ(sleep_preview.status, 0);
  // Asking sleep for a picture is not an error: the status is 0, and one line says that the file
  // was not written.
  EXPECT_EQ(sleep_preview.err,
            "epd_panel: sleep draws no picture; " + path("sleep.png").string() + " not written\n");
  EXPECT_FALSE(fs::exists(path("sleep.png")));
  expect_panel_untouched();
}

TEST_F(PanelRun, TextThatDoesNotFitIsShownAsFarAsItFitsAndTheRestNamed) {
  // 250 / 34 leaves 7 whole cells and 122 / 48 leaves 2 whole lines. "Hi there," would need 9
  // cells, so the line breaks after "Hi".
  const std::vector<std::string> text = {"text", "Hi there, all of you", "--font", "24", "--scale",
                                         "2"};
  // Font24 doubled: cells of 34 x 48, 7 to a line, 2 lines: "Hi", "there,", "all of", "you".
  const Outcome shown = run(text);
  // Status 1 tells a caller that the picture was shown but lines of the text are missing from it.
  EXPECT_EQ(shown.status, 1);
  // The simulator writes to the same error output, so the comparison stops at its first "epd
  // sim:". If there is none, find gives npos and substr takes everything.
  EXPECT_EQ(shown.err.substr(0, shown.err.find("epd sim:")),
            "epd_panel: line 3 of 4 does not fit on the glass: \"all of\"\n"
            "epd_panel: line 4 of 4 does not fit on the glass: \"you\"\n");
  std::vector<std::string> preview = text;
  preview.insert(preview.end(), {"--out", path("text.png")});
  const Outcome previewed = run(preview);
  EXPECT_EQ(previewed.status, 1);
  const auto written = epd::picture::read_png(path("text.png"));
  ASSERT_TRUE(written.has_value());
  // What was left out has to be the same in both runs, so the glass and the preview agree even for
  // a cut text.
  EXPECT_EQ(simulated_glass("001-full.png"), *written);
}

TEST_F(PanelRun, WhenTheGpioLibraryCannotBeSetUpNothingIsSent) {
  picture_files::save(path("photo.png"), picture_files::png_of(photograph(40, 30)));
  const Outcome result = run({"show", path("photo.png")}, {"EPD_SIM_FAULTS=setup"});
  // Status 3 is kept apart from 2, which refuses the input, and from 4, which reports a panel that
  // failed during its work.
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.err.find("epd_panel: the GPIO library could not be set up; nothing sent"),
            std::string::npos)
      << result.err;
  // Here the simulator did start and wrote a summary, so the test looks for a refresh count of 0
  // instead of expecting no files at all.
  EXPECT_NE(summary().find("refreshes\t0\n"), std::string::npos) << summary();
}

TEST_F(PanelRun, APictureOf20000By20000PixelsIsShownWithLittleMemory) {
  picture_files::save_large_bitmap_png(path("large.png").string(), 20000, 20000);
  // The threshold scatters no dots, so areas of the result are solid and single pixels can be
  // checked.
  const Outcome result =
      run({"show", path("large.png"), "--dither", "threshold", "--out", path("large-glass.png")});
  EXPECT_EQ(result.status, 0) << result.err;
  // Decoded row by row: a row of 20,000 grey levels, not 400 million pixels.
  EXPECT_LT(result.max_resident_kb, 64 * 1024);
  const auto written = epd::picture::read_png(path("large-glass.png"));
  ASSERT_TRUE(written.has_value());
  // Fitted to 122 by 122 from column 64, the black square in its middle third.
  EXPECT_TRUE(written->white(63, 61));
  // A third of 122 is 40.67, so the square runs from about 40.67 to 81.33 within the fitted
  // picture. The checks at 39 and 42, and at 79 and 82, stay just off these edges and leave room
  // for rounding there.
  EXPECT_TRUE(written->white(64 + 39, 61));
  EXPECT_FALSE(written->white(64 + 42, 61));
  EXPECT_FALSE(written->white(125, 61));
  EXPECT_FALSE(written->white(64 + 79, 61));
  EXPECT_TRUE(written->white(64 + 82, 61));
  // The same upper edge checked vertically, in the middle column: 64 + 61 = 125.
  EXPECT_TRUE(written->white(125, 39));
  EXPECT_FALSE(written->white(125, 42));
}

TEST_F(PanelRun, AChunkDeclaringTwoGigabytesIsRefusedWithOneLineAndLittleMemory) {
  const Bytes png = picture_files::png_of(photograph(16, 16));
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"}) {
    SCOPED_TRACE(type);
    // 8 bytes of signature and 25 of the IHDR chunk: length 4, type 4, data 13, checksum 4.
    Bytes file(png.begin(), png.begin() + 33);  // the signature and the header
    // PNG stores a chunk's length with the highest byte first, and this is the largest length the
    // format allows.
    for (const uint8_t byte : {0x7F, 0xFF, 0xFF, 0xFF})
      file.push_back(byte);  // 2^31 - 1
    // Only the four letters are written, without the string's closing zero. The file ends there at
    // 33 + 4 + 4 = 41 bytes, so none of the declared data follows.
    for (int i = 0; i < 4; i++)
      file.push_back(static_cast<uint8_t>(type[i]));
    picture_files::save(path("declared.png"), file);
    const Outcome result = run({"show", path("declared.png")});
    EXPECT_EQ(result.status, 2);
    // The whole message is compared, so it must be the same for each chunk type.
    EXPECT_EQ(result.err,
              "epd_panel: " + path("declared.png").string() +
                  ": truncated or corrupt PNG: the file ends before the picture does\n");
    // libpng no longer allocates what the chunk declares (it did: 2 GB).
    EXPECT_LT(result.max_resident_kb, 64 * 1024);
    expect_panel_untouched();
  }
}

TEST_F(PanelRun, APanelThatStaysBusyOrATransferThatFailsIsReportedWithExitStatus4) {
  picture_files::save(path("photo.png"), picture_files::png_of(photograph(40, 30)));
  const struct Case {
    const char* fault;
    const char* says;
  } cases[] = {
      {"busy", "epd_panel: the panel stayed busy past the wait's limit"},
      {"transfer", "epd_panel: an SPI transfer to the panel failed"},
  };
  for (const Case& c : cases) {
    // The empty string stands for a run without the option, so each fault meets both a full and a
    // partial refresh.
    for (const char* partial : {"", "--partial"}) {
      SCOPED_TRACE(std::string(c.fault) + " " + partial);
      std::vector<std::string> arguments = {"show", path("photo.png")};
      // An empty word must not be passed on, since the program would receive it as an argument of
      // its own.
      if (*partial != '\0') arguments.push_back(partial);
      const Outcome result = run(arguments, {std::string("EPD_SIM_FAULTS=") + c.fault});
      EXPECT_EQ(result.status, 4);
      EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
      // The newline in the pattern makes this warning the end of its line.
      EXPECT_NE(result.err.find("the panel may not show the picture\n"), std::string::npos)
          << result.err;
      // Neither fault lets a refresh be counted as done.
      EXPECT_NE(summary().find("refreshes\t0\n"), std::string::npos) << summary();
    }
  }
}

TEST_F(PanelRun, AnEndingSignalLetsTheRefreshEndPutsTheControllerToSleepAndEndsTheProgram) {
  // Paced: the full refresh takes two seconds of real time, from a few milliseconds after the
  // console line of the set-up; the signal comes half a second into it.
  picture_files::save(path("photo.png"), picture_files::png_of(photograph(40, 30)));
  // Each signal must lead to the same orderly end and still be the one that the parent sees.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    // The trace and summary of the previous signal would otherwise satisfy the searches below.
    fs::remove_all(simulator_folder());
    // run() does not fit here: it waits for the program to end and sets the speed to fast, while
    // this signal has to arrive during a refresh that takes real time.
    const demo_process::Stopped stopped = demo_process::signal_when(
        EPD_PANEL_PROGRAM, {"show", path("photo.png").string()},
        {{"EPD_SIM_SPEED", "paced"}, {"EPD_SIM_OUT", simulator_folder().string()}}, "",
        "Init gpio for wiringpi", signal_number, std::chrono::seconds(60),
        std::chrono::milliseconds(500));
    ASSERT_TRUE(stopped.result.reached) << stopped.result.err;
    // The program must die of the signal itself and not exit with a status, so that whoever
    // started it can tell that it was interrupted.
    EXPECT_EQ(stopped.result.signal, signal_number) << "exit " << stopped.exit_code;
    EXPECT_NE(
        stopped.result.err.find("epd_panel: stopped by a signal; the controller in deep sleep"),
        std::string::npos)
        << stopped.result.err;
    const std::string trace = read_file(simulator_folder() / "trace.log");
    const std::size_t ended = trace.find("refresh 1 (full) ends after");
    ASSERT_NE(ended, std::string::npos) << trace;
    // The search starts where the refresh ends, so a deep sleep entered before that point does not
    // count.
    EXPECT_NE(trace.find("deep sleep:", ended), std::string::npos) << trace;
    EXPECT_NE(summary().find("state\tasleep\n"), std::string::npos) << summary();
    // The refresh that was under way is counted, which shows that it was finished and not cut off.
    EXPECT_NE(summary().find("refreshes\t1\n"), std::string::npos) << summary();
  }
}

TEST_F(PanelRun, OutIsWrittenWholeAndNeverThroughAnythingPlantedBesideIt) {
  const fs::path out = path("glass.png");
  const fs::path victim = path("victim.txt");
  // The unnamed stream is closed at the end of the statement, so the text is in the file before
  // the program runs.
  std::ofstream(victim) << "keep me";
  // The link points from glass.png.part to the victim. A program that simply opened that name to
  // write its picture would overwrite the victim's text through it.
  fs::create_symlink(victim, path("glass.png.part"));
  ASSERT_EQ(run({"text", "one", "--out", out.string()}).status, 0);
  EXPECT_EQ(read_file(victim), "keep me");
  // Replacing or deleting the link would spare the victim too, but the link has to stay as well.
  EXPECT_TRUE(fs::is_symlink(path("glass.png.part")));
  EXPECT_TRUE(epd::picture::read_png(out.string()).has_value());

  // A file of the user's own under that name is left as it was.
  fs::remove(path("glass.png.part"));
  std::ofstream(path("glass.png.part")) << "my notes";
  ASSERT_EQ(run({"text", "two", "--out", out.string()}).status, 0);
  EXPECT_EQ(read_file(path("glass.png.part")), "my notes");
  // Each entry must bear one of these names, so a temporary file left under another name makes the
  // test fail.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "glass.png" || name == "glass.png.part" || name == "victim.txt")
        << "left behind: " << name;
  }
}

TEST_F(PanelRun, TwoRunsWritingOneOutAtOnceLeaveOneWholePictureEveryTime) {
  const fs::path out = path("glass.png");
  // The texts differ so that their pictures do, and each finished file can be traced to its
  // writer.
  const std::vector<std::string> texts = {"first picture, in Font24", "second"};
  std::vector<std::string> alone;
  for (const std::string& text : texts) {
    // Each text is first written alone to learn the bytes its file should have; this relies on
    // equal arguments giving equal files. Scale 8 makes a picture of 2000 x 976, which lengthens
    // the writing and gives two runs more chance to overlap.
    ASSERT_EQ(run({"text", text, "--font", "24", "--out", out.string(), "--out-scale", "8"}).status,
              0);
    alone.push_back(read_file(out));
  }
  // Were both files equal, the comparison below could not tell a mixture from a whole picture.
  ASSERT_NE(alone[0], alone[1]);
  int mixed = 0;
  // Whether two writers overlap is a matter of timing, so the pair is run 40 times.
  for (int pair = 0; pair < 40; pair++) {
    std::vector<std::unique_ptr<child_process::Child>> writers;
    for (const std::string& text : texts) {
      // Both children are created before either is waited for, so that they run side by side.
      writers.push_back(std::make_unique<child_process::Child>(
          EPD_PANEL_PROGRAM, std::vector<std::string>{"text", text, "--font", "24", "--out",
                                                      out.string(), "--out-scale", "8"}));
    }
    for (auto& writer : writers) {
      // wait gives the raw status of waitpid, which has to be taken apart with the macros before
      // the exit status can be read.
      const int status = writer->wait(std::chrono::seconds(60));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << writer->err();
    }
    const std::string now = read_file(out);
    // Either writer may finish last, so both pictures are right; only a file that matches neither
    // is counted.
    if (now != alone[0] && now != alone[1]) mixed++;
  }
  EXPECT_EQ(mixed, 0);
}

}  // namespace
