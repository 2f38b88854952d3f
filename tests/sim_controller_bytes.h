// Bytes to the simulated controller for the simulator's own tests, framed as the panel wants them
// (CS low, DC, one byte, CS high) but sent straight through the GPIO/SPI calls, so that a test can
// send sequences the panel driver never would.
#pragma once

#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "epd_wiring.h"

#include "simulator.h"

namespace epd::testing::controller_bytes {

constexpr int kCs = PIN_CS;
constexpr int kRst = PIN_RST;
constexpr int kDc = PIN_DC;
constexpr int kBusy = PIN_BUSY;

// A fresh simulator with the controller model (and the checker) attached, SPI set up.
inline epd::sim::Simulator& fresh_controller(epd::sim::SimSettings settings = {}) {
  settings.controller = true;
  epd::sim::Simulator& sim = epd::sim::reset_simulator(settings);
  wiringPiSPISetup(SPI_CHANNEL, SPI_CLOCK_HZ);
  digitalWrite(kCs, 1);
  return sim;
}

inline epd::sim::ControllerModel& model() {
  return *epd::sim::simulator().controller();
}
inline epd::sim::ProtocolChecker& checker() {
  return *epd::sim::simulator().checker();
}

inline const epd::sim::Refresh& last_refresh() {
  return model().last_refresh();
}

inline void byte(uint8_t value, bool is_command) {
  digitalWrite(kCs, 0);
  digitalWrite(kDc, is_command ? 0 : 1);
  unsigned char b = value;
  wiringPiSPIDataRW(0, &b, 1);
  digitalWrite(kCs, 1);
}

inline void data(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes)
    byte(b, false);
}

inline void data(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes)
    byte(b, false);
}

inline void command(uint8_t code, std::initializer_list<uint8_t> bytes = {}) {
  byte(code, true);
  data(bytes);
}

inline void reset_pulse() {
  digitalWrite(kRst, 0);
  digitalWrite(kRst, 1);
}

// Reads the busy line until it falls; returns the virtual time it took.
inline uint64_t wait_while_busy() {
  const uint64_t start = epd::sim::simulator().clock().now_ns();
  while (digitalRead(kBusy) != 0) {
  }
  return epd::sim::simulator().clock().now_ns() - start;
}

// Index the next wire event will get.
inline std::size_t next_index() {
  return epd::sim::simulator().wire().event_count();
}

}  // namespace epd::testing::controller_bytes
