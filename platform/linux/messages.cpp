// The backend's one-line reports. Calls only the C library.
#include "messages.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "pin_map.h"

namespace epd::linux_backend {
namespace {

// Turns a failed step and its errno value into one line of advice, returned as a string for the
// caller to write out. The functions for SPI, chip and line problems test one cause after another
// and return at the first that fits, so the order of the tests decides the wording. Paths, link
// targets, chip names and holders pass through printable before concat joins them to the fixed
// text. A line failure that shows the chip to be no GPIO chip is handed on to gpio_chip_problem.
constexpr std::string_view kPrefix = kReportPrefix;
constexpr std::string_view kEnableSpi =
    "enable SPI (sudo raspi-config, Interface Options, SPI; or dtparam=spi=on in "
    "/boot/firmware/config.txt) and reboot";
// Ends the reports of a refused SPI device, chip and line alike.
constexpr std::string_view kJoinGroups =
    "add the user to the gpio and spi groups (sudo usermod -aG gpio,spi $USER) and log in again";
constexpr std::string_view kFreeTheLine =
    "free the line: stop the program that holds it, or remove the overlay that claims it, and "
    "run again";

// /dev/spidevB.C, the name the kernel gives SPI devices, absent only when SPI is not enabled.
bool names_an_spi_device(std::string_view path) {
  constexpr std::string_view kSpiFolder = "/dev/spidev";
  // substr shortens itself to a path that is too short, so such a path compares unequal instead of
  // reading past its end.
  if (path.substr(0, kSpiFolder.size()) != kSpiFolder) return false;
  const std::string_view numbers = path.substr(kSpiFolder.size());
  const auto dot = numbers.find('.');
  const auto all_digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // The test for a missing dot must come first: npos + 1 wraps to 0, so "/dev/spidev01" would
  // otherwise pass both digit tests. "/dev/spidev0." fails on its empty second part, and
  // "/dev/spidev0.0.1" on its second dot.
  return dot != std::string_view::npos && all_digits(numbers.substr(0, dot)) &&
         all_digits(numbers.substr(dot + 1));
}

// ENOENT means that the name is absent, while ENODEV and ENXIO can come from a device file with
// nothing behind it; callers look at PathFacts to tell these apart.
bool is_missing(int error) {
  return error == ENOENT || error == ENODEV || error == ENXIO;
}
bool is_refused(int error) {
  return error == EACCES || error == EPERM;
}

std::string line_name(int pin, unsigned line) {
  std::string name =
      "GPIO" + std::to_string(line) + " (pin " + std::to_string(pin) + " of the GPIO library";
  if (line < kHeaderPinOfLine.size()) {
    name += ", header pin " + std::to_string(kHeaderPinOfLine[line]);
  }
  return name + ")";
}

// The parts are views, so strings built inside the braces of a call must last until it returns; as
// temporaries of the same full expression they do.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts)
    text += part;
  return text;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as a control
    // character. As unsigned it passes through unchanged, while a newline, 0x0A, becomes \x0A.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      constexpr char digits[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string spi_problem(const std::string& shown_path, SpiStep step, int error,
                        const PathFacts& facts) {
  // Copied at once, since a later strerror call may reuse its buffer.
  const std::string reason = std::strerror(error);
  const std::string path = printable(shown_path);
  switch (step) {
    case SpiStep::none:
    case SpiStep::open:
      // Tested before the errno value: a bare name such as spidev0.0 is looked up in the working
      // directory, so its error would say little about the real mistake.
      if (shown_path.find('/') == std::string::npos) {
        return concat({kPrefix, "EPD_SPI_DEVICE is \"", path,
                       "\", not a path: set it to the device's full path, such as /dev/spidev0.0, "
                       "or unset it"});
      }
      // Goes before the tests on facts: below a folder the user may not search, examine fails as
      // well and reports the path as missing.
      if (is_refused(error)) {
        return concat({kPrefix, "no permission to open ", path, ": ", kJoinGroups});
      }
      if (error == EBUSY) {
        return concat({kPrefix, path, " is in use: stop the program that holds it"});
      }
      // Opening such a link fails with ENOENT, so without this test it would fall through to the
      // report that the path is there but no device answers.
      if (facts.kind == PathKind::dangling_link) {
        return concat({kPrefix, path, " is a symbolic link to ", printable(facts.link_target),
                       ", which does not exist: correct the link, or set EPD_SPI_DEVICE to a "
                       "/dev/spidev device"});
      }
      if (facts.kind == PathKind::directory || error == EISDIR) {
        return concat({kPrefix, path,
                       " is a folder: set EPD_SPI_DEVICE to an SPI device file, such as "
                       "/dev/spidev0.0, or unset it"});
      }
      if (facts.kind == PathKind::missing && is_missing(error)) {
        // A well-formed spidev name points to SPI being switched off; another name points to a
        // wrong setting.
        if (names_an_spi_device(shown_path)) {
          return concat({kPrefix, "no SPI device ", path, ": ", kEnableSpi});
        }
        return concat({kPrefix, "no file ", path,
                       " (EPD_SPI_DEVICE): set it to a /dev/spidev device, or unset it for "
                       "/dev/spidev0.0"});
      }
      // Only paths that do exist get this far, since the branch above returns for the missing
      // ones.
      if (is_missing(error)) {
        return concat({kPrefix, path, " is there, but no device answers behind it (", reason,
                       "): it is not an SPI device; set EPD_SPI_DEVICE to a /dev/spidev device, "
                       "or unset it"});
      }
      return concat({kPrefix, "cannot open ", path, " (", reason, ")"});
    // The open has succeeded by this step, so these errors mean that the driver does not know the
    // SPI request; /dev/null, for one, answers ENOTTY.
    case SpiStep::query:
      // ENOSYS: qemu's user mode answers so for a request it does not know.
      if (error == ENOTTY || error == EINVAL || error == ENOSYS) {
        return concat({kPrefix, path,
                       " is not an SPI device: set EPD_SPI_DEVICE to a /dev/spidev device, or "
                       "unset it for /dev/spidev0.0"});
      }
      return concat({kPrefix, "cannot ask ", path, " for its SPI mode (", reason, ")"});
    case SpiStep::mode:
      return concat({kPrefix, "the SPI driver of ", path, " refuses mode 0 (", reason, ")"});
    case SpiStep::bits_per_word:
      return concat(
          {kPrefix, "the SPI driver of ", path, " refuses 8 bits per word (", reason, ")"});
    case SpiStep::speed:
      return concat({kPrefix, "the SPI driver of ", path, " refuses the clock (", reason, ")"});
    case SpiStep::transfer:
      return concat({kPrefix, "an SPI transfer on ", path, " failed (", reason,
                     "); bytes are lost, and later failures are not reported"});
  }
  return concat({kPrefix, path, ": ", reason});
}

std::string gpio_chip_not_found(std::span<const std::string_view> wanted,
                                const std::vector<GpioChip>& chips, bool from_setting) {
  std::string names;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // Three names read "a, b or c", two read "a or b", and a single one stands alone.
    if (i > 0) names += i + 1 == wanted.size() ? " or " : ", ";
    names += wanted[i];
  }
  std::string found;
  for (const GpioChip& chip : chips) {
    // A chip without a label shows empty brackets, as in "gpiochip0 [pinctrl-bcm2711], gpiochip1
    // []".
    found +=
        (found.empty() ? "" : ", ") + printable(chip.name) + " [" + printable(chip.label) + "]";
  }
  if (found.empty()) found = "none";
  // Names from the setting are user text and are escaped; the built-in labels below need no
  // escaping.
  if (from_setting) {
    return concat({kPrefix, "no GPIO chip labelled or named ", printable(names),
                   " (EPD_GPIO_CHIP) in /dev (found: ", found,
                   "): set EPD_GPIO_CHIP to one that is there, or unset it"});
  }
  return concat({kPrefix, "no GPIO chip labelled ", names, " in /dev (found: ", found,
                 "): run on a Raspberry Pi, or set EPD_GPIO_CHIP to the chip's path or label"});
}

