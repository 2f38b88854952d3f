// Trace lines from wire, controller and checker events. Calls the C library's stdio only.
#include "trace_log.h"
#include "text_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "glass_output.h"

namespace panel_sim {
namespace {

std::string ms_text(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(ns) / 1e6);
  return text;
}

const char* reason_text(IgnoredBecause why) {
  switch (why) {
    case IgnoredBecause::asleep:
      return "in deep sleep";
    case IgnoredBecause::busy:
      return "while busy";
    case IgnoredBecause::in_reset:
      return "while RST is low";
  }
  return "?";
}

std::string range(int from, int to) {
  return from == to ? std::to_string(from) : std::to_string(from) + ".." + std::to_string(to);
}

}  // namespace

TraceLog::TraceLog(const std::string& path, RunProblems* problems)
    : TraceLog(std::fopen(path.c_str(), "w"), path, problems) {}

TraceLog::TraceLog(std::FILE* file, std::string name, RunProblems* problems)
    : file_(file), name_(std::move(name)), problems_(problems) {
  if (file_ == nullptr) {
    failure_ = std::strerror(errno);
    std::fprintf(stderr, "epd sim: cannot write the trace %s: %s\n", name_.c_str(),
                 failure_.c_str());
    if (problems_ != nullptr) problems_->trace_failure = name_ + ": " + failure_;
    return;
  }
  // A buffer the lines never fill by themselves: the file reaches the disk only at whole lines.
  std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
  if (std::fprintf(file_, "# event  virtual time  what the controller did\n") < 0) fail();
}

TraceLog::~TraceLog() {
  if (file_ == nullptr) return;
  end_ignored_run();
  if (file_ != nullptr && std::fclose(file_) != 0) {
    file_ = nullptr;
    fail();
  }
}

