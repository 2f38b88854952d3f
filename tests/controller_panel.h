// For tests of what the controller makes of the driver's bytes: a simulated panel with the
// controller model listening, and frames as its memories hold them.
#pragma once

#include <cstdint>

#include "controller_model.h"
#include "settings.h"
#include "simulator.h"

namespace epd::testing::controller_panel {

inline epd::sim::SimSettings with_controller() {
  epd::sim::SimSettings settings;
  settings.controller = true;
  return settings;
}

inline epd::sim::ControllerModel& controller() {
  return *epd::sim::simulator().controller();
}

// A frame as the controller's memory holds it after a full set-up: frame row r at memory row
// 249 - r.
inline epd::sim::ImageMemory as_memory(const uint8_t* frame) {
  epd::sim::ImageMemory memory{};
  for (int row = 0; row < epd::sim::kMemoryRows; row++) {
    for (int byte = 0; byte < epd::sim::kMemoryRowBytes; byte++) {
      memory[static_cast<std::size_t>(
          (epd::sim::kMemoryRows - 1 - row) * epd::sim::kMemoryRowBytes + byte)] =
          frame[row * epd::sim::kMemoryRowBytes + byte];
    }
  }
  return memory;
}

}  // namespace epd::testing::controller_panel
