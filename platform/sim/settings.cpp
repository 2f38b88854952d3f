#include "settings.h"

#include <cstdlib>
#include <sstream>

namespace panel_sim {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

SimSettings settings_from_environment(std::ostream& errors) {
  SimSettings settings;
  settings.pace = Pace::paced;
  settings.wire.keep_events = false;

  const std::string speed = variable("EPD_SIM_SPEED");
  if (speed == "fast") {
    settings.pace = Pace::fast;
  } else if (!speed.empty() && speed != "paced") {
    errors << "epd sim: EPD_SIM_SPEED is '" << speed << "', not paced or fast; using paced\n";
  }

  settings.wire_log_path = variable("EPD_SIM_WIRE_LOG");

  std::istringstream faults(variable("EPD_SIM_FAULTS"));
  for (std::string fault; std::getline(faults, fault, ',');) {
    if (fault == "setup") {
      settings.wire.faults.setup_fails = true;
    } else if (fault == "transfer") {
      settings.wire.faults.transfers_fail = true;
    } else if (fault == "busy") {
      settings.wire.faults.busy_stuck_high = true;
    } else if (!fault.empty()) {
      errors << "epd sim: EPD_SIM_FAULTS names '" << fault
             << "', not setup, transfer or busy; ignoring it\n";
    }
  }
  return settings;
}

}  // namespace panel_sim
