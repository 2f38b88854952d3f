// Glass output: the panel simulator's files for a person and for tests, in one folder. After each
// refresh a PNG of the glass (NNN-kind.png), a line on standard error saying where it went, and
// a fresh filmstrip page (index.html) and summary (summary.tsv); the summary also keeps the
// controller's state (idle, busy, asleep) up to date. Every file is written under a temporary
// name and renamed, so a run ended at any moment leaves only whole files. Nothing is written
// outside the folder. Listens to the controller model and the checker.
#pragma once

#include <string>
#include <vector>

#include "controller_model.h"
#include "glass_view.h"
#include "protocol_checker.h"

namespace panel_sim {

// File name of the picture of `refresh` in the output folder: "001-full.png", "003-partial.png".
std::string picture_file_name(const Refresh& refresh);

// Writes `text` to `path` under a temporary name beside it, then renames it. Returns false and
// sets `error` (when given) on failure.
bool write_file_atomically(const std::string& path, const std::string& text,
                           std::string* error = nullptr);

struct GlassOutputSettings {
  std::string folder;
  View view = View::landscape;
  int scale = 1;
  std::string description;  // the simulator's settings in a line, for the page
};

class GlassOutput : public ControllerObserver, public FindingListener {
 public:
  // Makes the folder (and its parents) and removes the pictures, page and summary of an earlier
  // run from it. When the folder cannot be made, says so once on standard error and writes
  // nothing from then on; the run goes on.
  GlassOutput(const ControllerModel& model, GlassOutputSettings settings);

  bool is_writing() const { return writing_; }
  const std::string& folder() const { return settings_.folder; }
  // Pictures written so far, in order.
  const std::vector<std::string>& pictures() const { return pictures_; }

  void on_controller_event(const ControllerEvent& event) override;
  void on_finding(const Finding& finding) override;

  // Writes the page and the summary again (also done after every refresh, finding and change of
  // the controller's state).
  void write_page_and_summary();

 private:
  struct Shown {
    Refresh refresh;
    std::string file;               // empty when the picture could not be written
    std::vector<Finding> findings;  // found since the refresh before it, up to its end
  };

  void write_picture(const Refresh& refresh);
  void fail(const std::string& what);
  std::string page() const;
  std::string summary() const;

  const ControllerModel& model_;
  GlassOutputSettings settings_;
  bool writing_ = false;
  std::vector<Shown> shown_;
  std::vector<Finding> pending_findings_;  // after the last refresh
  std::vector<std::string> pictures_;
  int violations_ = 0;
};

}  // namespace panel_sim