std::string gpio_chip_problem(const std::string& shown_path, int error, bool opened,
                              const PathFacts& facts) {
  const std::string path = printable(shown_path);
  const bool refused_request = error == ENOTTY || error == EINVAL || error == EFAULT ||
                               error == ENOSYS || error == EOPNOTSUPP;
  // These errors say that the device is of another kind only when it answered a request; the same
  // EINVAL from a failed open falls through to the general report at the end.
  if (opened && refused_request) {
    return concat({kPrefix, path,
                   " is not a GPIO chip device: set EPD_GPIO_CHIP to a /dev/gpiochip device, or "
                   "unset it"});
  }
  if (!opened && facts.kind == PathKind::dangling_link) {
    return concat({kPrefix, path, " is a symbolic link to ", printable(facts.link_target),
                   ", which does not exist: correct the link, or set EPD_GPIO_CHIP to a "
                   "/dev/gpiochip device"});
  }
  if (!opened && (facts.kind == PathKind::directory || error == EISDIR)) {
    return concat({kPrefix, path,
                   " is a folder: set EPD_GPIO_CHIP to a GPIO chip device file, such as "
                   "/dev/gpiochip0, or to a chip's label, or unset it"});
  }
  // Needs the facts as well as the error: a path that exists gets this wording, and an absent one
  // goes on to the next test.
  if (!opened && facts.kind != PathKind::missing && is_missing(error)) {
    return concat({kPrefix, path, " is there, but no device answers behind it (",
                   std::strerror(error),
                   "): it is not a GPIO chip; set EPD_GPIO_CHIP to a /dev/gpiochip device, or "
                   "unset it"});
  }
  // Also reached by a chip that opened and then answered ENODEV, as one that has been removed
  // does.
  if (is_missing(error)) {
    return concat({kPrefix, "no GPIO chip ", path,
                   ": set EPD_GPIO_CHIP to an existing /dev/gpiochip device, or unset it"});
  }
  if (is_refused(error))
    return concat({kPrefix, "no permission to open ", path, ": ", kJoinGroups});
  if (error == ENOTTY) {
    return concat({kPrefix, path,
                   " is not a GPIO chip device: set EPD_GPIO_CHIP to a /dev/gpiochip device, or "
                   "unset it"});
  }
  return concat({kPrefix, "cannot use GPIO chip ", path, " (", std::strerror(error), ")"});
}

