// The refresh policy: its decision as a table of cases, its limits' settings, the update path the
// programs share, and the small file that keeps its history on a Raspberry Pi.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "2in13_epd.h"
#include "child_process.h"
#include "epd_gui.h"
#include "epd_refresh.h"
#include "epd_region.h"
#include "refresh_file.h"
#include "refresh_policy.h"
#include "simulator.h"
#include "test_panel.h"
#include "wire_steps.h"

namespace {

// Histories and `now` count seconds while the limits count minutes, so the table multiplies by
// this: a limit of 60 minutes is reached at 3600 seconds and not at 3599.
constexpr uint64_t kMinute = 60;

// The rows fix both the bounds and the order of the reasons. A limit is reached at its own value:
// 59 partials of 60 still allow a partial refresh, 60 do not. Unknown glass is said before the
// partial count, and the partial count before the minutes.
TEST(RefreshPolicy, ChoosesPartialOnlyForKnownGlassWithinBothLimits) {
  // The rows are filled by position, so the order of these fields matters: several neighbours
  // share a type, and swapping them would compile and test something else.
  struct Case {
    const char* what;
    uint8_t known;
    uint32_t partials;
    uint64_t last_full, now;
    uint32_t partial_limit, minute_limit;
    uint32_t choice;
  };
  // Input that makes no sense falls back to a full refresh as unknown glass: a clock behind the
  // last full refresh (499 after 500), a flag of 2, and a partial limit of 0, which is not
  // reported as a limit reached although 0 partials would meet it.
  const Case cases[] = {
      {"first use after power-on", 0, 0, 0, 0, 60, 60, EPD_REFRESH_FULL_GLASS_UNKNOWN},
      {"known, just after a full refresh", 1, 0, 100, 100, 60, 60, EPD_REFRESH_PARTIAL},
      {"known, one partial short of the limit", 1, 59, 0, 10 * kMinute, 60, 60,
       EPD_REFRESH_PARTIAL},
      {"known, at the partial limit", 1, 60, 0, 10 * kMinute, 60, 60, EPD_REFRESH_FULL_PARTIALS},
      {"known, past the partial limit", 1, 1000, 0, 0, 60, 60, EPD_REFRESH_FULL_PARTIALS},
      {"known, a second short of the minutes", 1, 3, 0, 60 * kMinute - 1, 60, 60,
       EPD_REFRESH_PARTIAL},
      {"known, at the minute limit", 1, 3, 0, 60 * kMinute, 60, 60, EPD_REFRESH_FULL_MINUTES},
      {"both limits reached: the count is said", 1, 60, 0, 120 * kMinute, 60, 60,
       EPD_REFRESH_FULL_PARTIALS},
      {"unknown glass wins over counts", 0, 1, 50, 60, 60, 60, EPD_REFRESH_FULL_GLASS_UNKNOWN},
      {"a clock behind the last full refresh", 1, 1, 500, 499, 60, 60,
       EPD_REFRESH_FULL_GLASS_UNKNOWN},
      {"a limit of 1 partial", 1, 1, 0, 0, 1, 60, EPD_REFRESH_FULL_PARTIALS},
      {"a limit of 1 minute", 1, 0, 0, kMinute, 60, 1, EPD_REFRESH_FULL_MINUTES},
      {"a partial limit of 0", 1, 0, 0, 0, 0, 60, EPD_REFRESH_FULL_GLASS_UNKNOWN},
      {"a flag that is neither 0 nor 1", 2, 0, 0, 0, 60, 60, EPD_REFRESH_FULL_GLASS_UNKNOWN},
  };
  for (const Case& c : cases) {
    const EPD_RefreshHistory history{c.known, c.partials, c.last_full};
    EXPECT_EQ(EPD_Refresh_Choose(&history, c.now, c.partial_limit, c.minute_limit), c.choice)
        << c.what;
  }
  // Without a history nothing is known of the glass, so a null pointer gets the same answer as a
  // flag of 0 and is not an error.
  EXPECT_EQ(EPD_Refresh_Choose(nullptr, 0, 60, 60), EPD_REFRESH_FULL_GLASS_UNKNOWN);
}

// The second argument of EPD_Refresh_Note tells a full update (1) from a partial one (0). Only a
// full one moves lastFullSecond, so the minute limit runs from the last full refresh however many
// partial ones follow.
TEST(RefreshPolicy, NotingAnUpdateKeepsTheCountsAFullOneStartsThemAgain) {
  EPD_RefreshHistory history{0, 0, 0};
  EPD_Refresh_Note(&history, 1, 1000);
  EXPECT_EQ(history.glassKnown, 1);
  EXPECT_EQ(history.partialsSinceFull, 0u);
  EXPECT_EQ(history.lastFullSecond, 1000u);
  // These carry the later times 2000 to 2004, yet lastFullSecond must still be 1000 afterwards.
  for (int i = 0; i < 5; ++i)
    EPD_Refresh_Note(&history, 0, 2000 + i);
  EXPECT_EQ(history.partialsSinceFull, 5u);
  EXPECT_EQ(history.lastFullSecond, 1000u);
  // Sixty partial updates, then the policy asks for a full one, and after it partial again.
  for (uint32_t i = 5; i < EPD_REFRESH_PARTIALS_DEFAULT; ++i)
    EPD_Refresh_Note(&history, 0, 1100);
  EXPECT_EQ(
      EPD_Refresh_Choose(&history, 1100, EPD_REFRESH_PARTIALS_DEFAULT, EPD_REFRESH_MINUTES_DEFAULT),
      EPD_REFRESH_FULL_PARTIALS);
  // The same limits and a history that was just refused a partial refresh: only this full update,
  // which takes the count back to 0, changes the answer.
  EPD_Refresh_Note(&history, 1, 1200);
  EXPECT_EQ(
      EPD_Refresh_Choose(&history, 1200, EPD_REFRESH_PARTIALS_DEFAULT, EPD_REFRESH_MINUTES_DEFAULT),
      EPD_REFRESH_PARTIAL);
  EPD_Refresh_Note(nullptr, 1, 0);  // nothing to note into: nothing happens
}

TEST(RefreshPolicy, EachChoiceHasItsOwnLine) {
  const uint32_t choices[] = {EPD_REFRESH_PARTIAL, EPD_REFRESH_FULL_GLASS_UNKNOWN,
                              EPD_REFRESH_FULL_PARTIALS, EPD_REFRESH_FULL_MINUTES};
  for (uint32_t a : choices) {
    const std::string text = EPD_Refresh_Choice_Text(a);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // rfind from position 0 can match only at the start, so this is a test of the prefix: the line
    // opens with the kind of refresh that the choice leads to.
    EXPECT_EQ(text.rfind(a == EPD_REFRESH_PARTIAL ? "partial" : "full", 0), 0u) << text;
    for (uint32_t b : choices) {
      if (a != b) {
        EXPECT_NE(text, EPD_Refresh_Choice_Text(b));
      }
    }
  }
}

// The first argument is the partial limit, the second the minute limit, and a null pointer stands
// for one that is not set and takes its default. Both ends of the range, 1 and 1000000, are meant
// to be allowed.
TEST(RefreshPolicy, LimitsAreWholeNumbersFromOneAndAMalformedOneIsRefused) {
  std::string error;
  const auto defaults = epd::refresh::limits_from(nullptr, nullptr, error);
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->partials, EPD_REFRESH_PARTIALS_DEFAULT);
  EXPECT_EQ(defaults->minutes, EPD_REFRESH_MINUTES_DEFAULT);
  const auto set = epd::refresh::limits_from("5", "1000000", error);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->partials, 5u);
  EXPECT_EQ(set->minutes, 1'000'000u);
  // The values stand on the edges of what is allowed: just outside the range (0 and 1000001),
  // signs and blanks that strtoul would let pass, and a number too large for 64 bits, which must
  // not wrap round or be cut to an allowed one.
  for (const char* bad : {"", "0", "-1", "+5", " 5", "5 ", "1000001", "99999999999999999999"}) {
    // Emptied so that the text compared below comes from this call and not from the refused
    // minutes of the round before.
    error.clear();
    EXPECT_FALSE(epd::refresh::limits_from(bad, nullptr, error).has_value()) << bad;
    EXPECT_EQ(error, std::string("EPD_REFRESH_PARTIALS is '") + bad +
                         "', not a whole number from 1 to 1000000");
    EXPECT_FALSE(epd::refresh::limits_from(nullptr, bad, error).has_value()) << bad;
  }
}

