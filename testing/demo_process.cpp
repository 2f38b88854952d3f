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
    child.collect();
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
    result.cpu_seconds_idle = child.cpu_seconds() - before;
  }
  const int status = child.stop(SIGTERM);
  result.out = child.out();
  result.err = child.err();
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace epd::testing::demo_process
