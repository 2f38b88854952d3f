// The records of the test machine's software SPI bus (kernel/epd_test_spi.c), as its character
// device /dev/epd-test-spi hands them to the panel stand-in: one per transfer, followed by the
// bytes sent. The reader acknowledges a transfer by writing its sequence number back.
#pragma once

#include <cstdint>

namespace epd::vm {

struct SpiRecord {
  std::uint32_t sequence;  // counts transfers from 1
  std::uint32_t message;   // counts SPI messages, each one chip-select frame, from 1
  std::uint32_t length;    // bytes sent
  std::uint32_t speed_hz;
  std::uint8_t chip_select;  // 0 or 1
  std::uint8_t mode;         // SPI mode bits: clock phase 1, clock polarity 2
  std::uint8_t bits_per_word;
  std::uint8_t last_in_message;  // the chip select is released after this transfer
};
static_assert(sizeof(SpiRecord) == 20);

inline constexpr const char* kSpiBusDevice = "/dev/epd-test-spi";
inline constexpr std::uint32_t kLargestTransfer = 65536;

}  // namespace epd::vm
