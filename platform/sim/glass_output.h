// Glass output: the panel simulator's files for a person and for tests, in one folder. After each
// refresh a PNG of the glass (NNN-kind.png) and a line on standard error saying where it went;
// at the end of each refresh and at deep sleep (in a long run, at every so many of them: see
// checkpoint_due) and at the end of the run the summary (summary.tsv) grows by its new rows, the
// panel's state is kept, and then the filmstrip page (index.html) is written whole, all as of the
// same wire event. The page is built from the bounded part of the film strip the state keeps and
// from running counts, never from the whole history, so that each program costs the same however
// many came before. Findings are
// kept up to a bound per rule and the rest counted, so the files stay small whatever the program
// sends. The folder is handled by OutputFolder: nothing outside it is written, nothing of the
// user's is removed or replaced, one run at a time. Listens to the controller model and the
// checker.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controller_model.h"
#include "glass_view.h"
#include "output_folder.h"
#include "panel_state.h"
#include "protocol_checker.h"
#include "run_problems.h"

namespace epd::sim {

// File name of the picture of `refresh` in the output folder: "001-full.png", "003-partial.png".
std::string picture_file_name(const Refresh& refresh);
// File name of its ghost marks: "003-partial-ghosts.png".
std::string ghost_file_name(const Refresh& refresh);

// Findings of one rule the page, the summary and standard error show one by one; the rest are
// counted ("and 3990 more").
inline constexpr int kFindingsShownPerRule = 10;

// Keeps the first kFindingsShownPerRule findings of each rule and counts all of them.
class FindingTally {
 public:
  FindingTally() = default;
  explicit FindingTally(const std::array<int64_t, kRuleCount>& totals) : totals_(totals) {}
  const std::array<int64_t, kRuleCount>& totals() const { return totals_; }
  // Counts a finding of `rule`; true when it is among those shown.
  bool count(Rule rule);
  int64_t total(Rule rule) const { return totals_[static_cast<std::size_t>(rule)]; }
  int64_t not_shown(Rule rule) const;
  // "and 3990 more <rule>" for every rule with findings not shown, one line each.
  std::vector<std::string> more_lines() const;

 private:
  std::array<int64_t, kRuleCount> totals_{};
};

struct GlassOutputSettings {
  std::string folder;
  View view = View::landscape;
  int scale = 1;
  std::string description;  // the simulator's settings in a line, for the page
};

// How much of a long film strip the page shows: the first and the last refreshes, and those with
// a ghost or a finding up to a bound; the rest are counted. Pictures are kept for these only.
inline constexpr std::size_t kPageFirst = 24;
inline constexpr std::size_t kPageLast = 24;
inline constexpr std::size_t kPageFlagged = 48;
// The programs the page names: the first and the last, and those of the refreshes and findings it
// shows; the rest are counted.
inline constexpr std::size_t kPageFirstPrograms = 24;
inline constexpr std::size_t kPageLastPrograms = 24;
// Refreshes of one run named on standard error one by one (the page and summary list them all).
inline constexpr int kRefreshesNamed = 32;

// File name of the heat map of partial drives after `refresh`: "003-partial-wear.png".
std::string wear_file_name(const Refresh& refresh);

// Colour index (into the heat map's palette) of a pixel driven `count` times by partial
// refreshes since the last full one: 0 for none, then one step per doubling, the last from 65 on.
int wear_level(int count);
inline constexpr int kWearLevels = 9;

class GlassOutput : public ControllerObserver, public FindingListener {
 public:
  // Takes the folder (output_folder.h) and writes a first page and summary. `earlier`, when
  // given, is the film strip of the programs before this one, which the page and summary go on
  // from; `program` is this one. When it cannot write, says so once on standard error and
  // writes nothing from then on; the run goes on.
  GlassOutput(const ControllerModel& model, GlassOutputSettings settings,
              const RunProblems* problems = nullptr, const PanelState* earlier = nullptr,
              ProgramRecord program = {});

  bool is_writing() const { return writing_; }
  const std::string& folder() const { return settings_.folder; }
  OutputFolder& files() { return files_; }
  // What the output cost so far: files written whole, and their bytes.
  int files_written() const { return files_written_; }
  uint64_t bytes_written() const { return bytes_written_; }
  // Times the page and summary were written.
  int page_and_summary_writes() const { return page_and_summary_writes_; }
  // This program's number in the film strip (1 for the first).
  int program_number() const { return programs_.back().number; }
  // The refreshes the page shows (and the state keeps), in order.
  const std::vector<RefreshRecord>& kept_refreshes() const { return records_; }
  // Why the pictures stopped; empty while they go on.
  const std::string& pictures_failure() const { return pictures_failure_; }

