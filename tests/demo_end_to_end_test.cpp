// The demo end to end, run as a user runs it on the simulated panel in fast virtual time: its
// console, the three refreshes (white, the test pattern, white), a controller asleep at the end,
// no protocol finding, an idle that sleeps, and whole output files after the signal that ends it.
// The test pattern must match the committed golden picture pixel for pixel.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo_process.h"
#include "pbm.h"
#include "png_io.h"
#include "temporary_name.h"

using namespace epd::testing;

namespace {

namespace fs = std::filesystem;
using epd::picture::Picture;

// Starts the demo program as a child process with its settings in environment variables, waits for
// a marker text to appear, has it ended by a signal, and then judges the captured console text and
// the files left in an output folder. The DemoEndToEnd tests share one run and its folder, while
// the plain tests start their own runs with other faults, speeds or signals and delete their
// folders at the end. Both kinds read summary.tsv through summary_rows and summary_value and
// compare it with the page, the trace or the pictures.
const std::string kGolden = std::string(EPD_GOLDEN_DIR) + "/test_pattern.pbm";

// One line of the summary. The number of fields tells the kinds of line apart: two for a key and
// its value, three for "as of", ten for a refresh.
struct Row {
  std::vector<std::string> fields;
};

// The summary's lines split at tabs.
std::vector<Row> summary_rows(const std::string& text) {
  std::vector<Row> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Row row;
    std::istringstream fields(line);
    // An empty line gives a row without fields, so callers check the size before they index. A tab
    // at the very end adds no empty field: "a\t" gives just "a".
    for (std::string f; std::getline(fields, f, '\t');)
      row.fields.push_back(f);
    rows.push_back(row);
  }
  return rows;
}

// Takes the first row of exactly two fields whose key matches, so longer rows such as "refresh"
// are passed over. A key that is absent gives an empty string, which fails the comparisons with an
// expected value.
std::string summary_value(const std::vector<Row>& rows, const std::string& key) {
  for (const Row& r : rows) {
    if (r.fields.size() == 2 && r.fields[0] == key) return r.fields[1];
  }
  return "";
}

// Runs the demo once for the whole suite, since the tests only read what that run left behind.
// Each test first asserts that the run reached its marker, because the console text and the files
// mean little otherwise.
class DemoEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string demo = EPD_DEMO_PROGRAM;
    folder_ = fs::temp_directory_path() / ("epd_demo_end_to_end_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    // The marker is the demo's closing 2 s pause. The pauses before it last 3 s, so this text does
    // not turn up early in the cycle.
    result_ = demo_process::run_until(
        demo, {{"EPD_SIM_SPEED", "fast"}, {"EPD_SIM_OUT", folder_.string()}},
        (folder_ / "trace.log").string(), "delay 2000 ms", std::chrono::seconds(60));
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }

  // An empty result stands for a picture that could not be read, so callers assert it before they
  // dereference it.
  static std::optional<Picture> picture(const std::string& file) {
    return epd::picture::read_png((folder_ / file).string());
  }

  // GoogleTest builds a new fixture object for each test, so what SetUpTestSuite stores has to be
  // static to reach them.
  static inline fs::path folder_;
  static inline demo_process::Result result_;
};

TEST_F(DemoEndToEnd, PrintsItsTwoConsoleLinesAndNothingElse) {
  ASSERT_TRUE(result_.reached) << result_.err;
  EXPECT_EQ(result_.out, "2.13-inch e-paper panel demo\r\nInit gpio for wiringpi\r\n");
}

TEST_F(DemoEndToEnd, IdlesAsleepWithoutBurningACoreUntilASignalEndsIt) {
  ASSERT_TRUE(result_.reached) << result_.err;
  // Without this lower bound a negative reading would pass the limit below.
  EXPECT_GE(result_.cpu_seconds_idle, 0.0);
  EXPECT_LT(result_.cpu_seconds_idle, 0.05);
  EXPECT_EQ(result_.signal, SIGTERM);
}

TEST_F(DemoEndToEnd, RefreshesThreeTimesFullAndEndsWithTheControllerAsleepAndNoFinding) {
  ASSERT_TRUE(result_.reached) << result_.err;
  const auto rows = summary_rows(demo_process::read_file((folder_ / "summary.tsv").string()));
  EXPECT_EQ(summary_value(rows, "state"), "asleep");
  EXPECT_EQ(summary_value(rows, "refreshes"), "3");
  EXPECT_EQ(summary_value(rows, "violations"), "0");
  std::vector<std::string> files;
  for (const Row& r : rows) {
    if (!r.fields.empty() && r.fields[0] == "refresh") {
      // Stops the test before fields 2 to 7 of a shorter row are indexed.
      ASSERT_EQ(r.fields.size(), 10u);
      EXPECT_EQ(r.fields[2], "full");
      EXPECT_EQ(r.fields[6], "0") << "findings of refresh " << r.fields[1];
      EXPECT_EQ(r.fields[7], "0") << "ghost pixels of refresh " << r.fields[1];
      files.push_back(r.fields[5]);
    }
  }
  // Comparing the whole list checks the number of refreshes and their order as well as the file
  // names.
  EXPECT_EQ(files, (std::vector<std::string>{"001-full.png", "002-full.png", "003-full.png"}));
}

