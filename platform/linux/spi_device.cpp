// Settings and transfers of one spidev device. Calls the kernel seam.
#include "spi_device.h"

#include <cerrno>
#include <cstdint>

namespace epd::linux_backend {

// Opens an SPI device, sets it up and runs transfers through ioctls on one descriptor. open()
// comes first, then configure(), whose accepted clock each transfer() puts in its record. A
// failing step goes through fail(), which keeps the step and errno for the caller's report.
spi_ioc_transfer transfer_request(unsigned char* data, std::uint32_t length,
                                  std::uint32_t speed_hz) {
  spi_ioc_transfer transfer{};
  transfer.tx_buf = reinterpret_cast<std::uintptr_t>(data);
  transfer.rx_buf = reinterpret_cast<std::uintptr_t>(data);
  transfer.len = length;
  transfer.speed_hz = speed_hz;
  transfer.bits_per_word = kSpiBitsPerWord;
  return transfer;
}

bool SpiDevice::fail(SpiStep step) {
  failed_step_ = step;
  error_ = errno;
  return false;
}

bool SpiDevice::open(KernelCalls& kernel, const std::string& path) {
  path_ = path;
  fd_ = open_device(kernel, path);
  if (!fd_.is_open()) return fail(SpiStep::open);
  std::uint8_t mode = 0;
  if (fd_.ioctl(SPI_IOC_RD_MODE, &mode) < 0) {
    // Recorded before reset(), which may change errno; dropping the descriptor leaves is_open()
    // false.
    fail(SpiStep::query);
    fd_.reset();
    return false;
  }
  return true;
}

bool SpiDevice::configure(std::uint32_t speed_hz) {
  std::uint8_t mode = kSpiMode;
  std::uint8_t bits = kSpiBitsPerWord;
  if (fd_.ioctl(SPI_IOC_WR_MODE, &mode) < 0) return fail(SpiStep::mode);
  if (fd_.ioctl(SPI_IOC_WR_BITS_PER_WORD, &bits) < 0) return fail(SpiStep::bits_per_word);
  if (fd_.ioctl(SPI_IOC_WR_MAX_SPEED_HZ, &speed_hz) < 0) return fail(SpiStep::speed);
  // Kept only once the driver has taken all three settings: a refusal leaves the former speed for
  // transfer(), though the mode or word size may have changed.
  speed_hz_ = speed_hz;
  return true;
}

bool SpiDevice::transfer(unsigned char* data, std::uint32_t length) {
  spi_ioc_transfer message = transfer_request(data, length, speed_hz_);
  if (fd_.ioctl(SPI_IOC_MESSAGE(1), &message) < 0) return fail(SpiStep::transfer);
  return true;
}

}  // namespace epd::linux_backend
