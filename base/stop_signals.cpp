// Stop requests from SIGINT, SIGTERM and SIGHUP: a handler that notes the first, sigsuspend to wait
// for one, the earlier actions given back before the process ends by it. Calls POSIX only.
#include "stop_signals.h"

#include <signal.h>

#include <csignal>

namespace epd {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile std::sig_atomic_t requested_signal = 0;
struct sigaction earlier_actions[kStopSignalCount];
bool caught = false;

void note_stop(int signal_number) {
  if (requested_signal == 0) requested_signal = signal_number;
}

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kStopSignals)
    sigaddset(&set, signal_number);
  return set;
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  // Interrupted calls go on: the program looks at the request between operations.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kStopSignalCount; i++) {
    struct sigaction earlier {};
    ::sigaction(kStopSignals[i], nullptr, &earlier);
    if (!caught) earlier_actions[i] = earlier;
    // A signal the program was started ignoring (SIGHUP under nohup) stays ignored.
    if (earlier.sa_handler == SIG_IGN) continue;
    ::sigaction(kStopSignals[i], &action, nullptr);
  }
  caught = true;
}

bool stop_requested() {
  return requested_signal != 0;
}

int stop_signal() {
  return requested_signal;
}

void wait_for_stop_request() {
  const sigset_t stops = stop_signal_set();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &stops, &before);
  // With the signals blocked between the test and the wait, none can slip in between them.
  sigset_t waiting = before;
  for (const int signal_number : kStopSignals)
    sigdelset(&waiting, signal_number);
  while (!stop_requested())
    ::sigsuspend(&waiting);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void end_by_stop_signal() {
  const int signal_number = requested_signal;
  if (signal_number == 0) return;
  if (caught) {
    for (int i = 0; i < kStopSignalCount; i++) {
      if (earlier_actions[i].sa_handler != SIG_IGN) {
        ::sigaction(kStopSignals[i], &earlier_actions[i], nullptr);
      }
    }
  }
  const sigset_t stops = stop_signal_set();
  ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  ::raise(signal_number);
  // An earlier action that was a handler and returned, or that ignores the signal: end by the
  // default action.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

}  // namespace epd
