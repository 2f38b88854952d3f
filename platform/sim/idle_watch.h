// Says once, on standard error, when the program has stopped touching the panel: for how long,
// how to end it once it is done and where the page is (the demo ends in an endless idle loop, the
// clock waits a minute between updates, and neither may print more than its own lines on standard
// output). A thread of its own counts how long the count of pin and SPI calls stays the same; it
// takes no signal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "controller_model.h"
#include "wire.h"

namespace epd::sim {

class IdleWatch : public WireListener, public ControllerObserver {
 public:
  // `page`: where the page is, for the line. `quiet`: how long without a panel call is idling.
  // `paced`: the program's delay() calls take their wall time, and quiet time counts from their
  // end (a pause of the program's own is no idling).
  IdleWatch(std::string page, std::chrono::milliseconds quiet, bool paced);
  ~IdleWatch() override;
  IdleWatch(const IdleWatch&) = delete;
  IdleWatch& operator=(const IdleWatch&) = delete;

  void on_event(const WireEvent& event, std::size_t index) override;
  void on_controller_event(const ControllerEvent& event) override;
  bool said() const { return said_.load(); }

 private:
  void watch();

  std::string page_;
  std::chrono::milliseconds quiet_;
  bool paced_;
  std::atomic<uint64_t> touches_{0};      // pin and SPI calls so far (one writer: the program)
  std::atomic<int64_t> pause_end_ns_{0};  // steady-clock end of the program's last delay()
  std::atomic<bool> asleep_{false};
  std::atomic<bool> said_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace epd::sim
