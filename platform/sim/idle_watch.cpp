#include "idle_watch.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>

namespace epd::sim {
namespace {

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The line of a program that has not touched the panel for a while: true whether it is done or
// only waits between updates (a Python program in time.sleep, the clock between minutes).
void say_quiet(double seconds, bool asleep, const std::string& page) {
  std::fprintf(stderr,
               "epd sim: the program has not touched the panel for %.1f s, the controller %s; "
               "once it is done, Ctrl-C (SIGINT) or SIGTERM ends it; the page is %s\n",
               seconds, asleep ? "asleep" : "awake", page.c_str());
}

}  // namespace

IdleWatch::IdleWatch(std::string page, std::chrono::milliseconds quiet, bool paced)
    : page_(std::move(page)), quiet_(quiet), paced_(paced) {
  // The thread is made with every signal held, so that the program's own signals always reach
  // its main thread.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_ = std::thread([this] { watch(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

IdleWatch::~IdleWatch() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void IdleWatch::on_event(const WireEvent& event, std::size_t) {
  if (event.call == Call::millis) return;
  if (event.call == Call::delay) {
    // A pause of the program's own is no idling: the quiet time counts from its end.
    if (paced_) pause_end_ns_.store(steady_ns() + int64_t{event.value} * 1'000'000);
    return;
  }
  // A counter, not a clock read: this runs for every byte the program sends.
  touches_.store(touches_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void IdleWatch::on_controller_event(const ControllerEvent& event) {
  if (std::holds_alternative<controller_events::DeepSleepEntered>(event.what)) {
    asleep_.store(true);
  } else if (std::holds_alternative<controller_events::ResetPulse>(event.what)) {
    asleep_.store(false);
  }
}

void IdleWatch::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto step = std::chrono::milliseconds(100);
  uint64_t seen = touches_.load(std::memory_order_relaxed);
  int64_t since_ns = steady_ns();
  while (!stopping_ && !said_.load()) {
    wake_.wait_for(lock, step);
    if (stopping_) break;
    const uint64_t now_seen = touches_.load(std::memory_order_relaxed);
    if (now_seen != seen) {
      seen = now_seen;
      since_ns = steady_ns();
      continue;
    }
    const int64_t quiet_ns = steady_ns() - std::max(since_ns, pause_end_ns_.load());
    if (quiet_ns < std::chrono::duration_cast<std::chrono::nanoseconds>(quiet_).count()) continue;
    said_.store(true);
    say_quiet(static_cast<double>(quiet_.count()) / 1000.0, asleep_.load(), page_);
  }
}

}  // namespace epd::sim
