// Writing a file whole through a descriptor of its folder: openat with O_EXCL and O_NOFOLLOW,
// fsync, renameat. Calls POSIX and the standard library only.
#include "whole_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "temporary_name.h"

namespace epd {
namespace {

constexpr int kNameAttempts = 64;
// Room for the dot, the random letters and the ending within a name of 255 bytes.
constexpr std::size_t kLongestNamePart = 200;

std::string errno_text(int error) {
  return std::strerror(error);
}

// Sixteen letters from the kernel's random source (the clock and the process id when it has
// none), so that no one can plant a file under the name before it is made.
std::string random_letters() {
  static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
           static_cast<uint64_t>(::getpid()) << 32 ^ static_cast<uint64_t>(now.tv_sec);
  }
  std::string letters;
  for (int i = 0; i < 16; i++) {
    letters += kLetters[bits % 36];
    bits = bits / 36 ^ bits * 0x2545F4914F6CDD1Dull;
  }
  return letters;
}

bool write_all(int file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(file, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      if (put == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; returns false (errno set) when the close reports an error.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> write_file_whole(const std::filesystem::path& target,
                                            std::string_view bytes) {
  const std::string name = target.filename().string();
  const std::string shown = target.string();
  if (name.empty() || name == "." || name == "..") return shown + ": not a file name";
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return shown + ": " + errno_text(errno);
  return write_file_whole_at(directory.get(), name, bytes, shown, Sync::yes);
}

std::optional<std::string> write_file_whole_at(int directory, std::string_view target_name,
                                               std::string_view bytes, const std::string& shown,
                                               Sync sync) {
  const std::string name(target_name);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return shown + ": not a file name";
  std::string temporary;
  int created = -1;
  for (int attempt = 0; attempt < kNameAttempts && created < 0; attempt++) {
    temporary.assign(1, '.');
    temporary.append(name, 0, kLongestNamePart);
    temporary.append(1, '.');
    temporary.append(random_letters());
    temporary.append(epd::kTemporarySuffix);
    created = ::openat(directory, temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (created < 0 && errno != EEXIST) return shown + ": " + errno_text(errno);
  }
  if (created < 0) return shown + ": no free temporary name beside it";
  Descriptor file(created);

  const auto fail = [&](int error) -> std::optional<std::string> {
    ::unlinkat(directory, temporary.c_str(), 0);
    return shown + ": " + errno_text(error);
  };
  if (!write_all(file.get(), bytes)) return fail(errno);
  // On the disk before the name: a crash never leaves `target` renamed but empty.
  if (sync == Sync::yes && ::fsync(file.get()) != 0) return fail(errno);
  if (!file.close()) return fail(errno);
  if (::renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) return fail(errno);
  // The rename itself on the disk; a folder that cannot be synced (some file systems) is no
  // failure of the write.
  if (sync == Sync::yes) ::fsync(directory);
  return std::nullopt;
}

bool is_whole_file_temporary(std::string_view name, std::string_view target) {
  const std::string_view suffix = epd::kTemporarySuffix;
  constexpr std::size_t kLetters = 16;
  target = target.substr(0, kLongestNamePart);
  if (name.size() != 1 + target.size() + 1 + kLetters + suffix.size()) return false;
  if (name[0] != '.' || name.substr(1, target.size()) != target || name[1 + target.size()] != '.')
    return false;
  if (name.substr(name.size() - suffix.size()) != suffix) return false;
  const std::string_view letters = name.substr(2 + target.size(), kLetters);
  for (char c : letters) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

}  // namespace epd
