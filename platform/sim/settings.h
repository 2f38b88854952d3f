// Settings of the panel simulator, from environment variables with the EPD_SIM_ prefix.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "controller_model.h"
#include "glass_view.h"
#include "wire.h"

namespace epd::sim {

struct SimSettings {
  Pace pace = Pace::fast;
  WireSettings wire;
  std::string wire_log_path;  // empty: no raw wire log
  // The controller model and the protocol checker: off, the busy line stays low and nothing
  // listens to the bytes (the driver's wire tests); on, the busy line follows the controller.
  bool controller = false;
  ControllerTimings timings;
  // Folder of pictures, decoded trace, page and summary (needs `controller`); empty: no files.
  std::string output_folder;
  View view = View::landscape;
  int scale = 1;
  // The panel state file (panel_state.h) that makes the panel last from one program to the next;
  // empty: a power-on panel that lasts only this run.
  std::string panel_state;
  bool fresh_panel = false;         // start from power-on and a new film strip all the same
  uint64_t panel_wait_ms = 30'000;  // how long to wait for another program holding the panel
  // A program that touches no pin and sends no byte this long (wall clock) idles: one line says
  // so, how to end it and where the page is. 0: never said (tests in one process).
  int idle_after_ms = 0;
};

// Reads the settings a program run takes from the environment (this list is their reference):
//   EPD_SIM_SPEED       paced (default) or fast
//   EPD_SIM_WIRE_LOG    a file to write every platform call to, one line each (default: none)
//   EPD_SIM_FAULTS      comma-separated faults to inject: setup, transfer, busy (default: none)
//   EPD_SIM_OUT         folder of pictures, trace, page and summary (default: epd_sim_out in the
//                       current directory)
//   EPD_SIM_VIEW        landscape (default) or portrait
//   EPD_SIM_SCALE       pixels of the picture per pixel of the glass, 1 (default) to 16
//   EPD_SIM_FULL_MS, EPD_SIM_FAST_MS, EPD_SIM_PARTIAL_MS, EPD_SIM_SW_RESET_MS
//                       busy time of a full (2000), fast (1500) and partial (300) refresh and of
//                       the software reset (2), in virtual milliseconds, 0 to kLongestBusyMs
//   EPD_SIM_LOAD_MS     busy time of an activation with no display step (5), the same range
//   EPD_SIM_PANEL       the panel state file (default: .epd_sim_panel in the output folder);
//                       none: the panel does not last from one program to the next
//   EPD_SIM_FRESH       1: start from power-on with a new film strip; 0 (default): go on
//   EPD_SIM_WAIT_MS     how long a program waits for another one to let go of the panel before
//                       it is refused, 0 to 600000 (30000)
// Numbers are decimal digits only: no sign, no space. The controller model, checker and output
// are on. A bad value gets one line on `errors` and the default. Events are not kept in memory.
SimSettings settings_from_environment(std::ostream& errors);

// The longest busy time a setting may give: below the 20 s after which the panel driver stops
// waiting for the busy line (a longer refresh would be cut into by the driver's next bytes).
inline constexpr int kLongestBusyMs = 19'000;

// The same, with each variable's value from `lookup` (nullptr: not set).
using SettingLookup = std::function<const char*(const char*)>;
SimSettings settings_from(const SettingLookup& lookup, std::ostream& errors);

}  // namespace epd::sim