// --- The update path
// ------------------------------------------------------------------------------

using epd::refresh::Box;
using epd::refresh::Kind;
using epd::refresh::Outcome;
using epd::refresh::Policy;
using epd::refresh::Update;
namespace test_panel = epd::testing::test_panel;
namespace wire_steps = epd::testing::wire_steps;

// Because 13 is odd, i * 13 modulo 256 takes every byte value once before it repeats (byte 20 is
// 260, stored as 4). Neighbouring bytes therefore differ, and a shifted or misplaced byte shows on
// the wire.
const std::array<uint8_t, PANEL_FRAME_BYTES> kFrame = [] {
  std::array<uint8_t, PANEL_FRAME_BYTES> frame{};
  for (uint32_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<uint8_t>(i * 13);
  return frame;
}();

wire_steps::Steps wire_so_far() {
  return wire_steps::decode(epd::sim::simulator().wire().events());
}

// What `update` puts on the wire of a panel that has been set up, and what it says.
Outcome update_on_wire(Policy& policy, const Update& update, wire_steps::Steps& wire) {
  // Cleared first, so that what opening the policy or setting up the panel sent is not counted as
  // the update's. The steps are copied out before returning, so a caller may clear the log again.
  epd::sim::simulator().wire().clear_events();
  const Outcome outcome = policy.update(update);
  wire = wire_so_far();
  return outcome;
}

// A policy that has been told the glass shows a picture: its next update, unforced, is partial.
Policy known_glass() {
  test_panel::fresh();
  std::optional<Policy> policy = Policy::open();
  std::string error;
  // Recording alone makes the glass known; no picture is sent. A test can so start from a partial
  // refresh without the traffic of a full one.
  policy->record(Kind::full, error);
  return *policy;
}

TEST(UpdatePath, OpensOnTheHistoryThenSetsUpOnceAndNotWhenTheSetUpFails) {
  epd::sim::SimSettings failing;
  // The fault goes in with the settings of the reset, so it is in place before EPD_GPIO_Init runs.
  failing.wire.faults.setup_fails = true;
  epd::sim::reset_simulator(failing);
  testing::internal::CaptureStdout();
  EPD_GPIO_Init();
  EXPECT_FALSE(Policy::open().has_value());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(EPD_Failure(), EPD_FAILURE_SETUP);

  // After a failed set-up, opening tries it again.
  epd::sim::reset_simulator({});
  // The set-up prints as it runs, and the captured "Init gpio" is the proof that open() ran it
  // again instead of keeping the earlier failure.
  testing::internal::CaptureStdout();
  std::optional<Policy> policy = Policy::open();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Init gpio"), std::string::npos);
  ASSERT_TRUE(policy.has_value());
  EXPECT_TRUE(EPD_GPIO_Init_Succeeded());
  EXPECT_EQ(policy->history().glassKnown, 0) << "a new panel's glass is unknown";
  // Opened again in the same process, the set-up stands.
  epd::sim::simulator().wire().clear_events();
  EXPECT_TRUE(Policy::open().has_value());
  EXPECT_TRUE(wire_so_far().empty());
}

// Each case runs twice on a fresh panel, once by the driver's own calls and once through
// Policy::update, and the two lists of wire steps must be equal. A change to the order of the
// driver calls inside the update, or an extra one, fails here.
TEST(UpdatePath, SendsWhatThePolicyDecidesAsTheDriverWouldAndRecordsIt) {
  const Box box{40, 16, 120, 80};
  const struct {
    const char* what;
    bool known;
    std::optional<Kind> forced;
    std::optional<Box> box;
    Kind kind;
    std::function<void()> driver;  // the driver's calls the update makes, before its deep sleep
  } cases[] = {
      {"unknown glass: the whole frame, full", false, std::nullopt, std::nullopt, Kind::full,
       [] {
         EPD_HW_Init();
         EPD_SetRAMValue_BaseMap(kFrame.data());
       }},
      {"unknown glass and a box: the whole frame, full", false, std::nullopt, box, Kind::full,
       [] {
         EPD_HW_Init();
         EPD_SetRAMValue_BaseMap(kFrame.data());
       }},
      {"known glass: the whole frame, partial", true, std::nullopt, std::nullopt, Kind::partial,
       [] { EPD_Display_Partial(kFrame.data()); }},
      {"known glass and a box: the box alone, partial", true, std::nullopt, box, Kind::partial,
       [&] {
         // Image_Init takes a buffer it may write to, so the constant frame is copied. The copy is
         // static because the global Image keeps the pointer after this function has returned.
         static std::array<uint8_t, PANEL_FRAME_BYTES> frame = kFrame;
         Image_Init(frame.data(), PANEL_ROW_BYTES * 8, PANEL_ROWS, 90, PIXEL_WHITE);
         EPD_Display_Region(box.x0, box.y0, box.x1, box.y1);
       }},
      {"known glass, full asked for", true, Kind::full, box, Kind::full,
       [] {
         EPD_HW_Init();
         EPD_SetRAMValue_BaseMap(kFrame.data());
       }},
      {"unknown glass, partial asked for", false, Kind::partial, std::nullopt, Kind::partial,
       [] { EPD_Display_Partial(kFrame.data()); }},
  };
  for (const auto& c : cases) {
    test_panel::fresh();
    c.driver();
    // Part of the expected steps: every update has to end by putting the controller to sleep.
    EPD_DeepSleep();
    const wire_steps::Steps expected = wire_so_far();

    // A second fresh panel, so that both runs start from the same state. The comparison also
    // counts on a fresh panel's log holding nothing of its set-up, since the driver's run does not
    // clear it.
    test_panel::fresh();
    std::optional<Policy> policy = Policy::open();
    ASSERT_TRUE(policy.has_value()) << c.what;
    std::string error;
    if (c.known) policy->record(Kind::full, error);
    const uint32_t partials = policy->history().partialsSinceFull;
    // The canvas a program draws on stays as it was.
    uint8_t drawn_on[8];
    // A small canvas unlike the panel's. An update of a box works through the global Image, as the
    // driver's calls above do, so the update must put back the caller's buffer and width when it
    // is done.
    Image_Init(drawn_on, 8, 8, 0, PIXEL_WHITE);
    wire_steps::Steps wire;
    const Outcome outcome =
        update_on_wire(*policy, {kFrame.data(), c.box, c.forced, nullptr}, wire);
    EXPECT_EQ(wire, expected) << c.what;
    ASSERT_TRUE(outcome.sent.has_value()) << c.what;
    EXPECT_EQ(outcome.sent->kind, c.kind) << c.what;
    EXPECT_TRUE(outcome.reached_glass()) << c.what;
    EXPECT_EQ(Image.buffer, drawn_on) << c.what;
    EXPECT_EQ(Image.width, 8) << c.what;
    // Recorded: a full refresh starts the count again, a partial one adds to it.
    EXPECT_EQ(policy->history().glassKnown, 1) << c.what;
    EXPECT_EQ(policy->history().partialsSinceFull, c.kind == Kind::full ? 0 : partials + 1)
        << c.what;
    // A panel that does not outlast the run cannot keep the history, and the update says so.
    EXPECT_EQ(outcome.unstored,
              "the simulated panel does not last this run: the refresh history goes with it")
        << c.what;
  }
}

TEST(UpdatePath, AnUpdateThatMeetsAFailureSaysWhichAndIsNotRecorded) {
  Policy policy = known_glass();
  // Set only after known_glass(), so the set-up succeeds and the update itself is what meets the
  // failure.
  epd::sim::simulator().wire().faults().transfers_fail = true;
  testing::internal::CaptureStderr();
  wire_steps::Steps wire;
  const Outcome outcome = update_on_wire(policy, {kFrame.data(), std::nullopt, {}, nullptr}, wire);
  testing::internal::GetCapturedStderr();
  // `sent` holds what was tried, not what arrived: it is set even here, and reached_glass() is
  // what tells the two apart. `unstored` stays empty because a failed update is not recorded at
  // all.
  ASSERT_TRUE(outcome.sent.has_value());
  EXPECT_EQ(outcome.sent->kind, Kind::partial);
  EXPECT_EQ(outcome.failure, EPD_FAILURE_TRANSFER);
  EXPECT_FALSE(outcome.reached_glass());
  EXPECT_TRUE(outcome.unstored.empty());
  EXPECT_EQ(policy.history().partialsSinceFull, 0u) << "the failed partial update is not counted";
}

// A refused update still puts the controller to sleep, and it is no driver failure: `sent` is
// empty and the failure is EPD_FAILURE_NONE. The end of a box is exclusive, so x from 10 to 10 is
// empty.
TEST(UpdatePath, WithNoFrameOrABoxOffTheCanvasTheControllerOnlySleepsAndNothingIsRecorded) {
  const struct {
    const char* what;
    Update update;
  } cases[] = {
      {"no frame", {}},
      {"a box past the canvas's right edge",
       {kFrame.data(), Box{200, 0, PANEL_ROWS + 1, 10}, std::nullopt, nullptr}},
      {"a box past the canvas's bottom",
       {kFrame.data(), Box{0, 100, 10, 200}, std::nullopt, nullptr}},
      {"an empty box", {kFrame.data(), Box{10, 10, 10, 20}, std::nullopt, nullptr}},
  };
  for (const auto& c : cases) {
    Policy policy = known_glass();
    const EPD_RefreshHistory before = policy.history();
    wire_steps::Steps wire;
    const Outcome outcome = update_on_wire(policy, c.update, wire);
    // The update's steps are already in `wire`, so the log can be reused to learn what a lone deep
    // sleep looks like.
    epd::sim::simulator().wire().clear_events();
    EPD_DeepSleep();
    EXPECT_EQ(wire, wire_so_far()) << c.what;
    EXPECT_FALSE(outcome.sent.has_value()) << c.what;
    EXPECT_FALSE(outcome.reached_glass()) << c.what;
    EXPECT_EQ(outcome.failure, EPD_FAILURE_NONE) << c.what;
    EXPECT_EQ(policy.history().partialsSinceFull, before.partialsSinceFull) << c.what;
    EXPECT_EQ(policy.history().lastFullSecond, before.lastFullSecond) << c.what;
  }
}

TEST(RefreshFile, KeepsTheHistoryOfThisBootAndForgetsWhatIsNotAsWritten) {
  namespace file = epd::refresh::file;
  const file::StoredHistory history{true, 12, 3456};
  // One line of fields parted by tabs, closed by a line end. The boot's name goes in too, so that
  // a history from before a restart is not believed.
  const std::string line = file::encode(history, "boot-a");
  const auto back = file::decode(line, "boot-a");
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->glass_known);
  EXPECT_EQ(back->partials_since_full, 12u);
  EXPECT_EQ(back->last_full_second, 3456u);
  // Each row spoils the good line in one way. For the sign, "\t12\t" and "\t-1\t" are both four
  // characters, so the rest of the line keeps its place and only the number is wrong. An unknown
  // boot is refused even though the line is sound.
  const struct {
    const char* what;
    std::string text;
    std::string boot;
  } refused[] = {
      {"another boot", line, "boot-b"},
      {"no boot known", line, ""},
      {"cut short", line.substr(0, line.size() - 3), "boot-a"},
      {"no line end", line.substr(0, line.size() - 1), "boot-a"},
      {"a field more", line.substr(0, line.size() - 1) + "\t7\n", "boot-a"},
      {"a sign", file::encode(history, "boot-a").replace(line.find("\t12\t"), 4, "\t-1\t"),
       "boot-a"},
      {"a user's file", "hello\n", "boot-a"},
  };
  for (const auto& r : refused)
    EXPECT_FALSE(file::decode(r.text, r.boot).has_value()) << r.what;

  // The process number keeps test runs going on at the same time out of each other's file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("epd_refresh_state_" + std::to_string(::getpid()));
  std::string error;
  // Unlike encode and decode, write and read are given no boot name; both must find the same one
  // for the history to come back.
  ASSERT_TRUE(file::write(path.string(), history, error)) << error;
  EXPECT_TRUE(file::read(path.string()).glass_known);
  EXPECT_EQ(file::read(path.string()).partials_since_full, 12u);
  file::forget(path.string());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(file::read(path.string()).glass_known) << "no file: unknown glass";
  // The file at `path` was just removed, so the parent folder is missing and the system's error is
  // "No such file or directory". Were the file still there, the error would be a different one.
  const std::string unwritable = (path / "no-such-folder" / "state").string();
  EXPECT_FALSE(file::write(unwritable, history, error));
  EXPECT_EQ(error,
            "cannot keep the refresh history: " + unwritable + ": No such file or directory");
}

}  // namespace

