// The backend's one-line reports. Calls only the C library.
#include "messages.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "pin_map.h"

namespace epd_linux {
namespace {

constexpr std::string_view prefix = "epd linux: ";
constexpr std::string_view enable_spi =
    "enable SPI (sudo raspi-config, Interface Options, SPI; or dtparam=spi=on in "
    "/boot/firmware/config.txt) and reboot";
constexpr std::string_view join_groups =
    "add the user to the gpio and spi groups (sudo usermod -aG gpio,spi $USER) and log in again";
constexpr std::string_view free_the_line =
    "free the line: stop the program that holds it, or remove the overlay that claims it, and "
    "run again";

bool is_missing(int error) {
  return error == ENOENT || error == ENODEV || error == ENXIO;
}
bool is_refused(int error) {
  return error == EACCES || error == EPERM;
}

std::string line_name(int pin, unsigned line) {
  std::string name =
      "GPIO" + std::to_string(line) + " (pin " + std::to_string(pin) + " of the GPIO library";
  if (line < header_pin_of_line.size()) {
    name += ", header pin " + std::to_string(header_pin_of_line[line]);
  }
  return name + ")";
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts)
    text += part;
  return text;
}

}  // namespace

std::string spi_problem(const std::string& path, SpiStep step, int error) {
  const std::string reason = std::strerror(error);
  switch (step) {
    case SpiStep::none:
    case SpiStep::open:
      if (is_missing(error)) return concat({prefix, "no SPI device ", path, ": ", enable_spi});
      if (is_refused(error)) {
        return concat({prefix, "no permission to open ", path, ": ", join_groups});
      }
      if (error == EBUSY) {
        return concat({prefix, path, " is in use: stop the program that holds it"});
      }
      return concat({prefix, "cannot open ", path, " (", reason, ")"});
    case SpiStep::query:
      if (error == ENOTTY || error == EINVAL) {
        return concat({prefix, path,
                       " is not an SPI device: set EPD_SPI_DEVICE to a /dev/spidev device, or "
                       "unset it for /dev/spidev0.0"});
      }
      return concat({prefix, "cannot ask ", path, " for its SPI mode (", reason, ")"});
    case SpiStep::mode:
      return concat({prefix, "the SPI driver of ", path, " refuses mode 0 (", reason, ")"});
    case SpiStep::bits_per_word:
      return concat(
          {prefix, "the SPI driver of ", path, " refuses 8 bits per word (", reason, ")"});
    case SpiStep::speed:
      return concat({prefix, "the SPI driver of ", path, " refuses the clock (", reason, ")"});
    case SpiStep::transfer:
      return concat({prefix, "an SPI transfer on ", path, " failed (", reason,
                     "); bytes are lost, and later failures are not reported"});
  }
  return concat({prefix, path, ": ", reason});
}

std::string gpio_chip_not_found(std::span<const std::string_view> wanted,
                                const std::vector<GpioChip>& chips, bool from_setting) {
  std::string names;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (i > 0) names += i + 1 == wanted.size() ? " or " : ", ";
    names += wanted[i];
  }
  std::string found;
  for (const GpioChip& chip : chips) {
    found += (found.empty() ? "" : ", ") + chip.name + " [" + chip.label + "]";
  }
  if (found.empty()) found = "none";
  if (from_setting) {
    return concat({prefix, "no GPIO chip labelled or named ", names,
                   " (EPD_GPIO_CHIP) in /dev (found: ", found,
                   "): set EPD_GPIO_CHIP to one that is there, or unset it"});
  }
  return concat({prefix, "no GPIO chip labelled ", names, " in /dev (found: ", found,
                 "): run on a Raspberry Pi, or set EPD_GPIO_CHIP to the chip's path or label"});
}

std::string gpio_chip_problem(const std::string& path, int error) {
  if (is_missing(error)) {
    return concat({prefix, "no GPIO chip ", path,
                   ": set EPD_GPIO_CHIP to an existing /dev/gpiochip device, or unset it"});
  }
  if (is_refused(error)) return concat({prefix, "no permission to open ", path, ": ", join_groups});
  if (error == ENOTTY) {
    return concat({prefix, path,
                   " is not a GPIO chip device: set EPD_GPIO_CHIP to a /dev/gpiochip device, or "
                   "unset it"});
  }
  return concat({prefix, "cannot use GPIO chip ", path, " (", std::strerror(error), ")"});
}

std::string gpio_line_problem(int pin, unsigned line, const std::string& chip_path, int error,
                              const std::string& holder) {
  const std::string name = line_name(pin, line);
  if (error == EBUSY) {
    const std::string who = holder.empty() ? "another program" : "\"" + holder + "\"";
    return concat({prefix, name, " on ", chip_path, " is in use by ", who, ": ", free_the_line});
  }
  if (is_refused(error)) {
    return concat({prefix, "no permission to claim ", name, " on ", chip_path, ": ", join_groups});
  }
  if (error == EINVAL) {
    return concat({prefix, chip_path, " has no line ", name,
                   ": set EPD_GPIO_CHIP to the chip of the 40-pin header, or unset it"});
  }
  if (error == ENOTTY) return gpio_chip_problem(chip_path, error);
  return concat(
      {prefix, "cannot claim ", name, " on ", chip_path, " (", std::strerror(error), ")"});
}

std::string unknown_spi_framing(const std::string& text) {
  return concat({prefix, "EPD_SPI_FRAMING is \"", text,
                 "\": set it to gathered (a command's bytes in one SPI message, the default) or "
                 "byte (one message per byte), or unset it"});
}

}  // namespace epd_linux
