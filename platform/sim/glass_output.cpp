// Pictures, page and summary in the output folder. Calls glass_view, png_io, output_folder and
// stdio.
#include "glass_output.h"
#include "text_format.h"

#include <optional>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <variant>

namespace epd::sim {
namespace {

// Both names are also spelled out in the constructor's list of files to keep, and the page links
// to the summary by name, so a renaming has to reach those places too.
constexpr const char* kPage = "index.html";
constexpr const char* kSummary = "summary.tsv";

// The page shows every picture at this many screen pixels per glass pixel, whatever the files'
// own scale: two figures side by side in a 1600-pixel window, the glass still sharp.
constexpr int kPageScale = 2;

// The heat map's colours by wear level: white for none, then one step per doubling of the
// partial drives, each darker than the one before and the palest still plain on white (a
// contrast of at least 2 to 1, so one-pixel strokes show); the hidden bit columns grey.
constexpr std::array<picture::Colour, kWearLevels + 1> kWearColours = {{{255, 255, 255},
                                                                        {230, 160, 0},
                                                                        {240, 120, 0},
                                                                        {225, 70, 20},
                                                                        {195, 20, 40},
                                                                        {150, 0, 70},
                                                                        {110, 0, 100},
                                                                        {70, 0, 90},
                                                                        {30, 0, 50},
                                                                        {160, 160, 160}}};
constexpr std::size_t kWearHidden = kWearLevels;

std::string css_colour(picture::Colour c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

// The drives a wear level stands for, as wear_level counts them.
std::string wear_range(int level) {
  if (level == 1) return "once";
  if (level == 2) return "twice";
  const int low = (1 << (level - 2)) + 1;
  if (level == kWearLevels - 1) return std::to_string(low) + " and more";
  return std::to_string(low) + (level == 3 ? " or " : " to ") + std::to_string(1 << (level - 1));
}

// The heat map's legend: a swatch for each of its colours.
std::string wear_legend() {
  std::string html = "<span class=\"legend\">";
  auto swatch = [&html](picture::Colour c, const std::string& label) {
    html += "<span class=\"swatch\"><span class=\"heat\" style=\"background: " + css_colour(c) +
            "\"></span> " + label + "</span> ";
  };
  for (int level = 1; level < kWearLevels; ++level)
    swatch(kWearColours[static_cast<std::size_t>(level)], wear_range(level));
  swatch(kWearColours[kWearHidden], "the hidden bit columns");
  html.pop_back();
  return html + "</span>";
}

// Virtual time for people to read, rounded to the millisecond: 1234567890 ns gives "1.235 s".
std::string seconds_text(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ns) / 1e9);
  return text;
}

// The bare number for the summary's "virtual ms" columns, without a unit so that it can be read as
// a number: 1500000 ns gives "1.500".
std::string ms_number(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e6);
  return text;
}

std::string html_escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '&':
        entity = "&amp;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        continue;
    }
    out.append(text, plain_from, i - plain_from);
    out += entity;
    plain_from = i + 1;
  }
  out.append(text, plain_from);
  return out;
}