TEST_F(DemoEndToEnd, LeavesEveryOutputFileWholeAfterTheSignal) {
  ASSERT_TRUE(result_.reached) << result_.err;
  for (const char* file : {"001-full.png", "002-full.png", "003-full.png"}) {
    std::string error;
    EXPECT_TRUE(epd::picture::read_png((folder_ / file).string(), &error)) << file << ": " << error;
  }
  const std::string page = demo_process::read_file((folder_ / "index.html").string());
  EXPECT_NE(page.find("003-full.png"), std::string::npos);
  // The closing tag as the very last text shows that the page was written to its end; finding it
  // somewhere inside would not.
  EXPECT_TRUE(page.ends_with("</html>\n"));
  const std::string trace = demo_process::read_file((folder_ / "trace.log").string());
  EXPECT_TRUE(trace.ends_with("\n"));
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(epd::kTemporarySuffix))
        << "left behind: " << entry.path();
  }
}

// The trace's lines as (wire event, text).
std::vector<std::pair<std::size_t, std::string>> trace_lines(const std::string& trace) {
  std::vector<std::pair<std::size_t, std::string>> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    // Blank lines and lines starting with # carry no event and are left out.
    if (line.empty() || line[0] == '#') continue;
    std::size_t index = 0;
    // Reads the number at the start of the line. Where there is none the index is 0, so the line
    // counts as belonging to every moment.
    std::istringstream(line) >> index;
    lines.emplace_back(index, line);
  }
  return lines;
}

// Ended at moments from the first command to the idle, the demo's summary, page and trace tell
// the same story as of the summary's event: the page lists the same refreshes at the same event,
// and the trace has, up to that event, the refreshes the summary counts and the state it gives.
TEST(DemoEndedAtAnyMoment, SummaryPageAndTraceAgree) {
  const char* moments[] = {"CMD_SW_RESET", "refresh 1 (full", "refresh 2 (full, option",
                           "ends after",   "CMD_DEEP_SLEEP",  "delay 2000 ms"};
  for (const char* moment : moments) {
    const fs::path folder =
        fs::temp_directory_path() / ("epd_demo_ended_" + std::to_string(::getpid()));
    // The folder's name depends only on the process id, so the runs for all the moments share it.
    // A trace left from the run before could already hold the text that the next run waits for.
    fs::remove_all(folder);
    const demo_process::Result result = demo_process::run_until(
        EPD_DEMO_PROGRAM, {{"EPD_SIM_SPEED", "fast"}, {"EPD_SIM_OUT", folder.string()}},
        (folder / "trace.log").string(), moment, std::chrono::seconds(60),
        std::chrono::milliseconds(0));
    ASSERT_TRUE(result.reached) << moment << ": " << result.err;
    const auto rows = summary_rows(demo_process::read_file((folder / "summary.tsv").string()));
    const std::string page = demo_process::read_file((folder / "index.html").string());
    const std::string trace = demo_process::read_file((folder / "trace.log").string());
    std::size_t as_of = 0;
    for (const Row& r : rows) {
      // This row has three fields, so summary_value, which accepts only two, cannot find it.
      if (r.fields.size() == 3 && r.fields[0] == "as of") as_of = std::stoul(r.fields[1]);
    }
    const int refreshes = std::stoi(summary_value(rows, "refreshes"));
    // The space after the number keeps event 12 from matching a page that says 123.
    EXPECT_NE(page.find("as of event " + std::to_string(as_of) + " "), std::string::npos)
        << moment << ": the page is of another moment than the summary (event " << as_of << ")";
    int figures = 0;
    // Moving one character past each match keeps the same figure from being counted again.
    for (std::size_t at = 0; (at = page.find("<figure id=", at)) != std::string::npos; ++at)
      ++figures;
    EXPECT_EQ(figures, refreshes) << moment;
    int ended = 0;
    bool asleep = false;
    for (const auto& [index, line] : trace_lines(trace)) {
      // The trace may run on past the summary's event. With the summary at event 40, a refresh
      // that ends at event 45 must not count. Stopping here relies on the lines standing in rising
      // event order.
      if (index > as_of) break;
      if (line.find(") ends after ") != std::string::npos) ++ended;
      // The last of these two kinds of line decides: a deep sleep sets the state and a later reset
      // pulse clears it.
      if (line.find("deep sleep:") != std::string::npos) asleep = true;
      if (line.find("reset pulse:") != std::string::npos) asleep = false;
    }
    EXPECT_EQ(ended, refreshes) << moment << "\n" << trace;
    // Compares two truths, so a summary that says "asleep" too early fails just as one that says
    // it too late.
    EXPECT_EQ(summary_value(rows, "state") == "asleep", asleep) << moment;
    EXPECT_TRUE(trace.ends_with("\n")) << moment;
    fs::remove_all(folder);
  }
}

