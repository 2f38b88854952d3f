// One SPI device of the kernel's spidev driver (/dev/spidevB.C): its settings (mode 0, 8 bits per
// word, the clock asked for) and full-duplex transfers, one SPI_IOC_MESSAGE(1) each, with the
// transfer record built as plain data. Calls the kernel seam (kernel_calls.h).
#pragma once

#include <linux/spi/spidev.h>

#include <cstdint>
#include <string>

#include "kernel_calls.h"

namespace epd::linux_backend {

inline constexpr std::uint8_t kSpiMode = SPI_MODE_0;
inline constexpr std::uint8_t kSpiBitsPerWord = 8;

// Returns the record of one full-duplex transfer of the `length` bytes at `data` at `speed_hz`:
// the bytes are sent from `data` and the bytes clocked in replace them. Chip select is the driver's
// and stays as it frames every message.
spi_ioc_transfer transfer_request(unsigned char* data, std::uint32_t length,
                                  std::uint32_t speed_hz);

// The settings step that failed, for the report.
enum class SpiStep { none, open, query, mode, bits_per_word, speed, transfer };

class SpiDevice {
 public:
  SpiDevice() = default;
  // Opens `path` and asks it for its mode, which only an SPI device answers. On failure
  // failed_step() and error() say where and why.
  bool open(KernelCalls& kernel, const std::string& path);
  // Sets mode 0, 8 bits per word and a clock of `speed_hz`. Returns false when the driver refuses.
  bool configure(std::uint32_t speed_hz);
  // Sends the `length` bytes at `data`; the bytes clocked in replace them. Returns false when the
  // transfer failed.
  bool transfer(unsigned char* data, std::uint32_t length);

  bool is_open() const { return fd_.is_open(); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  SpiStep failed_step() const { return failed_step_; }
  int error() const { return error_; }
  void close() { fd_.reset(); }

 private:
  bool fail(SpiStep step);

  FileDescriptor fd_;
  std::string path_;
  std::uint32_t speed_hz_ = 0;
  SpiStep failed_step_ = SpiStep::none;
  int error_ = 0;
};

}  // namespace epd::linux_backend
