// The panel simulator as a whole: one instance per process, behind the GPIO/SPI calls of
// wiringpi_calls.cpp. It owns the virtual clock and the pins-and-bytes layer, and attaches to the
// latter the layers that listen to it.
#pragma once

#include <memory>

#include "settings.h"
#include "virtual_clock.h"
#include "wire.h"
#include "wire_log.h"

namespace panel_sim {

class Simulator {
 public:
  explicit Simulator(const SimSettings& settings);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  VirtualClock& clock() { return clock_; }
  Wire& wire() { return wire_; }
  const SimSettings& settings() const { return settings_; }

 private:
  SimSettings settings_;
  VirtualClock clock_;
  Wire wire_;
  std::unique_ptr<WireLog> wire_log_;
};

// The process's simulator. At first use it is made from the EPD_SIM_ environment variables.
Simulator& simulator();

// Replaces the process's simulator with a fresh one made from `settings` (tests start each case
// with one) and returns it.
Simulator& reset_simulator(const SimSettings& settings = SimSettings{});

}  // namespace panel_sim