// Tabs and line ends would break a summary row.
std::string tsv_field(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// The row ends with its line end; summary() relies on that when it inserts the program number
// before the last character.
std::string finding_row(const Finding& finding) {
  return std::string("finding\t") + std::to_string(finding.index) + "\t" +
         ms_number(finding.time_ns) + "\t" + rule_name(finding.rule) + "\t" +
         tsv_field(finding.text) + "\n";
}

// Holds back the signals that end a program (SIGTERM, SIGINT, SIGHUP) while the files of one
// moment are written, so that a program ended then leaves page, summary and picture of the same
// moment; a signal that came meanwhile arrives when the files are whole.
class HeldSignals {
 public:
  // Changes the mask of the calling thread alone and remembers the one it found in before_.
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  // Puts back the mask found at the start instead of unblocking the three signals. Guards can
  // therefore nest: when write_page_and_summary runs inside on_controller_event, the end of its
  // inner guard leaves the signals held until the outer one goes.
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  // A copy would restore the old mask a second time, perhaps while another guard still holds the
  // signals.
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

// The sequence is padded to at least three digits, so names sort in refresh order up to 999: 7
// starts with "007-", 1234 with "1234-". The ghost and wear names share this start and differ in
// their suffix, so the files of one refresh do not overwrite each other.
std::string picture_file_name(const Refresh& refresh) {
  char text[64];
  std::snprintf(text, sizeof text, "%03d-%s.png", refresh.sequence, refresh.label().c_str());
  return text;
}

std::string wear_file_name(const Refresh& refresh) {
  char text[64];
  std::snprintf(text, sizeof text, "%03d-%s-wear.png", refresh.sequence, refresh.label().c_str());
  return text;
}

// Levels double in width: 1 is level 1, 2 is level 2, 3 and 4 are level 3, 5 to 8 are level 4. For
// a count of 3, top goes 1, 2, 4 and the level 1, 2, 3. Zero or less is level 0.
int wear_level(int count) {
  if (count <= 0) return 0;
  int level = 1;
  // The bound on level gives all higher counts the last level, kWearLevels - 1, and also ends the
  // doubling of top before a huge count could make it overflow.
  for (int top = 1; count > top && level < kWearLevels - 1; top *= 2)
    ++level;
  return level;
}

std::string ghost_file_name(const Refresh& refresh) {
  char text[64];
  std::snprintf(text, sizeof text, "%03d-%s-ghosts.png", refresh.sequence, refresh.label().c_str());
  return text;
}

// Raises the rule's total and tells whether this finding is still among the first
// kFindingsShownPerRule, which is what decides whether on_finding stores its text. The total goes
// on growing past that bound.
bool FindingTally::count(Rule rule) {
  // The remainder keeps the index inside the array even for a rule value outside the enumeration.
  int64_t& total = totals_[static_cast<std::size_t>(rule) % totals_.size()];
  ++total;
  return total <= kFindingsShownPerRule;
}

int64_t FindingTally::not_shown(Rule rule) const {
  // A total below the bound would give a negative difference; the max turns it into 0.
  return std::max<int64_t>(total(rule) - kFindingsShownPerRule, 0);
}

std::vector<std::string> FindingTally::more_lines() const {
  std::vector<std::string> lines;
  for (std::size_t r = 0; r < totals_.size(); ++r) {
    const Rule rule = static_cast<Rule>(r);
    if (not_shown(rule) > 0) {
      lines.push_back("and " + std::to_string(not_shown(rule)) + " more " + rule_name(rule));
    }
  }
  return lines;
}

GlassOutput::GlassOutput(const ControllerModel& model, GlassOutputSettings settings,
                         const RunProblems* problems, const PanelState* earlier,
                         ProgramRecord program)
    : model_(model),
      settings_(std::move(settings)),
      problems_(problems),
      files_(settings_.folder, [earlier] {
        std::vector<std::string> keep;
        if (earlier == nullptr) return keep;
        for (const char* name : {"index.html", "summary.tsv", "trace.log", "trace-tail.log"})
          keep.emplace_back(name);
        for (const RefreshRecord& r : earlier->refreshes) {
          for (const std::string* name : {&r.file, &r.ghost_file, &r.wear_file}) {
            if (!name->empty()) keep.push_back(*name);
          }
        }
        return keep;
      }()) {
  if (earlier != nullptr) {
    programs_ = earlier->programs;
    records_ = earlier->refreshes;
    findings_ = earlier->findings;
    tally_ = FindingTally(earlier->tally);
    violations_ = earlier->violations;
    counts_ = earlier->counts;
    rowed_through_ = counts_.rowed_refreshes;
    rowed_programs_ = counts_.rowed_programs;
    // A program before that never wrote its last files was ended from outside: its row goes
    // into the summary now.
    for (ProgramRecord& p : programs_) {
      if (p.ending != "under way") continue;
      p.ending = "ended without finishing its files";
      rowed_programs_ = std::min<int64_t>(rowed_programs_, p.number - 1);
    }
    // The refreshes whose files are gone are shown without them.
    for (RefreshRecord& r : records_) {
      for (std::string* name : {&r.file, &r.ghost_file, &r.wear_file}) {
        if (!name->empty() && !files_.holds(*name)) name->clear();
      }
    }
    // The summary goes on from its rows as the state records them (rows a killed program added
    // after its last state are cut off); one shorter than that, or gone, begins anew.
    if (!files_.is_writing() || (files_.holds(kSummary) && counts_.summary_bytes > 0 &&
                                 files_.size_of(kSummary) >= counts_.summary_bytes)) {
      summary_rows_ = counts_.summary_bytes;  // a run that writes no files leaves it as it was
    } else if (rowed_through_ > 0) {
      summary_note_ = "# the rows of refreshes 1 to " + std::to_string(rowed_through_) +
                      " are not here: the summary was not as the panel's state records it\n";
    }
  }
  program.number = static_cast<int>(++counts_.programs);
  program.ending = "under way";
  program.refreshes = 0;
  programs_.push_back(std::move(program));
  if (!files_.is_writing()) {
    std::fprintf(stderr, "epd sim: %s; no pictures this run\n", files_.problem().c_str());
    return;
  }
  writing_ = true;
  pictures_on_ = true;
  write_page_and_summary(0, 0, false);
  // The earlier runs' page and summary are replaced now: what they alone used may go.
  files_.remove_leftovers();
}

// Ends all output, pictures included, after the page or the summary could not be written. A
// picture that fails goes to stop_pictures() instead, which leaves page and summary going.
void GlassOutput::fail(const std::string& what) {
  std::fprintf(stderr, "epd sim: cannot write %s; no more files this run\n", what.c_str());
  writing_ = false;
  pictures_on_ = false;
}

void GlassOutput::stop_pictures(const std::string& why) {
  // The first reason is the one kept and reported; later calls change nothing.
  if (!pictures_on_) return;
  pictures_on_ = false;
  pictures_failure_ = why;
  // Makes on_controller_event write the page after this refresh even when no checkpoint is due.
  say_at_once_ = true;
  std::fprintf(stderr, "epd sim: no more pictures this run: %s\n", why.c_str());
}

// The way page and summary reach the folder. A failure turns writing_ off, so later calls return
// false at once and the message is printed once.
bool GlassOutput::write(const std::string& name, const std::string& bytes) {
  if (!writing_) return false;
  std::string error;
  if (!files_.write_file(name, bytes, error)) {
    fail(error);
    return false;
  }
  ++files_written_;
  bytes_written_ += bytes.size();
  return true;
}

GlassOutput::Snapshot GlassOutput::snapshot_of(const Refresh& refresh) const {
  Snapshot snapshot;
  snapshot.refresh = refresh;
  snapshot.glass = model_.glass();
  if (refresh.ghost_pixels > 0)
    snapshot.picture = std::make_unique<ImageMemory>(model_.picture_memory());
  if (refresh.kind == RefreshKind::partial && refresh.wear_max > 0) {
    const WearCounts& wear = model_.wear();
    for (std::size_t at = 0; at < wear.size();) {
      std::size_t end = at;
      while (end < wear.size() && wear[end] == wear[at])
        ++end;
      snapshot.wear.push_back({wear[at], static_cast<uint32_t>(end - at)});
      at = end;
    }
  }
  return snapshot;
}

void GlassOutput::write_pictures(const Snapshot& snapshot, RefreshRecord& record) {
  if (!pictures_on_) return;
  figures_.erase(record.refresh.sequence);
  const Refresh& refresh = snapshot.refresh;
  const auto put = [this](const std::string& name, const std::optional<std::string>& png,
                          const std::string& error) {
    if (!png) {
      stop_pictures(files_.path_of(name) + ": " + error);
      return false;
    }
    std::string why;
    if (!files_.write_file(name, *png, why)) {
      stop_pictures(why);
      return false;
    }
    ++files_written_;
    bytes_written_ += png->size();
    return true;
  };
  std::string error;
  const std::string name = picture_file_name(refresh);
  const PackedView shown = packed_view_of(snapshot.glass, settings_.view, settings_.scale);
  if (!put(name,
           picture::encode_packed_png(shown.width, shown.height, shown.rows, shown.row_bytes,
                                      &error),
           error)) {
    return;
  }
  record.file = name;
  if (refresh.ghost_pixels > 0) {
    const MarkedView marked =
        marked_view(snapshot.glass, *snapshot.picture, settings_.view, settings_.scale);
    std::vector<uint8_t> indices(marked.marks.size());
    std::transform(marked.marks.begin(), marked.marks.end(), indices.begin(),
                   [](Mark mark) { return static_cast<uint8_t>(mark); });
    // In the order of Mark: white, black, ink left behind (red), ink never drawn (blue), and
    // the hidden bits in pale and dark orange.
    // Not static: the last pictures are written as the program ends, after statics are gone.
    const std::vector<picture::Colour> kPalette = {{255, 255, 255}, {0, 0, 0},       {220, 0, 0},
                                                   {90, 150, 255},  {255, 222, 180}, {130, 80, 0}};
    const std::string ghosts = ghost_file_name(refresh);
    if (!put(ghosts,
             picture::encode_palette_png(marked.width, marked.height, indices, kPalette, &error),
             error)) {
      return;
    }
    record.ghost_file = ghosts;
  }
  if (!snapshot.wear.empty()) {
    auto counts = std::make_unique<WearCounts>();
    std::size_t at = 0;
    for (const auto& [count, length] : snapshot.wear) {
      std::fill_n(counts->begin() + static_cast<std::ptrdiff_t>(at), length, count);
      at += length;
    }
    const std::vector<uint8_t> levels = wear_view(*counts, settings_.view, wear_level, kWearLevels);
    const std::vector<picture::Colour> kHeat(kWearColours.begin(), kWearColours.end());
    const int scale = std::max(settings_.scale, 1);
    const int width = view_width(settings_.view), height = view_height(settings_.view);
    std::vector<uint8_t> indices(static_cast<std::size_t>(width * scale * height * scale));
    for (int y = 0; y < height * scale; ++y) {
      for (int x = 0; x < width * scale; ++x) {
        indices[static_cast<std::size_t>(y * width * scale + x)] =
            levels[static_cast<std::size_t>(y / scale * width + x / scale)];
      }
    }
    const std::string wear = wear_file_name(refresh);
    if (!put(wear,
             picture::encode_palette_png(width * scale, height * scale, indices, kHeat, &error),
             error)) {
      return;
    }
    record.wear_file = wear;
  }
}

void GlassOutput::on_refresh(const Refresh& refresh) {
  RefreshRecord record;
  record.refresh = refresh;
  record.program = programs_.back().number;
  record.findings = pending_count_;
  pending_count_ = 0;
  for (FindingRecord& f : findings_) {
    if (f.refresh == 0 && f.program == record.program) f.refresh = refresh.sequence;
  }
  ++refreshes_this_run_;
  ++programs_.back().refreshes;
  counts_.refreshes = std::max<int64_t>(counts_.refreshes + 1, refresh.sequence);
  counts_.wear_max = std::max(counts_.wear_max, refresh.wear_max);
  const bool flagged = refresh.ghost_pixels > 0 || record.findings > 0;
  if (flagged) ++counts_.flagged;
  // Pictures the page keeps for good are written now; those of the latest refreshes wait for
  // the page that shows them, so that a long run does not write a picture per refresh.
  const bool kept = static_cast<std::size_t>(refresh.sequence) <= kPageFirst ||
                    (flagged && static_cast<std::size_t>(counts_.flagged) <= kPageFlagged);
  const bool named = refreshes_this_run_ <= kRefreshesNamed ||
                     (flagged && static_cast<std::size_t>(counts_.flagged) <= kPageFlagged);
  records_.push_back(record);
  if (writing_ && (kept || named)) {
    write_pictures(snapshot_of(refresh), records_.back());
  } else if (writing_ && pictures_on_) {
    waiting_.push_back(snapshot_of(refresh));
    if (waiting_.size() > kPageLast) waiting_.pop_front();
  }
  if (named && writing_) {
    const std::string where = records_.back().file.empty()
                                  ? std::string(writing_ ? "no picture" : "no files this run")
                                  : files_.path_of(records_.back().file);
    std::fprintf(stderr, "epd sim: refresh %d (%s) at %s, %d ghost pixel(s): %s\n",
                 refresh.sequence, refresh.label().c_str(), seconds_text(refresh.end_ns).c_str(),
                 refresh.ghost_pixels, where.c_str());
  }
  if (refreshes_this_run_ == kRefreshesNamed + 1) {
    std::fprintf(stderr,
                 "epd sim: refreshes from here on are named here only when they leave a ghost or "
                 "a finding; the page and summary.tsv list every one\n");
  }
}

// Which of the refreshes held the page shows: the first and last few of the whole film strip, and
// those with a ghost or a finding up to a bound. The held ones are those shown at the last
// checkpoint and every one since, so the first flagged ones among them are the film strip's.
std::vector<bool> GlassOutput::on_page() const {
  std::vector<bool> shown(records_.size(), false);
  std::size_t flagged = 0;
  const int64_t last = counts_.refreshes - static_cast<int64_t>(kPageLast);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const RefreshRecord& r = records_[i];
    const bool is_flagged = r.refresh.ghost_pixels > 0 || r.findings > 0;
    if (is_flagged) ++flagged;
    shown[i] = static_cast<std::size_t>(r.refresh.sequence) <= kPageFirst ||
               r.refresh.sequence > last || (is_flagged && flagged <= kPageFlagged);
  }
  return shown;
}

void GlassOutput::keep_pictures_of_page(const std::vector<bool>& shown) {
  for (Snapshot& snapshot : waiting_) {
    const auto at = std::find_if(records_.begin(), records_.end(), [&](const RefreshRecord& r) {
      return r.refresh.sequence == snapshot.refresh.sequence;
    });
    if (at != records_.end() && shown[static_cast<std::size_t>(at - records_.begin())] &&
        at->file.empty()) {
      write_pictures(snapshot, *at);
    }
  }
  waiting_.clear();
}

// Holds only what the page shows: the refreshes (their pictures go once the state no longer
// names them), and the programs it names.
void GlassOutput::keep_only(const std::vector<bool>& shown) {
  std::vector<RefreshRecord> kept;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (shown[i]) {
      kept.push_back(std::move(records_[i]));
      continue;
    }
    for (std::string* name : {&records_[i].file, &records_[i].ghost_file, &records_[i].wear_file}) {
      if (!name->empty()) left_out_.push_back(*name);
    }
    figures_.erase(records_[i].refresh.sequence);
  }
  records_ = std::move(kept);
  std::vector<int> named;
  for (const RefreshRecord& r : records_)
    named.push_back(r.program);
  for (const FindingRecord& f : findings_)
    named.push_back(f.program);
  std::sort(named.begin(), named.end());
  const int64_t last = counts_.programs - static_cast<int64_t>(kPageLastPrograms);
  std::erase_if(programs_, [&](const ProgramRecord& p) {
    return static_cast<std::size_t>(p.number) > kPageFirstPrograms && p.number <= last &&
           !std::binary_search(named.begin(), named.end(), p.number);
  });
}