std::string gpio_line_problem(int pin, unsigned line, const std::string& shown_chip_path, int error,
                              const std::string& holder) {
  const std::string name = line_name(pin, line);
  const std::string chip_path = printable(shown_chip_path);
  if (error == EBUSY) {
    // The kernel may give no name for the holder, and line_holder returns an empty string when its
    // query fails too.
    const std::string who =
        holder.empty() ? std::string("another program") : concat({"\"", printable(holder), "\""});
    return concat({kPrefix, name, " on ", chip_path, " is in use by ", who, ": ", kFreeTheLine});
  }
  if (is_refused(error)) {
    return concat({kPrefix, "no permission to claim ", name, " on ", chip_path, ": ", kJoinGroups});
  }
  // The kernel refuses an offset beyond the chip's last line with EINVAL, so the advice is about
  // the choice of chip, not the pin.
  if (error == EINVAL) {
    return concat({kPrefix, chip_path, " has no line ", name,
                   ": set EPD_GPIO_CHIP to the chip of the 40-pin header, or unset it"});
  }
  // With opened true, the first test in gpio_chip_problem matches ENOTTY and returns before the
  // facts are looked at, so empty ones will do.
  if (error == ENOTTY) return gpio_chip_problem(shown_chip_path, error, true, PathFacts{});
  return concat(
      {kPrefix, "cannot claim ", name, " on ", chip_path, " (", std::strerror(error), ")"});
}

std::string unknown_spi_framing(const std::string& text) {
  return concat({kPrefix, "EPD_SPI_FRAMING is \"", printable(text),
                 "\": set it to gathered (a command's bytes in one SPI message, the default) or "
                 "byte (one message per byte), or unset it"});
}

}  // namespace epd::linux_backend
