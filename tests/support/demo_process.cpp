/*
 * Runs a program as a child process and watches a file for awaited text, to tell how far the child
 * got and how much CPU it uses once idle. A polling loop collects both output pipes and ends when
 * the child exits, the text appears or the limit passes. If the text appeared, CPU time is sampled
 * on both sides of the idle window. A child still running is then terminated and reaped, and the
 * rest of its output is read before the result goes back.
 */
#include "demo_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace demo_process {
namespace {

// User plus system CPU time of `pid` in seconds, from /proc.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return -1;
  // The command name may itself hold spaces or parentheses, so splitting starts after the last
  // one. f[0] is then field 3, which puts field 14 at f[11].
  std::istringstream fields(text.substr(close_paren + 2));
  std::vector<std::string> f;
  for (std::string w; fields >> w;) f.push_back(w);
  if (f.size() < 13) return -1;
  // Fields 14 and 15 of the stat line (utime, stime), counted after the command name.
  const double ticks = std::stod(f[11]) + std::stod(f[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Needs a non-blocking descriptor: read then returns -1 once the pipe is empty, instead of waiting
// for more output.
void drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Result run_until(const std::string& program, const std::map<std::string, std::string>& environment,
                 const std::string& watched_file, const std::string& awaited,
                 std::chrono::seconds limit, std::chrono::milliseconds idle_window) {
  Result result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  bool exited = false;
  while (std::chrono::steady_clock::now() < deadline) {
    // Emptying both pipes each round keeps a talkative child from blocking on a full one.
    drain(out_pipe[0], result.out);
    drain(err_pipe[0], result.err);
    // Checked before the file, so a child found to have exited leaves reached as it was, even if
    // it wrote the awaited text.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    if (read_file(watched_file).find(awaited) != std::string::npos) {
      result.reached = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (result.reached) {
    // Give the last call time to return, then see whether the idle process uses the CPU.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = cpu_seconds(pid);
    std::this_thread::sleep_for(idle_window);
    result.cpu_seconds_idle = cpu_seconds(pid) - before;
  }
  // A child reaped in the loop must not be signalled, since its pid may already belong to another
  // process.
  if (!exited) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  drain(out_pipe[0], result.out);
  drain(err_pipe[0], result.err);
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace demo_process
