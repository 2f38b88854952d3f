// The GPIO/SPI library's calls, served by the panel simulator.
#include <wiringPi.h>
#include <wiringPiSPI.h>

#include "simulator.h"

using epd::sim::simulator;

namespace {

// The process's first GPIO call makes the simulator; kept out of the calls a busy wait makes by
// the hundred thousand, which then need no frame of their own.
[[gnu::noinline, gnu::cold]] int first_digital_read(int pin) {
  return simulator().wire().digital_read(pin);
}
[[gnu::noinline, gnu::cold]] void first_digital_write(int pin, int value) {
  simulator().wire().digital_write(pin, value);
}

}  // namespace

extern "C" {

int wiringPiSetup(void) {
  // A program takes the panel and may write its memories in a way the refresh policy does not
  // know: the glass is no longer vouched for (a program of the policy stores it again).
  simulator().on_library_setup();
  return simulator().wire().setup();
}
void pinMode(int pin, int mode) {
  simulator().wire().pin_mode(pin, mode);
}
void pullUpDnControl(int pin, int pud) {
  simulator().wire().pull_up_down(pin, pud);
}
void digitalWrite(int pin, int value) {
  epd::sim::Simulator* current = epd::sim::detail::current_simulator;
  if (current == nullptr) [[unlikely]]
    return first_digital_write(pin, value);
  current->wire().digital_write(pin, value);
}
int digitalRead(int pin) {
  epd::sim::Simulator* current = epd::sim::detail::current_simulator;
  if (current == nullptr) [[unlikely]]
    return first_digital_read(pin);
  return current->wire().digital_read(pin);
}
void delay(unsigned int ms) {
  simulator().wire().delay(ms);
}
unsigned int millis(void) {
  return simulator().wire().millis();
}

int wiringPiSPISetup(int channel, int speed) {
  return simulator().wire().spi_setup(channel, speed);
}

int wiringPiSPIDataRW(int channel, unsigned char* data, int len) {
  return simulator().wire().spi_transfer(channel, data, len);
}

}  // extern "C"