void GlassOutput::remove_pictures_left_out() {
  if (left_out_.empty()) return;
  for (const std::string& name : left_out_)
    files_.remove(name);
  left_out_.clear();
  files_.rewrite_manifest();
}

void GlassOutput::on_controller_event(const ControllerEvent& event) {
  namespace events = controller_events;
  if (const auto* ends = std::get_if<events::RefreshEnds>(&event.what)) {
    const HeldSignals held;
    on_refresh(ends->refresh);
    // The page and summary say at once that the pictures stopped, and why.
    if (checkpoint_due(true) || say_at_once_)
      write_page_and_summary(event.index, event.time_ns, false);
    say_at_once_ = false;
  } else if (std::holds_alternative<events::DeepSleepEntered>(event.what) ||
             std::holds_alternative<events::RefreshCutShort>(event.what)) {
    if (checkpoint_due(false)) write_page_and_summary(event.index, event.time_ns, false);
  }
}

// Each finding is counted, in violations_ and for the next refresh, but its text is stored only
// while its rule is within the bound. This keeps findings_ small however long the run; the page
// and summary give the remainder as a number.
void GlassOutput::on_finding(const Finding& finding) {
  ++violations_;
  ++pending_count_;
  if (tally_.count(finding.rule)) findings_.push_back({0, programs_.back().number, finding});
}

