// Trace lines from wire, controller and checker events. Calls the C library's stdio only.
#include "trace_log.h"

#include <iterator>
#include "text_format.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <cstring>
#include <type_traits>
#include <variant>

#include "glass_output.h"

namespace epd::sim {
namespace {

// Three decimals keep whole microseconds: 1'500'000 ns becomes "1.500 ms".
std::string ms_text(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(ns) / 1e6);
  return text;
}

// The switch has no default, so a compiler that checks enum switches can point out a reason added
// later; a value outside the cases gives "?".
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

// The two ends keep the order they are given in, so a write that counts downwards reads as
// "121..0", and a single address reads as "7" rather than "7..7".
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

// The command that began the write is looked up to tell the two memories apart: only a table entry
// with the write_base effect says "base", and anything else, an unlisted command included, says
// "picture".
std::string text_of(const controller_events::MemoryWriteEnded& e) {
  const RamWrite& ram = e.ram;
  const CommandEntry* command = find_command(ram.command);
  std::string text =
      "  " + std::to_string(ram.bytes) + " byte(s) into the " +
      (command != nullptr && command->effect == Effect::write_base ? "base" : "picture") +
      " memory";
  // A write that ended with no bytes has no first or last address to show, so its line gives only
  // the count and the window.
  if (ram.bytes > 0) {
    text += ": X " + range(ram.first_x, ram.last_x) + ", rows " + range(ram.first_y, ram.last_y);
    // Where the bytes went beyond the line from the first address to the last.
    const bool spans_more = std::min(ram.first_x, ram.last_x) != ram.min_x ||
                            std::max(ram.first_x, ram.last_x) != ram.max_x ||
                            std::min(ram.first_y, ram.last_y) != ram.min_y ||
                            std::max(ram.first_y, ram.last_y) != ram.max_y;
    // A write over several rows that stops at X 3 of a window reaching to 15 has first to last X
    // of 0..3 but touched 0..15; the smallest and largest addresses are added only in such cases.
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

// The duration comes from the refresh's own start and end times, not from the time of the event
// that reports it.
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

// A failed open is not tested here: the null pointer goes on to the other constructor, which
// reports it. Mode "w" empties an existing file.
TraceLog::TraceLog(const std::string& path, RunProblems* problems)
    : TraceLog(std::fopen(path.c_str(), "w"), path, problems) {}

// Takes over `file`, which the destructor or fail() closes; `name` serves the messages only. With
// a null `file` the object stays usable, but every event is dropped.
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
  // A continued file starts with its present size as the length known to be whole, so a failure
  // during this run never cuts away an earlier program's lines. Its size also keeps the column
  // heading from being written a second time.
  struct stat status;
  if (::fstat(fileno(file_), &status) == 0) synced_size_ = status.st_size;
  if (synced_size_ == 0 &&
      std::fprintf(file_, "# event  virtual time  what the controller did\n") < 0) {
    fail();
  }
}

// The ignored run is closed before the repeats because its line goes through line() and may itself
// become a repeat. Either step can fail and clear file_, hence the second test before closing.
TraceLog::~TraceLog() {
  if (file_ == nullptr) return;
  end_ignored_run();
  end_repeats();
  if (file_ != nullptr && std::fclose(file_) != 0) {
    // The stream is gone even when fclose reports an error, so the pointer is cleared first and
    // fail() does not close it again.
    file_ = nullptr;
    fail();
  }
}

// A write went wrong: one line, the reason kept, and no more writing (a later line would leave a
// gap that the reader could not see). The file is cut back to its last whole line.
void TraceLog::fail() {
  // errno is read before anything else, since the printing and closing below may change it.
  failure_ = std::strerror(errno);
  std::fprintf(stderr, "epd sim: cannot write the trace %s: %s; the trace stops here\n",
               name_.c_str(), failure_.c_str());
  if (problems_ != nullptr) problems_->trace_failure = name_ + ": " + failure_;
  if (file_ != nullptr) {
    // fclose still tries to write what is buffered and may leave part of a line behind. The second
    // descriptor outlives it, so the cut to synced_size_ can come afterwards.
    const int kept = ::dup(fileno(file_));
    std::fclose(file_);
    if (kept >= 0) {
      [[maybe_unused]] const int cut = ::ftruncate(kept, static_cast<off_t>(synced_size_));
      ::close(kept);
    }
  }
  // The null pointer is what stops the trace: the event handlers, line(), emit() and sync() test
  // it first.
  file_ = nullptr;
}

// Brings the file to disk and notes its length as the point fail() cuts back to. Lines are put
// into the stream whole, so this length falls at a line's end. In the tail nothing more goes to
// the file, and the call does nothing.
void TraceLog::sync() {
  if (file_ == nullptr || in_tail_) return;
  if (std::fflush(file_) != 0) {
    fail();
    return;
  }
  const long long size = ftello(file_);
  if (size >= 0) synced_size_ = size;
  unflushed_bytes_ = 0;
}

// Closes both pending summaries before syncing, so counts held back so far are written too. If
// there were repeats, the next identical line is then written out in full again.
void TraceLog::flush() {
  if (file_ == nullptr) return;
  end_ignored_run();
  end_repeats();
  sync();
}

// To be called before any line is held, because hold() takes its block once, with the size set
// here. `before` is what the file already contains, and a `held_bytes` of 0 means as much as
// `tail_bytes`. The earlier tail's lines are held but not counted as new.
void TraceLog::set_budget(uint64_t before, uint64_t budget, std::size_t tail_bytes,
                          const std::string& earlier_tail, const std::string& tail_name,
                          std::size_t held_bytes) {
  file_bytes_ = before;
  budget_ = budget;
  tail_bytes_ = tail_bytes;
  held_bytes_ = held_bytes != 0 ? held_bytes : tail_bytes;
  tail_name_ = tail_name;
  for (std::size_t start = 0; start < earlier_tail.size();) {
    std::size_t end = earlier_tail.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short stays out
    hold(std::string_view(earlier_tail).substr(start, end + 1 - start));
    start = end + 1;
  }
  // A file already at its budget, say 4 MiB of 4 MiB, goes straight to the tail without another
  // note in the file.
  if (file_bytes_ >= budget_) in_tail_ = true;
}

// The held lines are the last tail_size_ bytes before ring_end_ in ring_, a block of held_bytes_
// taken at the first line held: the latest lines of a long run in one block, not a string each,
// and its pages resident only once lines reach them.
void TraceLog::hold(std::string_view line) {
  if (line.empty()) return;
  // The older lines go as well, so that the held text has no gap between them and the lines that
  // follow.
  if (line.size() > held_bytes_) {  // not even this line alone is held
    tail_size_ = 0;
    line_sizes_.clear();
    return;
  }
  // Whole lines leave from the oldest end. With 100 bytes of room and lines of 40 and 40 held, a
  // new one of 30 drops the first and leaves 70. The loop ends because the line fits an empty
  // block.
  while (tail_size_ + line.size() > held_bytes_) {
    tail_size_ -= line_sizes_.front();
    line_sizes_.pop_front();
  }
  if (!ring_) {
    ring_.reset(new char[held_bytes_]);
    ring_end_ = 0;
  }
  // A line may wrap round the end of the block: with 100 bytes and ring_end_ at 90, a line of 30
  // puts 10 bytes at the end and 20 at the start, and ring_end_ becomes 20.
  const std::size_t first = std::min(line.size(), held_bytes_ - ring_end_);
  line.copy(ring_.get() + ring_end_, first);
  line.substr(first).copy(ring_.get(), line.size() - first);
  ring_end_ = (ring_end_ + line.size()) % held_bytes_;
  tail_size_ += line.size();
  line_sizes_.push_back(static_cast<uint32_t>(line.size()));
}

// Gives the newest whole lines that fit in `bytes`, oldest first: of lines of 40, 30 and 20 bytes,
// a request for 60 takes the last two, 50 bytes. The view points into the ring, so it holds only
// until the next hold() or tail_end().
std::string_view TraceLog::tail_end(std::size_t bytes) {
  std::size_t taken = 0;
  for (auto size = line_sizes_.rbegin(); size != line_sizes_.rend() && taken + *size <= bytes;
       ++size) {
    taken += *size;
  }
  if (taken == 0) return {};
  // The ring turned in place so that what is held starts at its beginning, in one piece.
  std::rotate(ring_.get(), ring_.get() + held_start(), ring_.get() + held_bytes_);
  // The held bytes now start at 0, so the next line goes right after them, or at 0 again when the
  // block is full.
  ring_end_ = tail_size_ % held_bytes_;
  return std::string_view(ring_.get() + (tail_size_ - taken), taken);
}

// Copies the held lines out in one or two pieces and leaves the ring as it is, unlike tail_end(),
// which turns it.
std::string TraceLog::tail_text() const {
  std::string text;
  if (tail_size_ == 0) return text;
  const std::size_t start = held_start();
  const std::size_t first = std::min(tail_size_, held_bytes_ - start);
  text.reserve(tail_size_);
  text.append(ring_.get() + start, first);
  text.append(ring_.get(), tail_size_ - first);
  return text;
}

void TraceLog::program_begins(int number, const std::string& command, long pid, uint64_t time_ns) {
  end_ignored_run();
  end_repeats();
  char text[64];
  std::snprintf(text, sizeof text, "%12.3f ms", static_cast<double>(time_ns) / 1e6);
  const std::string head = "# program " + std::to_string(number) + " (pid " + std::to_string(pid) +
                           ", " + command + ") begins at " + text +
                           "; its events are numbered from 0\n";
  // Tested only here because closing the pending lines above may itself have stopped the trace.
  if (file_ == nullptr) return;
  if (in_tail_) {
    hold(head);
    tail_new_ += head.size();
    return;
  }
  // This heading does not pass through emit(), so it goes into the file even when it crosses the
  // budget; the next emitted line then makes the switch to the tail.
  if (std::fputs(head.c_str(), file_) < 0) fail();
  file_bytes_ += head.size();
  bytes_written_ += head.size();
}

// Writes one finished line, to the file while the budget lasts and to the ring afterwards; folding
// of repeats has already happened in line().
void TraceLog::emit(std::size_t index, uint64_t time_ns, const std::string& text) {
  if (file_ == nullptr) return;
  char head[48];
  std::snprintf(head, sizeof head, "%7zu %12.3f ms  ", index, static_cast<double>(time_ns) / 1e6);
  std::string whole = head + text + "\n";
  // The whole line must fit: with a budget of 100 and 90 bytes used, a line of 20 goes to the
  // tail. The note pointing there is written beyond the budget, once, as in_tail_ is not cleared
  // here.
  if (!in_tail_ && file_bytes_ + whole.size() > budget_) {
    const std::string note = std::string(head) + "the trace goes on in " + tail_name_ +
                             ", which keeps its last " + std::to_string(tail_bytes_ / 1024) +
                             " KiB\n";
    if (std::fputs(note.c_str(), file_) < 0) {
      fail();
      return;
    }
    bytes_written_ += note.size();
    file_bytes_ += note.size();
    // Must come before in_tail_ is set, because sync() does nothing from then on and the note
    // would stay in the buffer.
    sync();
    in_tail_ = true;
  }
  if (in_tail_) {
    hold(whole);
    tail_new_ += whole.size();
    return;
  }
  if (std::fputs(whole.c_str(), file_) < 0) {
    fail();
    return;
  }
  unflushed_bytes_ += whole.size();
  bytes_written_ += whole.size();
  file_bytes_ += whole.size();
  // Syncing at half the buffer leaves the other half as room for the next line, so stdio has no
  // cause to write out part of one by itself.
  if (unflushed_bytes_ > kBufferBytes / 2) sync();
}

// Three equal lines at events 5, 6 and 7 give the line at 5 and then "2 more time(s), the last at
// event 7". It calls emit() directly, so the summary is never folded, and clears last_text_
// because the line above is now the summary.
void TraceLog::end_repeats() {
  if (repeats_ == 0) return;
  const uint64_t repeats = repeats_;
  repeats_ = 0;
  last_text_.clear();
  emit(repeat_index_, repeat_time_,
       "the line above " + std::to_string(repeats) + " more time(s), the last at event " +
           std::to_string(repeat_index_));
}

// Only the text is compared, not the event number or time, so the same delay made again later
// counts as a repeat. Nothing is written for a repeat until a different line, flush() or the end
// closes it.
void TraceLog::line(std::size_t index, uint64_t time_ns, const std::string& text) {
  if (file_ == nullptr) return;
  if (!last_text_.empty() && text == last_text_) {
    ++repeats_;
    repeat_index_ = index;
    repeat_time_ = time_ns;
    return;
  }
  end_repeats();
  last_text_ = text;
  emit(index, time_ns, text);
}

// Writes the run under the event and time of its first byte. It goes through line(), so equal runs
// in a row, with the same count, reason and commands, fold into one.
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

// Only the calls `hears` names come here: the others (pins, bytes, reads) make no line of their
// own.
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
      // The lines written so far reach the disk as the program pauses, so the file can be followed
      // meanwhile.
      sync();
      break;
    case Call::busy_loop_delay:
      // A short delay leaves a pending ignored run open as well: 99 units pass without effect, 100
      // close the run and get a line.
      if (event.value >= 100) {  // the short ones belong to the commands around them
        end_ignored_run();
        line(index, event.time_ns, "busy-loop delay " + std::to_string(event.value) + " units");
        sync();
      }
      break;
    default:
      break;
  }
}

