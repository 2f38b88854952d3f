// The kernel's own open, ioctl and close behind the backend's seam. Calls only the C library.
#include "kernel_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace epd::linux_backend {
namespace {

// Passes the seam's calls on to the C library and settles signal interruptions in one place: open,
// ioctl and read start again, while poll reports a timeout. It holds no state, so real_kernel can
// hand the same instance to every caller. open_device works with any KernelCalls and ties the new
// descriptor to the one that opened it, which is also the one that closes it.
class RealKernel final : public KernelCalls {
 public:
  int open(const std::string& path, int flags) override {
    int fd;
    do
      fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    return fd;
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    int result;
    do
      result = ::ioctl(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
  }
  void close(int fd) override { ::close(fd); }
  int poll(int fd, int timeout_ms) override {
    pollfd entry{fd, POLLIN, 0};
    const int result = ::poll(&entry, 1, timeout_ms);
    // A signal cut the wait short: as a timeout, since the kernel keeps the edge events queued.
    if (result < 0 && errno == EINTR) return 0;
    // poll also counts error bits as ready, though only POLLIN was asked for; passing that on
    // would send the caller into a read.
    if (result > 0 && (entry.revents & POLLIN) == 0) {
      errno = EIO;  // POLLERR or POLLHUP: the line request is gone
      return -1;
    }
    return result;
  }
  long read(int fd, void* buffer, unsigned long length) override {
    long result;
    do
      result = ::read(fd, buffer, length);
    while (result < 0 && errno == EINTR);
    return result;
  }
  PathFacts examine(const std::string& path) override {
    PathFacts facts;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return facts;
    // lstat describes the link itself; a successful stat then overwrites status with the target's
    // facts, so a link to a device is sorted below as a device.
    if (S_ISLNK(status.st_mode) && ::stat(path.c_str(), &status) != 0) {
      facts.kind = PathKind::dangling_link;
      char target[4096];
      const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
      // readlink writes no terminator, so the length it returns bounds the copy.
      if (length > 0) facts.link_target.assign(target, static_cast<std::size_t>(length));
      return facts;
    }
    if (S_ISDIR(status.st_mode)) {
      facts.kind = PathKind::directory;
    } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
      facts.kind = PathKind::device;
    } else {
      facts.kind = PathKind::other_file;
    }
    return facts;
  }
  unsigned long long monotonic_ns() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so that a 32-bit time_t cannot overflow; 2 s and 5 ns give
    // 2000000005.
    return static_cast<unsigned long long>(now.tv_sec) * 1'000'000'000ull +
           static_cast<unsigned long long>(now.tv_nsec);
  }
};

}  // namespace

KernelCalls& real_kernel() {
  static RealKernel kernel;
  return kernel;
}

FileDescriptor open_device(KernelCalls& kernel, const std::string& path) {
  const int fd = kernel.open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return FileDescriptor();
  return FileDescriptor(kernel, fd);
}

}  // namespace epd::linux_backend
