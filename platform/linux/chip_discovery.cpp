// Finding the header's GPIO chip by its label. Calls the kernel seam and std::filesystem.
#include "chip_discovery.h"

#include <linux/gpio.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

namespace epd::linux_backend {
namespace {

// The number of a chip device name such as gpiochip12, or nothing for any other name.
std::optional<unsigned long> chip_number(const std::string& name) {
  constexpr std::string_view kPrefix = "gpiochip";
  if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) {
    return std::nullopt;
  }
  const std::string digits = name.substr(kPrefix.size());
  if (!std::all_of(digits.begin(), digits.end(),
                   [](unsigned char c) { return std::isdigit(c) != 0; }) ||
      digits.size() > 9) {
    return std::nullopt;
  }
  return std::stoul(digits);
}

std::string first_line_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The label the chip gives through its own device, or nothing when it cannot be asked.
std::optional<std::string> chip_info_label(KernelCalls& kernel, const std::string& path) {
  const FileDescriptor chip = open_device(kernel, path);
  if (!chip.is_open()) return std::nullopt;
  gpiochip_info info{};
  if (chip.ioctl(GPIO_GET_CHIPINFO_IOCTL, &info) < 0) return std::nullopt;
  return std::string(info.label, strnlen(info.label, sizeof info.label));
}

}  // namespace

std::string sysfs_chip_label(const std::filesystem::path& root, const std::string& name) {
  std::error_code error;
  const auto device =
      std::filesystem::canonical(root / "sys" / "bus" / "gpio" / "devices" / name, error);
  if (error) return "";
  // The parent device holds the chip device itself and, in gpio/, one class entry per chip.
  const auto class_folder = device.parent_path() / "gpio";
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(class_folder, error)) {
    if (entry.path().filename().string().rfind("gpiochip", 0) == 0) entries.push_back(entry.path());
  }
  // Two chips under one parent cannot be told apart this way.
  if (error || entries.size() != 1) return "";
  return first_line_of(entries.front() / "label");
}

std::vector<GpioChip> list_gpio_chips(KernelCalls& kernel, const std::filesystem::path& root) {
  std::vector<std::pair<unsigned long, std::string>> numbered;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root / "dev", error)) {
    const std::string name = entry.path().filename().string();
    if (const auto number = chip_number(name)) numbered.emplace_back(*number, name);
  }
  std::sort(numbered.begin(), numbered.end());

  std::vector<GpioChip> chips;
  for (const auto& [number, name] : numbered) {
    GpioChip chip{name, (root / "dev" / name).string(), ""};
    if (const auto label = chip_info_label(kernel, chip.path)) {
      chip.label = *label;
    } else {
      chip.label = sysfs_chip_label(root, name);
    }
    chips.push_back(std::move(chip));
  }
  return chips;
}

std::optional<GpioChip> pick_gpio_chip(const std::vector<GpioChip>& chips,
                                       std::span<const std::string_view> wanted) {
  for (const std::string_view label : wanted) {
    for (const GpioChip& chip : chips) {
      if (chip.label == label || chip.name == label) return chip;
    }
  }
  return std::nullopt;
}

}  // namespace epd::linux_backend
