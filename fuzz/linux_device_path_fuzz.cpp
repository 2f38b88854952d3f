// Fuzz target of the Linux backend's device settings: EPD_SPI_DEVICE, EPD_GPIO_CHIP and
// EPD_SPI_FRAMING with any bytes, each path naming whatever the input chooses in the stand-in
// kernel (nothing, a folder, a file, another driver's device, a dangling link, the SPI device, the
// GPIO chip, or a device that refuses the user or is in use). Set-up must end with every report a
// single line that starts with "epd linux: ", fail exactly when it reported something, and hold
// no descriptor after a failure or once the backend is gone.
//
// Input: one byte choosing what the SPI path names, one for the chip path, then the three
// settings separated by zero bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "backend.h"
#include "stand_in_kernel.h"

namespace {

void plant(epd::testing::FakeKernel& kernel, const std::string& path, std::uint8_t choice) {
  switch (choice % 10) {
    case 0:
      break;  // nothing there
    case 1:
      kernel.folders.insert(path);
      break;
    case 2:
      kernel.files.insert(path);
      break;
    case 3:
      kernel.devices.insert(path);
      break;
    case 4:
      kernel.devices_without_driver.insert(path);
      break;
    case 5:
      kernel.dangling_links[path] = path + ".target";
      break;
    case 6:
      kernel.spis[path];
      break;
    case 7:
      kernel.chips[path].label = "pinctrl-bcm2711";
      break;
    case 8:
      kernel.open_errors[path] = EACCES;
      break;
    case 9:
      kernel.open_errors[path] = EBUSY;
      break;
  }
}

std::string next_field(const std::uint8_t*& data, const std::uint8_t* end) {
  std::string field;
  while (data < end && *data != 0)
    field.push_back(static_cast<char>(*data++));
  if (data < end) ++data;
  return field;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t* end = data + size;
  const std::uint8_t spi_choice = data[0], chip_choice = data[1];
  data += 2;
  epd::linux_backend::BackendSettings settings;
  settings.spi_device = next_field(data, end);
  settings.gpio_chip = next_field(data, end);
  settings.spi_framing = next_field(data, end);
  settings.root = "/nonexistent-root-of-the-fuzz-target";  // labels are found in no real /dev

  epd::testing::FakeKernel kernel;
  plant(kernel, settings.spi_device.empty() ? "/dev/spidev0.0" : settings.spi_device, spi_choice);
  if (settings.gpio_chip.find('/') != std::string::npos) {
    plant(kernel, settings.gpio_chip, chip_choice);
  }
  std::ostringstream errors;
  {
    epd::linux_backend::Backend backend(settings, kernel, errors);
    const int result = backend.setup();
    const std::string text = errors.str();
    check((result == 0) == text.empty());
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t newline = text.find('\n', start);
      check(newline != std::string::npos);
      check(text.compare(start, 11, "epd linux: ") == 0);
      for (std::size_t i = start; i < newline; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        check(c >= 0x20 && c != 0x7F);
      }
      start = newline + 1;
    }
    if (result != 0) check(kernel.open_fds.empty());
    unsigned char byte = 0x42;
    backend.spi_setup(0, 8000000);
    backend.spi_transfer(0, &byte, 1);
    backend.digital_read(5);
  }
  check(kernel.open_fds.empty());
  return 0;
}
