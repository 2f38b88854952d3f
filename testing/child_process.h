// Starting a program from a test: posix_spawn with an argument vector (no shell, so nothing needs
// quoting), the present environment with some variables set, standard output and standard error
// collected through pipes; under the emulator EPD_TEST_EMULATOR names, when it names one (CTest
// sets it on a cross build's tests, so that the target's programs run on this machine). Calls POSIX
// and the standard library only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace epd::testing::child_process {

// Variables to set over the present environment; one without a value is removed from it.
using Environment = std::map<std::string, std::optional<std::string>>;

// A running program. Its output is collected by collect(), and by wait() and stop(); a child
// still running when the object goes is killed and reaped.
class Child {
 public:
  // Starts `program` with `arguments` (argv[1] on) and the present environment with `environment`
  // set over it, its standard input the file `input` (this process's own when empty). started()
  // tells whether it could be started.
  Child(const std::string& program, const std::vector<std::string>& arguments,
        const Environment& environment = {}, const std::string& input = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads what the program has written so far, without waiting.
  void collect();
  // Whether the program is still running (reaping it when it has ended).
  bool running();
  // Waits at most `limit` for the program to end, collecting its output; kills it when the limit
  // passes (timed_out() then says so). Returns its wait status.
  int wait(std::chrono::milliseconds limit);
  // Sends `signal` unless it has ended, waits for it, and returns its wait status.
  int stop(int signal);
  // User plus system CPU time the running program has used, in seconds; -1 when unknown.
  double cpu_seconds() const;
  // The largest resident set the program had, in kilobytes, once it has ended; -1 before.
  long max_resident_kb() const { return ended_ ? max_resident_kb_ : -1; }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  bool timed_out() const { return timed_out_; }

 private:
  // Waits for the end (waitpid's `options`), noting the status and the resource use.
  void reap(int options);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool ended_ = false;
  bool timed_out_ = false;
  int status_ = 0;
  long max_resident_kb_ = -1;
  std::string out_;
  std::string err_;
};

// What a program that ran to its end left.
struct Finished {
  int exit_code = -1;         // its exit code, -1 when a signal ended it or it never started
  int signal = 0;             // the signal that ended it, 0 when it exited
  bool timed_out = false;     // it outlived the limit and was killed
  long max_resident_kb = -1;  // its largest resident set
  std::string out;            // standard output
  std::string err;            // standard error
};

// Runs `program` with `arguments`, `environment` and standard input `input` (as Child) to its
// end, at most `limit`.
Finished run(const std::string& program, const std::vector<std::string>& arguments,
             const Environment& environment = {},
             std::chrono::milliseconds limit = std::chrono::seconds(120),
             const std::string& input = {});

}  // namespace epd::testing::child_process
