// The simulated panel as a lasting thing: its state from one program to the next, read back
// strictly, one program at a time; the film strip of every program on one page; output of bounded
// size however long the run; the clock in fast virtual time without a start time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "2in13_epd.h"
#include "child_process.h"
#include "demo_process.h"
#include "panel_state.h"
#include "simulator.h"
#include "test_panel.h"
#include "trace_log.h"

using namespace epd::testing;

namespace {

namespace fs = std::filesystem;
using namespace epd::sim;

std::string read_text(const fs::path& path) {
  return demo_process::read_file(path.string());
}

// The rows of `summary` that begin with `record`, each split at its tabs.
std::vector<std::vector<std::string>> rows_of(const std::string& summary,
                                              const std::string& record) {
  // Field 0 is the record's name, so the columns the tests index start at 1: "refresh\t1\tfull"
  // becomes {"refresh", "1", "full"}. The whole first field has to match, which keeps a
  // "refreshes" row out of a search for "refresh".
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < summary.size()) {
    std::size_t end = summary.find('\n', start);
    // A last line without a newline still counts: it runs to the end of the text, and start then
    // lands past the size, which ends the loop.
    if (end == std::string::npos) end = summary.size();
    const std::string line = summary.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    // The loop has no condition because it ends on the first field with no tab after it. At least
    // one field is pushed even for an empty line, so fields[0] below exists.
    for (std::size_t from = 0;;) {
      const std::size_t tab = line.find('\t', from);
      // For the last field tab is npos, so the length is a huge number, which substr cuts to what
      // the line has left.
      fields.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields[0] == record) rows.push_back(fields);
  }
  return rows;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search moves on by one character, not by the length of the match, so overlapping matches
  // count too: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// The output folder of `epd_panel clear` and then `epd_panel text v1` run by the build that wrote
// version 1 (fixtures/panel_state_v1/README.md).
const fs::path kVersion1Folder = fs::path(EPD_FIXTURE_DIR) / "panel_state_v1";

// The body of the fixture's state (its lines without the closing checksum line).
std::string version_1_body() {
  const std::string bytes = read_text(kVersion1Folder / kPanelStateName);
  return bytes.substr(0, bytes.rfind("end\t"));
}

class LastingPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs of the test binary apart, and the test's name keeps apart the
    // tests of one run.
    folder_ = fs::temp_directory_path() /
              ("epd_lasting_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A failed test leaves its folder behind, and a later process can get the same id, so the test
    // clears the path before it relies on it.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The simulator goes first, since ending it writes files into the folder that the next line
    // removes. After a failure the folder stays, so that its pictures and summary can be looked
    // at.
    reset_simulator();
    if (!HasFailure()) fs::remove_all(folder_);
  }

  fs::path out() const { return folder_ / "out"; }
  fs::path state() const { return out() / kPanelStateName; }
  SimSettings settings(bool fresh = false) const {
    SimSettings s;
    s.controller = true;
    s.output_folder = out().string();
    s.panel_state = state().string();
    s.fresh_panel = fresh;
    s.panel_wait_ms = 200;
    return s;
  }
  // Ends the present program's simulator: its files and the panel's state are written.
  static void end_program() { reset_simulator(); }
  // A panel whose state lives in a folder of its own, with this output folder, and the same panel
  // with a second output folder that holds a page of the user's, which the simulator refuses.
  struct OursAndRefused {
    SimSettings ours, refused;
  };
  OursAndRefused ours_and_refused() const {
    OursAndRefused both{settings(), {}};
    both.ours.panel_state = (folder_ / "panel" / kPanelStateName).string();
    both.refused = both.ours;
    both.refused.output_folder = (folder_ / "users").string();
    fs::create_directories(both.refused.output_folder);
    std::ofstream(fs::path(both.refused.output_folder) / "index.html") << "my own page\n";
    return both;
  }

  fs::path folder_;
};

// The first program leaves the glass black with a full refresh that writes the picture memory
// alone (the base memory stays as the panel started, white).
void first_program() {
  // A 0 bit is a black pixel, so a zero byte is eight of them. The call below shows the data it is
  // handed, which here is black whatever its name says.
  const std::vector<uint8_t> black(PANEL_FRAME_BYTES, 0x00);
  EPD_HW_Init();
  EPD_WhiteScreen_ALL(black.data());
  EPD_DeepSleep();
}

// The second one writes a white window with a partial refresh: the window equals the base memory,
// so no pixel of it is driven, and it keeps whatever the glass showed.
constexpr uint32_t kTileRows = 32, kTileWidth = 64;
void second_program() {
  // One bit a pixel: 32 rows of 64 pixels are 2048 bits, or 256 bytes, all ones for white.
  const std::vector<uint8_t> white(kTileRows * kTileWidth / 8, 0xFF);
  // The size is passed rows first, then width, the order in which the buffer above was reckoned.
  EPD_Dis_Part(16, 40, white.data(), kTileRows, kTileWidth);
  EPD_DeepSleep();
}

// Two programs share one folder, then a third asks for a fresh panel. The live controller has to
// be asked before end_program(), the summary and the page read after it, when the run's files are
// complete.
TEST_F(LastingPanel, ASecondProgramFindsTheGlassMemoriesAndFilmStripTheFirstLeft) {
  test_panel::fresh(settings());
  first_program();
  end_program();

  // The same settings again: what the second program knows of the first comes from the files in
  // the folder, as the simulator in memory was reset.
  test_panel::fresh(settings());
  ASSERT_TRUE(simulator().panel().continued());
  EXPECT_EQ(simulator().controller()->state(), ControllerState::asleep)
      << "the controller sleeps as the first program left it";
  second_program();
  // The window kept the first program's black: every pixel of it is a ghost.
  EXPECT_EQ(simulator().controller()->last_refresh().ghost_pixels,
            static_cast<int>(kTileRows * kTileWidth));
  end_program();

  const std::string summary = read_text(out() / "summary.tsv");
  const auto refreshes = rows_of(summary, "refresh");
  // An ASSERT, not an EXPECT, because the lines below index into the rows and a shorter table
  // would be read out of bounds.
  ASSERT_EQ(refreshes.size(), 2u) << summary;
  // The columns used here are 2 for the kind, 4 for the time, 5 for the picture's file, 7 for the
  // ghost pixels and 8 for the number of the program that caused the refresh.
  EXPECT_EQ(refreshes[0][2], "full");
  EXPECT_EQ(refreshes[0][8], "1") << "caused by the first program";
  EXPECT_EQ(refreshes[1][2], "partial");
  EXPECT_EQ(refreshes[1][5], "002-partial.png") << "numbered on from the first program's";
  // 32 rows of 64 pixels give "2048", the count that the live controller reported above.
  EXPECT_EQ(refreshes[1][7], std::to_string(kTileRows * kTileWidth));
  EXPECT_EQ(refreshes[1][8], "2");
  const auto programs = rows_of(summary, "program");
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0][3], "ended");
  EXPECT_TRUE(fs::exists(out() / "001-full.png")) << "the first program's picture stays";
  const std::string page = read_text(out() / "index.html");
  EXPECT_NE(page.find("<img src=\"001-full.png\""), std::string::npos);
  EXPECT_NE(page.find("<img src=\"002-partial-ghosts.png\""), std::string::npos);
  // The virtual clock goes on: the second program's refresh comes after the first one's.
  EXPECT_GT(std::stod(refreshes[1][4]), std::stod(refreshes[0][4]));

  // Started afresh, the same second program finds white glass and a new film strip.
  test_panel::fresh(settings(true));
  EXPECT_FALSE(simulator().panel().continued());
  second_program();
  // The same white window as before gives no ghosts now, because the glass under it is white. The
  // 2048 earlier ones came from the remembered black alone.
  EXPECT_EQ(simulator().controller()->last_refresh().ghost_pixels, 0);
  end_program();
  const auto afresh = rows_of(read_text(out() / "summary.tsv"), "refresh");
  ASSERT_EQ(afresh.size(), 1u);
  EXPECT_EQ(afresh[0][5], "001-partial.png");
  EXPECT_FALSE(fs::exists(out() / "002-partial.png")) << "the old strip's pictures are gone";
}

