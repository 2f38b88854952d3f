// A listener of the pins-and-bytes layer that writes every platform call to a file, one line each,
// as describe() words it. Repeated busy reads are written once, with their count, when the run of
// reads ends.
#pragma once

#include <cstdio>
#include <string>

#include "run_problems.h"
#include "wire.h"

namespace epd::sim {

class WireLog : public WireListener {
 public:
  // Opens `path` for writing; reports on standard error and writes nothing when it cannot. When
  // a write fails (a full disk), says so once on standard error and in `problems` (when given),
  // and writes nothing more.
  explicit WireLog(const std::string& path, RunProblems* problems = nullptr);
  ~WireLog() override;
  WireLog(const WireLog&) = delete;
  WireLog& operator=(const WireLog&) = delete;

  void on_event(const WireEvent& event, std::size_t index) override;
  void flush();
  // Why the log stopped; empty while every line went out.
  const std::string& failure() const { return failure_; }

 private:
  void write_pending();
  void write_line(std::size_t index, const WireEvent& event);
  void fail();

  std::FILE* file_ = nullptr;
  std::string path_;
  RunProblems* problems_ = nullptr;
  std::string failure_;
  bool pending_ = false;
  WireEvent pending_event_;
  std::size_t pending_index_ = 0;
};

}  // namespace epd::sim
