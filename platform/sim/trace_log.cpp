// Trace lines from wire, controller and checker events. Calls the C library's stdio only.
#include "trace_log.h"
#include "text_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <variant>

#include "glass_output.h"

namespace epd::sim {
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

std::string text_of(const controller_events::CommandTaken& e) {
  std::string text = command_name(e.code);
  for (uint8_t byte : e.data) {
    text += ' ';
    text += hex(byte);
  }
  return text;
}

std::string text_of(const controller_events::MemoryWriteEnded& e) {
  const RamWrite& ram = e.ram;
  const CommandEntry* command = find_command(ram.command);
  std::string text =
      "  " + std::to_string(ram.bytes) + " byte(s) into the " +
      (command != nullptr && command->effect == Effect::write_base ? "base" : "picture") +
      " memory";
  if (ram.bytes > 0) {
    text += ": X " + range(ram.first_x, ram.last_x) + ", rows " + range(ram.first_y, ram.last_y);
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
  return text + "; window X " + range(ram.window_x0, ram.window_x1) + ", rows " +
         range(ram.window_y0, ram.window_y1);
}

std::string text_of(const controller_events::RefreshBegins& e) {
  return "refresh " + std::to_string(e.refresh.sequence) + " (" + e.refresh.label() + ", option " +
         hex(e.refresh.option) + ") begins: busy for " + ms_text(e.busy_ns);
}

std::string text_of(const controller_events::RefreshEnds& e) {
  const Refresh& refresh = e.refresh;
  const std::string glass = refresh.ghost_pixels == 0
                                ? "the glass shows the picture memory"
                                : "the glass differs from the picture memory in " +
                                      std::to_string(refresh.ghost_pixels) + " pixel(s), ghosts";
  return "refresh " + std::to_string(refresh.sequence) + " (" + refresh.label() + ") ends after " +
         ms_text(refresh.end_ns - refresh.start_ns) + ": " + glass + ", " +
         picture_file_name(refresh);
}

std::string text_of(const controller_events::LoadBegins& e) {
  return "update option " + hex(e.option) + " (" + update_steps_text(e.option) +
         "): no display step, nothing shown; loads " + loads_text(e.option) + "; busy for " +
         ms_text(e.busy_ns);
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
  bytes_written_ += static_cast<uint64_t>(written);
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
  if (ignored_command_count_ > kIgnoredCommandsNamed) {
    text += " and " + std::to_string(ignored_command_count_ - kIgnoredCommandsNamed) + " more";
  }
  line(ignored_index_, ignored_time_, text);
  ignored_count_ = 0;
  ignored_command_count_ = 0;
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
  namespace events = controller_events;
  if (const auto* ignored = std::get_if<events::ByteIgnored>(&event.what)) {
    add_ignored(*ignored, event.index, event.time_ns);
    return;
  }
  end_ignored_run();
  const std::size_t index = event.index;
  const uint64_t time = event.time_ns;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, events::CommandTaken> ||
                      std::is_same_v<E, events::MemoryWriteEnded>) {
          line(index, time, text_of(e));
        } else if constexpr (std::is_same_v<E, events::RefreshBegins> ||
                             std::is_same_v<E, events::LoadBegins>) {
          busy_since_ns_ = time;
          line(index, time, text_of(e));
        } else if constexpr (std::is_same_v<E, events::RefreshEnds>) {
          line(index, time, text_of(e));
          flush();
        } else if constexpr (std::is_same_v<E, events::ResetPulse>) {
          line(index, time, "reset pulse: registers to their defaults, awake");
        } else if constexpr (std::is_same_v<E, events::SoftwareReset>) {
          busy_since_ns_ = time;
          line(index, time, "software reset: busy for " + ms_text(e.busy_ns));
        } else if constexpr (std::is_same_v<E, events::BusyEnds>) {
          line(index, time, "busy low after " + ms_text(time - busy_since_ns_));
        } else if constexpr (std::is_same_v<E, events::DeepSleepEntered>) {
          line(index, time, "deep sleep: every byte ignored until a reset pulse");
          flush();
        } else if constexpr (std::is_same_v<E, events::RefreshCutShort>) {
          line(index, time,
               "refresh " + std::to_string(e.refresh.sequence) +
                   " cut short by a reset pulse: the glass keeps its picture");
          flush();
        }
        // The checker words the rest.
      },
      event.what);
}

void TraceLog::add_ignored(const controller_events::ByteIgnored& ignored, std::size_t index,
                           uint64_t time_ns) {
  if (ignored_count_ > 0 && ignored_because_ != ignored.because) end_ignored_run();
  if (ignored_count_ == 0) {
    ignored_because_ = ignored.because;
    ignored_index_ = index;
    ignored_time_ = time_ns;
  }
  ++ignored_count_;
  if (ignored.is_data) return;
  // The first commands by name; the rest of a long run only counted.
  if (ignored_command_count_ < kIgnoredCommandsNamed) {
    if (!ignored_commands_.empty()) ignored_commands_ += ' ';
    ignored_commands_ += command_name(ignored.byte);
  }
  ++ignored_command_count_;
}

void TraceLog::on_finding(const Finding& finding) {
  if (file_ == nullptr) return;
  end_ignored_run();
  line(finding.index, finding.time_ns,
       std::string("FINDING ") + rule_name(finding.rule) + ": " + finding.text);
  flush();
}

void TraceLog::on_finding_counted(Rule rule, std::size_t index, uint64_t time_ns, int64_t more) {
  if (file_ == nullptr || more != 1) return;
  end_ignored_run();
  line(index, time_ns,
       std::string("FINDING ") + rule_name(rule) +
           ": more findings of this rule from here on are counted, not listed");
}

}  // namespace epd::sim
