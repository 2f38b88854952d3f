// Runs the demo executable as a user would, on the simulated panel in fast virtual time, with its
// standard output and standard error collected, until a file it writes shows a given line; then
// ends it with a signal.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_text.h"

namespace epd::testing::demo_process {

struct Result {
  std::string out;               // standard output
  std::string err;               // standard error
  bool reached = false;          // the awaited line appeared before the time limit
  int signal = 0;                // the signal that ended the process (0: it exited by itself)
  double cpu_seconds_idle = -1;  // CPU time the process used while idle over `idle_window`
};

// Starts `program` with `environment` added to the present one, waits until `watched_file`
// holds a line that contains `awaited` (at most `limit`), watches its CPU time over
// `idle_window`, then sends SIGTERM and collects it.
Result run_until(const std::string& program,
                 const epd::testing::child_process::Environment& environment,
                 const std::string& watched_file, const std::string& awaited,
                 std::chrono::seconds limit,
                 std::chrono::milliseconds idle_window = std::chrono::milliseconds(300));

// Starts `program` with `arguments` and `environment`, waits until `watched_file` (its standard
// output when empty) holds `awaited` (at most `limit`), then `after` more, sends `signal` and
// collects the program; `exit_code` is its exit status when it exited by itself, else -1.
struct Stopped {
  Result result;
  int exit_code = -1;
};
Stopped signal_when(const std::string& program, const std::vector<std::string>& arguments,
                    const epd::testing::child_process::Environment& environment,
                    const std::string& watched_file, const std::string& awaited, int signal,
                    std::chrono::seconds limit,
                    std::chrono::milliseconds after = std::chrono::milliseconds(0));

using epd::testing::read_file;

}  // namespace epd::testing::demo_process
