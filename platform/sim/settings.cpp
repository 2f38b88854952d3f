/*
 * Builds a SimSettings from variables looked up by name, so that the process environment and any
 * other lookup take the same path. A value that is not accepted costs one line on `errors` and is
 * replaced by the default or ignored; the run goes on. The output folder has to be settled before
 * the panel state path, whose default lies inside it.
 */
#include "settings.h"

#include "panel_state.h"

#include <cstdlib>
#include <sstream>

#include "decimal.h"

namespace epd::sim {
namespace {

// settings.h is the settings' reference, their defaults included: it must say what the model does.
constexpr ControllerTimings kDefaultTimings;
// The build stops when a default in ControllerTimings changes. The figures here are a copy of
// those in the comment of settings.h, so all three places have to change together.
static_assert(kDefaultTimings.full_refresh_ns == 2'000'000'000 &&
                  kDefaultTimings.fast_refresh_ns == 1'500'000'000 &&
                  kDefaultTimings.partial_refresh_ns == 300'000'000 &&
                  kDefaultTimings.software_reset_ns == 2'000'000 &&
                  kDefaultTimings.load_ns == 5'000'000,
              "settings.h states other refresh times than ControllerTimings' defaults");

// A whole number from `low` to `high` in `name`, else `fallback` (with a line on `errors` when
// the variable is set).
int number(const SettingLookup& lookup, const char* name, int low, int high, int fallback,
           std::ostream& errors) {
  // A variable set to nothing counts as not set and gives no message.
  const char* value = lookup(name);
  if (value == nullptr || *value == '\0') return fallback;
  const std::optional<int64_t> number = epd::whole_number(value, low, high);
  if (!number) {
    errors << "epd sim: " << name << " is '" << value << "', not a whole number from " << low
           << " to " << high << "; using " << fallback << "\n";
    return fallback;
  }
  return static_cast<int>(*number);
}

// The default goes through milliseconds and back: 300'000'000 ns becomes 300, and a setting of
// "450" gives 450'000'000. The product is taken in 64 bits, as 19'000 ms in nanoseconds does not
// fit in 32.
uint64_t milliseconds(const SettingLookup& lookup, const char* name, uint64_t fallback_ns,
                      std::ostream& errors) {
  constexpr uint64_t kNsPerMs = 1'000'000;
  const int fallback_ms = static_cast<int>(fallback_ns / kNsPerMs);
  return static_cast<uint64_t>(number(lookup, name, 0, kLongestBusyMs, fallback_ms, errors)) *
         kNsPerMs;
}

}  // namespace

SimSettings settings_from_environment(std::ostream& errors) {
  return settings_from([](const char* name) { return std::getenv(name); }, errors);
}

SimSettings settings_from(const SettingLookup& lookup, std::ostream& errors) {
  // Unset and empty both become "", so the tests below need no null check.
  const auto variable = [&lookup](const char* name) {
    const char* value = lookup(name);
    return std::string(value != nullptr ? value : "");
  };
  SimSettings settings;
  // SimSettings itself starts with the fast pace, no controller and no idle line; a program run
  // wants the opposite, so these are set here and further down.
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
  // "setup,,busy" yields an empty piece in the middle, which is skipped silently. Spaces are not
  // trimmed: "setup, busy" gives " busy", which is reported and ignored.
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

  settings.controller = true;
  const std::string out = variable("EPD_SIM_OUT");
  settings.output_folder = out.empty() ? "epd_sim_out" : out;

  const std::string view = variable("EPD_SIM_VIEW");
  if (view == "portrait") {
    settings.view = View::portrait;
  } else if (!view.empty() && view != "landscape") {
    errors << "epd sim: EPD_SIM_VIEW is '" << view
           << "', not landscape or portrait; using landscape\n";
  }
  settings.scale = number(lookup, "EPD_SIM_SCALE", 1, 16, 1, errors);

  const std::string panel = variable("EPD_SIM_PANEL");
  // The word is taken before any path, so a state file really called none has to be given as
  // "./none".
  if (panel == "none") {
    settings.panel_state.clear();
  } else if (!panel.empty()) {
    settings.panel_state = panel;
  } else {
    // With nothing set this is "epd_sim_out/.epd_sim_panel", so another output folder also means
    // another panel.
    settings.panel_state = settings.output_folder + "/" + kPanelStateName;
  }
  const std::string fresh = variable("EPD_SIM_FRESH");
  if (fresh == "1") {
    settings.fresh_panel = true;
  } else if (!fresh.empty() && fresh != "0") {
    errors << "epd sim: EPD_SIM_FRESH is '" << fresh << "', not 0 or 1; using 0\n";
  }
  settings.idle_after_ms = 1500;
  settings.panel_wait_ms =
      static_cast<uint64_t>(number(lookup, "EPD_SIM_WAIT_MS", 0, 600'000, 30'000, errors));

  // Each field still holds its default when it is passed as the fallback, and is then overwritten
  // with the result.
  ControllerTimings& t = settings.timings;
  t.full_refresh_ns = milliseconds(lookup, "EPD_SIM_FULL_MS", t.full_refresh_ns, errors);
  t.fast_refresh_ns = milliseconds(lookup, "EPD_SIM_FAST_MS", t.fast_refresh_ns, errors);
  t.partial_refresh_ns = milliseconds(lookup, "EPD_SIM_PARTIAL_MS", t.partial_refresh_ns, errors);
  t.load_ns = milliseconds(lookup, "EPD_SIM_LOAD_MS", t.load_ns, errors);
  t.software_reset_ns = milliseconds(lookup, "EPD_SIM_SW_RESET_MS", t.software_reset_ns, errors);
  return settings;
}

}  // namespace epd::sim
