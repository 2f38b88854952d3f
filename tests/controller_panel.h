// For tests of what the controller makes of the driver's bytes: a simulated panel with the
// controller model listening, and frames as its memories hold them.
#pragma once

#include <cstdint>

#include "controller_model.h"
#include "settings.h"
#include "simulator.h"

namespace controller_panel {

inline panel_sim::SimSettings with_controller() {
  panel_sim::SimSettings settings;
  settings.controller = true;
  return settings;
}

inline panel_sim::ControllerModel& controller() {
  return *panel_sim::simulator().controller();
}

// A frame as the controller's memory holds it after a full set-up: frame row r at memory row
// 249 - r.
inline panel_sim::ImageMemory as_memory(const uint8_t* frame) {
  panel_sim::ImageMemory memory{};
  for (int row = 0; row < panel_sim::kMemoryRows; row++) {
    for (int byte = 0; byte < panel_sim::kMemoryRowBytes; byte++) {
      memory[static_cast<std::size_t>(
          (panel_sim::kMemoryRows - 1 - row) * panel_sim::kMemoryRowBytes + byte)] =
          frame[row * panel_sim::kMemoryRowBytes + byte];
    }
  }
  return memory;
}

}  // namespace controller_panel
