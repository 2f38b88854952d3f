// The simulated panel the benchmarks drive: a fresh simulator in fast virtual time that keeps no
// record in memory, and the driver's transport set up once.
#pragma once

#include <string>

namespace epd::bench {

// Replaces the process's simulator with one that runs in fast virtual time and keeps no events
// (so that memory stays flat however long a benchmark runs), then runs EPD_GPIO_Init with its
// console line kept off standard output, which belongs to the benchmark report. With
// `with_controller`, the controller model and the protocol checker listen to the bytes and drive
// the busy line (no pictures or trace are written unless `folder` is given: then the pictures,
// page, summary, trace and the lasting panel's state go there); without, the busy line stays low.
void start_simulated_panel(bool with_controller = false, const std::string& folder = {});

// For the life of one benchmark: the simulated panel with the controller model or without it,
// then the plain one again.
class SimulatedPanel {
 public:
  explicit SimulatedPanel(bool with_controller) { start_simulated_panel(with_controller); }
  ~SimulatedPanel() { start_simulated_panel(false); }
  SimulatedPanel(const SimulatedPanel&) = delete;
  SimulatedPanel& operator=(const SimulatedPanel&) = delete;
};

// The protocol checker's count of violations so far (0 when the benchmarks drove the panel as the
// controller expects), or -1 when the simulator runs without the controller model.
int protocol_violations();

}  // namespace epd::bench
