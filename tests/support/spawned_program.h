// A program run by posix_spawn (fork() is unreliable under qemu's user mode), with settings added
// to this process's environment and its standard output and error in files; in a cross build,
// under the emulator EPD_TEST_EMULATOR names. Header-only, for the Linux backend's tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace epd_test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

class SpawnedProgram {
 public:
  // Starts `program` with `arguments`, `settings` ("NAME=value") before the environment's own,
  // standard output into `out_path` and standard error into `err_path`. pid() is 0 when it
  // could not start.
  SpawnedProgram(const std::string& program, std::vector<std::string> arguments,
                 std::vector<std::string> settings, const std::string& out_path,
                 const std::string& err_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    for (char** e = environ; *e != nullptr; ++e)
      settings.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& setting : settings)
      envp.push_back(setting.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), program);
    // A cross build's programs run here under the emulator the build names (with its options).
    std::string path = program;
    const std::string emulator = EPD_TEST_EMULATOR;
    if (!emulator.empty()) {
      std::vector<std::string> words;
      std::string word;
      for (const char c : emulator + " ") {
        if (c != ' ') {
          word += c;
        } else if (!word.empty()) {
          words.push_back(word);
          word.clear();
        }
      }
      arguments.insert(arguments.begin(), words.begin(), words.end());
      path = words.front();
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SpawnedProgram() {
    if (pid_ != 0 && !ended_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end and returns the wait status.
  int wait() {
    if (!ended_) waitpid(pid_, &status_, 0);
    ended_ = true;
    return status_;
  }
  // Whether it has ended, without waiting.
  bool has_ended() {
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }

 private:
  pid_t pid_ = 0;
  int status_ = 0;
  bool ended_ = false;
};

}  // namespace epd_test