// For a finding that arrives without its text: the same counts rise, but there is nothing to
// store, so the answer of the tally is not needed.
void GlassOutput::on_finding_counted(Rule rule, std::size_t, uint64_t, int64_t) {
  ++violations_;
  ++pending_count_;
  tally_.count(rule);
}

// Each checkpoint writes a page and state of bounded size: at every moment of a long run that would
// cost far more than the run's own rows. The first kEveryCheckpoint refreshes of a run get theirs
// at each moment (a refresh's end, deep sleep); after that, the end of every (this run's
// refreshes / kEveryCheckpoint)-th refresh does, and a deep sleep only when one came due since, so
// that the bytes written grow with the logarithm of the run's length (its end always writes). The
// refreshes since the last checkpoint are held for their rows, so the wait stops growing at
// kLongestWait refreshes (from some 8,000 on): a run of a year holds no more than one of a week.
bool GlassOutput::checkpoint_due(bool refresh_end) {
  constexpr std::size_t kEveryCheckpoint = 32;
  constexpr std::size_t kLongestWait = 256;
  if (refresh_end) ++moments_since_written_;
  const std::size_t refreshes = static_cast<std::size_t>(refreshes_this_run_);
  if (refreshes > kEveryCheckpoint &&
      moments_since_written_ < std::min(refreshes / kEveryCheckpoint, kLongestWait)) {
    return false;
  }
  moments_since_written_ = 0;
  return true;
}

