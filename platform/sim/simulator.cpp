#include "simulator.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace panel_sim {

Simulator::Simulator(const SimSettings& settings)
    : settings_(settings), clock_(settings.pace), wire_(clock_, settings.wire) {
  if (!settings.wire_log_path.empty()) {
    wire_log_ = std::make_unique<WireLog>(settings.wire_log_path);
    wire_.add_listener(wire_log_.get());
  }
  if (!settings.controller) return;

  controller_ = std::make_unique<ControllerModel>(settings.timings, settings.wire.wiring);
  checker_ = std::make_unique<ProtocolChecker>();
  wire_.add_listener(controller_.get());
  wire_.set_busy_driver(controller_.get());
  wire_.add_listener(checker_.get());
  controller_->add_observer(checker_.get());
  checker_->add_listener(&finding_printer_);
  if (settings.output_folder.empty()) return;

  // The output folder first: the trace goes into it once it exists.
  GlassOutputSettings output;
  output.folder = settings.output_folder;
  output.view = settings.view;
  output.scale = settings.scale;
  output.description = std::string(settings.pace == Pace::fast ? "Fast" : "Paced") +
                       " virtual time; refresh times full " +
                       std::to_string(settings.timings.full_refresh_ns / 1'000'000) + " ms, fast " +
                       std::to_string(settings.timings.fast_refresh_ns / 1'000'000) +
                       " ms, partial " +
                       std::to_string(settings.timings.partial_refresh_ns / 1'000'000) + " ms.";
  output_ = std::make_unique<GlassOutput>(*controller_, output);
  if (output_->is_writing()) {
    trace_ = std::make_unique<TraceLog>(
        (std::filesystem::path(settings.output_folder) / "trace.log").string());
    wire_.add_listener(trace_.get());
    controller_->add_observer(trace_.get());
    checker_->add_listener(trace_.get());
  }
  controller_->add_observer(output_.get());
  checker_->add_listener(output_.get());
}

void Simulator::FindingPrinter::on_finding(const Finding& finding) {
  std::fprintf(stderr, "epd sim: protocol violation at event %zu (%.3f ms): %s\n", finding.index,
               static_cast<double>(finding.time_ns) / 1e6, finding.text.c_str());
}

void Simulator::finish() {
  if (!controller_) return;
  controller_->finish(clock_.now_ns(), wire_.event_count());
  if (trace_) trace_->flush();
  if (output_) output_->write_page_and_summary();
}

Simulator::~Simulator() {
  if (!controller_) return;
  finish();
  if (!output_) return;  // a test's in-process controller: the test reads the checker itself
  std::string where;
  if (output_->is_writing()) where = "; pictures, trace and page in " + output_->folder();
  std::fprintf(stderr, "epd sim: run ends after %d refresh(es): %s%s\n",
               controller_->refresh_count(), checker_->summary().c_str(), where.c_str());
}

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
