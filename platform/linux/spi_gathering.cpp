// Gathered SPI messages, the timer thread that bounds a byte's wait and the termination-signal
// flush. Calls spi_device.h, the C++ thread library and POSIX signals.
//
// Sharing: `owner_` says who holds the filling buffer; each holder keeps it for a few instructions
// (a byte added, or the buffers swapped), and the driver's thread claims it with one
// compare-and-swap per transfer, taking no lock. Whoever sends (the driver's thread before a pin
// call, or the timer thread) holds `send_mutex_` from taking the bytes to the end of their
// transfer, so that messages go out in order, and swaps the buffers: the driver fills the other
// one while these bytes are on the wire. A signal handler takes no mutex: it claims `owner_`,
// waits for a send on another thread to end, and sends the filling buffer. When it interrupted
// its own thread holding the buffer or sending, it leaves the signal to that thread, which
// finishes as it lets go.
#include "spi_gathering.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace epd::linux_backend {
namespace {

constexpr std::uint32_t kDefaultBufferSize = 4096;
constexpr std::uint32_t kLargestBufferSize = 65536;
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<GatheredSpi*> signal_target{nullptr};

// The calling thread's id in a signal handler: a raw system call.
pid_t current_thread_in_handler() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

void pause_briefly() {
  timespec pause{0, 100'000};
  ::nanosleep(&pause, nullptr);
}

long long steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::optional<SpiFraming> spi_framing_from_text(std::string_view text) {
  if (text.empty() || text == "gathered") return SpiFraming::gathered;
  if (text == "byte") return SpiFraming::byte;
  return std::nullopt;
}

std::uint32_t spidev_buffer_size(const std::filesystem::path& root) {
  std::ifstream in(root / "sys" / "module" / "spidev" / "parameters" / "bufsiz");
  std::string text;
  if (!std::getline(in, text) || text.empty() || text.size() > 9) return kDefaultBufferSize;
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return kDefaultBufferSize;
  }
  const unsigned long size = std::stoul(text);
  if (size == 0) return kDefaultBufferSize;
  return size > kLargestBufferSize ? kLargestBufferSize : static_cast<std::uint32_t>(size);
}

GatheredSpi::GatheredSpi(SpiDevice& device, std::uint32_t capacity,
                         std::chrono::milliseconds longest_wait)
    : device_(device), longest_wait_(longest_wait), capacity_(capacity == 0 ? 1 : capacity) {
  buffers_[0].resize(capacity_);
  buffers_[1].resize(capacity_);
  filling_ = buffers_[0].data();
  spare_ = buffers_[1].data();
  // The timer thread takes no signals, so that a handler never runs on it while it sends.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  timer_ = std::thread([this] { run_timer(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

GatheredSpi::~GatheredSpi() {
  GatheredSpi* self = this;
  signal_target.compare_exchange_strong(self, nullptr);
  {
    std::lock_guard<std::mutex> lock(timer_mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  timer_.join();
  flush();
}

void GatheredSpi::claim(pid_t thread) {
  pid_t nobody = 0;
  for (int spin = 0; !owner_.compare_exchange_weak(nobody, thread, std::memory_order_acquire);
       ++spin) {
    nobody = 0;
    // Held a few instructions, unless by a signal handler on another thread.
    if (spin >= 64) pause_briefly();
  }
}

pid_t GatheredSpi::fetch_thread_id() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

void GatheredSpi::finish_deferred_signal(pid_t thread) {
  // A signal this thread's handler left it: finished now, unless this thread has bytes on the
  // wire, which go first (send_pending finishes it then).
  if (sending_.load(std::memory_order_relaxed) == thread) return;
  if (const int signal_number = deferred_signal_.exchange(0)) finish_signal(signal_number, thread);
}

bool GatheredSpi::add(const unsigned char* data, std::uint32_t length) {
  const pid_t thread = calling_thread();  // kept for add_byte from now on
  pid_t nobody = 0;
  if (!owner_.compare_exchange_strong(nobody, thread, std::memory_order_acquire)) claim(thread);
  const std::uint32_t pending = length_.load(std::memory_order_relaxed);
  if (pending == 0 || length > capacity_ - pending) return add_slowly(data, length, thread);
  // The driver's transfers are single bytes.
  if (length == 1) {
    filling_[pending] = *data;
  } else {
    std::memcpy(filling_ + pending, data, length);
  }
  length_.store(pending + length, std::memory_order_relaxed);
  release(thread);
  return true;
}

// With the buffer held: a message begins, or the bytes do not fit.
bool GatheredSpi::add_slowly(const unsigned char* data, std::uint32_t length, pid_t thread) {
  bool sent = true;
  bool begun = false;
  while (length > 0) {
    std::uint32_t pending = length_.load(std::memory_order_relaxed);
    if (pending == capacity_) {
      release(thread);
      sent = flush() && sent;
      claim(thread);
      continue;
    }
    if (pending == 0) {
      oldest_ns_.store(steady_ns(), std::memory_order_relaxed);
      begun = true;
    }
    const std::uint32_t taken = std::min(length, capacity_ - pending);
    std::memcpy(filling_ + pending, data, taken);
    // Sequentially consistent, against the timer thread's look before it sleeps (run_timer).
    length_.store(pending + taken);
    data += taken;
    length -= taken;
  }
  release(thread);
  if (begun) message_begun();
  return sent;
}

void GatheredSpi::message_begun() {
  if (!timer_idle_.load()) return;
  // The timer thread looked at the length and is going to sleep, or sleeps: wake it.
  { std::lock_guard<std::mutex> lock(timer_mutex_); }
  wake_.notify_one();
}

// With send_mutex_ held: takes the filling buffer's bytes and sends them, the other buffer taking
// the driver's next bytes meanwhile.
bool GatheredSpi::send_pending(pid_t thread) {
  claim(thread);
  const std::uint32_t length = length_.load(std::memory_order_relaxed);
  if (length == 0) {
    release(thread);
    return true;
  }
  unsigned char* const out = filling_;
  filling_ = spare_;
  spare_ = out;
  sending_.store(thread, std::memory_order_relaxed);
  length_.store(0, std::memory_order_release);
  release(thread);

  const bool sent = device_.transfer(out, length);
  if (!sent) {
    int expected = 0;
    error_.compare_exchange_strong(expected, device_.error());
  }
  sending_.store(0, std::memory_order_release);
  if (deferred_signal_.load(std::memory_order_relaxed) != 0) {
    if (const int signal_number = deferred_signal_.exchange(0))
      finish_signal(signal_number, thread);
  }
  return sent;
}

bool GatheredSpi::flush() {
  // Bytes taken by a sender are on the wire (sending_) before they leave the buffer (length_).
  if (length_.load(std::memory_order_acquire) == 0 &&
      sending_.load(std::memory_order_acquire) == 0) {
    return true;
  }
  std::lock_guard<std::mutex> lock(send_mutex_);
  return send_pending(calling_thread());
}

int GatheredSpi::take_error() {
  return error_.exchange(0);
}

void GatheredSpi::run_timer() {
  const pid_t thread = calling_thread();
  std::unique_lock<std::mutex> lock(timer_mutex_);
  while (!stopping_) {
    // Idle is said before the length is looked at, and a message's first byte is stored before
    // idle is looked at (message_begun): one of the two threads sees the other.
    timer_idle_.store(true);
    if (length_.load() == 0) {
      wake_.wait(lock);
      timer_idle_.store(false);
      continue;
    }
    timer_idle_.store(false);
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(
                              oldest_ns_.load(std::memory_order_relaxed))) +
                          longest_wait_;
    if (std::chrono::steady_clock::now() < deadline) {
      wake_.wait_until(lock, deadline);
      continue;
    }
    lock.unlock();
    {
      std::lock_guard<std::mutex> sending(send_mutex_);
      send_pending(thread);
    }
    lock.lock();
  }
}

void GatheredSpi::finish_signal(int signal_number, pid_t thread) {
  // Wait a while for another holder to let go and for a send on another thread to end; a holder
  // or a send that never ends (stopped, or blocked for good) costs the pending bytes rather than
  // the process's end.
  pid_t nobody = 0;
  bool claimed = false;
  for (int attempt = 0; attempt < 2000 && !claimed; ++attempt) {
    nobody = 0;
    claimed = owner_.compare_exchange_weak(nobody, thread, std::memory_order_acquire);
    if (!claimed) pause_briefly();
  }
  for (int attempt = 0; attempt < 2000 && sending_.load() != 0; ++attempt)
    pause_briefly();
  // The buffer stays held: the process ends now.
  const std::uint32_t length = length_.load(std::memory_order_relaxed);
  if (claimed && sending_.load() == 0 && length > 0) device_.transfer(filling_, length);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
}

void termination_signal_handler(int signal_number) {
  const int saved_errno = errno;
  GatheredSpi* spi = signal_target.load();
  const pid_t thread = current_thread_in_handler();
  if (spi != nullptr && (spi->owner_.load() == thread || spi->sending_.load() == thread)) {
    // This thread was interrupted holding the buffer or sending: it finishes as it lets go.
    spi->deferred_signal_.store(signal_number);
  } else if (spi != nullptr) {
    spi->finish_signal(signal_number, thread);
  } else {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
  }
  errno = saved_errno;
}

void GatheredSpi::flush_on_termination_signals() {
  signal_target.store(this);
  for (const int signal_number : kTerminationSignals) {
    struct sigaction present {};
    if (::sigaction(signal_number, nullptr, &present) != 0) continue;
    // A program's own handler, or an ignored signal, stays as it is; its exit path sends the
    // bytes through the backend's destructor.
    if ((present.sa_flags & SA_SIGINFO) != 0 || present.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = termination_signal_handler;
    sigemptyset(&action.sa_mask);
    for (const int other : kTerminationSignals)
      sigaddset(&action.sa_mask, other);
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace epd::linux_backend
