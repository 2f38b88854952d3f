// Virtual time of the simulated panel: the clock that millis() reads. delay(), every read of the
// busy line and every SPI byte move it on. In paced mode it also keeps with the wall clock and
// really sleeps, so a run feels like the panel; in fast mode it never sleeps and runs only as far
// as the calls move it.
#pragma once

#include <chrono>
#include <cstdint>

namespace epd::sim {

enum class Pace { paced, fast };

class VirtualClock {
 public:
  // The clock starts at `start_ns` (a lasting panel's time goes on from the program before).
  explicit VirtualClock(Pace pace = Pace::fast, uint64_t start_ns = 0);

  // Nanoseconds of virtual time.
  uint64_t now_ns() const { return now_ns_; }
  Pace pace() const { return pace_; }

  // In paced mode, brings virtual time up to the wall clock, so that time the program spends
  // computing (its busy-loop delays included) passes on the virtual clock too. Fast mode: no-op.
  // Both calls are inline in fast mode: the simulated wire makes them for every byte and read.
  void follow_wall() {
    if (pace_ == Pace::paced) follow_wall_paced();
  }

  // Moves virtual time on by `ns`. In paced mode, then sleeps while virtual time is more than
  // `slack_ns` ahead of the wall clock; a slack lets many short steps share one sleep.
  void advance(uint64_t ns, uint64_t slack_ns = 0) {
    if (pace_ == Pace::paced) {
      advance_paced(ns, slack_ns);
    } else {
      now_ns_ += ns;
    }
  }
  // The same in fast mode alone, where advance needs no look at the wall clock.
  void move_on(uint64_t ns) { now_ns_ += ns; }

 private:
  uint64_t wall_ns() const;
  void follow_wall_paced();
  void advance_paced(uint64_t ns, uint64_t slack_ns);

  Pace pace_;
  uint64_t now_ns_ = 0;
  uint64_t start_ns_ = 0;
  std::chrono::steady_clock::time_point origin_;
};

}  // namespace epd::sim
