/*
 * Starts a program, polls every few milliseconds for an awaited text, and then ends the program
 * with a signal. Both functions share that shape: collect the output, search the text, sleep, and
 * leave the loop when the text appears, the program ends or the limit passes. run_until() then
 * measures CPU time over an idle window, while signal_when() can also search the program's own
 * output and reports an exit code.
 */
#include "demo_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "child_process.h"

namespace epd::testing::demo_process {

Result run_until(const std::string& program,
                 const epd::testing::child_process::Environment& environment,
                 const std::string& watched_file, const std::string& awaited,
                 std::chrono::seconds limit, std::chrono::milliseconds idle_window) {
  Result result;
  epd::testing::child_process::Child child(program, {}, environment);
  if (!child.started()) return result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline && child.running()) {
    // Emptying the pipes on each turn keeps a talkative program from blocking on a full one.
    child.collect();
    // A file that does not exist yet reads as empty, so it only means another turn.
    if (read_file(watched_file).find(awaited) != std::string::npos) {
      result.reached = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (result.reached) {
    // Give the last call time to return, then see whether the idle process uses the CPU.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = child.cpu_seconds();
    std::this_thread::sleep_for(idle_window);
    // Stays at its initial -1 when the text was never reached.
    result.cpu_seconds_idle = child.cpu_seconds() - before;
  }
  // Also right for a program that has already ended: stop() then sends nothing and returns the
  // status noted earlier.
  const int status = child.stop(SIGTERM);
  result.out = child.out();
  result.err = child.err();
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

Stopped signal_when(const std::string& program, const std::vector<std::string>& arguments,
                    const epd::testing::child_process::Environment& environment,
                    const std::string& watched_file, const std::string& awaited, int signal,
                    std::chrono::seconds limit, std::chrono::milliseconds after) {
  Stopped stopped;
  epd::testing::child_process::Child child(program, arguments, environment);
  if (!child.started()) return stopped;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline && child.running()) {
    child.collect();
    // The file is read whole on each turn, so text written in several pieces is still found.
    const std::string text = watched_file.empty() ? child.out() : read_file(watched_file);
    if (text.find(awaited) != std::string::npos) {
      stopped.result.reached = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (stopped.result.reached) std::this_thread::sleep_for(after);
  const int status = child.stop(signal);
  stopped.result.out = child.out();
  stopped.result.err = child.err();
  if (WIFSIGNALED(status)) stopped.result.signal = WTERMSIG(status);
  // A program that catches the signal and exits in its own way comes out here with its exit code,
  // and `signal` stays 0.
  if (WIFEXITED(status)) stopped.exit_code = WEXITSTATUS(status);
  return stopped;
}

}  // namespace epd::testing::demo_process
