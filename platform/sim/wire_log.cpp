/*
 * Writes events as text lines, holding back the latest pin read because its repeat count may still
 * grow. An event with another index, a flush or destruction lets the held line out. The first
 * failed write closes the file, and the null file_ then turns later events and flushes into
 * no-ops.
 */
#include "wire_log.h"

#include <cerrno>
#include <cstring>

namespace epd::sim {

WireLog::WireLog(const std::string& path, RunProblems* problems)
    : file_(std::fopen(path.c_str(), "w")), path_(path), problems_(problems) {
  if (file_ == nullptr) {
    failure_ = path + ": " + std::strerror(errno);
    std::fprintf(stderr, "epd sim: cannot write the wire log %s\n", failure_.c_str());
    if (problems_ != nullptr) problems_->wire_log_failure = failure_;
  }
}

WireLog::~WireLog() {
  if (file_ == nullptr) return;
  write_pending();
  if (file_ != nullptr && std::fclose(file_) != 0) {
    // fclose gives up the stream even when it fails, so fail() must not close it again.
    file_ = nullptr;
    fail();
  }
}

void WireLog::fail() {
  // errno is read first, since the print and fclose below can change it.
  failure_ = path_ + ": " + std::strerror(errno);
  std::fprintf(stderr, "epd sim: cannot write the wire log %s; the log stops here\n",
               failure_.c_str());
  if (problems_ != nullptr) problems_->wire_log_failure = failure_;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void WireLog::write_line(std::size_t index, const WireEvent& event) {
  if (std::fprintf(file_, "%zu %s\n", index, describe(event).c_str()) < 0) fail();
}

void WireLog::write_pending() {
  if (!pending_) return;
  pending_ = false;
  write_line(pending_index_, pending_event_);
}

void WireLog::on_event(const WireEvent& event, std::size_t index) {
  if (file_ == nullptr) return;
  if (pending_ && index != pending_index_) write_pending();
  // Writing the held line may have failed and closed the file.
  if (file_ == nullptr) return;
  if (event.call == Call::digital_read) {
    pending_ = true;
    // A repeat under the same index replaces the held copy with the higher count.
    pending_event_ = event;
    pending_index_ = index;
    return;
  }
  write_line(index, event);
  // A program may be ended at any moment from outside: keep what is written whole on disk.
  if (event.call == Call::delay || event.call == Call::millis) flush();
}

void WireLog::flush() {
  if (file_ == nullptr) return;
  write_pending();
  if (file_ != nullptr && std::fflush(file_) != 0) fail();
}

}  // namespace epd::sim
