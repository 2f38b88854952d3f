// Stop requests: each of SIGINT, SIGTERM and SIGHUP is noted instead of ending the process, the
// process waits for one without spinning and then ends by it, after the action it had before; a
// signal ignored from the start stays ignored.
#include "stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

// Runs `body` in a child process and returns how it ended (waitpid's status).
int in_child(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(StopSignals, EachStopSignalIsNotedAndTheProcessThenEndsByIt) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const int status = in_child([signal_number] {
      epd::catch_stop_signals();
      if (epd::stop_requested()) ::_exit(10);
      ::raise(signal_number);
      // Still running: the signal was noted.
      if (!epd::stop_requested() || epd::stop_signal() != signal_number) ::_exit(11);
      ::raise(signal_number == SIGINT ? SIGTERM : SIGINT);  // a second one is noted, not kept
      if (epd::stop_signal() != signal_number) ::_exit(12);
      epd::end_by_stop_signal();
      ::_exit(13);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number << ": exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
  }
}

TEST(StopSignals, WaitingForAStopEndsWhenASignalComesFromOutside) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    epd::catch_stop_signals();
    const char byte = 1;
    (void)::write(ready[1], &byte, 1);
    epd::wait_for_stop_request();
    ::_exit(epd::stop_signal() == SIGHUP ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::usleep(20'000);
  ::kill(child, SIGHUP);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// The earlier action runs in the end: a handler of the backend's kind that does its work and ends
// the process by the signal itself.
void earlier_handler(int signal_number) {
  (void)::write(STDOUT_FILENO, "", 0);
  ::signal(signal_number, SIG_DFL);
  ::_exit(40 + signal_number);
}

TEST(StopSignals, TheEndGoesThroughTheActionTheSignalHadBefore) {
  const int status = in_child([] {
    ::signal(SIGTERM, earlier_handler);
    epd::catch_stop_signals();
    ::raise(SIGTERM);
    epd::end_by_stop_signal();
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 40 + SIGTERM);
}

TEST(StopSignals, ASignalIgnoredFromTheStartStaysIgnored) {
  const int status = in_child([] {
    ::signal(SIGHUP, SIG_IGN);
    epd::catch_stop_signals();
    ::raise(SIGHUP);
    ::_exit(epd::stop_requested() ? 1 : 0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StopSignals, WithoutAStopTheEndReturns) {
  const int status = in_child([] {
    epd::catch_stop_signals();
    epd::end_by_stop_signal();
    ::_exit(7);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
