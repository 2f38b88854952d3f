// The system calls the backend makes on device files (open, ioctl, close, and poll and read for a
// line's edge events), behind one seam so that tests can stand in for the kernel's SPI and GPIO
// drivers; and an owner of a file descriptor that closes it through that seam. Calls only the C
// library.
#pragma once

#include <cerrno>
#include <string>
#include <utility>

namespace epd::linux_backend {

// What a path names, for the reports on a device that cannot be opened.
enum class PathKind { missing, device, directory, dangling_link, other_file };
struct PathFacts {
  PathKind kind = PathKind::missing;
  std::string link_target;  // for a dangling link: where it points
};

class KernelCalls {
 public:
  virtual ~KernelCalls() = default;
  // Opens `path` with the open(2) `flags`. Returns a file descriptor, or -1 with errno set.
  virtual int open(const std::string& path, int flags) = 0;
  // Sends `request` with `argument` to `fd`. Returns the ioctl(2) result, or -1 with errno set.
  virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
  // Closes `fd`.
  virtual void close(int fd) = 0;
  // Waits up to `timeout_ms` milliseconds for `fd` to become readable. Returns 1 when it is, 0 when
  // the time ran out, or -1 with errno set.
  virtual int poll(int fd, int timeout_ms) = 0;
  // Reads up to `length` bytes from `fd` into `buffer`. Returns the count read, or -1 with errno
  // set.
  virtual long read(int fd, void* buffer, unsigned long length) = 0;
  // What `path` names (lstat(2), stat(2) and readlink(2)); a link is followed to what it names.
  virtual PathFacts examine(const std::string& path) = 0;
  // The monotonic clock in nanoseconds, the clock of the GPIO edge events' time stamps.
  virtual unsigned long long monotonic_ns() = 0;
};

// The kernel itself.
KernelCalls& real_kernel();

// Owns one open file descriptor and closes it when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  FileDescriptor(KernelCalls& kernel, int fd) : kernel_(&kernel), fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept
      : kernel_(other.kernel_), fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      kernel_ = other.kernel_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  bool is_open() const { return fd_ >= 0; }
  int get() const { return fd_; }
  KernelCalls& kernel() const { return *kernel_; }
  // Sends `request` with `argument`. Returns the ioctl(2) result, or -1 with errno set.
  // A descriptor that is not open fails with EBADF.
  int ioctl(unsigned long request, void* argument) const {
    if (fd_ < 0) {
      errno = EBADF;
      return -1;
    }
    return kernel_->ioctl(fd_, request, argument);
  }
  void reset() {
    if (fd_ >= 0) kernel_->close(fd_);
    fd_ = -1;
  }

 private:
  KernelCalls* kernel_ = nullptr;
  int fd_ = -1;
};

// Opens `path` read-write, close-on-exec. The result is not open when the call failed (errno set).
FileDescriptor open_device(KernelCalls& kernel, const std::string& path);

}  // namespace epd::linux_backend
