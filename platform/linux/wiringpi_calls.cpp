// The GPIO library's calls, served by the kernel-interface backend: one instance per process, made
// from the environment's settings at the first call and released at exit. Calls backend.h.
#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <iostream>

#include "backend.h"
#include "refresh_file.h"

namespace {

epd::linux_backend::Backend* chosen = nullptr;

epd::linux_backend::Backend& process_instance() {
  static epd::linux_backend::Backend instance(
      [] {
        epd::linux_backend::BackendSettings settings =
            epd::linux_backend::settings_from_environment();
        settings.flush_on_termination_signals = true;
        return settings;
      }(),
      epd::linux_backend::real_kernel(), std::cerr);
  return instance;
}

epd::linux_backend::Backend& backend() {
  if (chosen == nullptr) [[unlikely]]
    chosen = &process_instance();
  return *chosen;
}

// The driver's five calls per byte: one load and test of the chosen instance, the first call
// going out of line so that the others keep no register.
[[gnu::noinline, gnu::cold]] void first_digital_write(int pin, int value) {
  backend().digital_write(pin, value);
}
[[gnu::noinline, gnu::cold]] int first_transfer(int channel, unsigned char* data, int len) {
  return backend().spi_transfer(channel, data, len);
}

}  // namespace

void epd::linux_backend::serve_library_calls_with(Backend& instance) {
  chosen = &instance;
}

extern "C" {

int wiringPiSetup(void) {
  // A program takes the panel and may write its memories in a way the refresh policy does not
  // know: the glass is no longer vouched for (a program of the policy stores it again).
  epd::refresh::file::forget(epd::refresh::file::path_from_environment());
  return backend().setup();
}
void pinMode(int pin, int mode) {
  backend().pin_mode(pin, mode);
}
void pullUpDnControl(int pin, int pud) {
  backend().pull_up_down(pin, pud);
}
void digitalWrite(int pin, int value) {
  epd::linux_backend::Backend* const instance = chosen;
  if (instance == nullptr) [[unlikely]] {
    first_digital_write(pin, value);
    return;
  }
  instance->digital_write(pin, value);
}
int digitalRead(int pin) {
  return backend().digital_read(pin);
}
void delay(unsigned int ms) {
  backend().delay(ms);
}
unsigned int millis(void) {
  return backend().millis();
}

int wiringPiSPISetup(int channel, int speed) {
  return backend().spi_setup(channel, speed);
}

int wiringPiSPIDataRW(int channel, unsigned char* data, int len) {
  epd::linux_backend::Backend* const instance = chosen;
  if (instance == nullptr) [[unlikely]]
    return first_transfer(channel, data, len);
  return instance->spi_transfer(channel, data, len);
}

}  // extern "C"
