#include "wire_log.h"

#include <cerrno>
#include <cstring>

namespace panel_sim {

WireLog::WireLog(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
  if (file_ == nullptr) {
    std::fprintf(stderr, "epd sim: cannot write the wire log %s: %s\n", path.c_str(),
                 std::strerror(errno));
  }
}

WireLog::~WireLog() {
  if (file_ == nullptr) return;
  write_pending();
  std::fclose(file_);
}

void WireLog::write_pending() {
  if (!pending_) return;
  std::fprintf(file_, "%zu %s\n", pending_index_, describe(pending_event_).c_str());
  pending_ = false;
}

void WireLog::on_event(const WireEvent& event, std::size_t index) {
  if (file_ == nullptr) return;
  if (pending_ && index != pending_index_) write_pending();
  if (event.call == Call::digital_read) {
    pending_ = true;
    pending_event_ = event;
    pending_index_ = index;
    return;
  }
  std::fprintf(file_, "%zu %s\n", index, describe(event).c_str());
  // A program may be ended at any moment from outside: keep what is written whole on disk.
  if (event.call == Call::delay || event.call == Call::millis) flush();
}

void WireLog::flush() {
  if (file_ == nullptr) return;
  write_pending();
  std::fflush(file_);
}

}  // namespace panel_sim
