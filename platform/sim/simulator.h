// The panel simulator as a whole: one instance per process, behind the GPIO/SPI calls of
// wiringpi_calls.cpp. It owns the virtual clock and the pins-and-bytes layer, and attaches to the
// latter the layers that listen to it: the raw wire log, and when the settings ask for them the
// controller model (which then drives the busy line), the protocol checker, the decoded trace and
// the glass output.
#pragma once

#include <memory>

#include "controller_model.h"
#include "glass_output.h"
#include "idle_watch.h"
#include "panel_state.h"
#include "protocol_checker.h"
#include "run_problems.h"
#include "settings.h"
#include "trace_log.h"
#include "virtual_clock.h"
#include "wire.h"
#include "wire_log.h"

namespace epd::sim {

class Simulator {
 public:
  explicit Simulator(const SimSettings& settings);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  VirtualClock& clock() { return clock_; }
  Wire& wire() { return wire_; }
  const SimSettings& settings() const { return settings_; }

  // The layers above the wire; nullptr when the settings leave them out.
  ControllerModel* controller() { return controller_.get(); }
  ProtocolChecker* checker() { return checker_.get(); }
  TraceLog* trace() { return trace_.get(); }
  GlassOutput* output() { return output_.get(); }
  const RunProblems& problems() const { return problems_; }
  const PanelHold& panel() const { return panel_; }

  // The refresh policy's history kept in the panel's state (programs read it before they set
  // the GPIO library up, and store it after an update).
  const PolicyRecord& policy() const { return policy_; }
  void set_policy(const PolicyRecord& policy) { policy_ = policy; }
  // The GPIO library is being set up: a program takes the panel, and may write its memories in
  // a way the policy does not know, so the glass is no longer vouched for.
  void on_library_setup() { policy_.glass_known = false; }
  // Keeps the panel's state in its file now (also done with every page and at the end).
  void save_panel();

  // Ends a refresh whose time is over and a command still taking data, and brings the trace, page
  // and summary up to date. The destructor does it too, and then prints a one-line summary of
  // the run on standard error.
  void finish();
  // The same when `signal` ends the program: the page and summary say so.
  void finish_by_signal(int signal);

 private:
  // Prints the first findings of each rule on standard error and counts the rest.
  class FindingPrinter : public FindingListener {
   public:
    void on_finding(const Finding& finding) override;
    void on_finding_counted(Rule rule, std::size_t, uint64_t, int64_t) override {
      tally_.count(rule);
    }
    const FindingTally& tally() const { return tally_; }

   private:
    FindingTally tally_;
  };

  static uint64_t start_ns(const PanelHold& panel);
  void write_trace_tail();

  SimSettings settings_;
  RunProblems problems_;
  PanelHold panel_;
  PolicyRecord policy_;
  VirtualClock clock_;
  Wire wire_;
  TransferFaultWatch transfer_faults_{problems_};
  std::unique_ptr<WireLog> wire_log_;
  std::unique_ptr<ControllerModel> controller_;
  std::unique_ptr<ProtocolChecker> checker_;
  std::unique_ptr<TraceLog> trace_;
  std::unique_ptr<GlassOutput> output_;
  std::unique_ptr<IdleWatch> idle_;
  FindingPrinter finding_printer_;
};

namespace detail {
// The process's simulator once made (owned in simulator.cpp); read on every GPIO call.
inline Simulator* current_simulator = nullptr;
Simulator& first_simulator();
}  // namespace detail

// The process's simulator. At first use it is made from the EPD_SIM_ environment variables.
inline Simulator& simulator() {
  Simulator* current = detail::current_simulator;
  return current != nullptr ? *current : detail::first_simulator();
}

// Ends the process's simulator run now, as the end of the process would (the page, summary and
// panel state written, the panel's and the folder's locks freed for the next program). The next
// use makes a fresh simulator from the environment, which goes on with the film strip.
void end_run();

// Replaces the process's simulator with a fresh one made from `settings` (tests start each case
// with one) and returns it.
Simulator& reset_simulator(const SimSettings& settings = SimSettings{});

}  // namespace epd::sim