TEST(DemoWithFailingTransfers, SaysSoOnStandardErrorThePageAndTheSummary) {
  const fs::path folder =
      fs::temp_directory_path() / ("epd_demo_transfer_fault_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const demo_process::Result result = demo_process::run_until(
      EPD_DEMO_PROGRAM,
      {{"EPD_SIM_SPEED", "fast"}, {"EPD_SIM_OUT", folder.string()}, {"EPD_SIM_FAULTS", "transfer"}},
      (folder / "trace.log").string(), "delay 2000 ms", std::chrono::seconds(60));
  ASSERT_TRUE(result.reached) << result.err;
  EXPECT_NE(result.err.find("epd sim: an SPI transfer failed at event "), std::string::npos)
      << result.err;
  const auto rows = summary_rows(demo_process::read_file((folder / "summary.tsv").string()));
  bool told = false;
  for (const Row& r : rows) {
    if (r.fields.size() == 2 && r.fields[0] == "problem") {
      told = r.fields[1].starts_with("SPI transfers failed: ");
    }
  }
  EXPECT_TRUE(told) << demo_process::read_file((folder / "summary.tsv").string());
  EXPECT_NE(demo_process::read_file((folder / "index.html").string()).find("SPI transfers failed"),
            std::string::npos);
  fs::remove_all(folder);
}

// Each of the three phases (white, the test pattern, white) meets the fault once, tells it in a
// line, and the next phase's set-up tries again; the demo still reaches its idle.
TEST(DemoMeetingPanelFailures, TellsEachOnStandardErrorOncePerPhaseAndGoesOn) {
  const struct {
    const char* fault;
    const char* line;
  } cases[] = {
      {"busy",
       "epd_demo: the panel stayed busy past the wait's limit (check the panel's wiring and "
       "power)\n"},
      {"transfer", "epd_demo: an SPI transfer to the panel failed\n"},
  };
  for (const auto& c : cases) {
    const fs::path folder =
        fs::temp_directory_path() / ("epd_demo_failures_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const demo_process::Result result = demo_process::run_until(
        EPD_DEMO_PROGRAM,
        {{"EPD_SIM_SPEED", "fast"}, {"EPD_SIM_OUT", folder.string()}, {"EPD_SIM_FAULTS", c.fault}},
        (folder / "trace.log").string(), "delay 2000 ms", std::chrono::seconds(60));
    ASSERT_TRUE(result.reached) << c.fault << ": " << result.err;
    // The console text stays the same as in a run without faults, since the failures are told on
    // standard error.
    EXPECT_EQ(result.out, "2.13-inch e-paper panel demo\r\nInit gpio for wiringpi\r\n") << c.fault;
    std::size_t told = 0;
    for (std::size_t at = 0; (at = result.err.find(c.line, at)) != std::string::npos; at++)
      told++;
    // One line for each phase: fewer means a failure went untold, more means one phase told it
    // again.
    EXPECT_EQ(told, 3u) << c.fault << ": " << result.err;
    EXPECT_EQ(result.signal, SIGTERM) << c.fault;
    fs::remove_all(folder);
  }
}

// In paced time the first white refresh takes two seconds from a few milliseconds after the
// set-up's console line; each signal comes half a second into it.
TEST(DemoEndedBySignal, LetsTheRefreshUnderWayEndPutsTheControllerToSleepAndEndsByTheSignal) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const fs::path folder =
        fs::temp_directory_path() / ("epd_demo_signal_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    // No file is named here, so the awaited text is the demo's own console line. The 500 ms after
    // it fall inside the 2 s refresh, with about 1.5 s of it still to run.
    const demo_process::Stopped stopped = demo_process::signal_when(
        EPD_DEMO_PROGRAM, {}, {{"EPD_SIM_SPEED", "paced"}, {"EPD_SIM_OUT", folder.string()}}, "",
        "Init gpio for wiringpi", signal_number, std::chrono::seconds(60),
        std::chrono::milliseconds(500));
    ASSERT_TRUE(stopped.result.reached) << stopped.result.err;
    // The process has to die by the very signal it was sent, not exit with a code of its own.
    EXPECT_EQ(stopped.result.signal, signal_number) << "exit " << stopped.exit_code;
    EXPECT_EQ(stopped.result.out, "2.13-inch e-paper panel demo\r\nInit gpio for wiringpi\r\n");
    EXPECT_NE(
        stopped.result.err.find("epd_demo: stopped by a signal; the controller in deep sleep"),
        std::string::npos)
        << stopped.result.err;
    const auto rows = summary_rows(demo_process::read_file((folder / "summary.tsv").string()));
    EXPECT_EQ(summary_value(rows, "state"), "asleep");
    // The refresh under way was completed and no further one was started.
    EXPECT_EQ(summary_value(rows, "refreshes"), "1");
    EXPECT_EQ(summary_value(rows, "violations"), "0");
    fs::remove_all(folder);
  }
}