// A write went wrong: one line, the reason kept, and no more writing (a later line would leave a
// gap that the reader could not see).
void TraceLog::fail() {
  failure_ = std::strerror(errno);
  std::fprintf(stderr, "epd sim: cannot write the trace %s: %s; the trace stops here\n",
               name_.c_str(), failure_.c_str());
  if (problems_ != nullptr) problems_->trace_failure = name_ + ": " + failure_;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void TraceLog::flush() {
  if (file_ == nullptr) return;
  end_ignored_run();
  if (file_ != nullptr && std::fflush(file_) != 0) fail();
  unflushed_bytes_ = 0;
}

void TraceLog::line(std::size_t index, uint64_t time_ns, const std::string& text) {
  if (file_ == nullptr) return;
  const int written = std::fprintf(file_, "%7zu %12.3f ms  %s\n", index,
                                   static_cast<double>(time_ns) / 1e6, text.c_str());
  if (written < 0) {
    fail();
    return;
  }
  unflushed_bytes_ += static_cast<std::size_t>(written);
  if (unflushed_bytes_ > kBufferBytes / 2) {
    unflushed_bytes_ = 0;
    if (std::fflush(file_) != 0) fail();
  }
}

void TraceLog::end_ignored_run() {
  if (ignored_count_ == 0) return;
  std::string text =
      std::to_string(ignored_count_) + " byte(s) ignored " + reason_text(ignored_because_);
  if (!ignored_commands_.empty()) text += ", commands " + ignored_commands_;
  line(ignored_index_, ignored_time_, text);
  ignored_count_ = 0;
  ignored_commands_.clear();
}

void TraceLog::on_event(const WireEvent& event, std::size_t index) {
  if (file_ == nullptr) return;
  switch (event.call) {
    case Call::setup:
      end_ignored_run();
      line(index, event.time_ns, "library set-up -> " + std::to_string(event.value));
      break;
    case Call::spi_setup:
      end_ignored_run();
      line(index, event.time_ns,
           "SPI channel " + std::to_string(event.pin) + " at " + std::to_string(event.value) +
               " Hz -> " + std::to_string(event.result));
      break;
    case Call::delay:
      end_ignored_run();
      line(index, event.time_ns, "delay " + std::to_string(event.value) + " ms");
      flush();
      break;
    case Call::busy_loop_delay:
      if (event.value >= 100) {  // the short ones belong to the commands around them
        end_ignored_run();
        line(index, event.time_ns, "busy-loop delay " + std::to_string(event.value) + " units");
        flush();
      }
      break;
    default:
      break;
  }
}

void TraceLog::on_controller_event(const ControllerEvent& event) {
  if (file_ == nullptr) return;
  using K = ControllerEvent::Kind;
  if (event.kind == K::byte_ignored) {
    if (ignored_count_ > 0 && ignored_because_ != event.ignored_because) end_ignored_run();
    if (ignored_count_ == 0) {
      ignored_because_ = event.ignored_because;
      ignored_index_ = event.index;
      ignored_time_ = event.time_ns;
    }
    ++ignored_count_;
    if (!event.is_data) {
      if (!ignored_commands_.empty()) ignored_commands_ += ' ';
      ignored_commands_ += command_name(event.byte);
    }
    return;
  }
  end_ignored_run();
  const Refresh& refresh = event.refresh;
  switch (event.kind) {
    case K::command: {
      std::string text = command_name(event.command);
      for (uint8_t byte : event.data) {
        text += ' ';
        text += hex(byte);
      }
      line(event.index, event.time_ns, text);
      break;
    }
    case K::ram_write: {
      const RamWrite& ram = event.ram;
      std::string text = "  " + std::to_string(ram.bytes) + " byte(s) into the " +
                         (ram.command == 0x26 ? "base" : "picture") + " memory";
      if (ram.bytes > 0) {
        text +=
            ": X " + range(ram.first_x, ram.last_x) + ", rows " + range(ram.first_y, ram.last_y);
        // Where the bytes went beyond the line from the first address to the last.
        const bool spans_more = std::min(ram.first_x, ram.last_x) != ram.min_x ||
                                std::max(ram.first_x, ram.last_x) != ram.max_x ||
                                std::min(ram.first_y, ram.last_y) != ram.min_y ||
                                std::max(ram.first_y, ram.last_y) != ram.max_y;
        if (spans_more) {
          text += " (reaching X " + range(ram.min_x, ram.max_x) + ", rows " +
                  range(ram.min_y, ram.max_y) + ")";
        }
      }
      text += "; window X " + range(ram.window_x0, ram.window_x1) + ", rows " +
              range(ram.window_y0, ram.window_y1);
      line(event.index, event.time_ns, text);
      break;
    }
    case K::reset_pulse:
      line(event.index, event.time_ns, "reset pulse: registers to their defaults, awake");
      break;
    case K::software_reset:
      busy_since_ns_ = event.time_ns;
      line(event.index, event.time_ns, "software reset: busy for " + ms_text(event.busy_ns));
      break;
    case K::busy_ends:
      line(event.index, event.time_ns, "busy low after " + ms_text(event.time_ns - busy_since_ns_));
      break;
    case K::deep_sleep:
      line(event.index, event.time_ns, "deep sleep: every byte ignored until a reset pulse");
      flush();
      break;
    case K::refresh_begins:
      busy_since_ns_ = event.time_ns;
      line(event.index, event.time_ns,
           "refresh " + std::to_string(refresh.sequence) + " (" + refresh.label() + ", option " +
               hex(refresh.option) + ") begins: busy for " + ms_text(event.busy_ns));
      break;
    case K::load_begins: {
      busy_since_ns_ = event.time_ns;
      std::string loads;
      if ((event.option & step_load_temperature) != 0) loads = "the temperature";
      if ((event.option & step_load_waveform) != 0) {
        loads += std::string(loads.empty() ? "" : " and ") + "the waveform";
      }
      line(event.index, event.time_ns,
           "update option " + hex(event.option) + " (" + update_steps_text(event.option) +
               "): no display step, nothing shown; loads " + (loads.empty() ? "nothing" : loads) +
               "; busy for " + ms_text(event.busy_ns));
      break;
    }
    case K::refresh_ends: {
      const std::string glass = refresh.ghost_pixels == 0
                                    ? "the glass shows the picture memory"
                                    : "the glass differs from the picture memory in " +
                                          std::to_string(refresh.ghost_pixels) +
                                          " pixel(s), ghosts";
      line(event.index, event.time_ns,
           "refresh " + std::to_string(refresh.sequence) + " (" + refresh.label() +
               ") ends after " + ms_text(refresh.end_ns - refresh.start_ns) + ": " + glass + ", " +
               picture_file_name(refresh));
      flush();
      break;
    }
    case K::refresh_cut_short:
      line(event.index, event.time_ns,
           "refresh " + std::to_string(refresh.sequence) +
               " cut short by a reset pulse: the glass keeps its picture");
      flush();
      break;
    default:
      break;  // the checker words the rest
  }
}

void TraceLog::on_finding(const Finding& finding) {
  if (file_ == nullptr) return;
  end_ignored_run();
  line(finding.index, finding.time_ns,
       std::string("FINDING ") + rule_name(finding.rule) + ": " + finding.text);
  flush();
}

}  // namespace panel_sim