TEST_F(LastingPanel, AStateWrittenIsReadBackAsItWas) {
  PanelState written = power_on_state();
  written.picture[7] = 0x12;
  written.base[3999] = 0x00;
  written.glass[0] = 0x80;
  written.wear[5] = 3;
  written.wear[31999] = 65535;
  written.asleep = true;
  written.virtual_ns = 123456789;
  written.policy = {true, 17, 4242};
  written.tally[2] = 40;
  written.violations = 41;
  written.counts = {40, 30, 7, 3, 1234, 38, 29};
  written.programs.push_back({1, 99, "epd_panel text \"a\tb\\c\"", "ended", 1});
  written.programs.push_back({30, 7, "epd_panel clear", "under way", 3});
  RefreshRecord refresh;
  refresh.refresh.sequence = 38;
  refresh.refresh.kind = RefreshKind::partial;
  refresh.refresh.option = 0xFF;
  refresh.refresh.start_ns = 5;
  refresh.refresh.end_ns = 9;
  refresh.refresh.ghost_pixels = 12;
  refresh.refresh.wear_max = 3;
  refresh.program = 1;
  refresh.findings = 2;
  refresh.file = "001-partial.png";
  written.refreshes.push_back(refresh);
  written.findings.push_back({1, 1, {Rule::unknown_command, 77, 88, "unknown command 0x99\n"}});

  const StateReading back = decode_panel_state(encode_panel_state(written));
  ASSERT_EQ(back.outcome, StateFile::read) << back.problem;
  EXPECT_EQ(back.state.picture, written.picture);
  EXPECT_EQ(back.state.base, written.base);
  EXPECT_EQ(back.state.glass, written.glass);
  EXPECT_EQ(back.state.wear, written.wear);
  EXPECT_TRUE(back.state.asleep);
  EXPECT_EQ(back.state.virtual_ns, written.virtual_ns);
  EXPECT_EQ(back.state.policy.partials_since_full, 17u);
  EXPECT_EQ(back.state.tally, written.tally);
  EXPECT_EQ(back.state.counts.refreshes, 40);
  EXPECT_EQ(back.state.counts.programs, 30);
  EXPECT_EQ(back.state.counts.flagged, 7);
  EXPECT_EQ(back.state.counts.summary_bytes, 1234u);
  EXPECT_EQ(back.state.counts.rowed_refreshes, 38);
  EXPECT_EQ(back.state.counts.rowed_programs, 29);
  ASSERT_EQ(back.state.programs.size(), 2u);
  EXPECT_EQ(back.state.programs[0].command, written.programs[0].command);
  EXPECT_EQ(back.state.programs[1].number, 30) << "a bounded part: programs between left out";
  EXPECT_EQ(back.state.programs[1].refreshes, 3);
  ASSERT_EQ(back.state.refreshes.size(), 1u);
  EXPECT_EQ(back.state.refreshes[0].refresh.sequence, 38);
  EXPECT_EQ(back.state.refreshes[0].file, "001-partial.png");
  EXPECT_EQ(back.state.refreshes[0].refresh.ghost_pixels, 12);
  ASSERT_EQ(back.state.findings.size(), 1u);
  EXPECT_EQ(back.state.findings[0].finding.text, "unknown command 0x99\n");
}

TEST_F(LastingPanel, ADamagedStateIsRefusedWholeWhereverItIsChanged) {
  PanelState written = power_on_state();
  written.glass.fill(0x00);
  written.counts.programs = 1;
  written.programs.push_back({1, 5, "epd_demo", "ended"});
  const std::string bytes = encode_panel_state(written);
  struct Case {
    const char* what;
    std::string bytes;
    StateFile outcome;
  };
  std::string flipped = bytes;
  flipped[bytes.size() / 2] ^= 0x01;
  std::string shuffled = bytes;
  const std::size_t base = shuffled.find("\nbase\t"), glass = shuffled.find("\nglass\t");
  std::swap(shuffled[base + 1], shuffled[glass + 1]);  // "gase", "blass"
  const Case cases[] = {
      {"one bit changed", flipped, StateFile::damaged},
      {"cut short", bytes.substr(0, bytes.size() - 30), StateFile::damaged},
      {"a line added at the end", bytes + "refresh\t2\n", StateFile::damaged},
      {"two names swapped", shuffled, StateFile::damaged},
      {"empty", "", StateFile::foreign},
      {"a user's notes", "shopping list\n", StateFile::foreign},
  };
  for (const Case& c : cases) {
    const StateReading reading = decode_panel_state(c.bytes);
    EXPECT_EQ(reading.outcome, c.outcome) << c.what;
    EXPECT_EQ(reading.state.glass, power_on_state().glass) << c.what << ": white glass";
    EXPECT_TRUE(reading.state.programs.empty()) << c.what;
  }
}

TEST_F(LastingPanel, ADamagedFileGetsOneLineAWhitePanelAndTheRunGoesOn) {
  test_panel::fresh(settings());
  first_program();
  end_program();
  std::string bytes = read_text(state());
  // Changes one bit on disk between two programs, about a third of the way in, so the beginning
  // that marks the file as a state stays and it is damaged, not foreign.
  bytes[bytes.size() / 3] ^= 0x04;
  std::ofstream(state(), std::ios::binary | std::ios::trunc) << bytes;
  // A file the simulator did not make, put here to show that starting a new strip in this folder
  // does not sweep it away.
  std::ofstream(out() / "notes.txt") << "the user's";

  // The capture covers just the start of the second program, where the state is read, so the count
  // of one line is not blurred by later messages.
  testing::internal::CaptureStderr();
  test_panel::fresh(settings());
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(errors, "\n"), 1u) << errors;
  EXPECT_NE(errors.find("epd sim: the panel state " + state().string() + " is damaged"),
            std::string::npos)
      << errors;
  EXPECT_EQ(simulator().controller()->glass(), power_on_state().glass);
  second_program();
  // The first program left black glass; zero ghosts under the white window mean that none of it
  // was taken over from the damaged file.
  EXPECT_EQ(simulator().controller()->last_refresh().ghost_pixels, 0);
  end_program();
  EXPECT_EQ(read_text(out() / "notes.txt"), "the user's");
  EXPECT_EQ(decode_panel_state(read_text(state())).outcome, StateFile::read)
      << "the damaged file is replaced by a whole one";
  // One row, not two: the strip begins anew along with the panel, and the first program's refresh
  // is no longer listed.
  EXPECT_EQ(rows_of(read_text(out() / "summary.tsv"), "refresh").size(), 1u);
}