void GlassOutput::write_page_and_summary(std::size_t index, uint64_t time_ns, bool run_ended) {
  as_of_index_ = std::max(as_of_index_, index);
  as_of_ns_ = std::max(as_of_ns_, time_ns);
  run_ended_ = run_ended;
  if (run_ended) programs_.back().ending = ending_;
  const HeldSignals held;
  // The state is the record: the pictures and the summary's rows go before it (what a killed
  // program left beyond it the next one passes by or cuts off), the page after it, and the
  // pictures the page no longer shows only once neither names them.
  const std::vector<bool> shown = on_page();
  bool summary_written = false;
  if (writing_) {
    ++page_and_summary_writes_;
    keep_pictures_of_page(shown);
    summary_written = write_summary();
  }
  keep_only(shown);
  if (after_writing_) after_writing_();
  if (summary_written && write(kPage, page())) remove_pictures_left_out();
}

void GlassOutput::fill(PanelState& state) const {
  state.programs = programs_;
  state.refreshes = records_;
  state.findings = findings_;
  state.tally = tally_.totals();
  state.violations = violations_;
  state.counts = counts_;
  state.counts.summary_bytes = summary_rows_;
  state.counts.rowed_refreshes = rowed_through_;
  state.counts.rowed_programs = rowed_programs_;
}

const ProgramRecord* GlassOutput::program_of(int number) const {
  const auto at =
      std::lower_bound(programs_.begin(), programs_.end(), number,
                       [](const ProgramRecord& p, int wanted) { return p.number < wanted; });
  return at != programs_.end() && at->number == number ? &*at : nullptr;
}

// For a real refresh the program is ignored, as the sequence is enough to tell it. For refresh 0,
// findings not tied to a refresh, the program tells whose they are.
std::string GlassOutput::findings_of(int refresh, int program) const {
  std::string html;
  for (const FindingRecord& f : findings_) {
    if (f.refresh != refresh || (refresh == 0 && f.program != program)) continue;
    html += "<li class=\"finding\">event " + std::to_string(f.finding.index) + ", " +
            seconds_text(f.finding.time_ns) + ": <b>" + html_escaped(rule_name(f.finding.rule)) +
            "</b>: " + html_escaped(f.finding.text) + "</li>\n";
  }
  return html;
}

