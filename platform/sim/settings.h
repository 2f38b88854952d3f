// Settings of the panel simulator, from environment variables with the EPD_SIM_ prefix.
#pragma once

#include <ostream>
#include <string>

#include "wire.h"

namespace panel_sim {

struct SimSettings {
  Pace pace = Pace::fast;
  WireSettings wire;
  std::string wire_log_path;  // empty: no raw wire log
};

// Reads the settings a program run takes from the environment:
//   EPD_SIM_SPEED     paced (default) or fast
//   EPD_SIM_WIRE_LOG  a file to write every platform call to, one line each (default: none)
//   EPD_SIM_FAULTS    comma-separated faults to inject: setup, transfer, busy (default: none)
// A bad value gets one line on `errors` and the default. Events are not kept in memory.
SimSettings settings_from_environment(std::ostream& errors);

}  // namespace panel_sim