TEST_F(LastingPanel, AFileThatIsNoStateIsLeftAloneAndThePanelDoesNotLast) {
  const struct {
    const char* what;
    bool fifo;
  } cases[] = {{"a user's file", false}, {"a named pipe", true}};
  for (const auto& c : cases) {
    fs::remove_all(out());
    fs::create_directories(out());
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(state().c_str(), 0644), 0);
    } else {
      std::ofstream(state()) << "my own notes\n";
    }
    for (int run = 0; run < 2; ++run) {
      testing::internal::CaptureStderr();
      test_panel::fresh(settings());  // a pipe opened to read would wait here for a writer
      const std::string errors = testing::internal::GetCapturedStderr();
      EXPECT_NE(errors.find("is not one"), std::string::npos) << c.what << ": " << errors;
      EXPECT_EQ(occurrences(errors, "\n"), 1u) << c.what << ": " << errors;
      EXPECT_FALSE(simulator().panel().lasting()) << c.what;
      first_program();
      end_program();
    }
    if (c.fifo) {
      EXPECT_TRUE(fs::is_fifo(state())) << c.what;
    } else {
      EXPECT_EQ(read_text(state()), "my own notes\n") << c.what;
    }
    EXPECT_FALSE(fs::exists(state().string() + kPanelLockSuffix)) << "no lock beside " << c.what;
  }
}

TEST_F(LastingPanel, ASecondProgramAtOnceWaitsThenIsRefusedAndTheStateStaysWhole) {
  test_panel::fresh(settings());
  first_program();
  testing::internal::CaptureStderr();
  {
    // The first program has not ended, so its simulator still holds the panel. This one waits the
    // 200 ms of settings() and then gives up.
    Simulator second(settings());
    EXPECT_TRUE(second.panel().refused());
    EXPECT_EQ(second.wire().setup(), -1) << "its GPIO set-up fails";
    EXPECT_EQ(second.output(), nullptr) << "it writes no files";
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  // The pid named is this process's own, because both simulators live in it.
  EXPECT_NE(errors.find("is in use (pid " + std::to_string(::getpid())), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("is still in use; this run is refused"), std::string::npos) << errors;
  // The state is written as the first program ends, after the refused one has gone, so reading it
  // now would show any trace the refused run had left.
  end_program();
  const StateReading reading = decode_panel_state(read_text(state()));
  ASSERT_EQ(reading.outcome, StateFile::read);
  EXPECT_EQ(reading.state.programs.size(), 1u) << "the refused run left no trace in it";
  EXPECT_TRUE(std::all_of(reading.state.glass.begin(), reading.state.glass.end(), [](uint8_t byte) {
    return byte == 0x00;
  })) << "the first program's black glass";

  // Let go within the wait, the panel goes to the waiting program, which goes on from it.
  auto holder = std::make_unique<PanelHold>(state().string(), false, 0);
  ASSERT_TRUE(holder->lasting());
  // The constructor of the waiting simulator blocks the test's own thread, so another thread has
  // to let the panel go in the meantime.
  std::thread letting_go([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.reset();
  });
  SimSettings patient = settings();
  // Ten seconds against the 100 ms hold leaves room for a slow machine; the wait ends when the
  // panel is free, so the test does not take that long.
  patient.panel_wait_ms = 10'000;
  testing::internal::CaptureStderr();
  Simulator waiting(patient);
  const std::string waited = testing::internal::GetCapturedStderr();
  // Joined before the test ends, since the thread refers to holder, a local of this function.
  letting_go.join();
  EXPECT_FALSE(waiting.panel().refused()) << waited;
  EXPECT_TRUE(waiting.panel().continued()) << waited;
  EXPECT_NE(waited.find("waiting up to 10000 ms"), std::string::npos) << waited;
}

// Files planted in the folder, or left there by a program killed outright: each gets at most one
// line, nothing that is not the simulator's own is written through or removed, and what is its
// own and damaged is replaced so that the panel lasts again.
TEST_F(LastingPanel, EachPlantedOrLeftOverFileIsReplacedOrLeftAloneAsItsOwnerWants) {
  const fs::path user_file = folder_ / "users_file.txt";
  const std::string dead_state = "." + std::string(kPanelStateName) + ".0123456789abcdef.part";
  const std::string dead_page = ".index.html.abcdefghijklmnop.part";
  struct Case {
    const char* what;
    std::function<void()> plant;  // after one whole program
    const char* line;             // of the one line on standard error; nullptr: no line
    bool lasts;                   // the next program goes on from the state
    std::function<void()> then;   // what must hold after the next program
  };
  const auto untouched = [&] { EXPECT_EQ(read_text(user_file), "mine\n"); };
  const auto state_whole = [&] {
    EXPECT_EQ(decode_panel_state(read_text(state())).outcome, StateFile::read);
  };
  const Case cases[] = {
      {"a state cut within its first line", [&] { fs::resize_file(state(), 10); },
       "is damaged (it is cut short)", false, state_whole},
      {"a state of the version before",
       [&] {
         std::string bytes = read_text(state());
         bytes.replace(bytes.find("\t2\n"), 3, "\t1\n");
         std::ofstream(state(), std::ios::binary | std::ios::trunc) << bytes;
       },
       "is damaged (", false, state_whole},
      {"a state of version 1 with a bit changed",
       [&] {
         std::string bytes = read_text(kVersion1Folder / kPanelStateName);
         bytes[bytes.size() / 2] ^= 0x01;
         std::ofstream(state(), std::ios::binary | std::ios::trunc) << bytes;
       },
       "is damaged (its checksum does not match)", false, state_whole},
      {"a hard link planted as the lock",
       [&] {
         fs::remove(fs::path(state().string() + kPanelLockSuffix));
         fs::create_hard_link(user_file, state().string() + kPanelLockSuffix);
       },
       "is a file with other links; it is left alone", false, untouched},
      {"a symbolic link planted as the lock",
       [&] {
         fs::remove(fs::path(state().string() + kPanelLockSuffix));
         fs::create_symlink(user_file, state().string() + kPanelLockSuffix);
       },
       "cannot lock the simulated panel", false, untouched},
      {"a symbolic link planted as the state",
       [&] {
         fs::remove(state());
         fs::remove(fs::path(state().string() + kPanelLockSuffix));
         fs::create_symlink(user_file, state());
       },
       "is not one (not a regular file)", false,
       [&] {
         untouched();
         EXPECT_FALSE(fs::exists(fs::symlink_status(state().string() + kPanelLockSuffix)))
             << "no lock beside a state that is not a file";
       }},
      {"a killed writer's temporaries of the state and the page",
       [&] {
         std::ofstream(out() / dead_state) << "half a state";
         std::ofstream(out() / dead_page) << "half a page";
         std::ofstream(out() / ("." + std::string(kPanelStateName) + ".notes.part")) << "mine\n";
       },
       nullptr, true,
       [&] {
         EXPECT_FALSE(fs::exists(out() / dead_state));
         EXPECT_FALSE(fs::exists(out() / dead_page));
         EXPECT_TRUE(fs::exists(out() / ("." + std::string(kPanelStateName) + ".notes.part")))
             << "a name the simulator does not make stays";
       }},
      {"summary rows a killed program wrote after its last state",
       [&] {
         std::ofstream(out() / "summary.tsv", std::ios::app)
             << "refresh\t9\tpartial\t0xFF\t1.000\t-\t0\t0\t9\t0\n";
       },
       nullptr, true,
       [&] {
         const auto rows = rows_of(read_text(out() / "summary.tsv"), "refresh");
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_EQ(rows[1][1], "2") << "the row beyond the state is cut off";
       }},
      {"a summary cut shorter than the state records it",
       [&] { fs::resize_file(out() / "summary.tsv", 20); }, nullptr, true,
       [&] {
         const std::string summary = read_text(out() / "summary.tsv");
         EXPECT_NE(summary.find("the rows of refreshes 1 to 1 are not here"), std::string::npos)
             << summary;
         EXPECT_EQ(rows_of(summary, "refresh").size(), 1u) << summary;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out());
    fs::create_directories(out());
    std::ofstream(user_file, std::ios::trunc) << "mine\n";
    testing::internal::CaptureStderr();
    test_panel::fresh(settings());
    first_program();
    end_program();
    testing::internal::GetCapturedStderr();
    c.plant();

    testing::internal::CaptureStderr();
    test_panel::fresh(settings());
    const std::string errors = testing::internal::GetCapturedStderr();
    if (c.line == nullptr) {
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_EQ(occurrences(errors, "\n"), 1u) << errors;
      EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
    }
    EXPECT_EQ(simulator().panel().continued(), c.lasts);
    second_program();
    testing::internal::CaptureStderr();
    end_program();
    testing::internal::GetCapturedStderr();
    c.then();
  }
}

// Files of another user: the state, or its lock, of another owner is neither read as ours nor
// written through, and no lock is made beside another user's state: one line, and the panel does
// not last. Root can give a file away (CI runs as root).
TEST_F(LastingPanel, AStateOrLockOfAnotherUserIsLeftAloneWithOneLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user (uid 65534) needs root";
  constexpr uid_t kOther = 65534;
  const fs::path lock = state().string() + kPanelLockSuffix;
  const struct {
    const char* what;
    bool give_state;
    bool lock_there;
    const char* line;
  } cases[] = {
      {"the state another user's", true, true,
       "is not one (another user's file); it is left alone"},
      {"the state another user's, no lock beside it", true, false,
       "is not one (another user's file); it is left alone"},
      {"the lock another user's", false, true, "is another user's file; it is left alone"},
  };
  const auto owner = [](const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out());
    testing::internal::CaptureStderr();
    test_panel::fresh(settings());
    first_program();
    end_program();
    testing::internal::GetCapturedStderr();
    if (!c.lock_there) fs::remove(lock);
    const fs::path given = c.give_state ? state() : lock;
    ASSERT_EQ(::chown(given.c_str(), kOther, kOther), 0);
    const std::string state_bytes = read_text(state());
    const std::string lock_bytes = c.lock_there ? read_text(lock) : "";

    testing::internal::CaptureStderr();
    test_panel::fresh(settings());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(errors, "\n"), 1u) << errors;
    EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
    EXPECT_FALSE(simulator().panel().lasting());
    EXPECT_FALSE(simulator().panel().continued());
    second_program();
    testing::internal::CaptureStderr();
    end_program();
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(read_text(state()), state_bytes) << "not written through";
    EXPECT_EQ(owner(given), kOther) << "not replaced";
    if (c.lock_there) {
      EXPECT_EQ(read_text(lock), lock_bytes);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(lock))) << "no lock beside another user's state";
    }
  }
}

