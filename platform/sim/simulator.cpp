#include "simulator.h"

#include <iostream>

namespace panel_sim {

Simulator::Simulator(const SimSettings& settings)
    : settings_(settings), clock_(settings.pace), wire_(clock_, settings.wire) {
  if (!settings.wire_log_path.empty()) {
    wire_log_ = std::make_unique<WireLog>(settings.wire_log_path);
    wire_.add_listener(wire_log_.get());
  }
}

Simulator::~Simulator() = default;

namespace {

std::unique_ptr<Simulator>& instance() {
  static std::unique_ptr<Simulator> simulator;
  return simulator;
}

}  // namespace

Simulator& simulator() {
  auto& sim = instance();
  if (!sim) sim = std::make_unique<Simulator>(settings_from_environment(std::cerr));
  return *sim;
}

Simulator& reset_simulator(const SimSettings& settings) {
  auto& sim = instance();
  sim.reset();
  sim = std::make_unique<Simulator>(settings);
  return *sim;
}

}  // namespace panel_sim
