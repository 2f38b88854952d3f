// The GPIO library's pin numbering on the Raspberry Pi's 40-pin header, as a table from its pin
// numbers to the SoC's GPIO line numbers (the offsets on the header's GPIO chip). Calls nothing.
#pragma once

#include <array>
#include <optional>

#include "epd_wiring.h"

namespace epd::linux_backend {

// Index: the library's pin number; value: the GPIO line, or -1 for a number the header lacks.
// Pins 17 to 20 belonged to a connector of early boards and have no line on the 40-pin header.
inline constexpr std::array<int, 32> kGpioLineOfPin = {
    17, 18, 27, 22, 23, 24, 25, 4,   // pins 0 to 7
    2,  3,  8,  7,  10, 9,  11, 14,  // pins 8 to 15
    15, -1, -1, -1, -1, 5,  6,  13,  // pins 16 to 23
    19, 26, 12, 16, 20, 21, 0,  1,   // pins 24 to 31
};

// Returns the GPIO line of the library's pin number `pin`, or nothing when `pin` has none.
constexpr std::optional<unsigned> gpio_line(int pin) {
  if (pin < 0 || pin >= static_cast<int>(kGpioLineOfPin.size())) return std::nullopt;
  const int line = kGpioLineOfPin[static_cast<unsigned>(pin)];
  if (line < 0) return std::nullopt;
  return static_cast<unsigned>(line);
}

// Index: a GPIO line of the header; value: the physical pin of the 40-pin header it comes out on.
inline constexpr std::array<int, 28> kHeaderPinOfLine = {
    27, 28, 3,  5,  7,  29, 31, 26, 24, 21,  // GPIO0 to GPIO9
    19, 23, 32, 33, 8,  10, 36, 11, 12, 35,  // GPIO10 to GPIO19
    38, 40, 15, 16, 18, 22, 37, 13,          // GPIO20 to GPIO27
};

// The panel's lines, in the library's numbering: reset and data/command are outputs, busy an input.
// The backend claims these three at set-up, so that a line held by another program shows at once.
inline constexpr int kPanelResetPin = PIN_RST;
inline constexpr int kPanelBusyPin = PIN_BUSY;
inline constexpr int kPanelDataCommandPin = PIN_DC;
inline constexpr std::array<int, 3> kPanelPins = {kPanelResetPin, kPanelDataCommandPin,
                                                  kPanelBusyPin};

// The same three as a value, for code that checks or serves a wiring given to it (the probe, the
// stand-in kernel of the tests): the wiring header's unless another is given.
struct PanelPins {
  int reset = kPanelResetPin;
  int data_command = kPanelDataCommandPin;
  int busy = kPanelBusyPin;
};

// The SoC's SPI0 lines, whatever the panel's wiring: chip selects CE0 and CE1 (by the SPI device's
// chip select number), data out (MOSI) and the clock (SCLK). And the header's power pins.
inline constexpr std::array<unsigned, 2> kSpiChipSelectLines = {8, 7};
inline constexpr unsigned kSpiDataOutLine = 10;
inline constexpr unsigned kSpiClockLine = 11;
inline constexpr int kHeaderPowerPin = 1;  // 3.3 V
inline constexpr int kHeaderGroundPin = 6;

// The chip selects belong to the kernel's SPI driver, which frames every transfer itself; writes
// to them only keep the level, and reads return it.
constexpr bool is_spi_chip_select(int pin) {
  const std::optional<unsigned> line = gpio_line(pin);
  return line && (*line == kSpiChipSelectLines[0] || *line == kSpiChipSelectLines[1]);
}

}  // namespace epd::linux_backend
