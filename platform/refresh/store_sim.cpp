// The refresh history of the simulated panel: in its panel state, on its virtual clock.
#include <sstream>

#include "refresh_store.h"
#include "settings.h"
#include "simulator.h"

namespace epd::refresh::store {

EPD_RefreshHistory load(std::string& where) {
  epd::sim::Simulator& simulator = epd::sim::simulator();
  const epd::sim::PanelHold& panel = simulator.panel();
  where = panel.lasting() ? "the simulated panel's state " + panel.path()
                          : std::string("the simulated panel of this run only");
  const epd::sim::PolicyRecord& policy = simulator.policy();
  return {static_cast<uint8_t>(policy.glass_known ? 1 : 0), policy.partials_since_full,
          policy.last_full_second};
}

bool save(const EPD_RefreshHistory& history, std::string& error) {
  epd::sim::Simulator& simulator = epd::sim::simulator();
  simulator.set_policy(
      {history.glassKnown == 1, history.partialsSinceFull, history.lastFullSecond});
  if (!simulator.panel().lasting()) {
    error = "the simulated panel does not last this run: the refresh history goes with it";
    return false;
  }
  // Kept with the panel's state at its next writing (every page, and the end of the run): a run
  // ended before that leaves the glass unknown, and the next update is full.
  return true;
}

uint64_t now_second() {
  return epd::sim::simulator().clock().now_ns() / 1'000'000'000;
}

bool let_go() {
  epd::sim::end_run();
  return true;
}

std::string owner_path() {
  // From the settings alone: a refused program neither waits for the panel's lock nor starts a
  // run. The simulator reports the settings' problems itself when it starts.
  std::ostringstream unheard;
  const epd::sim::SimSettings settings = epd::sim::settings_from_environment(unheard);
  return settings.controller && !settings.panel_state.empty() ? settings.panel_state + ".owner"
                                                              : std::string();
}

}  // namespace epd::refresh::store
