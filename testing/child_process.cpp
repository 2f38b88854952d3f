#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

extern char** environ;

namespace epd::testing::child_process {
namespace {

// Appends what `fd` holds now to `into`; returns false at the end of the stream.
bool drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      into.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    // An empty but open pipe gives EAGAIN and counts as still open; after an EINTR the rest is
    // left to the next call.
    return count < 0 && (errno == EAGAIN || errno == EINTR);  // 0 is the end of the stream
  }
}

// The emulator the programs run under, with its options, one word each, from the variable
// EPD_TEST_EMULATOR (e.g. "qemu-arm -L DIR"): CTest sets it on a cross build's tests, which run
// under qemu's user mode; on the target itself, or in a native build, it is unset and the programs
// start as they are.
std::vector<std::string> emulator_words() {
  std::vector<std::string> words;
  const char* emulator = std::getenv("EPD_TEST_EMULATOR");
  std::istringstream text(emulator != nullptr ? emulator : "");
  for (std::string word; text >> word;)
    words.push_back(word);
  return words;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& arguments,
             const Environment& environment, const std::string& input) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return;
  }
  std::vector<std::string> argument_strings = emulator_words();
  argument_strings.push_back(program);
  argument_strings.insert(argument_strings.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // An inherited variable named in `environment` is dropped here even when it has no value
    // there, which is how one gets removed; those with a value are added below.
    const std::string text = *entry;
    if (!environment.contains(text.substr(0, text.find('=')))) environment_strings.push_back(text);
  }
  for (const auto& [name, value] : environment) {
    if (value) environment_strings.push_back(name + "=" + *value);
  }
  // The pointers lead into the strings above, so neither string vector may change from here until
  // the spawn has returned.
  std::vector<char*> argv, envp;
  for (std::string& text : argument_strings)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  for (std::string& text : environment_strings)
    envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  // The copies made by dup2 lose the close-on-exec flag, so the program keeps descriptors 1 and 2
  // but none of the four pipe ends.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = -1;
  // Searched in PATH, for the emulator's sake; a program named with a slash is started as named.
  const int failure = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // This process must give up its write ends, or reading would never meet the end of the stream.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (failure != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return;
  }
  pid_ = pid;
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  // Only the reading ends are made non-blocking, so drain() returns when a pipe is empty while the
  // program still writes normally.
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  if (started() && !ended_) stop(SIGKILL);
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void Child::collect() {
  for (auto [fd, text] : {std::pair{&out_fd_, &out_}, std::pair{&err_fd_, &err_}}) {
    if (*fd >= 0 && !drain(*fd, *text)) {
      close(*fd);
      *fd = -1;
    }
  }
}

bool Child::running() {
  if (!started() || ended_) return false;
  reap(WNOHANG);
  return !ended_;
}

void Child::reap(int options) {
  rusage usage{};
  // With WNOHANG wait4 returns 0 while the program runs, which leaves `ended_` false.
  if (wait4(pid_, &status_, options, &usage) == pid_) {
    ended_ = true;
    max_resident_kb_ = usage.ru_maxrss;
  }
}

int Child::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      timed_out_ = true;
      return stop(SIGKILL);
    }
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // Sleeps at most 20 ms, so the end and the deadline are noticed without output; poll skips a
    // descriptor that is already -1.
    poll(fds, 2, 20);
    collect();
  }
  // Picks up what was written between the last read and the end.
  collect();
  return status_;
}

int Child::stop(int signal) {
  if (!started()) return status_;
  if (running()) {
    kill(pid_, signal);
    while (!ended_)
      reap(0);
  }
  collect();
  return status_;
}

double Child::cpu_seconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may itself hold spaces and parentheses, so the fields are counted from the
  // last one; field[0] is then the third field of the line and field[11] the fourteenth.
  const auto close_paren = text.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 > text.size()) return -1;
  std::istringstream fields(text.substr(close_paren + 2));
  std::vector<std::string> field;
  for (std::string word; fields >> word;)
    field.push_back(word);
  if (field.size() < 13) return -1;
  // Fields 14 and 15 of the stat line (utime, stime), counted here after the command name.
  return (std::stod(field[11]) + std::stod(field[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Finished run(const std::string& program, const std::vector<std::string>& arguments,
             const Environment& environment, std::chrono::milliseconds limit,
             const std::string& input) {
  Finished finished;
  Child child(program, arguments, environment, input);
  if (!child.started()) {
    finished.err = program + ": cannot be started";
    return finished;
  }
  const int status = child.wait(limit);
  finished.out = child.out();
  finished.err = child.err();
  finished.timed_out = child.timed_out();
  finished.max_resident_kb = child.max_resident_kb();
  if (WIFEXITED(status)) finished.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
  return finished;
}

}  // namespace epd::testing::child_process