// A state written when the checker had fewer rules (they are added at the end) is read, the newer
// rules' counts none.
TEST_F(LastingPanel, AStateOfACheckerWithFewerRulesIsReadWithNoneOfTheNewOnes) {
  PanelState written = power_on_state();
  written.tally.fill(3);
  const std::string bytes = encode_panel_state(written);
  std::string body = bytes.substr(0, bytes.rfind("end\t"));
  const std::size_t tally_end = body.find('\n', body.find("\ntally\t") + 1);
  body.erase(body.rfind('\t', tally_end), tally_end - body.rfind('\t', tally_end));
  const StateReading reading = decode_panel_state(sealed_panel_state(body));
  ASSERT_EQ(reading.outcome, StateFile::read) << reading.problem;
  EXPECT_EQ(reading.state.tally[kRuleCount - 2], 3);
  EXPECT_EQ(reading.state.tally[kRuleCount - 1], 0);
}

// A state written before the strip's counts said what the summary's rows account for had all of
// it accounted for; more than the strip holds is damage.
TEST_F(LastingPanel, AStateWithoutTheRowsAccountedForHasAllOfThemAccountedFor) {
  PanelState written = power_on_state();
  written.counts = {40, 30, 7, 3, 1234, 38, 29};
  const std::string bytes = encode_panel_state(written);
  const std::string body = bytes.substr(0, bytes.rfind("end\t"));
  const std::string line = "strip\t40\t30\t7\t3\t1234\t38\t29\n";
  const std::size_t at = body.find(line);
  ASSERT_NE(at, std::string::npos) << body.substr(body.find("strip"), 60);
  const auto with = [&](const std::string& strip) {
    return decode_panel_state(
        sealed_panel_state(body.substr(0, at) + strip + body.substr(at + line.size())));
  };
  const StateReading before = with("strip\t40\t30\t7\t3\t1234\n");
  ASSERT_EQ(before.outcome, StateFile::read) << before.problem;
  EXPECT_EQ(before.state.counts.rowed_refreshes, 40);
  EXPECT_EQ(before.state.counts.rowed_programs, 30);
  for (const char* strip :
       {"strip\t40\t30\t7\t3\t1234\t41\t29\n", "strip\t40\t30\t7\t3\t1234\t38\t31\n",
        "strip\t40\t30\t7\t3\t1234\t38\n"}) {
    EXPECT_EQ(with(strip).outcome, StateFile::damaged) << strip;
  }
}

// A missing line is damage even under a checksum made anew over what is left.
TEST_F(LastingPanel, AStateWithALineLeftOutIsDamagedThoughItsChecksumMatches) {
  PanelState written = power_on_state();
  const std::string bytes = encode_panel_state(written);
  const std::string body = bytes.substr(0, bytes.rfind("end\t"));
  for (const char* line : {"\ncontroller\t", "\nwear\t", "\nstrip\t"}) {
    const std::size_t from = body.find(line) + 1;
    const std::string left = body.substr(0, from) + body.substr(body.find('\n', from) + 1);
    const StateReading reading = decode_panel_state(sealed_panel_state(left));
    EXPECT_EQ(reading.outcome, StateFile::damaged) << line;
  }
  EXPECT_EQ(decode_panel_state(sealed_panel_state(body)).outcome, StateFile::read);
}

// --- A state of version 1 ----------------------------------------------------------------------

TEST_F(LastingPanel, AStateOfVersion1IsReadWithEverythingItHeldAndItsCounts) {
  const StateReading reading = decode_panel_state(read_text(kVersion1Folder / kPanelStateName));
  ASSERT_EQ(reading.outcome, StateFile::read) << reading.problem;
  const PanelState& s = reading.state;
  EXPECT_TRUE(s.asleep);
  EXPECT_TRUE(s.policy.glass_known);
  EXPECT_EQ(s.policy.partials_since_full, 1u);
  EXPECT_NE(s.glass, power_on_state().glass) << "the text it showed";
  EXPECT_EQ(s.glass, s.picture) << "no ghost after the partial update";
  EXPECT_EQ(*std::max_element(s.wear.begin(), s.wear.end()), 1) << "the text's pixels, once";
  ASSERT_EQ(s.programs.size(), 2u);
  EXPECT_EQ(s.programs[1].command, "epd_panel text v1");
  EXPECT_EQ(s.programs[0].refreshes, 1);
  EXPECT_EQ(s.programs[1].refreshes, 1);
  ASSERT_EQ(s.refreshes.size(), 2u);
  EXPECT_EQ(s.refreshes[1].refresh.kind, RefreshKind::partial);
  EXPECT_EQ(s.refreshes[1].wear_file, "002-partial-wear.png");
  EXPECT_EQ(s.counts.refreshes, 2);
  EXPECT_EQ(s.counts.programs, 2);
  EXPECT_EQ(s.counts.flagged, 0);
  EXPECT_EQ(s.counts.wear_max, 1);
  EXPECT_EQ(s.counts.summary_bytes, 0u) << "its summary was written whole: none of it goes on";
  EXPECT_EQ(s.counts.rowed_refreshes, 0);
  EXPECT_EQ(s.counts.rowed_programs, 0);
}

