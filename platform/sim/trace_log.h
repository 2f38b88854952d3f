// Decoded trace: the panel simulator's log for a person, one line per thing the controller did,
// at its wire event index and virtual time: commands by name with their data, RAM writes
// summarised, reset pulses, busy periods with their virtual lengths, deep sleep, refreshes and
// the checker's findings. Listens to the pins-and-bytes layer, the controller model and the
// checker; writes only its own file.
#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "controller_model.h"
#include "protocol_checker.h"
#include "run_problems.h"
#include "wire.h"

namespace epd::sim {

class TraceLog : public WireListener, public ControllerObserver, public FindingListener {
 public:
  // Opens `path` for writing; when it cannot, says so once on standard error and writes nothing.
  explicit TraceLog(const std::string& path, RunProblems* problems = nullptr);
  // Writes into `file` (owned from now on; nullptr: writes nothing), named `name` in messages.
  // When a write fails (a full disk), says so once on standard error and in `problems` (when
  // given), and writes nothing more.
  TraceLog(std::FILE* file, std::string name, RunProblems* problems = nullptr);
  ~TraceLog() override;
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  bool is_open() const { return file_ != nullptr; }
  // Why the trace stopped; empty while every line went out.
  const std::string& failure() const { return failure_; }
  // Bytes of trace lines written so far.
  uint64_t bytes_written() const { return bytes_written_; }

  void on_event(const WireEvent& event, std::size_t index) override;
  // The calls that make lines of their own; the rest are told through the controller's events.
  bool hears(Call call) const override {
    return call == Call::setup || call == Call::spi_setup || call == Call::delay ||
           call == Call::busy_loop_delay;
  }
  void on_controller_event(const ControllerEvent& event) override;
  void on_finding(const Finding& finding) override;
  void on_finding_counted(Rule rule, std::size_t index, uint64_t time_ns, int64_t more) override;

  // Writes what is pending (a count of repeated lines among it) and hands it to the system, so
  // the file is whole on disk up to here.
  void flush();

  // A line that says which program's lines follow (a lasting panel's trace holds them all).
  void program_begins(int number, const std::string& command, long pid, uint64_t time_ns);

  // The trace file keeps the first `budget` bytes of the film strip (`before` of them are there
  // already); the lines after that are kept in memory, the last `tail_bytes` of them, for a file
  // of their own (tail_text), so that a run of any length leaves a trace of bounded size.
  // At most `held_bytes` of them are held (by default `tail_bytes`).
  void set_budget(uint64_t before, uint64_t budget, std::size_t tail_bytes,
                  const std::string& earlier_tail, const std::string& tail_name,
                  std::size_t held_bytes = 0);
  // Whether lines go to the tail now, and the tail's text.
  bool in_tail() const { return in_tail_; }
  std::string tail_text() const;
  // Bytes the tail got since tail_written() was last called, and the last `bytes` of its text
  // (all it holds when it holds fewer), in whole lines; the view holds until the next line.
  uint64_t tail_bytes_since_written() const { return tail_new_; }
  std::string_view tail_end(std::size_t bytes);
  void tail_written() { tail_new_ = 0; }

 private:
  // Where in the ring the held lines begin.
  std::size_t held_start() const { return (ring_end_ + held_bytes_ - tail_size_) % held_bytes_; }
  void line(std::size_t index, uint64_t time_ns, const std::string& text);
  void emit(std::size_t index, uint64_t time_ns, const std::string& text);
  void end_repeats();
  void sync();
  void end_ignored_run();
  void fail();
  void add_ignored(const controller_events::ByteIgnored& ignored, std::size_t index,
                   uint64_t time_ns);
  // Holds `line` as the tail's latest, dropping the oldest lines beyond held_bytes_.
  void hold(std::string_view line);

  static constexpr std::size_t kBufferBytes = 1 << 16;
  static constexpr uint64_t kIgnoredCommandsNamed = 16;  // in one line of ignored bytes

  std::FILE* file_ = nullptr;
  std::string name_;
  RunProblems* problems_ = nullptr;
  std::string failure_;
  std::size_t unflushed_bytes_ = 0;
  uint64_t bytes_written_ = 0;
  uint64_t busy_since_ns_ = 0;
  // Bytes the controller ignored in a row, summarised in one line.
  uint64_t ignored_count_ = 0;
  uint64_t ignored_command_count_ = 0;
  IgnoredBecause ignored_because_ = IgnoredBecause::asleep;
  std::size_t ignored_index_ = 0;
  uint64_t ignored_time_ = 0;
  std::string ignored_commands_;
  // Identical lines in a row are written once, with a count.
  std::string last_text_;
  uint64_t repeats_ = 0;
  std::size_t repeat_index_ = 0;
  uint64_t repeat_time_ = 0;
  // Where the file is whole: its size after the last flush the system took.
  long long synced_size_ = 0;
  // The budget and the tail.
  uint64_t budget_ = UINT64_MAX;
  uint64_t file_bytes_ = 0;
  bool in_tail_ = false;
  std::size_t tail_bytes_ = 0;
  std::size_t tail_size_ = 0;
  std::size_t held_bytes_ = 0;
  uint64_t tail_new_ = 0;
  std::unique_ptr<char[]> ring_;
  std::size_t ring_end_ = 0;
  std::deque<uint32_t> line_sizes_;  // of the lines held, oldest first
  std::string tail_name_;
};

}  // namespace epd::sim