std::string GlassOutput::figure(const RefreshRecord& s) const {
  const bool landscape = settings_.view == View::landscape;
  const int width = (landscape ? kMemoryRows : kMemoryRowBytes * 8) * kPageScale;
  const int height = (landscape ? kMemoryRowBytes * 8 : kMemoryRows) * kPageScale;
  const int hidden = (kMemoryRowBytes * 8 - kGlassColumns) * kPageScale;
  const std::string size =
      "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"";
  const std::string band =
      landscape ? "left: 0; right: 0; bottom: 0; height: " + std::to_string(hidden) + "px"
                : "top: 0; bottom: 0; right: 0; width: " + std::to_string(hidden) + "px";
  const std::string sequence = std::to_string(s.refresh.sequence);
  // Built piece by piece into one text: a page holds some dozens of these.
  std::string html;
  html.reserve(1536);
  const auto add = [&html](std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces)
      html += piece;
  };
  add({"<figure id=\"refresh-", sequence, "\">\n<div class=\"pair\">\n"});
  if (!s.file.empty()) {
    add({"<div class=\"glass\"><img src=\"", s.file, "\" ", size, " alt=\"refresh ", sequence,
         ": the glass\"><div class=\"hidden\" style=\"", band, "\"></div></div>\n"});
  }
  if (!s.ghost_file.empty()) {
    add({"<div class=\"glass\"><img src=\"", s.ghost_file, "\" ", size, " alt=\"refresh ", sequence,
         ": its ghosts marked\"></div>\n"});
  }
  if (!s.wear_file.empty()) {
    add({"<div class=\"glass\"><img src=\"", s.wear_file, "\" ", size, " alt=\"refresh ", sequence,
         ": partial drives per pixel since the last full refresh\"></div>\n"});
  }
  add({"</div>\n<figcaption><b>", sequence, ". ", html_escaped(s.refresh.label()), "</b> (option ",
       hex(s.refresh.option), ") by <span class=\"program\">"});
  if (const ProgramRecord* program = program_of(s.program); program != nullptr) {
    add({"program ", std::to_string(s.program), ": ", html_escaped(program->command)});
  } else {
    add({"program ?"});
  }
  add({"</span>, virtual time ", seconds_text(s.refresh.end_ns), ", event ",
       std::to_string(s.refresh.index)});
  if (!s.file.empty()) add({", <span class=\"file\">", s.file, "</span>"});
  add({"\n"});
  if (s.refresh.ghost_pixels == 0) {
    add({"<p class=\"clean\">0 ghost pixels: the glass shows the picture memory</p>\n"});
  } else {
    add({"<p class=\"ghosts\">", std::to_string(s.refresh.ghost_pixels),
         " ghost pixel(s): the glass differs from the picture memory</p>\n"});
  }
  if (s.refresh.kind == RefreshKind::partial) {
    add({"<p class=\"wear\">most partial drives of one pixel since the last full refresh: ",
         std::to_string(s.refresh.wear_max), "</p>\n"});
  } else {
    add({"<p class=\"wear\">every pixel driven: the wear starts again</p>\n"});
  }
  if (s.findings == 0) {
    add({"<p class=\"clean\">no findings</p>\n"});
  } else {
    int64_t listed = 0;
    for (const FindingRecord& f : findings_)
      listed += f.refresh == s.refresh.sequence ? 1 : 0;
    add({"<ul>\n", findings_of(s.refresh.sequence, 0)});
    if (s.findings > listed) {
      add({"<li class=\"more\">and ", std::to_string(s.findings - listed), " more here (the first ",
           std::to_string(kFindingsShownPerRule), " of each rule are shown)</li>\n"});
    }
    add({"</ul>\n"});
  }
  add({"</figcaption>\n</figure>\n"});
  return html;
}

std::string GlassOutput::as_of() const {
  return std::string(run_ended_ ? "run " + ending_ : "run under way") + ", as of event " +
         std::to_string(as_of_index_) + " at " + seconds_text(as_of_ns_);
}

std::string GlassOutput::program_row(const ProgramRecord& p) const {
  return "program\t" + std::to_string(p.number) + "\t" + std::to_string(p.pid) + "\t" + p.ending +
         "\t" + tsv_field(p.command) + "\n";
}

std::string GlassOutput::refresh_row(const RefreshRecord& s) const {
  return "refresh\t" + std::to_string(s.refresh.sequence) + "\t" + s.refresh.label() + "\t" +
         hex(s.refresh.option) + "\t" + ms_number(s.refresh.end_ns) + "\t" +
         (s.file.empty() ? "-" : s.file) + "\t" + std::to_string(s.findings) + "\t" +
         std::to_string(s.refresh.ghost_pixels) + "\t" + std::to_string(s.program) + "\t" +
         std::to_string(s.refresh.wear_max) + "\n";
}

