// Finding the GPIO chip that carries the Raspberry Pi's 40-pin header: the chip devices under a
// root directory ("/" on a Pi, a made-up tree in tests), each known by its label. Calls the kernel
// seam (kernel_calls.h) and the file system.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel_calls.h"

namespace epd::linux_backend {

// Labels of the chip that carries the header, in the order they are looked for: the Pi 5's header
// sits on its I/O controller's chip; on the Pi 4 and earlier it is the SoC's own GPIO chip.
inline constexpr std::array<std::string_view, 3> kHeaderChipLabels = {
    "pinctrl-rp1", "pinctrl-bcm2711", "pinctrl-bcm2835"};

struct GpioChip {
  std::string name;   // gpiochip0, gpiochip4, ...
  std::string path;   // root/dev/name
  std::string label;  // empty when the chip gives none
};

// Lists the GPIO chip devices in `root`/dev (names gpiochip followed by a number) in the order of
// their numbers, each with its label. A label comes from the chip itself (GPIO_GET_CHIPINFO_IOCTL);
// when the chip cannot be opened or asked (no permission, not a device), it comes from sysfs: the
// chip's entry in `root`/sys/bus/gpio/devices sits under its parent device, whose gpio/ folder
// holds the chip's class entry with a file `label`.
std::vector<GpioChip> list_gpio_chips(KernelCalls& kernel, const std::filesystem::path& root);

// Returns the chip among `chips` whose label or name is the first of `wanted` that any chip has, or
// nothing when none has any of them.
std::optional<GpioChip> pick_gpio_chip(const std::vector<GpioChip>& chips,
                                       std::span<const std::string_view> wanted);

// Reads the label of the GPIO chip device `name` from sysfs under `root`, as list_gpio_chips does.
// Returns an empty string when sysfs does not have it.
std::string sysfs_chip_label(const std::filesystem::path& root, const std::string& name);

}  // namespace epd::linux_backend