  void on_controller_event(const ControllerEvent& event) override;
  void on_finding(const Finding& finding) override;
  void on_finding_counted(Rule rule, std::size_t index, uint64_t time_ns, int64_t more) override;

  // Writes the page and the summary as of `index` and `time_ns` (also done at the end of each
  // refresh and at deep sleep); `run_ended` says the run is over. Then calls the hook set by
  // call_after_writing (the simulator keeps the panel's state at the same moments).
  void write_page_and_summary(std::size_t index, uint64_t time_ns, bool run_ended);
  void call_after_writing(std::function<void()> hook) { after_writing_ = std::move(hook); }

  // How this program ends, when not by its own end ("ended by SIGTERM"), for the page and summary.
  void note_ending(std::string ending) { ending_ = std::move(ending); }
  // Whether the files being written are those of the run's end.
  bool run_has_ended() const { return run_ended_; }

  // The film strip so far, for the panel's state: programs, refreshes, findings and counts.
  void fill(PanelState& state) const;

 private:
  // What a picture of a refresh is made from, kept until the page has it or no longer needs it.
  struct Snapshot {
    Refresh refresh;
    ImageMemory glass{};
    // After a refresh that left ghosts, the picture memory they are marked against.
    std::unique_ptr<ImageMemory> picture;
    // After a partial refresh that drove a pixel: its partial drives, as runs of equal counts
    // (a few of them as a rule, where the whole counts take 64 KB).
    std::vector<std::pair<uint16_t, uint32_t>> wear;
  };

  bool write(const std::string& name, const std::string& bytes);
  void on_refresh(const Refresh& refresh);
  Snapshot snapshot_of(const Refresh& refresh) const;
  void write_pictures(const Snapshot& snapshot, RefreshRecord& record);
  std::vector<bool> on_page() const;
  void keep_pictures_of_page(const std::vector<bool>& shown);
  void keep_only(const std::vector<bool>& shown);
  void remove_pictures_left_out();
  bool write_summary();
  std::string program_row(const ProgramRecord& program) const;
  std::string refresh_row(const RefreshRecord& record) const;
  std::string new_summary_rows() const;
  std::string summary_state() const;
  const ProgramRecord* program_of(int number) const;
  bool checkpoint_due(bool refresh_end);
  std::string figure(const RefreshRecord& record) const;
  std::string findings_of(int refresh, int program) const;
  void stop_pictures(const std::string& why);
  void fail(const std::string& what);
  std::string page() const;
  std::string as_of() const;

  const ControllerModel& model_;
  GlassOutputSettings settings_;
  const RunProblems* problems_;
  OutputFolder files_;
  bool writing_ = false;
  bool pictures_on_ = false;
  bool say_at_once_ = false;
  std::string pictures_failure_;
  std::vector<ProgramRecord> programs_;
  std::vector<RefreshRecord> records_;
  std::vector<FindingRecord> findings_;
  std::deque<Snapshot> waiting_;  // pictures not yet written, of the latest refreshes
  int64_t pending_count_ = 0;     // findings after the last refresh
  FindingTally tally_;
  int64_t violations_ = 0;
  std::size_t as_of_index_ = 0;
  uint64_t as_of_ns_ = 0;
  bool run_ended_ = false;
  int refreshes_this_run_ = 0;
  StripCounts counts_;
  uint64_t summary_rows_ = 0;                   // bytes of summary.tsv's rows (0: not begun)
  int64_t rowed_through_ = 0;                   // the last refresh the summary's rows account for
  int64_t rowed_programs_ = 0;                  // the last program they account for
  std::string summary_note_;                    // why the summary's earlier rows are not there
  std::vector<std::string> left_out_;           // pictures of refreshes the page no longer shows
  mutable std::map<int, std::string> figures_;  // the page's figure of each refresh kept
  int files_written_ = 0;
  uint64_t bytes_written_ = 0;
  int page_and_summary_writes_ = 0;
  std::size_t moments_since_written_ = 0;
  std::function<void()> after_writing_;
  std::string ending_ = "ended";
};

}  // namespace epd::sim
