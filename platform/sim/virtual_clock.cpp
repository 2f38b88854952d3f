/*
 * Keeps virtual time in step with the steady clock, pulling it forward when it lags and sleeping
 * when a step puts it too far ahead.
 */
#include "virtual_clock.h"

#include <thread>

namespace epd::sim {

VirtualClock::VirtualClock(Pace pace, uint64_t start_ns)
    : pace_(pace),
      now_ns_(start_ns),
      start_ns_(start_ns),
      origin_(std::chrono::steady_clock::now()) {}

uint64_t VirtualClock::wall_ns() const {
  const auto elapsed = std::chrono::steady_clock::now() - origin_;
  return start_ns_ + static_cast<uint64_t>(
                         std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

void VirtualClock::follow_wall_paced() {
  const uint64_t wall = wall_ns();
  if (wall > now_ns_) now_ns_ = wall;
}

void VirtualClock::advance_paced(uint64_t ns, uint64_t slack_ns) {
  follow_wall_paced();
  now_ns_ += ns;
  const uint64_t wall = wall_ns();
  // The slack decides whether to sleep, not how long: 1.2 ms ahead with a slack of 1 ms sleeps the
  // full 1.2 ms.
  if (now_ns_ > wall + slack_ns) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(now_ns_ - wall));
  }
}

}  // namespace epd::sim
