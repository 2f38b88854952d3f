// What went wrong in a run outside the protocol: bytes an SPI transfer lost (an injected fault),
// and logs that could not be written. The simulator keeps one; the logs and the fault watch fill
// it, and the page and summary show it, so that no failure passes for success.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wire.h"

namespace epd::sim {

struct RunProblems {
  uint64_t lost_bytes = 0;       // bytes of SPI transfers that returned -1: no controller saw them
  std::string trace_failure;     // why the trace stopped, empty while it is whole
  std::string wire_log_failure;  // why the wire log stopped or was refused

  // One line per problem, for the page, the summary and the run's last words.
  std::vector<std::string> lines() const;
};

// Counts the bytes failed SPI transfers lose into `problems`, says so on standard error at the
// first one and calls `on_first` (when set) there, so that the page and summary show it at once.
// The wire tells it from a failed transfer alone (Wire::set_lost_bytes_listener), not event by
// event.
class TransferFaultWatch : public LostBytesListener {
 public:
  explicit TransferFaultWatch(RunProblems& problems) : problems_(problems) {}
  void on_lost_bytes(std::size_t count, std::size_t first_index, uint64_t time_ns) override;
  void call_at_first(std::function<void(std::size_t index, uint64_t time_ns)> on_first) {
    on_first_ = std::move(on_first);
  }

 private:
  RunProblems& problems_;
  std::function<void(std::size_t, uint64_t)> on_first_;
};

}  // namespace epd::sim