// The rows the summary grows by: those of the refreshes since its last write and of the programs
// that ended since (this one once its run is over). Rows that earlier programs owe (they wrote
// none: their output folder was refused, or a write failed) come first, each from the panel's
// state where it still holds the refresh or program, and a `no rows` row for each run of those it
// no longer holds, so that the rows account for every refresh and program the state counts.
std::string GlassOutput::new_summary_rows() const {
  std::string text;
  if (summary_rows_ == 0) {
    text += "# program\tnumber\tpid\tending\tcommand\n";
    text +=
        "# refresh\tsequence\tkind\toption\tvirtual ms\tfile\tfindings\tghost pixels\tprogram"
        "\twear max\n";
    text += "# no rows\tof\tfirst\tlast\twhy\n";
    text += summary_note_;
  }
  const auto none = [&text](const char* of, int64_t first, int64_t last) {
    if (last < first) return;
    text += std::string("no rows\t") + of + "\t" + std::to_string(first) + "\t" +
            std::to_string(last) +
            "\tnot written by their programs (their output folder was refused, or a write "
            "failed), and no longer in the panel's state\n";
  };
  int64_t next = rowed_through_ + 1;
  for (const RefreshRecord& s : records_) {
    if (s.refresh.sequence <= rowed_through_) continue;
    none("refreshes", next, s.refresh.sequence - 1);
    text += refresh_row(s);
    next = s.refresh.sequence + 1;
  }
  none("refreshes", next, counts_.refreshes);
  next = rowed_programs_ + 1;
  for (const ProgramRecord& p : programs_) {
    if (p.number <= rowed_programs_) continue;
    const bool this_one = &p == &programs_.back();
    none("programs", next, p.number - 1);
    if (this_one && !run_ended_) break;  // its row goes with the summary's present state
    text += program_row(p);
    next = p.number + 1;
  }
  return text;
}

// The summary's last part, written anew each time: the run as of now and the findings listed.
std::string GlassOutput::summary_state() const {
  std::string text;
  if (!run_ended_) text += program_row(programs_.back());
  text += "run\t" + (run_ended_ ? ending_ : std::string("under way")) + "\n";
  text += "as of\t" + std::to_string(as_of_index_) + "\t" + ms_number(as_of_ns_) + "\n";
  text += std::string("state\t") + state_name(model_.state()) + "\n";
  text += "refreshes\t" + std::to_string(counts_.refreshes) + "\n";
  text += "violations\t" + std::to_string(violations_) + "\n";
  text += "wear max\t" + std::to_string(counts_.wear_max) + "\n";
  if (problems_ != nullptr) {
    for (const std::string& line : problems_->lines())
      text += "problem\t" + tsv_field(line) + "\n";
  }
  if (!pictures_failure_.empty())
    text += "problem\t" + tsv_field("the pictures stopped: " + pictures_failure_) + "\n";
  text += "# finding\tevent\tvirtual ms\trule\ttext\tprogram\n";
  for (const FindingRecord& f : findings_) {
    std::string row = finding_row(f.finding);
    row.back() = '\t';  // the program after the row's last field
    text += row;
    text += std::to_string(f.program);
    text += '\n';
  }
  text += "# more\tcount\trule (findings of the rule beyond the first " +
          std::to_string(kFindingsShownPerRule) + ")\n";
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    const Rule rule = static_cast<Rule>(r);
    if (tally_.not_shown(rule) > 0) {
      text += "more\t" + std::to_string(tally_.not_shown(rule)) + "\t" + rule_name(rule) + "\n";
    }
  }
  return text;
}

// Rows once written are never written again: the summary is cut after them and grows by the new
// rows, then the present state.
bool GlassOutput::write_summary() {
  const std::string rows = new_summary_rows();
  const std::string bytes = rows + summary_state();
  std::string error;
  if (!files_.write_from(kSummary, summary_rows_, bytes, error)) {
    fail(error);
    return false;
  }
  ++files_written_;
  bytes_written_ += bytes.size();
  summary_rows_ += rows.size();
  rowed_through_ = counts_.refreshes;
  rowed_programs_ = programs_.back().number - (run_ended_ ? 0 : 1);
  summary_note_.clear();
  return true;
}

