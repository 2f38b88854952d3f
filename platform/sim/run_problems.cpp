/*
 * Turns the failures gathered in RunProblems into lines to show, and adds up the bytes lost by
 * failed SPI transfers, with a message and a callback at the first loss.
 */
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

void TransferFaultWatch::on_lost_bytes(std::size_t count, std::size_t first_index,
                                       uint64_t time_ns) {
  // Taken before the addition, since a total of 0 marks the first loss; the callback below then
  // already sees the new total.
  const bool first = problems_.lost_bytes == 0;
  problems_.lost_bytes += count;
  if (first) {
    std::fprintf(stderr,
                 "epd sim: an SPI transfer failed at event %zu: its bytes never reached the "
                 "controller (the page and summary count them)\n",
                 first_index);
    if (on_first_) on_first_(first_index, time_ns);
  }
}

}  // namespace epd::sim