// Version 1 is read by its own lines as strictly as this version's: damage, a line of this
// version's form or a number left out is refused, even under a checksum made anew.
TEST_F(LastingPanel, AVersion1StateNotAsVersion1WroteItIsDamaged) {
  const std::string body = version_1_body();
  const auto with = [&body](const std::string& from, const std::string& to) {
    std::string changed = body;
    const std::size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return changed.replace(at, from.size(), to);
  };
  std::string flipped = read_text(kVersion1Folder / kPanelStateName);
  flipped[flipped.size() / 2] ^= 0x01;
  const std::size_t tally_end = body.find('\n', body.find("\ntally\t") + 1) + 1;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"one bit changed", flipped},
      {"a program line of version 2's form",
       sealed_panel_state(with("\t11613\tended", "\t11613\t1\tended"))},
      {"version 2's counts of the strip",
       sealed_panel_state(body.substr(0, tally_end) + "strip\t2\t2\t0\t1\t0\n" +
                          body.substr(tally_end))},
      {"a refresh number left out", sealed_panel_state(with("refresh\t2\t2\t", "refresh\t3\t2\t"))},
      {"a program number left out", sealed_panel_state(with("program\t2\t", "program\t3\t"))},
      {"the refreshes before the programs",
       sealed_panel_state(with("program\t1\t",
                               "refresh\t1\t1\tfull\t247\t1\t1\t1\t0\t0\t0\t-\t-\t-"
                               "\t-\t-\nprogram\t1\t"))},
      {"the wear left out", sealed_panel_state(with("\nwear\t", "\nwhere\t"))},
  };
  for (const auto& c : cases) {
    const StateReading reading = decode_panel_state(c.bytes);
    EXPECT_EQ(reading.outcome, StateFile::damaged) << c.what;
    EXPECT_TRUE(reading.state.refreshes.empty()) << c.what;
  }
  EXPECT_EQ(decode_panel_state(sealed_panel_state(body)).outcome, StateFile::read);
}

// Upgrading keeps the panel: the next program finds the glass, memories, sleep and wear the last
// program of version 1 left, says nothing about it, numbers on, and leaves a state of this version
// and a summary with a row for every refresh and program.
TEST_F(LastingPanel, AProgramAfterVersion1GoesOnFromItsPanelAndFilmStrip) {
  fs::create_directories(out());
  for (const auto& entry : fs::directory_iterator(kVersion1Folder)) {
    if (entry.path().filename() != "README.md")
      fs::copy_file(entry.path(), out() / entry.path().filename());
  }
  const PanelState before = decode_panel_state(read_text(state())).state;
  testing::internal::CaptureStderr();
  test_panel::fresh(settings());
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "") << "a quiet upgrade";
  ASSERT_TRUE(simulator().panel().continued());
  EXPECT_EQ(simulator().controller()->glass(), before.glass);
  EXPECT_EQ(simulator().controller()->picture_memory(), before.picture);
  EXPECT_EQ(simulator().controller()->base_memory(), before.base);
  EXPECT_EQ(simulator().controller()->wear(), before.wear);
  EXPECT_EQ(simulator().controller()->state(), ControllerState::asleep);
  second_program();
  EXPECT_EQ(simulator().controller()->last_refresh().sequence, 3);
  EXPECT_NE(simulator().controller()->glass(), power_on_state().glass)
      << "the text version 1 left stays beside the window";
  testing::internal::CaptureStderr();
  end_program();
  testing::internal::GetCapturedStderr();

  const std::string bytes = read_text(state());
  EXPECT_EQ(bytes.rfind("epd213 simulated panel state\t2\n", 0), 0u) << bytes.substr(0, 40);
  const StateReading after = decode_panel_state(bytes);
  ASSERT_EQ(after.outcome, StateFile::read) << after.problem;
  EXPECT_EQ(after.state.counts.programs, 3);
  EXPECT_EQ(after.state.counts.refreshes, 3);
  EXPECT_EQ(after.state.policy.partials_since_full, before.policy.partials_since_full)
      << "the policy's history is carried (this program wrote no policy of its own)";

  const std::string summary = read_text(out() / "summary.tsv");
  const auto refreshes = rows_of(summary, "refresh");
  ASSERT_EQ(refreshes.size(), 3u) << summary;
  for (std::size_t i = 0; i < refreshes.size(); ++i) {
    EXPECT_EQ(refreshes[i][1], std::to_string(i + 1)) << summary;
    EXPECT_EQ(refreshes[i][8], std::to_string(i + 1)) << summary;
  }
  EXPECT_EQ(refreshes[0][5], "001-full.png");
  const auto programs = rows_of(summary, "program");
  ASSERT_EQ(programs.size(), 3u) << summary;
  EXPECT_EQ(programs[0][4], "epd_panel clear");
  EXPECT_EQ(programs[1][4], "epd_panel text v1");
  EXPECT_TRUE(rows_of(summary, "no rows").empty()) << summary;
  EXPECT_EQ(summary.find("are not here"), std::string::npos) << summary;
  EXPECT_TRUE(fs::exists(out() / "002-partial-wear.png")) << "version 1's pictures stay";
  EXPECT_NE(read_text(out() / "index.html").find("<img src=\"002-partial-wear.png\""),
            std::string::npos);
}

// Version 1 grew with its film strip up to 256 MiB; this version's states stay far below 16 MiB.
TEST_F(LastingPanel, AVersion1StateLargerThanAnyOfThisVersionIsStillRead) {
  std::string body = version_1_body();
  std::string more;
  constexpr int kRefreshes = 250'000;
  for (int sequence = 3; sequence <= kRefreshes; ++sequence) {
    more += "refresh\t" + std::to_string(sequence) +
            "\t2\tpartial\t255\t20113\t2018605289\t2318605289\t0\t1\t0\t-\t-\t-\t-\t-\n";
  }
  body += more;
  fs::create_directories(out());
  std::ofstream(state(), std::ios::binary) << sealed_panel_state(body);
  ASSERT_GT(fs::file_size(state()), 16u << 20);
  {
    const PanelHold hold(state().string(), false, 0);
    ASSERT_TRUE(hold.continued());
    EXPECT_EQ(hold.state().counts.refreshes, kRefreshes);
  }
  // A file that size with this version's first line is no state of ours.
  std::string text = read_text(state());
  text.replace(text.find("\t1\n"), 3, "\t2\n");
  std::ofstream(state(), std::ios::binary | std::ios::trunc) << text;
  testing::internal::CaptureStderr();
  const PanelHold refused(state().string(), false, 0);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(refused.lasting());
  EXPECT_NE(errors.find("far too large for one"), std::string::npos) << errors;
}

// --- Programs whose output folder was refused -------------------------------------------------

