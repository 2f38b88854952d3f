// Pictures, page and summary in the output folder. Calls glass_view, png_io, output_folder and
// stdio.
#include "glass_output.h"
#include "text_format.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <variant>

namespace epd::sim {
namespace {

constexpr const char* kPage = "index.html";
constexpr const char* kSummary = "summary.tsv";

std::string seconds_text(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ns) / 1e9);
  return text;
}

std::string ms_number(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e6);
  return text;
}

std::string html_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Tabs and line ends would break a summary row.
std::string tsv_field(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string finding_row(const Finding& finding) {
  return std::string("finding\t") + std::to_string(finding.index) + "\t" +
         ms_number(finding.time_ns) + "\t" + rule_name(finding.rule) + "\t" +
         tsv_field(finding.text) + "\n";
}

std::string finding_items(const std::vector<Finding>& findings, int64_t count) {
  std::string html;
  for (const Finding& f : findings) {
    html += "<li class=\"finding\">event " + std::to_string(f.index) + ", " +
            seconds_text(f.time_ns) + ": <b>" + html_escaped(rule_name(f.rule)) +
            "</b>: " + html_escaped(f.text) + "</li>\n";
  }
  const int64_t more = count - static_cast<int64_t>(findings.size());
  if (more > 0) {
    html += "<li class=\"more\">and " + std::to_string(more) + " more here (the first " +
            std::to_string(kFindingsShownPerRule) + " of each rule are shown)</li>\n";
  }
  return html;
}

// Holds back the signals that end a program (SIGTERM, SIGINT, SIGHUP) while the files of one
// moment are written, so that a program ended then leaves page, summary and picture of the same
// moment; a signal that came meanwhile arrives when the files are whole.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

std::string picture_file_name(const Refresh& refresh) {
  char text[64];
  std::snprintf(text, sizeof text, "%03d-%s.png", refresh.sequence, refresh.label().c_str());
  return text;
}

std::string ghost_file_name(const Refresh& refresh) {
  char text[64];
  std::snprintf(text, sizeof text, "%03d-%s-ghosts.png", refresh.sequence, refresh.label().c_str());
  return text;
}

bool FindingTally::count(Rule rule) {
  int64_t& total = totals_[static_cast<std::size_t>(rule) % totals_.size()];
  ++total;
  return total <= kFindingsShownPerRule;
}

int64_t FindingTally::not_shown(Rule rule) const {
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
                         const RunProblems* problems)
    : model_(model), settings_(std::move(settings)), problems_(problems), files_(settings_.folder) {
  if (!files_.is_writing()) {
    std::fprintf(stderr, "epd sim: %s; no pictures this run\n", files_.problem().c_str());
    return;
  }
  writing_ = true;
  write_page_and_summary(0, 0, false);
}

void GlassOutput::fail(const std::string& what) {
  std::fprintf(stderr, "epd sim: cannot write %s; no more pictures this run\n", what.c_str());
  writing_ = false;
}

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

void GlassOutput::write_picture(const Refresh& refresh) {
  Shown shown;
  shown.refresh = refresh;
  shown.findings = std::move(pending_findings_);
  shown.finding_count = pending_count_;
  pending_findings_.clear();
  pending_count_ = 0;
  if (writing_) {
    const std::string name = picture_file_name(refresh);
    std::string error;
    const auto png =
        picture::encode_png(view_of(model_.glass(), settings_.view, settings_.scale), &error);
    if (!png) {
      fail(files_.path_of(name) + ": " + error);
    } else if (write(name, *png)) {
      shown.file = name;
      pictures_.push_back(name);
      std::fprintf(stderr, "epd sim: refresh %d (%s) at %s, %d ghost pixel(s): %s\n",
                   refresh.sequence, refresh.label().c_str(), seconds_text(refresh.end_ns).c_str(),
                   refresh.ghost_pixels, files_.path_of(name).c_str());
    }
  }
  if (writing_ && refresh.ghost_pixels > 0) {
    const MarkedView marked =
        marked_view(model_.glass(), model_.picture_memory(), settings_.view, settings_.scale);
    std::vector<uint8_t> indices(marked.marks.size());
    std::transform(marked.marks.begin(), marked.marks.end(), indices.begin(),
                   [](Mark mark) { return static_cast<uint8_t>(mark); });
    // In the order of Mark: white, black, ink left behind (red), ink never drawn (blue), and
    // the hidden bits in pale and dark orange.
    static const std::vector<picture::Colour> kPalette = {
        {255, 255, 255}, {0, 0, 0}, {220, 0, 0}, {90, 150, 255}, {255, 222, 180}, {130, 80, 0}};
    std::string error;
    const auto png =
        picture::encode_palette_png(marked.width, marked.height, indices, kPalette, &error);
    const std::string name = ghost_file_name(refresh);
    if (!png) {
      fail(files_.path_of(name) + ": " + error);
    } else if (write(name, *png)) {
      shown.ghost_file = name;
    }
  }
  shown_.push_back(std::move(shown));
}

void GlassOutput::on_controller_event(const ControllerEvent& event) {
  namespace events = controller_events;
  if (const auto* ends = std::get_if<events::RefreshEnds>(&event.what)) {
    const HeldSignals held;
    write_picture(ends->refresh);
    if (checkpoint_due()) write_page_and_summary(event.index, event.time_ns, false);
  } else if (std::holds_alternative<events::DeepSleepEntered>(event.what) ||
             std::holds_alternative<events::RefreshCutShort>(event.what)) {
    if (checkpoint_due()) write_page_and_summary(event.index, event.time_ns, false);
  }
}

void GlassOutput::on_finding(const Finding& finding) {
  ++violations_;
  ++pending_count_;
  if (tally_.count(finding.rule)) pending_findings_.push_back(finding);
}

void GlassOutput::on_finding_counted(Rule rule, std::size_t, uint64_t, int64_t) {
  ++violations_;
  ++pending_count_;
  tally_.count(rule);
}

// The page and summary grow with the refreshes: rewriting them at every one of a long run would
// cost the square of its length. The first kEveryCheckpoint refreshes get theirs each time; after
// that, every (refreshes / kEveryCheckpoint)-th moment does, so that the bytes written stay
// within a constant times the final files' size (and the end of the run always writes them).
bool GlassOutput::checkpoint_due() {
  constexpr std::size_t kEveryCheckpoint = 32;
  ++moments_since_written_;
  if (shown_.size() > kEveryCheckpoint &&
      moments_since_written_ < shown_.size() / kEveryCheckpoint) {
    return false;
  }
  moments_since_written_ = 0;
  return true;
}

void GlassOutput::write_page_and_summary(std::size_t index, uint64_t time_ns, bool run_ended) {
  as_of_index_ = std::max(as_of_index_, index);
  as_of_ns_ = std::max(as_of_ns_, time_ns);
  run_ended_ = run_ended;
  const HeldSignals held;
  ++page_and_summary_writes_;
  if (write(kSummary, summary())) write(kPage, page());
}

std::string GlassOutput::figure(const Shown& s) const {
  // The page shows the glass three times its size, whatever the pictures' own scale.
  constexpr int kPageScale = 3;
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
  std::string html = "<figure id=\"refresh-" + sequence + "\">\n<div class=\"pair\">\n";
  if (!s.file.empty()) {
    html += "<div class=\"glass\"><img src=\"" + s.file + "\" " + size + " alt=\"refresh " +
            sequence + ": the glass\"><div class=\"hidden\" style=\"" + band + "\"></div></div>\n";
  }
  if (!s.ghost_file.empty()) {
    html += "<div class=\"glass\"><img src=\"" + s.ghost_file + "\" " + size + " alt=\"refresh " +
            sequence + ": its ghosts marked\"></div>\n";
  }
  html += "</div>\n<figcaption><b>" + sequence + ". " + html_escaped(s.refresh.label()) +
          "</b> (option " + hex(s.refresh.option) + "), virtual time " +
          seconds_text(s.refresh.end_ns) + ", event " + std::to_string(s.refresh.index) +
          (s.file.empty() ? "" : ", " + s.file) + "\n";
  html += s.refresh.ghost_pixels == 0
              ? std::string(
                    "<p class=\"clean\">0 ghost pixels: the glass shows the picture "
                    "memory</p>\n")
              : "<p class=\"ghosts\">" + std::to_string(s.refresh.ghost_pixels) +
                    " ghost pixel(s): the glass differs from the picture memory</p>\n";
  if (s.finding_count == 0) {
    html += "<p class=\"clean\">no findings</p>\n";
  } else {
    html += "<ul>\n" + finding_items(s.findings, s.finding_count) + "</ul>\n";
  }
  return html + "</figcaption>\n</figure>\n";
}

std::string GlassOutput::as_of() const {
  return std::string(run_ended_ ? "run ended" : "run under way") + ", as of event " +
         std::to_string(as_of_index_) + " at " + seconds_text(as_of_ns_);
}

std::string GlassOutput::summary() const {
  std::string text;
  text += std::string("run\t") + (run_ended_ ? "ended" : "under way") + "\n";
  text += "as of\t" + std::to_string(as_of_index_) + "\t" + ms_number(as_of_ns_) + "\n";
  text += std::string("state\t") + state_name(model_.state()) + "\n";
  text += "refreshes\t" + std::to_string(shown_.size()) + "\n";
  text += "violations\t" + std::to_string(violations_) + "\n";
  if (problems_ != nullptr) {
    for (const std::string& line : problems_->lines())
      text += "problem\t" + tsv_field(line) + "\n";
  }
  text += "# refresh\tsequence\tkind\toption\tvirtual ms\tfile\tfindings\tghost pixels\n";
  for (const Shown& s : shown_) {
    text += "refresh\t" + std::to_string(s.refresh.sequence) + "\t" + s.refresh.label() + "\t" +
            hex(s.refresh.option) + "\t" + ms_number(s.refresh.end_ns) + "\t" +
            (s.file.empty() ? "-" : s.file) + "\t" + std::to_string(s.finding_count) + "\t" +
            std::to_string(s.refresh.ghost_pixels) + "\n";
  }
  text += "# finding\tevent\tvirtual ms\trule\ttext\n";
  for (const Shown& s : shown_) {
    for (const Finding& f : s.findings)
      text += finding_row(f);
  }
  for (const Finding& f : pending_findings_)
    text += finding_row(f);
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

std::string GlassOutput::page() const {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Simulated panel: refreshes</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 1.5em; background: #eee; color: #222; }\n"
      ".strip { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }\n"
      "figure { margin: 0; padding: 0.8em; background: #fff; border: 1px solid #bbb; }\n"
      "figure img { display: block; image-rendering: pixelated; }\n"
      ".glass { position: relative; display: inline-block; border: 6px solid #555; }\n"
      ".pair { display: flex; gap: 0.8em; align-items: flex-start; }\n"
      ".hidden { position: absolute; background: repeating-linear-gradient(45deg, "
      "rgba(230, 120, 0, 0.6) 0 2px, rgba(230, 120, 0, 0.15) 2px 5px); }\n"
      ".ghosts { color: #b00; font-weight: bold; } .key { font-size: 0.9em; color: #555; }\n"
      "figcaption { margin-top: 0.5em; max-width: 30em; }\n"
      ".finding { color: #b00; } .clean { color: #070; }\n"
      ".problem { color: #b00; font-weight: bold; }\n"
      "</style>\n</head>\n<body>\n<h1>Simulated panel: refreshes</h1>\n";
  html += "<p>" + html_escaped(as_of()) + ". Controller: <b>" +
          std::string(state_name(model_.state())) + "</b>. " + std::to_string(shown_.size()) +
          " refresh(es), " + std::to_string(violations_) + " protocol violation(s)" +
          (shown_.empty() ? " (no refresh yet: nothing has reached the glass)" : "") + ". View " +
          view_name(settings_.view) + ", scale " + std::to_string(settings_.scale) + ". " +
          html_escaped(settings_.description) +
          " <a href=\"trace.log\">Decoded trace</a>, <a href=\"summary.tsv\">summary</a>.</p>\n";
  if (problems_ != nullptr) {
    for (const std::string& line : problems_->lines())
      html += "<p class=\"problem\">" + html_escaped(line) + "</p>\n";
  }
  html +=
      "<p class=\"key\">Each picture is the glass as a person would see it, three times "
      "its size. Hatched: the memory's bit columns " +
      std::to_string(kGlassColumns) + " to " + std::to_string(kMemoryRowBytes * 8 - 1) +
      ", which the glass does not show. Where the glass differs from the picture memory "
      "(ghosts), a second picture marks it: red, ink the glass kept where the memory is "
      "white; blue, white where the memory is black.</p>\n";
  for (const std::string& line : tally_.more_lines())
    html += "<p class=\"finding\">" + html_escaped(line) + " finding(s) not listed</p>\n";
  html += "<div class=\"strip\">\n";
  for (const Shown& s : shown_)
    html += figure(s);
  html += "</div>\n";
  if (pending_count_ > 0) {
    html += "<h2>After the last refresh</h2>\n<ul>\n" +
            finding_items(pending_findings_, pending_count_) + "</ul>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace epd::sim
