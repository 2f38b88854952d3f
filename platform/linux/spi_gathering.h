// Gathering the driver's one-byte SPI transfers into messages of many bytes. The driver sends every
// byte on its own (a full chip-select frame each); a controller of this family takes a command's
// data bytes in one frame as well, and one SPI message of 4000 bytes costs the kernel what one of a
// single byte costs. The backend adds the bytes here and sends them (flush) before anything that
// must come after them on the wire; a timer thread sends what has waited a millisecond, since the
// driver's busy-loop delay makes no call that would; and a handler of SIGTERM and SIGINT sends what
// is pending before the process dies. Calls spi_device.h, the C++ thread library and POSIX signals.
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
  // fit. Returns false when a send failed (error() says why).
  bool add(const unsigned char* data, std::uint32_t length);
  // Sends what is pending. Returns false when the send failed.
  bool flush();
  // Returns the errno value of the first failed send not yet taken, and forgets it; 0 when none.
  int take_error();

  // Makes SIGTERM and SIGINT send what is pending before the process dies by them, where the
  // signal's action is still the default one; the process-wide instance asks for it.
  void flush_on_termination_signals();

 private:
  class Hold;
  friend void termination_signal_handler(int signal_number);

  void claim(pid_t thread);
  void release();
  bool send_pending();
  void run_timer();
  void finish_signal(int signal_number, pid_t thread);

  SpiDevice& device_;
  const std::chrono::milliseconds longest_wait_;
  std::vector<unsigned char> buffer_;
  // Guarded by owner_: who holds the buffer (a thread id, 0 for nobody). A single word, so that a
  // signal handler can tell whether its own thread was interrupted holding it.
  std::atomic<pid_t> owner_{0};
  std::atomic<std::uint32_t> length_{0};
  std::chrono::steady_clock::time_point oldest_;  // when the first pending byte came
  std::atomic<int> error_{0};
  std::atomic<int> deferred_signal_{0};

  // Between the driver's thread and the timer thread; a signal handler never takes it.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool timer_idle_ = false;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace epd::linux_backend