// Programs on the lasting panel whose output folder was refused (a page of the user's there) wrote
// no summary rows; the next program that writes the summary adds them from the panel's state,
// and a `no rows` row for each run of those the state no longer holds, so that the summary's rows
// again account for every refresh and program the state counts, each once.
TEST_F(LastingPanel, RowsOfProgramsWhoseFolderWasRefusedComeWithTheNextThatWritesTheSummary) {
  const auto [ours, refused] = ours_and_refused();

  testing::internal::CaptureStderr();
  test_panel::fresh(ours);
  first_program();  // refresh 1, program 1
  end_program();
  constexpr int kRefused = 60;  // programs 2 to 61, a refresh each: more than the state holds
  for (int i = 0; i < kRefused; ++i) {
    test_panel::fresh(refused);
    ASSERT_TRUE(simulator().panel().lasting());
    ASSERT_FALSE(simulator().output()->is_writing());
    const std::vector<uint8_t> white(PANEL_FRAME_BYTES, 0xFF);
    EPD_HW_Init();
    EPD_WhiteScreen_ALL(white.data());  // no ghost: the page keeps the first and last alone
    end_program();
  }
  for (int i = 0; i < 2; ++i) {  // programs 62 and 63
    test_panel::fresh(ours);
    second_program();
    end_program();
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_text(fs::path(refused.output_folder) / "index.html"), "my own page\n");

  const std::string summary = read_text(out() / "summary.tsv");
  constexpr int kAll = kRefused + 3;
  std::vector<int> refreshes(kAll + 1, 0), programs(kAll + 1, 0);
  for (const auto& row : rows_of(summary, "refresh"))
    ++refreshes.at(static_cast<std::size_t>(std::stoi(row[1])));
  for (const auto& row : rows_of(summary, "program"))
    ++programs.at(static_cast<std::size_t>(std::stoi(row[1])));
  const auto none = rows_of(summary, "no rows");
  for (const auto& row : none) {
    std::vector<int>& of = row[1] == "refreshes" ? refreshes : programs;
    for (int n = std::stoi(row[2]); n <= std::stoi(row[3]); ++n)
      ++of.at(static_cast<std::size_t>(n));
  }
  for (int n = 1; n <= kAll; ++n) {
    EXPECT_EQ(refreshes[static_cast<std::size_t>(n)], 1) << "refresh " << n << "\n" << summary;
    EXPECT_EQ(programs[static_cast<std::size_t>(n)], 1) << "program " << n << "\n" << summary;
  }
  // Of the refused ones the state still held the first and the last (and their programs); those
  // between are named by one row each of refreshes and of programs.
  ASSERT_EQ(none.size(), 2u) << summary;
  EXPECT_EQ(none[0][1], "refreshes");
  EXPECT_EQ(none[1][1], "programs");
  EXPECT_EQ(none[0][2], std::to_string(kPageFirst + 1));
  EXPECT_EQ(none[0][3], std::to_string(kRefused + 1 - kPageLast));
  EXPECT_NE(none[0][4].find("output folder was refused"), std::string::npos);
  const auto rows = rows_of(summary, "refresh");
  EXPECT_EQ(rows[1][8], "2") << "a refused program's refresh, from the state";
  EXPECT_EQ(rows[1][5], "-") << "it had no picture";
  const StateReading reading = decode_panel_state(read_text(ours.panel_state));
  ASSERT_EQ(reading.outcome, StateFile::read);
  EXPECT_EQ(reading.state.counts.rowed_refreshes, kAll);
  EXPECT_EQ(reading.state.counts.rowed_programs, kAll);
}

// A program killed outright owes its row to the next one; when that one's folder is refused, the
// row still comes with the next program that writes the summary, once.
TEST_F(LastingPanel, AKilledProgramsRowComesOnceThoughTheProgramAfterItWroteNone) {
  const auto [ours, refused] = ours_and_refused();
  testing::internal::CaptureStderr();
  test_panel::fresh(ours);
  first_program();
  end_program();
  // As a program killed after its refresh leaves them: its row not yet in the summary, the state
  // saying it is under way.
  PanelState killed = decode_panel_state(read_text(ours.panel_state)).state;
  const std::string summary = read_text(out() / "summary.tsv");
  const std::size_t row = summary.find("\nprogram\t1\t") + 1;
  ASSERT_LT(row, killed.counts.summary_bytes);
  killed.programs.back().ending = "under way";
  killed.counts.rowed_programs = 0;
  killed.counts.summary_bytes = row;
  std::ofstream(ours.panel_state, std::ios::binary | std::ios::trunc) << encode_panel_state(killed);
  std::ofstream(out() / "summary.tsv", std::ios::binary | std::ios::trunc)
      << summary.substr(0, row);

  test_panel::fresh(refused);
  ASSERT_TRUE(simulator().panel().continued());
  second_program();
  end_program();
  test_panel::fresh(ours);
  second_program();
  end_program();
  testing::internal::GetCapturedStderr();
  const auto programs = rows_of(read_text(out() / "summary.tsv"), "program");
  ASSERT_EQ(programs.size(), 3u) << read_text(out() / "summary.tsv");
  EXPECT_EQ(programs[0][1], "1");
  EXPECT_EQ(programs[0][3], "ended without finishing its files");
  EXPECT_EQ(programs[1][1], "2") << "the refused one's, from the state";
  EXPECT_EQ(programs[2][1], "3");
  EXPECT_EQ(rows_of(read_text(out() / "summary.tsv"), "refresh").size(), 3u);
}

// --- Bounded output ------------------------------------------------------------------------------

