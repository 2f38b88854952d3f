// Gathering the driver's one-byte SPI transfers into messages of many bytes. The driver sends every
// byte on its own (a full chip-select frame each); a controller of this family takes a command's
// data bytes in one frame as well, and one SPI message of 4000 bytes costs the kernel what one of a
// single byte costs. The backend adds the bytes here and sends them (flush) before anything that
// must come after them on the wire; a timer thread sends what has waited a millisecond, since the
// driver's busy-loop delay makes no call that would; and a handler of SIGTERM, SIGINT and SIGHUP
// sends what is pending before the process dies. Calls spi_device.h, the C++ thread library and
// POSIX signals.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "spi_device.h"

namespace epd::linux_backend {

// How the bytes of the driver's transfers are framed on the wire.
enum class SpiFraming {
  byte,      // one SPI message (one chip-select frame) per transfer, the bytes clocked in returned
  gathered,  // consecutive transfers in one message; the bytes clocked in are not returned
};

// The framing named by EPD_SPI_FRAMING: "gathered" or empty (the default), or "byte". Nothing for
// any other text.
std::optional<SpiFraming> spi_framing_from_text(std::string_view text);

// spidev's largest message, from `root`/sys/module/spidev/parameters/bufsiz: 4096 (the module's
// default) when the file is absent or holds no plain number, and at most 65536.
std::uint32_t spidev_buffer_size(const std::filesystem::path& root);

// The longest a byte waits after the driver sent it before the timer thread sends it.
inline constexpr auto kLongestByteWait = std::chrono::milliseconds(1);

class GatheredSpi {
 public:
  // Gathers up to `capacity` bytes for `device`, which stays open as long as this lives, each
  // waiting at most `longest_wait`. Starts the timer thread, which takes no signals.
  GatheredSpi(SpiDevice& device, std::uint32_t capacity,
              std::chrono::milliseconds longest_wait = kLongestByteWait);
  // Sends what is pending and stops the timer thread.
  ~GatheredSpi();
  GatheredSpi(const GatheredSpi&) = delete;
  GatheredSpi& operator=(const GatheredSpi&) = delete;

  // Adds the `length` bytes at `data` to the pending message, sending it first when they would not
  // fit. Returns false when a send failed (error() says why). Takes no lock unless a message
  // begins or the buffer is full.
  bool add(const unsigned char* data, std::uint32_t length);
  // The driver's single byte added to a message under way, inline: one compare-and-swap, no
  // lock, no call. `not_added` (having done nothing) when a message would begin, the buffer is
  // full, another thread holds it or the thread's first byte comes: add() then takes the byte.
  // `added_signal_left` when this thread's signal handler left a signal to finish
  // (finish_deferred_signal).
  enum class ByteAdded { added, not_added, added_signal_left };
  ByteAdded add_byte(unsigned char byte) {
    const pid_t thread = thread_id_;
    pid_t nobody = 0;
    if (thread == 0 || !owner_.compare_exchange_strong(nobody, thread, std::memory_order_acquire)) {
      return ByteAdded::not_added;
    }
    const std::uint32_t pending = length_.load(std::memory_order_relaxed);
    const bool room = pending != 0 && pending < capacity_;
    if (room) {
      filling_[pending] = byte;
      length_.store(pending + 1, std::memory_order_relaxed);
    }
    owner_.store(0, std::memory_order_release);
    // Without the byte, add() finishes a signal left as it lets go of the buffer.
    if (!room) return ByteAdded::not_added;
    if (deferred_signal_.load(std::memory_order_relaxed) != 0) [[unlikely]] {
      return ByteAdded::added_signal_left;
    }
    return ByteAdded::added;
  }
  // Finishes a signal this thread's handler left it, unless this thread has bytes on the wire.
  void finish_deferred_signal() { finish_deferred_signal(calling_thread()); }
  // Sends what is pending, after a message the timer thread has on the wire. Returns false when
  // the send failed.
  bool flush();
  // Returns the errno value of the first failed send not yet taken, and forgets it; 0 when none.
  int take_error();

  // Makes SIGTERM, SIGINT and SIGHUP send what is pending before the process dies by them, where
  // the signal's action is still the default one; the process-wide instance asks for it.
  void flush_on_termination_signals();

 private:
  friend void termination_signal_handler(int signal_number);

  // The calling thread's id, kept by the thread after its first call.
  static pid_t calling_thread() {
    if (thread_id_ == 0) thread_id_ = fetch_thread_id();
    return thread_id_;
  }
  static pid_t fetch_thread_id();
  // Initial-exec: read from the thread pointer, with no call, also in a shared library.
  static inline thread_local pid_t thread_id_ __attribute__((tls_model("initial-exec"))) = 0;

  void claim(pid_t thread);
  void release(pid_t thread) {
    owner_.store(0, std::memory_order_release);
    if (deferred_signal_.load(std::memory_order_relaxed) != 0) finish_deferred_signal(thread);
  }
  void finish_deferred_signal(pid_t thread);
  bool add_slowly(const unsigned char* data, std::uint32_t length, pid_t thread);
  void message_begun();
  bool send_pending(pid_t thread);
  void run_timer();
  void finish_signal(int signal_number, pid_t thread);

  SpiDevice& device_;
  const std::chrono::milliseconds longest_wait_;
  const std::uint32_t capacity_;
  // Two buffers: the driver fills one while the other may be on the wire.
  std::vector<unsigned char> buffers_[2];
  // Guarded by owner_: the buffer being filled, and the other one.
  unsigned char* filling_;
  unsigned char* spare_;
  // Who holds the filling buffer (a thread id, 0 for nobody). A single word, so that a signal
  // handler can tell whether its own thread was interrupted holding it.
  std::atomic<pid_t> owner_{0};
  std::atomic<std::uint32_t> length_{0};
  // The thread sending the spare buffer, 0 for none; set before the bytes leave the filling
  // buffer, so that whoever sees them gone sees the send.
  std::atomic<pid_t> sending_{0};
  std::atomic<long long> oldest_ns_{0};  // when the first pending byte came, steady clock
  std::atomic<int> error_{0};
  std::atomic<int> deferred_signal_{0};

  // Sends one at a time, in the order their bytes were taken; a signal handler never takes it.
  std::mutex send_mutex_;
  // The timer thread sleeps on wake_ under timer_mutex_; the driver's thread takes it only to
  // wake the timer when a message begins.
  std::mutex timer_mutex_;
  std::condition_variable wake_;
  std::atomic<bool> timer_idle_{false};
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace epd::linux_backend
