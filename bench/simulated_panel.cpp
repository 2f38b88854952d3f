// Sets up the simulated panel for the benchmarks; calls the simulator and the driver's transport.
#include "simulated_panel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "2in13_epd.h"
#include "simulator.h"

namespace epd::bench {

void start_simulated_panel(bool with_controller, const std::string& folder) {
  epd::sim::SimSettings settings;
  settings.pace = epd::sim::Pace::fast;
  settings.wire.keep_events = false;
  settings.controller = with_controller;
  settings.output_folder = folder;
  settings.panel_state = folder.empty() ? std::string() : folder + "/" + epd::sim::kPanelStateName;
  settings.idle_after_ms = 0;
  epd::sim::reset_simulator(settings);

  // Flushed while standard output is still the real one, so that text already buffered is not lost
  // to /dev/null.
  std::fflush(stdout);
  const int console = dup(STDOUT_FILENO);
  const int nowhere = open("/dev/null", O_WRONLY);
  // The swap happens only when both descriptors were obtained; otherwise the set-up still runs,
  // with its line left visible.
  if (console >= 0 && nowhere >= 0) dup2(nowhere, STDOUT_FILENO);
  EPD_GPIO_Init();
  // The driver's line may still sit in the stdio buffer, so it is pushed out before the real
  // output returns.
  std::fflush(stdout);
  if (console >= 0 && nowhere >= 0) dup2(console, STDOUT_FILENO);
  if (nowhere >= 0) close(nowhere);
  if (console >= 0) close(console);
}

int protocol_violations() {
  // A null checker gives -1, which callers can tell from a clean count of 0.
  const auto* checker = epd::sim::simulator().checker();
  return checker != nullptr ? checker->violation_count() : -1;
}

}  // namespace epd::bench