TEST_F(LastingPanel, TwentyThousandUpdatesLeaveAPageAndTraceOfBoundedSize) {
  constexpr int kUpdates = 20'000;
  SimSettings s = settings();
  s.timings.partial_refresh_ns = 1'000'000;  // short busy waits: the test's time is the bytes'
  s.timings.full_refresh_ns = 1'000'000;
  testing::internal::CaptureStderr();
  test_panel::fresh(s);
  std::vector<uint8_t> frame(PANEL_FRAME_BYTES, 0xFF);
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(frame.data());
  for (int i = 0; i < kUpdates; ++i) {
    // 0x7F clears the top bit alone, so even steps turn the first pixel black and odd steps turn
    // it white again. The picture changes at each step, and no update is an empty one.
    frame[0] = (i % 2 == 0) ? 0x7F : 0xFF;  // one pixel, on and off
    ASSERT_TRUE(EPD_Display_Partial_Window(frame.data(), 0, 0, 1, 1));
  }
  end_program();
  const std::string errors = testing::internal::GetCapturedStderr();

  const std::string summary = read_text(out() / "summary.tsv");
  // The one full refresh of the base map comes before the 20000 partial ones, which makes 20001
  // rows. The summary keeps them all, unlike the page.
  EXPECT_EQ(rows_of(summary, "refresh").size(), static_cast<std::size_t>(kUpdates + 1));
  // The one pixel was driven by every partial refresh since the full one.
  EXPECT_EQ(rows_of(summary, "wear max")[0][1], std::to_string(kUpdates));
  const std::string page = read_text(out() / "index.html");
  // The page shows the first kPageFirst and the last kPageLast refreshes and puts a count in place
  // of those between, so its size does not grow with the run.
  EXPECT_EQ(occurrences(page, "<figure "), kPageFirst + kPageLast);
  EXPECT_NE(page.find(std::to_string(kUpdates + 1 - kPageFirst - kPageLast) +
                      " refresh(es) left out here"),
            std::string::npos);
  EXPECT_LT(fs::file_size(out() / "index.html"), 100'000u);
  std::size_t pictures = 0;
  for (const auto& entry : fs::directory_iterator(out()))
    pictures += entry.path().extension() == ".png" ? 1 : 0;
  EXPECT_LE(pictures, 2 * (kPageFirst + kPageLast)) << "a picture and a heat map for each shown";
  // Refresh 20001 is the last one and keeps its pictures. Number 10000 lies in the middle, which
  // the page leaves out, so its picture must not be on disk.
  EXPECT_TRUE(fs::exists(out() / "20001-partial.png"));
  EXPECT_TRUE(fs::exists(out() / "20001-partial-wear.png"));
  EXPECT_FALSE(fs::exists(out() / "10000-partial.png"));
  // The trace has two parts: trace.log stops growing at about 4 MiB, with 200 bytes of slack here,
  // and trace-tail.log holds the latest events in at most 512 KiB. That is why the end of the last
  // refresh is looked for in the tail.
  EXPECT_LE(fs::file_size(out() / "trace.log"), (4u << 20) + 200);
  EXPECT_LE(fs::file_size(out() / "trace-tail.log"), 512u << 10);
  EXPECT_NE(read_text(out() / "trace-tail.log").find("refresh 20001 (partial) ends"),
            std::string::npos);
  // With 20001 refreshes, fewer than 20000 characters is less than one character for each.
  EXPECT_LT(errors.size(), 20'000u) << "the refreshes are not named one by one";
  EXPECT_LT(fs::file_size(out() / ".epd_sim_files"), 20'000u);
}

// The tail holds the latest whole lines that fit in its bytes, in order, wherever they fall in the
// block that holds them: each step against the same lines of a trace without a budget.
TEST_F(LastingPanel, TheTraceTailHoldsTheLatestWholeLinesThatFit) {
  constexpr std::size_t kHeld = 1'000;
  const fs::path whole_path = folder_ / "whole.log", cut_path = folder_ / "cut.log";
  TraceLog whole(std::fopen(whole_path.c_str(), "w"), whole_path.string());
  TraceLog cut(std::fopen(cut_path.c_str(), "w"), cut_path.string());
  cut.set_budget(0, 300, 4'096, std::string(), "cut-tail.log", kHeld);
  // The latest lines of `text` (from line `first` on) of at most `bytes` in all.
  const auto latest = [](const std::string& text, std::size_t first, std::size_t bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at) + 1;
      lines.push_back(text.substr(at, end - at));
      at = end;
    }
    std::string kept;
    for (std::size_t i = lines.size(); i > first && kept.size() + lines[i - 1].size() <= bytes;
         --i) {
      kept.insert(0, lines[i - 1]);
    }
    return kept;
  };
  for (int i = 0; i < 400; ++i) {
    // Lines of one length and then another, so that they end anywhere in the block.
    const WireEvent delay{.call = Call::delay, .value = i < 200 ? 1000 + i : 100'000 + 7 * i};
    whole.on_event(delay, static_cast<std::size_t>(i));
    cut.on_event(delay, static_cast<std::size_t>(i));
    whole.flush();
    cut.flush();
    if (!cut.in_tail()) continue;
    const std::string text = read_text(whole_path);
    const std::string file = read_text(cut_path);
    const std::size_t in_file =
        static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n'));
    const std::size_t first = in_file - 1;  // the file's last line says where the trace goes on
    ASSERT_EQ(cut.tail_text(), latest(text, first, kHeld)) << "after line " << i;
    ASSERT_EQ(cut.tail_end(333), latest(text, first, 333)) << "after line " << i;
    ASSERT_EQ(cut.tail_end(kHeld), latest(text, first, kHeld)) << "after line " << i;
  }
  EXPECT_TRUE(cut.in_tail());
}

TEST_F(LastingPanel, ATraceCutShortEndsAtAWholeLine) {
  const fs::path path = folder_ / "trace.log";
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Going past the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
  // lets the write fail with an error that the log can handle.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // Lowers the soft limit and leaves the hard one, so the old value can be put back below without
  // special rights. The limit holds for the whole process, so it has to be lifted before anything
  // else writes much.
  small.rlim_cur = 5'000;  // bytes: the file cannot grow past this
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  RunProblems problems;
  testing::internal::CaptureStderr();
  {
    // The log lives in a block of its own so that it is gone before the file is read back.
    TraceLog trace(std::fopen(path.c_str(), "w"), path.string(), &problems);
    for (int i = 0; i < 500 && trace.is_open(); ++i) {
      // Equal delays in a row can be folded into one line, and then the file might never reach
      // 5000 bytes. A value that grows with i keeps the lines apart.
      const WireEvent delay{.call = Call::delay, .value = 1000 + i};  // each line differs
      trace.on_event(delay, static_cast<std::size_t>(i));
    }
    // The log closes itself at the failed write, which is also what ends the loop early.
    EXPECT_FALSE(trace.is_open());
  }
  testing::internal::GetCapturedStderr();
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  const std::string text = read_text(path);
  ASSERT_FALSE(text.empty());
  // The limit counts bytes and can fall inside a line, so a last character of newline means that
  // the broken piece was taken off again.
  EXPECT_EQ(text.back(), '\n') << text.substr(text.size() - 60);
  EXPECT_FALSE(problems.trace_failure.empty());
}

TEST_F(LastingPanel, WhenThePicturesStopThePageAndSummarySaySoAtOnce) {
  fs::create_directories(out());
  // The name is the one the second refresh's picture would get. The file was there before the run
  // and the simulator did not write it, so it may not be overwritten.
  std::ofstream(out() / "002-partial.png") << "the user's own picture";
  testing::internal::CaptureStderr();
  test_panel::fresh(settings());
  std::vector<uint8_t> frame(PANEL_FRAME_BYTES, 0xFF);
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(frame.data());
  frame[100] = 0x00;
  EPD_Display_Partial(frame.data());
  const std::string errors = testing::internal::GetCapturedStderr();
  // Before the run ends: the summary already has the problem.
  const std::string summary = read_text(out() / "summary.tsv");
  // There is no end_program() before this reading, so "under way" confirms that the summary was
  // brought up to date during the run.
  EXPECT_EQ(rows_of(summary, "run")[0][1], "under way");
  const auto problems = rows_of(summary, "problem");
  ASSERT_EQ(problems.size(), 1u) << summary;
  EXPECT_EQ(problems[0][1], "the pictures stopped: " + (out() / "002-partial.png").string() +
                                " is not the simulator's (it is left alone)");
  EXPECT_NE(
      errors.find("epd sim: no more pictures this run: " + (out() / "002-partial.png").string() +
                  " is not the simulator's (it is left alone)\n"),
      std::string::npos)
      << errors;
  // Both refreshes are counted although the second has no picture: losing the pictures does not
  // stop the record.
  EXPECT_EQ(rows_of(summary, "refreshes")[0][1], "2");
  EXPECT_NE(read_text(out() / "index.html").find("The pictures stopped"), std::string::npos);
  EXPECT_EQ(read_text(out() / "002-partial.png"), "the user's own picture");
}

TEST_F(LastingPanel, APipePlantedAsTheManifestIsRefusedWithOneLineAndNothingWaits) {
  fs::create_directories(out());
  ASSERT_EQ(::mkfifo((out() / ".epd_sim_files").c_str(), 0644), 0);
  SimSettings s = settings();
  // Without a state file the manifest is the one obstacle left, so the whole of stderr can be
  // compared with a single message below.
  s.panel_state.clear();
  testing::internal::CaptureStderr();
  test_panel::fresh(s);  // an open that blocked would wait here for ever
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "epd sim: the output folder's manifest " + (out() / ".epd_sim_files").string() +
                        " is not the simulator's (not a regular file); this run writes nothing "
                        "in " +
                        out().string() + "; no pictures this run\n");
  EXPECT_FALSE(fs::exists(out() / "index.html"));
}

// --- Programs ------------------------------------------------------------------------------------

#if defined(EPD_PANEL_PROGRAM) && defined(EPD_CLOCK_PROGRAM)

// The simulator's settings of a program's run: none of this process's own, fast, into `folder`.
child_process::Environment environment(const fs::path& folder,
                                       const child_process::Environment& more = {}) {
  // A value of nullopt stands for a variable to be taken out of the child's environment, as
  // opposed to one set to some text.
  child_process::Environment settings;
  for (char** variable = environ; *variable != nullptr; variable++) {
    const std::string text = *variable;
    // rfind with position 0 matches at the start alone, so this is a test for the prefix. The name
    // is what comes before the '='.
    if (text.rfind("EPD_", 0) == 0) settings[text.substr(0, text.find('='))] = std::nullopt;
  }
  // Set after the sweep above, so these replace the removals of the same names; the caller's own
  // come last and win over both.
  settings["EPD_SIM_SPEED"] = "fast";
  settings["EPD_SIM_OUT"] = folder.string();
  for (const auto& [name, value] : more)
    settings[name] = value;
  return settings;
}

TEST_F(LastingPanel, AShellLoopOfEpdPanelIsOneFilmStripFullThenPartialByThePolicy) {
  const auto run = [this](const std::vector<std::string>& arguments) {
    return child_process::run(EPD_PANEL_PROGRAM, arguments, environment(out()));
  };
  // The first run finds no state and so has to be full. The three texts after it find a history
  // they can build on and are partial.
  EXPECT_EQ(run({"clear"}).exit_code, 0);
  for (const char* text : {"1", "2", "3"})
    EXPECT_EQ(run({"text", text}).exit_code, 0);
  const std::string summary = read_text(out() / "summary.tsv");
  const auto refreshes = rows_of(summary, "refresh");
  ASSERT_EQ(refreshes.size(), 4u) << summary;
  const char* kinds[] = {"full", "partial", "partial", "partial"};
  for (std::size_t i = 0; i < refreshes.size(); ++i) {
    EXPECT_EQ(refreshes[i][2], kinds[i]) << "refresh " << i + 1;
    EXPECT_EQ(refreshes[i][7], "0") << "ghost pixels of refresh " << i + 1;
    EXPECT_EQ(refreshes[i][8], std::to_string(i + 1)) << "its program";
  }
  const auto programs = rows_of(summary, "program");
  ASSERT_EQ(programs.size(), 4u);
  EXPECT_EQ(programs[3][4], "epd_panel text 3");

  // A program that writes the memories its own way (the demo's frames) makes the next one full,
  // and so does --full; --partial forces a partial one.
  const demo_process::Result demo =
      demo_process::run_until(std::getenv("EPD_TEST_DEMO"),
                              environment(out(), {{"EPD_SIM_WIRE_LOG", (folder_ / "w").string()}}),
                              (folder_ / "w").string(), "delay 2000", std::chrono::seconds(60));
  ASSERT_TRUE(demo.reached) << demo.err;
  // The helper watches the demo's wire log for "delay 2000" and then stops it, so the demo ends by
  // a signal and not by returning from main.
  EXPECT_EQ(demo.signal, SIGTERM) << "it ends by the signal that stopped it";
  const std::string after_demo = read_text(out() / "summary.tsv");
  EXPECT_EQ(rows_of(after_demo, "run")[0][1], "ended by SIGTERM") << after_demo;
  // Index 4 is the fifth program, the demo, after the one clear and the three texts.
  EXPECT_EQ(rows_of(after_demo, "program")[4][3], "ended by SIGTERM") << after_demo;
  EXPECT_EQ(run({"text", "after the demo"}).exit_code, 0);
  EXPECT_EQ(run({"text", "again", "--full"}).exit_code, 0);
  EXPECT_EQ(run({"clear", "--partial"}).exit_code, 0);
  const auto later = rows_of(read_text(out() / "summary.tsv"), "refresh");
  // Four refreshes from the loop, three from the demo and three from the runs after it make ten,
  // so indices 7, 8 and 9 are the last three runs.
  ASSERT_EQ(later.size(), 10u);  // the demo's three between
  EXPECT_EQ(later[7][2], "full") << "after the demo";
  EXPECT_EQ(later[8][2], "full") << "--full";
  EXPECT_EQ(later[9][2], "partial") << "--partial";
  EXPECT_EQ(later[9][7], "0");
}

TEST_F(LastingPanel, TwoEpdPanelsAtOnceTakeThePanelInTurn) {
  // Both are started before either is waited for, so they compete for one panel. Which goes first
  // is not fixed, so the checks below look at counts and not at the order.
  child_process::Child first(EPD_PANEL_PROGRAM, {"text", "first"}, environment(out()));
  child_process::Child second(EPD_PANEL_PROGRAM, {"text", "second"}, environment(out()));
  const int a = first.wait(std::chrono::seconds(60));
  const int b = second.wait(std::chrono::seconds(60));
  EXPECT_TRUE(WIFEXITED(a) && WEXITSTATUS(a) == 0) << first.err();
  EXPECT_TRUE(WIFEXITED(b) && WEXITSTATUS(b) == 0) << second.err();
  const std::string summary = read_text(out() / "summary.tsv");
  EXPECT_EQ(rows_of(summary, "refresh").size(), 2u) << summary;
  EXPECT_EQ(rows_of(summary, "program").size(), 2u);
  EXPECT_EQ(decode_panel_state(read_text(state())).outcome, StateFile::read);
}

TEST_F(LastingPanel, TheClockInFastTimeWithoutAStartTimeEndsPromptlyWithBoundedOutput) {
  // Five updates a minute apart take at least four minutes by the wall clock, so the limit of 60
  // seconds is passed only if the pauses run in virtual time.
  const child_process::Finished clock =
      child_process::run(EPD_CLOCK_PROGRAM, {"5"}, environment(out()), std::chrono::seconds(60));
  ASSERT_FALSE(clock.timed_out) << "the pauses waited on the wall clock";
  EXPECT_EQ(clock.exit_code, 0) << clock.err;
  // Five updates on five minutes in a row, from the wall clock's present one.
  std::vector<int> minutes;
  // Reads the times as HH:MM around each colon and turns them into minutes of the day: "10:07"
  // becomes 607.
  for (std::size_t at = 0; (at = clock.out.find(':', at)) != std::string::npos; ++at)
    minutes.push_back(std::stoi(clock.out.substr(at - 2, 2)) * 60 +
                      std::stoi(clock.out.substr(at + 1, 2)));
  ASSERT_EQ(minutes.size(), 5u) << clock.out;
  // The remainder carries the check over midnight: after 23:59, minute 1439, the next is 1440 %
  // 1440 = 0, or 00:00.
  for (std::size_t i = 1; i < minutes.size(); ++i)
    EXPECT_EQ(minutes[i], (minutes[i - 1] + 1) % (24 * 60)) << clock.out;
  EXPECT_LT(fs::file_size(out() / "trace.log"), 100'000u);
  EXPECT_LE(occurrences(read_text(out() / "trace.log"), "delay 1000 ms\n"), 5u)
      << "the pause's steps are folded into one line each";
}

#endif

}  // namespace