// The tmpfiles.d line installed with a Pi build makes, at boot, the folder of the default state
// file, writable by the SPI device's group (systemd-tmpfiles applies it here into a root of the
// test's own, with a group file of its own).
TEST(RefreshFile, TheInstalledTmpfilesLineMakesTheDefaultFolderForTheSpiGroup) {
  namespace fs = std::filesystem;
  const fs::path tmpfiles = "/usr/bin/systemd-tmpfiles";
  if (!fs::exists(tmpfiles)) GTEST_SKIP() << "no " << tmpfiles << " on this machine";
  if (::geteuid() != 0) GTEST_SKIP() << "giving the folder its group needs root";
  const fs::path root =
      fs::temp_directory_path() / ("epd_tmpfiles_root_" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process number may have left, since a folder already
  // there could hide that the line makes none.
  fs::remove_all(root);
  fs::create_directories(root / "etc");
  std::ofstream(root / "etc" / "passwd") << "root:x:0:0:root:/root:/bin/sh\n";
  // The group exists only in the test's own group file, so finding this number on the folder shows
  // that the name spi was looked up inside the root, whatever groups the machine has.
  constexpr gid_t kSpiGroup = 4321;
  std::ofstream(root / "etc" / "group") << "root:x:0:\nspi:x:" << kSpiGroup << ":\n";

  const epd::testing::child_process::Finished made = epd::testing::child_process::run(
      tmpfiles, {"--create", "--root=" + root.string(),
                 std::string(EPD_SOURCE_DIR) + "/platform/linux/epd213-tmpfiles.conf"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // relative_path() drops the leading slash. Joining an absolute path with / would discard `root`
  // and point at the machine's real folder.
  const fs::path folder =
      root / fs::path(epd::refresh::file::kDefaultPath).parent_path().relative_path();
  struct stat made_folder {};
  ASSERT_EQ(::stat(folder.c_str(), &made_folder), 0) << folder << " not made";
  EXPECT_TRUE(S_ISDIR(made_folder.st_mode));
  // The mask keeps the permission bits with setuid, setgid and sticky, so the check also demands
  // that none of those three is set.
  EXPECT_EQ(made_folder.st_mode & 07777, 0775u);
  EXPECT_EQ(made_folder.st_uid, 0u);
  EXPECT_EQ(made_folder.st_gid, kSpiGroup);
  std::string error;
  // Root may write whatever the mode, so the group's access rests on the checks above; this one
  // shows that the folder made is the one the default state file needs, as write makes no missing
  // folders.
  EXPECT_TRUE(epd::refresh::file::write(
      (root / fs::path(epd::refresh::file::kDefaultPath).relative_path()).string(), {true, 1, 2},
      error))
      << error;
  fs::remove_all(root);
}
