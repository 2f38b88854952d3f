// The lasting simulated panel: what a panel keeps from one program to the next while it has
// power (both memories, the glass, whether the controller sleeps, the wear of partial refreshes)
// and the film strip's record (the refreshes, programs and findings the page shows, and counts of
// all of them), in one state file of bounded size. The file is written whole (base/whole_file.h)
// and read back strictly: a file that is not one, or one that is damaged, is named in one line and
// the panel starts as at power-on. One program at a time holds the panel, by a lock beside the
// file; a second one waits for it for a while and is refused after that.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller_model.h"
#include "protocol_checker.h"

namespace epd::sim {

// Name of the panel state in the output folder when no other place is set, and its lock's suffix.
inline constexpr const char kPanelStateName[] = ".epd_sim_panel";
inline constexpr const char kPanelLockSuffix[] = ".lock";

// One program that used the panel.
struct ProgramRecord {
  int number = 0;  // 1 for the first program of the film strip
  long pid = 0;
  std::string command;    // its command line, shortened to one line
  std::string ending;     // "under way", "ended" or "ended without finishing its files"
  int64_t refreshes = 0;  // refreshes it caused
};

// One refresh of the film strip, with what the page shows of it.
struct RefreshRecord {
  Refresh refresh;
  int program = 0;
  int64_t findings = 0;    // findings since the refresh before, up to its end
  std::string file;        // picture of the glass; empty when none was written or it was removed
  std::string ghost_file;  // its ghosts marked; empty when none
  std::string wear_file;   // its partial-drive heat map; empty when none
};

// A finding the page lists: after refresh `refresh` (its findings), or after the last refresh of
// program `program` when `refresh` is 0.
struct FindingRecord {
  int refresh = 0;
  int program = 0;
  Finding finding;
};

// The refresh history that programs keep through the refresh policy, in the panel's state.
struct PolicyRecord {
  bool glass_known = false;
  uint32_t partials_since_full = 0;
  uint64_t last_full_second = 0;
};

// Counts of the whole film strip, of which the state keeps a bounded part.
struct StripCounts {
  int64_t refreshes = 0;       // every refresh, the last one's sequence number
  int64_t programs = 0;        // every program, the last one's number
  int64_t flagged = 0;         // refreshes that left a ghost or had a finding
  int wear_max = 0;            // the most partial drives of one pixel after any refresh
  uint64_t summary_bytes = 0;  // length of summary.tsv's rows of programs and refreshes
  // The summary's rows account for every refresh and program up to these (each by a row of its
  // own, or by a `no rows` row); those after them owe their rows to the next program that writes
  // the summary (one whose output folder was refused, or whose writes failed, wrote none).
  int64_t rowed_refreshes = 0;
  int64_t rowed_programs = 0;
};

struct PanelState {
  ImageMemory picture{};
  ImageMemory base{};
  ImageMemory glass{};
  WearCounts wear{};
  bool asleep = false;
  uint64_t virtual_ns = 0;  // the panel's virtual time when written
  int64_t wall_ns = 0;      // the wall clock (CLOCK_REALTIME) when written
  PolicyRecord policy;
  std::array<int64_t, kRuleCount> tally{};  // findings of each rule in the whole film strip
  int64_t violations = 0;
  StripCounts counts;
  // The part of the film strip the page shows, in order (see glass_output.h): programs and
  // refreshes by rising number, findings up to a bound per rule.
  std::vector<ProgramRecord> programs;
  std::vector<RefreshRecord> refreshes;
  std::vector<FindingRecord> findings;
};

// A panel at power-on: white glass (the model's choice for its memories too), nothing known.
PanelState power_on_state();

std::string encode_panel_state(const PanelState& state);
// `body` (the lines of a state) with its closing checksum line.
std::string sealed_panel_state(std::string body);

enum class StateFile : uint8_t {
  absent,   // no file: power-on
  read,     // a whole state
  damaged,  // ours, but not whole or not as written: power-on, and the file is replaced
  // not a panel state from its first bytes (or not a regular file, or another user's): power-on,
  // and the file is left alone
  foreign,
};

struct StateReading {
  StateFile outcome = StateFile::absent;
  PanelState state;
  std::string problem;  // for damaged and foreign: why, in a few words
};

// Reads the bytes of a state file strictly: every line as written, in order, nothing after the
// last. A state of version 1 (which held every refresh and program) is read as strictly, by its
// own lines, and comes back as one of this version: its panel, policy and counts, the whole film
// strip it held (the next page bounds it) and no summary rows accounted for, so that they are
// written anew from it.
StateReading decode_panel_state(std::string_view bytes);

// The panel for one program: its lock taken (waiting up to `wait_ms` for another program to let
// go), its state read. With an empty path nothing is locked, read or written: a power-on panel
// that does not last.
class PanelHold {
 public:
  PanelHold(std::string path, bool fresh, uint64_t wait_ms);
  ~PanelHold();
  PanelHold(const PanelHold&) = delete;
  PanelHold& operator=(const PanelHold&) = delete;

  // Whether the panel lasts this run: the lock is held and the file may be written.
  bool lasting() const { return writable_; }
  // Another program held the panel past the wait: this run is refused.
  bool refused() const { return refused_; }
  const std::string& path() const { return path_; }
  // The state this run starts from (power-on unless a whole state was read and not set aside).
  const PanelState& state() const { return state_; }
  PanelState& state() { return state_; }
  // Whether the state came from the file (a later program of the film strip).
  bool continued() const { return continued_; }

  // Writes `state` as the panel's file. False, with one line on standard error the first time,
  // when it cannot.
  bool save(const PanelState& state);

 private:
  bool may_hold();
  void take_lock(uint64_t wait_ms);
  void remove_dead_temporaries() const;
  void read_state(bool fresh);

  std::string path_;
  int lock_ = -1;
  bool writable_ = false;
  bool refused_ = false;
  bool continued_ = false;
  bool save_failed_ = false;
  PanelState state_;
};

// This program's command line as one short line ("epd_panel text 3"), from /proc/self/cmdline.
std::string this_program_command();

}  // namespace epd::sim
