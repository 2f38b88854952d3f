// Gathered SPI messages, the timer thread that bounds a byte's wait and the termination-signal
// flush. Calls spi_device.h, the C++ thread library and POSIX signals.
//
// Locking: the driver's thread and the timer thread take `mutex_` (the timer waits on `wake_`),
// and inside it claim `owner_`, the buffer's holder. A signal handler never takes the mutex: it
// claims `owner_` alone, waiting while the timer thread (which takes no signals) or another thread
// holds it. When the handler interrupted the holder itself, it leaves the signal for the holder,
// which sends the bytes and raises the signal again as it lets go of the buffer.
#include "spi_gathering.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <ctime>
#include <fstream>
#include <string>

namespace epd::linux_backend {
namespace {

constexpr std::uint32_t kDefaultBufferSize = 4096;
constexpr std::uint32_t kLargestBufferSize = 65536;
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT};

std::atomic<GatheredSpi*> signal_target{nullptr};

// The calling thread's id; a raw system call, so that a signal handler may call it too.
pid_t current_thread() {
  static thread_local pid_t cached = 0;
  if (cached == 0) cached = static_cast<pid_t>(::syscall(SYS_gettid));
  return cached;
}

pid_t current_thread_in_handler() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

void pause_briefly() {
  timespec pause{0, 100'000};
  ::nanosleep(&pause, nullptr);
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

// The buffer held by the calling thread for one scope, with the mutex.
class GatheredSpi::Hold {
 public:
  explicit Hold(GatheredSpi& spi) : spi_(spi), lock_(spi.mutex_) { spi_.claim(current_thread()); }
  ~Hold() { spi_.release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  GatheredSpi& spi_;
  std::unique_lock<std::mutex> lock_;
};

GatheredSpi::GatheredSpi(SpiDevice& device, std::uint32_t capacity,
                         std::chrono::milliseconds longest_wait)
    : device_(device), longest_wait_(longest_wait), buffer_(capacity == 0 ? 1 : capacity) {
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
    Hold hold(*this);
    send_pending();
    stopping_ = true;
  }
  wake_.notify_one();
  timer_.join();
}

void GatheredSpi::claim(pid_t thread) {
  pid_t nobody = 0;
  while (!owner_.compare_exchange_weak(nobody, thread, std::memory_order_acquire)) {
    nobody = 0;
    pause_briefly();  // only a signal handler on another thread holds it without the mutex
  }
}

void GatheredSpi::release() {
  owner_.store(0, std::memory_order_release);
  if (const int signal_number = deferred_signal_.exchange(0)) {
    finish_signal(signal_number, current_thread());
  }
}

bool GatheredSpi::send_pending() {
  const std::uint32_t length = length_.load(std::memory_order_relaxed);
  if (length == 0) return true;
  length_.store(0, std::memory_order_relaxed);
  if (device_.transfer(buffer_.data(), length)) return true;
  int expected = 0;
  error_.compare_exchange_strong(expected, device_.error());
  return false;
}

bool GatheredSpi::add(const unsigned char* data, std::uint32_t length) {
  bool sent = true;
  bool wake_timer = false;
  {
    Hold hold(*this);
    const std::uint32_t capacity = static_cast<std::uint32_t>(buffer_.size());
    while (length > 0) {
      std::uint32_t pending = length_.load(std::memory_order_relaxed);
      if (pending == capacity) {
        sent = send_pending() && sent;
        pending = 0;
      }
      if (pending == 0) {
        oldest_ = std::chrono::steady_clock::now();
        wake_timer = timer_idle_;
      }
      const std::uint32_t room = capacity - pending;
      const std::uint32_t taken = length < room ? length : room;
      std::copy(data, data + taken, buffer_.begin() + pending);
      length_.store(pending + taken, std::memory_order_relaxed);
      data += taken;
      length -= taken;
    }
  }
  if (wake_timer) wake_.notify_one();
  return sent;
}

bool GatheredSpi::flush() {
  if (length_.load(std::memory_order_relaxed) == 0 && owner_.load() == 0) return true;
  Hold hold(*this);
  return send_pending();
}

int GatheredSpi::take_error() {
  return error_.exchange(0);
}

void GatheredSpi::run_timer() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    claim(current_thread());
    const bool empty = length_.load(std::memory_order_relaxed) == 0;
    const auto deadline = oldest_ + longest_wait_;
    if (!empty && std::chrono::steady_clock::now() >= deadline) send_pending();
    release();
    if (empty) {
      timer_idle_ = true;
      wake_.wait(lock);
      timer_idle_ = false;
    } else {
      wake_.wait_until(lock, deadline);
    }
  }
}

void GatheredSpi::finish_signal(int signal_number, pid_t thread) {
  // Wait a while for another holder to let go; a holder that never does (stopped, or blocked for
  // good) costs the pending bytes rather than the process's end.
  pid_t nobody = 0;
  bool claimed = false;
  for (int attempt = 0; attempt < 2000 && !claimed; ++attempt) {
    nobody = 0;
    claimed = owner_.compare_exchange_weak(nobody, thread, std::memory_order_acquire);
    if (!claimed) pause_briefly();
  }
  if (claimed) send_pending();  // the buffer stays held: the process ends now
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
  if (spi != nullptr && spi->owner_.load() == thread) {
    // This thread was interrupted holding the buffer: it finishes as it lets go.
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
