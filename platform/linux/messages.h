// The one-line reports of the backend on standard error: each says what went wrong and what the
// user can do about it (enable SPI, join the gpio and spi groups, free a line, correct a setting).
// Plain functions of the situation, its errno value and what the path names; calls nothing but
// the C library's strerror.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chip_discovery.h"
#include "spi_device.h"

namespace epd::linux_backend {

// What every report line begins with.
inline constexpr std::string_view kReportPrefix = "epd linux: ";

// `text` (a path, a label, a line's consumer) as written into a report line: control characters,
// a newline among them, as \xNN.
std::string printable(std::string_view text);

// The SPI device at `path` failed at `step` with `error` (an errno value); `facts` say what the
// path names, for a failed open. Paths and names from the settings are shown with their control
// characters escaped, so that every report stays one line.
std::string spi_problem(const std::string& path, SpiStep step, int error,
                        const PathFacts& facts = PathFacts{});

// No chip among `chips` has a label or name of `wanted`; `from_setting` when `wanted` came from
// EPD_GPIO_CHIP rather than the header's known labels.
std::string gpio_chip_not_found(std::span<const std::string_view> wanted,
                                const std::vector<GpioChip>& chips, bool from_setting);

// Opening the GPIO chip device at `path` (`opened` false; `facts` say what the path names), or
// asking the open device about itself (`opened` true), failed with `error`.
std::string gpio_chip_problem(const std::string& path, int error, bool opened,
                              const PathFacts& facts);

// Claiming the line of the GPIO library's pin `pin` (GPIO `line`) on the chip at `chip_path`
// failed with `error`; `holder` is the name the kernel gives for whoever holds the line, if any.
std::string gpio_line_problem(int pin, unsigned line, const std::string& chip_path, int error,
                              const std::string& holder);

// EPD_SPI_FRAMING holds `text`, which names no framing.
std::string unknown_spi_framing(const std::string& text);

}  // namespace epd::linux_backend
