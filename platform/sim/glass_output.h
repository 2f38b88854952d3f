// Glass output: the panel simulator's files for a person and for tests, in one folder. After each
// refresh a PNG of the glass (NNN-kind.png) and a line on standard error saying where it went;
// the filmstrip page (index.html) and summary (summary.tsv) are written whole at the end of each
// refresh and at deep sleep (in a long run, at every so many of them: see checkpoint_due) and at
// the end of the run, both as of the same wire event. Findings are
// kept up to a bound per rule and the rest counted, so the files stay small whatever the program
// sends. The folder is handled by OutputFolder: nothing outside it is written, nothing of the
// user's is removed or replaced, one run at a time. Listens to the controller model and the
// checker.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controller_model.h"
#include "glass_view.h"
#include "output_folder.h"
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

class GlassOutput : public ControllerObserver, public FindingListener {
 public:
  // Takes the folder (output_folder.h) and writes a first page and summary. When it cannot,
  // says so once on standard error and writes nothing from then on; the run goes on.
  GlassOutput(const ControllerModel& model, GlassOutputSettings settings,
              const RunProblems* problems = nullptr);

  bool is_writing() const { return writing_; }
  const std::string& folder() const { return settings_.folder; }
  OutputFolder& files() { return files_; }
  // Pictures written so far, in order.
  const std::vector<std::string>& pictures() const { return pictures_; }
  // What the output cost so far: files written whole, and their bytes.
  int files_written() const { return files_written_; }
  uint64_t bytes_written() const { return bytes_written_; }
  // Times the page and summary were written.
  int page_and_summary_writes() const { return page_and_summary_writes_; }

  void on_controller_event(const ControllerEvent& event) override;
  void on_finding(const Finding& finding) override;
  void on_finding_counted(Rule rule, std::size_t index, uint64_t time_ns, int64_t more) override;

  // Writes the page and the summary as of `index` and `time_ns` (also done at the end of each
  // refresh and at deep sleep); `run_ended` says the run is over.
  void write_page_and_summary(std::size_t index, uint64_t time_ns, bool run_ended);

 private:
  struct Shown {
    Refresh refresh;
    std::string file;               // empty when the picture could not be written
    std::string ghost_file;         // the ghost marks; empty when there are none
    std::vector<Finding> findings;  // shown ones found since the refresh before, up to its end
    int64_t finding_count = 0;      // all found in that time
  };

  bool write(const std::string& name, const std::string& bytes);
  void write_picture(const Refresh& refresh);
  bool checkpoint_due();
  std::string figure(const Shown& shown) const;
  void fail(const std::string& what);
  std::string page() const;
  std::string summary() const;
  std::string as_of() const;

  const ControllerModel& model_;
  GlassOutputSettings settings_;
  const RunProblems* problems_;
  OutputFolder files_;
  bool writing_ = false;
  std::vector<Shown> shown_;
  std::vector<Finding> pending_findings_;  // shown ones after the last refresh
  int64_t pending_count_ = 0;
  std::vector<std::string> pictures_;
  FindingTally tally_;
  int64_t violations_ = 0;
  std::size_t as_of_index_ = 0;
  uint64_t as_of_ns_ = 0;
  bool run_ended_ = false;
  int files_written_ = 0;
  uint64_t bytes_written_ = 0;
  int page_and_summary_writes_ = 0;
  std::size_t moments_since_written_ = 0;
};

}  // namespace epd::sim