// The demo's pauses (3 s and 2 s of delay() in paced time) are no idling: the simulator says
// once that the program idles, after the last refresh, and not during a pause before it.
TEST(DemoGoingIdle, IsToldOnceAfterTheLastRefreshAndNotDuringItsPauses) {
  const fs::path folder =
      fs::temp_directory_path() / ("epd_demo_idle_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  // Waits until the summary counts the third refresh, then 4 s more. That covers the closing pause
  // of 2 s and the 1.5 s without panel activity that the message names, 3.5 s together.
  const demo_process::Stopped stopped = demo_process::signal_when(
      EPD_DEMO_PROGRAM, {}, {{"EPD_SIM_SPEED", "paced"}, {"EPD_SIM_OUT", folder.string()}},
      (folder / "summary.tsv").string(), "refreshes\t3", SIGTERM, std::chrono::seconds(60),
      std::chrono::milliseconds(4000));
  ASSERT_TRUE(stopped.result.reached) << stopped.result.err;
  const std::string& err = stopped.result.err;
  const std::string idles = "has not touched the panel for 1.5 s, the controller asleep";
  const std::size_t told = err.find(idles);
  ASSERT_NE(told, std::string::npos) << err;
  EXPECT_EQ(err.find(idles, told + 1), std::string::npos) << err;
  const std::size_t last_refresh = err.find("refresh 3 (full)");
  ASSERT_NE(last_refresh, std::string::npos) << err;
  // Positions in the captured text stand for order in time: the idle message has to come after the
  // last refresh's line.
  EXPECT_GT(told, last_refresh) << err;
  fs::remove_all(folder);
}

TEST_F(DemoEndToEnd, WipesThePanelWhiteBeforeAndAfterThePattern) {
  ASSERT_TRUE(result_.reached) << result_.err;
  for (const char* file : {"001-full.png", "003-full.png"}) {
    const auto got = picture(file);
    ASSERT_TRUE(got) << file;
    // A picture made from its size alone serves as the all-white reference.
    EXPECT_EQ(*got, Picture(250, 128)) << file;
  }
}

TEST_F(DemoEndToEnd, ShowsTheTestPatternAsTheGoldenPicture) {
  ASSERT_TRUE(result_.reached) << result_.err;
  const auto got = picture("002-full.png");
  ASSERT_TRUE(got);
  // With this variable set the test rewrites the golden files from the demo's present output
  // instead of judging it.
  if (std::getenv("EPD_REGENERATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(pbm::write(kGolden, *got));
    // Enlarges each pixel to a 4 by 4 block: columns 0 to 3 take source column 0, columns 4 to 7
    // take column 1, and a 250 by 128 picture becomes 1000 by 512.
    Picture large(got->width * 4, got->height * 4);
    for (int y = 0; y < large.height; ++y) {
      for (int x = 0; x < large.width; ++x)
        large.set(x, y, got->white(x / 4, y / 4));
    }
    ASSERT_TRUE(epd::picture::write_png(std::string(EPD_GOLDEN_DIR) + "/test_pattern.png", large));
    // Leaves the test here, so a run that rewrote the golden picture is reported as skipped and
    // not as passed.
    GTEST_SKIP() << "golden rewritten: " << kGolden;
  }
  const auto want = pbm::read(kGolden);
  ASSERT_TRUE(want) << "cannot read " << kGolden << " (make regenerate_golden writes it)";
  if (*got != *want) {
    // Lies outside the suite's folder, so the picture is still there to look at after
    // TearDownTestSuite has removed that folder.
    const std::string diff =
        (fs::temp_directory_path() / "epd_test_pattern_difference.png").string();
    // A difference pixel by pixel needs equal sizes. Where the sizes differ the failure below is
    // still reported.
    if (got->width == want->width && got->height == want->height) {
      epd::picture::write_png(diff, pbm::difference(*want, *got));
    }
    ADD_FAILURE() << "the test pattern differs from " << kGolden << "; differences (black) in "
                  << diff;
  }
}

}  // namespace
