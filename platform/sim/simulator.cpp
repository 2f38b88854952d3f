#include "simulator.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "output_folder.h"

namespace epd::sim {
namespace {

// Whether the wire log at `path` would be one of the files the simulator writes in `folder`.
bool names_an_output(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path log = fs::weakly_canonical(fs::absolute(path, error), error);
  const fs::path outputs = fs::weakly_canonical(fs::absolute(folder, error), error);
  return !error && log.parent_path() == outputs && is_output_name(log.filename().string());
}

}  // namespace

Simulator::Simulator(const SimSettings& settings)
    : settings_(settings), clock_(settings.pace), wire_(clock_, settings.wire) {
  wire_.set_lost_bytes_listener(&transfer_faults_);
  if (!settings.wire_log_path.empty()) {
    if (settings.controller && names_an_output(settings.wire_log_path, settings.output_folder)) {
      problems_.wire_log_failure =
          settings.wire_log_path + " is one of the output folder's own files; no wire log this run";
      std::fprintf(stderr, "epd sim: the wire log %s\n", problems_.wire_log_failure.c_str());
    } else {
      wire_log_ = std::make_unique<WireLog>(settings.wire_log_path, &problems_);
      wire_.add_listener(wire_log_.get());
    }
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
  output_ = std::make_unique<GlassOutput>(*controller_, output, &problems_);
  if (output_->is_writing()) {
    std::string error;
    const std::string trace_path = output_->files().path_of("trace.log");
    const int descriptor = output_->files().create_stream("trace.log", error);
    std::FILE* file = descriptor >= 0 ? ::fdopen(descriptor, "w") : nullptr;
    if (descriptor >= 0 && file == nullptr) {
      error = trace_path + ": " + std::strerror(errno);
      ::close(descriptor);
    }
    if (file != nullptr) {
      trace_ = std::make_unique<TraceLog>(file, trace_path, &problems_);
    } else {
      problems_.trace_failure = error;
      std::fprintf(stderr, "epd sim: cannot write the trace %s\n", error.c_str());
    }
  }
  if (trace_) {
    wire_.add_listener(trace_.get());
    controller_->add_observer(trace_.get());
    checker_->add_listener(trace_.get());
  }
  controller_->add_observer(output_.get());
  checker_->add_listener(output_.get());
  transfer_faults_.call_at_first([this](std::size_t index, uint64_t time_ns) {
    if (trace_) trace_->flush();
    output_->write_page_and_summary(index, time_ns, false);
  });
}

void Simulator::FindingPrinter::on_finding(const Finding& finding) {
  if (!tally_.count(finding.rule)) return;
  std::fprintf(stderr, "epd sim: protocol violation at event %zu (%.3f ms): %s\n", finding.index,
               static_cast<double>(finding.time_ns) / 1e6, finding.text.c_str());
}

void Simulator::finish() {
  if (!controller_) return;
  controller_->finish(clock_.now_ns(), wire_.event_count());
  if (wire_log_) wire_log_->flush();
  if (trace_) trace_->flush();
  if (output_) output_->write_page_and_summary(wire_.event_count(), clock_.now_ns(), true);
}

Simulator::~Simulator() {
  if (!controller_) return;
  finish();
  if (!output_) return;  // a test's in-process controller: the test reads the checker itself
  for (const std::string& line : finding_printer_.tally().more_lines())
    std::fprintf(stderr, "epd sim: %s finding(s) not printed (the summary counts them)\n",
                 line.c_str());
  for (const std::string& line : problems_.lines())
    std::fprintf(stderr, "epd sim: %s\n", line.c_str());
  std::string where;
  if (output_->is_writing()) where = "; pictures, trace and page in " + output_->folder();
  // With no refresh nothing reached the glass: the bytes were checked, the pictures were not.
  const std::string refreshes =
      controller_->refresh_count() == 0
          ? std::string("with no refresh (nothing reached the glass)")
          : "after " + std::to_string(controller_->refresh_count()) + " refresh(es)";
  std::fprintf(stderr, "epd sim: run ends %s: %s%s\n", refreshes.c_str(),
               checker_->summary().c_str(), where.c_str());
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

}  // namespace epd::sim