void TraceLog::on_controller_event(const ControllerEvent& event) {
  if (file_ == nullptr) return;
  namespace events = controller_events;
  // Handled before end_ignored_run(), since this byte may extend the run; any other controller
  // event closes it, even one that gets no line below.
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
          // Kept for the BusyEnds line: busy from 10 ms to 310 ms reads "busy low after 300.000
          // ms". The software reset sets it too.
          busy_since_ns_ = time;
          line(index, time, text_of(e));
        } else if constexpr (std::is_same_v<E, events::RefreshEnds>) {
          line(index, time, text_of(e));
          sync();
        } else if constexpr (std::is_same_v<E, events::ResetPulse>) {
          line(index, time, "reset pulse: registers to their defaults, awake");
        } else if constexpr (std::is_same_v<E, events::SoftwareReset>) {
          busy_since_ns_ = time;
          line(index, time, "software reset: busy for " + ms_text(e.busy_ns));
        } else if constexpr (std::is_same_v<E, events::BusyEnds>) {
          line(index, time, "busy low after " + ms_text(time - busy_since_ns_));
        } else if constexpr (std::is_same_v<E, events::DeepSleepEntered>) {
          line(index, time, "deep sleep: every byte ignored until a reset pulse");
          sync();
        } else if constexpr (std::is_same_v<E, events::RefreshCutShort>) {
          line(index, time,
               "refresh " + std::to_string(e.refresh.sequence) +
                   " cut short by a reset pulse: the glass keeps its picture");
          sync();
        }
        // The checker words the rest.
      },
      event.what);
}

void TraceLog::add_ignored(const controller_events::ByteIgnored& ignored, std::size_t index,
                           uint64_t time_ns) {
  // One line can name one reason only, so a byte ignored for another reason closes the run and
  // starts a new one.
  if (ignored_count_ > 0 && ignored_because_ != ignored.because) end_ignored_run();
  if (ignored_count_ == 0) {
    ignored_because_ = ignored.because;
    ignored_index_ = index;
    ignored_time_ = time_ns;
  }
  ++ignored_count_;
  // Data bytes count towards the total but are not named: one ignored command with three data
  // bytes gives "4 byte(s)" and a single command.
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
  // A finding goes to disk at once, so it is in the file even if the program dies soon after.
  sync();
}

void TraceLog::on_finding_counted(Rule rule, std::size_t index, uint64_t time_ns, int64_t more) {
  // Only a count of exactly 1 makes the note; the later findings of the rule, from 2 on, leave no
  // line.
  if (file_ == nullptr || more != 1) return;
  end_ignored_run();
  line(index, time_ns,
       std::string("FINDING ") + rule_name(rule) +
           ": more findings of this rule from here on are counted, not listed");
}

}  // namespace epd::sim
