// A listener of the pins-and-bytes layer that writes every platform call to a file, one line each,
// as describe() words it. Repeated busy reads are written once, with their count, when the run of
// reads ends.
#pragma once

#include <cstdio>
#include <string>

#include "wire.h"

namespace panel_sim {

class WireLog : public WireListener {
 public:
  // Opens `path` for writing; reports on standard error and writes nothing when it cannot.
  explicit WireLog(const std::string& path);
  ~WireLog() override;
  WireLog(const WireLog&) = delete;
  WireLog& operator=(const WireLog&) = delete;

  void on_event(const WireEvent& event, std::size_t index) override;
  void flush();

 private:
  void write_pending();

  std::FILE* file_ = nullptr;
  bool pending_ = false;
  WireEvent pending_event_;
  std::size_t pending_index_ = 0;
};

}  // namespace panel_sim
