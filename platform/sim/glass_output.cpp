// Pictures, page and summary in the output folder. Calls glass_view, png_io, the C++ filesystem
// library and stdio.
#include "glass_output.h"
#include "text_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>

namespace panel_sim {
namespace fs = std::filesystem;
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
  return std::string("finding\t") +
         std::to_string(finding.index) + "\t" + ms_number(finding.time_ns) + "\t" +
         rule_name(finding.rule) + "\t" + tsv_field(finding.text) + "\n";
}

std::string finding_items(const std::vector<Finding>& findings) {
  std::string html;
  for (const Finding& f : findings) {
    html += "<li class=\"finding\">event " +
            std::to_string(f.index) + ", " + seconds_text(f.time_ns) + ": <b>" +
            html_escaped(rule_name(f.rule)) + "</b>: " + html_escaped(f.text) + "</li>\n";
  }
  return html;
}

}  // namespace

std::string picture_file_name(const Refresh& refresh) {
  char text[64];
  std::snprintf(text, sizeof text, "%03d-%s.png", refresh.sequence, refresh.label().c_str());
  return text;
}

bool write_file_atomically(const std::string& path, const std::string& text, std::string* error) {
  const std::string temporary = path + ".part";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) {
    if (error != nullptr) *error = temporary + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (error != nullptr) *error = path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

GlassOutput::GlassOutput(const ControllerModel& model, GlassOutputSettings settings)
    : model_(model), settings_(std::move(settings)) {
  std::error_code error;
  fs::create_directories(settings_.folder, error);
  if (error || !fs::is_directory(settings_.folder, error)) {
    std::fprintf(stderr, "epd sim: cannot make the output folder %s: %s; no pictures this run\n",
                 settings_.folder.c_str(), error ? error.message().c_str() : "not a folder");
    return;
  }
  // What an earlier run left: its pictures, page and summary (nothing else is touched).
  const std::regex earlier(
      R"(\d{3,}-[A-Za-z0-9-]+\.png(\.part)?|index\.html(\.part)?|summary\.tsv(\.part)?)");
  for (const auto& entry : fs::directory_iterator(settings_.folder, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(error) && std::regex_match(name, earlier)) {
      fs::remove(entry.path(), error);
    }
  }
  writing_ = true;
  write_page_and_summary();
}

void GlassOutput::fail(const std::string& what) {
  std::fprintf(stderr, "epd sim: cannot write %s; no more pictures this run\n", what.c_str());
  writing_ = false;
}

void GlassOutput::write_picture(const Refresh& refresh) {
  Shown shown;
  shown.refresh = refresh;
  shown.findings = std::move(pending_findings_);
  pending_findings_.clear();
  if (writing_) {
    const std::string name = picture_file_name(refresh);
    const std::string path = (fs::path(settings_.folder) / name).string();
    std::string error;
    if (write_png(path, view_of(model_.glass(), settings_.view, settings_.scale), &error)) {
      shown.file = name;
      pictures_.push_back(name);
      std::fprintf(stderr, "epd sim: refresh %d (%s) at %s: %s\n", refresh.sequence,
                   refresh.label().c_str(), seconds_text(refresh.end_ns).c_str(), path.c_str());
    } else {
      fail(error);
    }
  }
  shown_.push_back(std::move(shown));
}

void GlassOutput::on_controller_event(const ControllerEvent& event) {
  using K = ControllerEvent::Kind;
  switch (event.kind) {
    case K::refresh_ends:
      write_picture(event.refresh);
      write_page_and_summary();
      break;
    case K::deep_sleep:
    case K::refresh_cut_short:
      write_page_and_summary();
      break;
    case K::refresh_begins:
    case K::reset_pulse:
    case K::software_reset:
    case K::busy_ends:
      if (writing_) {
        std::string error;
        if (!write_file_atomically((fs::path(settings_.folder) / kSummary).string(), summary(),
                                   &error)) {
          fail(error);
        }
      }
      break;
    default:
      break;
  }
}

void GlassOutput::on_finding(const Finding& finding) {
  ++violations_;
  pending_findings_.push_back(finding);
  write_page_and_summary();
}

void GlassOutput::write_page_and_summary() {
  if (!writing_) return;
  std::string error;
  if (!write_file_atomically((fs::path(settings_.folder) / kSummary).string(), summary(), &error) ||
      !write_file_atomically((fs::path(settings_.folder) / kPage).string(), page(), &error)) {
    fail(error);
  }
}

std::string GlassOutput::summary() const {
  std::string text;
  text += std::string("state\t") + state_name(model_.state()) + "\n";
  text += "refreshes\t" + std::to_string(shown_.size()) + "\n";
  text += "violations\t" + std::to_string(violations_) + "\n";
  text += "# refresh\tsequence\tkind\toption\tvirtual ms\tfile\tfindings\n";
  for (const Shown& s : shown_) {
    text += "refresh\t" + std::to_string(s.refresh.sequence) + "\t" + s.refresh.label() + "\t" +
            hex(s.refresh.option) + "\t" + ms_number(s.refresh.end_ns) + "\t" +
            (s.file.empty() ? "-" : s.file) + "\t" + std::to_string(s.findings.size()) + "\n";
  }
  text += "# finding\tevent\tvirtual ms\trule\ttext\n";
  for (const Shown& s : shown_) {
    for (const Finding& f : s.findings)
      text += finding_row(f);
  }
  for (const Finding& f : pending_findings_)
    text += finding_row(f);
  return text;
}

std::string GlassOutput::page() const {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Simulated panel: refreshes</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 1.5em; background: #eee; color: #222; }\n"
      ".strip { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }\n"
      "figure { margin: 0; padding: 0.8em; background: #fff; border: 1px solid #bbb; }\n"
      "figure img { display: block; border: 6px solid #555; image-rendering: pixelated; }\n"
      "figcaption { margin-top: 0.5em; max-width: 30em; }\n"
      ".finding { color: #b00; } .clean { color: #070; }\n"
      "</style>\n</head>\n<body>\n<h1>Simulated panel: refreshes</h1>\n";
  html += "<p>Controller now: <b>" + std::string(state_name(model_.state())) + "</b>. " +
          std::to_string(shown_.size()) + " refresh(es), " + std::to_string(violations_) +
          " protocol violation(s). View " +
          view_name(settings_.view) + ", scale " + std::to_string(settings_.scale) + ". " +
          html_escaped(settings_.description) +
          " <a href=\"trace.log\">Decoded trace</a>, <a href=\"summary.tsv\">summary</a>.</p>\n";
  html += "<div class=\"strip\">\n";
  // Pictures at scale 1 are small on a screen: the page shows them at least twice as large.
  const int glass_width = settings_.view == View::landscape ? kMemoryRows : kMemoryRowBytes * 8;
  const int shown_width = glass_width * std::max(settings_.scale, 2);
  for (const Shown& s : shown_) {
    html += "<figure id=\"refresh-" + std::to_string(s.refresh.sequence) + "\">\n";
    if (!s.file.empty()) {
      html += "<img src=\"" + s.file + "\" width=\"" + std::to_string(shown_width) +
              "\" alt=\"refresh " + std::to_string(s.refresh.sequence) + "\">\n";
    }
    html += "<figcaption><b>" + std::to_string(s.refresh.sequence) + ". " +
            html_escaped(s.refresh.label()) + "</b> (option " + hex(s.refresh.option) +
            "), virtual time " + seconds_text(s.refresh.end_ns) + ", event " +
            std::to_string(s.refresh.index) + (s.file.empty() ? "" : ", " + s.file) + "\n";
    if (s.findings.empty()) {
      html += "<p class=\"clean\">no findings</p>\n";
    } else {
      html += "<ul>\n" + finding_items(s.findings) + "</ul>\n";
    }
    html += "</figcaption>\n</figure>\n";
  }
  html += "</div>\n";
  if (!pending_findings_.empty()) {
    html +=
        "<h2>After the last refresh</h2>\n<ul>\n" + finding_items(pending_findings_) + "</ul>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace panel_sim
