// Serves a whole program's GPIO library calls with the Linux backend over the stand-in kernel, the
// panel's wire events going to the file EPD_TEST_WIRE_FILE names as they happen, so that what a
// program sent is known even when a signal ends it. The backend catches SIGTERM and SIGINT as the
// process-wide one does; EPD_SPI_FRAMING chooses the framing and EPD_TEST_LONGEST_BYTE_WAIT_MS the
// timer's wait. Linked whole into the program, so that its instance is made before main runs.
#include <fcntl.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "backend.h"
#include "stand_in_kernel.h"

namespace {

const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

epd::testing::FakeKernel stand_in_kernel() {
  epd::testing::FakeKernel kernel = epd::testing::pi_kernel();
  kernel.input_levels[epd::testing::FakeKernel::kResetOffset] = true;
  kernel.busy_ms_after_command[0x20] = 2000;  // a refresh
  kernel.busy_ms_after_command[0x12] = 3;     // a software reset
  kernel.wire_fd = ::open(variable("EPD_TEST_WIRE_FILE"),
                          O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  return kernel;
}

epd::linux_backend::BackendSettings stand_in_settings() {
  epd::linux_backend::BackendSettings settings;
  settings.gpio_chip = epd::testing::chip_path;
  settings.spi_device = epd::testing::spi_path;
  settings.spi_framing = variable("EPD_SPI_FRAMING");
  settings.flush_on_termination_signals = true;
  if (const std::string wait = variable("EPD_TEST_LONGEST_BYTE_WAIT_MS"); !wait.empty()) {
    settings.longest_byte_wait = std::chrono::milliseconds(std::stol(wait));
  }
  return settings;
}

struct StandInProcess {
  StandInProcess() : kernel(stand_in_kernel()), backend(stand_in_settings(), kernel, std::cerr) {
    epd::linux_backend::serve_library_calls_with(backend);
  }
  epd::testing::FakeKernel kernel;
  epd::linux_backend::Backend
      backend;  // goes first at exit, sending what is pending into the kernel
};

StandInProcess instance;

}  // namespace
