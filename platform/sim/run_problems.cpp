#include "run_problems.h"

#include <cstdio>

namespace epd::sim {

std::vector<std::string> RunProblems::lines() const {
  std::vector<std::string> lines;
  if (lost_bytes > 0) {
    lines.push_back("SPI transfers failed: " + std::to_string(lost_bytes) +
                    " byte(s) never reached the controller");
  }
  if (!trace_failure.empty()) lines.push_back("the trace is cut short: " + trace_failure);
  if (!wire_log_failure.empty()) lines.push_back("no whole wire log: " + wire_log_failure);
  return lines;
}

void TransferFaultWatch::on_event(const WireEvent& event, std::size_t index) {
  if (event.call != Call::spi_transfer || event.reach != Reach::failed) return;
  ++problems_.lost_bytes;
  if (problems_.lost_bytes == 1) {
    std::fprintf(stderr,
                 "epd sim: an SPI transfer failed at event %zu: its bytes never reached the "
                 "controller (the page and summary count them)\n",
                 index);
    if (on_first_) on_first_(index, event.time_ns);
  }
}

}  // namespace epd::sim