std::string GlassOutput::page() const {
  // The figures flow in columns as wide as the window allows: each at least its pictures (one
  // above the other in the landscape view, side by side in the portrait one) and a caption beside
  // them.
  constexpr int kFrame = 3;  // the border round each picture, screen pixels
  const int picture_width = view_width(settings_.view) * kPageScale + 2 * kFrame;
  const int pictures_width =
      settings_.view == View::landscape ? picture_width : 3 * picture_width + 2 * 8;
  const int column_width =
      (settings_.view == View::landscape ? picture_width : 2 * picture_width + 8) + 10 + 190 + 18;
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Simulated panel: refreshes</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 1em; background: #eee; color: #222; }\n"
      ".strip { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, " +
      std::to_string(column_width) +
      "px), 1fr)); gap: 1em; align-items: start; }\n"
      ".strip > .gap { grid-column: 1 / -1; margin: 0; }\n"
      "figure { margin: 0; padding: 8px; background: #fff; border: 1px solid #bbb; display: flex; "
      "flex-wrap: wrap; gap: 10px; align-items: flex-start; }\n"
      "figure img { display: block; image-rendering: pixelated; }\n"
      ".glass { position: relative; display: inline-block; border: " +
      std::to_string(kFrame) +
      "px solid #555; }\n"
      ".pair { display: flex; flex-wrap: wrap; gap: 8px; align-items: flex-start; max-width: " +
      std::to_string(pictures_width) +
      "px; }\n"
      ".hidden { position: absolute; background: repeating-linear-gradient(45deg, "
      "rgba(230, 120, 0, 0.6) 0 2px, rgba(230, 120, 0, 0.15) 2px 5px); }\n"
      ".ghosts { color: #b00; font-weight: bold; } .key { font-size: 0.9em; color: #555; }\n"
      "figcaption { flex: 1 1 190px; min-width: 190px; font-size: 0.9em; }\n"
      "figcaption p, figcaption ul { margin: 0.4em 0; }\n"
      ".finding { color: #b00; } .clean { color: #070; } .wear { color: #840; }\n"
      ".problem { color: #b00; font-weight: bold; } .gap { padding: 1em; color: #555; }\n"
      ".swatch, .file { white-space: nowrap; }\n"
      ".heat { display: inline-block; width: 1.2em; height: 0.9em; border: 1px solid #999; "
      "vertical-align: middle; }\n"
      "</style>\n</head>\n<body>\n<h1>Simulated panel: refreshes</h1>\n";
  // The bounded film strip's page is some tens of KB: room for it once.
  html.reserve(96 * 1024);
  html += "<p>" + html_escaped(as_of()) + ". Controller: <b>" +
          std::string(state_name(model_.state())) + "</b>. " + std::to_string(counts_.refreshes) +
          " refresh(es), " + std::to_string(violations_) + " protocol violation(s)" +
          (counts_.refreshes == 0 ? " (no refresh yet: nothing has reached the glass)" : "") +
          ". View " + view_name(settings_.view) + ". " + html_escaped(settings_.description) +
          " <a href=\"trace.log\">Decoded trace</a>, <a href=\"summary.tsv\">summary</a>.</p>\n";
  if (problems_ != nullptr) {
    for (const std::string& line : problems_->lines())
      html += "<p class=\"problem\">" + html_escaped(line) + "</p>\n";
  }
  if (!pictures_failure_.empty()) {
    html +=
        "<p class=\"problem\">The pictures stopped: " + html_escaped(pictures_failure_) + "</p>\n";
  }
  html += "<h2>Programs that used the panel</h2>\n<ol>\n";
  int before = 0;
  for (const ProgramRecord& p : programs_) {
    if (p.number > before + 1) {
      html += "<li value=\"" + std::to_string(before + 1) + "\" class=\"gap\">" +
              std::to_string(p.number - before - 1) + " program(s) left out here (" +
              std::to_string(before + 1) + " to " + std::to_string(p.number - 1) + ")</li>\n";
    }
    html += "<li value=\"" + std::to_string(p.number) + "\"><code>" + html_escaped(p.command) +
            "</code> (pid " + std::to_string(p.pid) + "): " + std::to_string(p.refreshes) +
            " refresh(es), " + html_escaped(p.ending) + "</li>\n";
    before = p.number;
  }
  html += "</ol>\n";
  html += "<p class=\"key\">Each picture is the glass as a person would see it, at " +
          std::to_string(kPageScale) + " x " + std::to_string(kPageScale) +
          " screen pixels per glass pixel. Hatched: the memory's bit columns " +
          std::to_string(kGlassColumns) + " to " + std::to_string(kMemoryRowBytes * 8 - 1) +
          ", which the glass does not show. Where the glass differs from the picture memory "
          "(ghosts), a second picture marks it: red, ink the glass kept where the memory is "
          "white; blue, white where the memory is black. After a partial refresh a heat map "
          "shows how often each pixel was driven by partial refreshes since the last full one: " +
          wear_legend() + ".</p>\n";
  for (const std::string& line : tally_.more_lines())
    html += "<p class=\"finding\">" + html_escaped(line) + " finding(s) not listed</p>\n";
  html += "<div class=\"strip\">\n";
  int64_t before_refresh = 0;
  for (const RefreshRecord& r : records_) {
    const int64_t from = before_refresh + 1, to = r.refresh.sequence - 1;
    if (to >= from) {
      html += "<p class=\"gap\">" + std::to_string(to - from + 1) + " refresh(es) left out here (" +
              std::to_string(from) + " to " + std::to_string(to) +
              "): summary.tsv lists every one</p>\n";
    }
    // A refresh's figure is the same at every page of a program until its pictures change.
    auto made = figures_.find(r.refresh.sequence);
    if (made == figures_.end()) made = figures_.emplace(r.refresh.sequence, figure(r)).first;
    html += made->second;
    before_refresh = r.refresh.sequence;
  }
  html += "</div>\n";
  for (const ProgramRecord& p : programs_) {
    const std::string after = findings_of(0, p.number);
    if (after.empty()) continue;
    html += "<h2>After the last refresh of program " + std::to_string(p.number) + "</h2>\n<ul>\n" +
            after + "</ul>\n";
  }
  if (pending_count_ > 0) {
    html += "<p class=\"finding\">" + std::to_string(pending_count_) +
            " finding(s) after the last refresh of this run</p>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace epd::sim
