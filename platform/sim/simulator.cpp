#include "simulator.h"

#include <unistd.h>

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "output_folder.h"

namespace epd::sim {
namespace {

// The trace file keeps the first 4 MiB of a film strip (the set-up and the first hundreds of
// updates); the latest 512 KiB of lines go to their own file.
constexpr uint64_t kTraceBudget = 4u << 20;
constexpr std::size_t kTraceTailBytes = 512u << 10;
constexpr const char kTraceTail[] = "trace-tail.log";
constexpr uint64_t kTraceTailRewrite = 4 * kTraceTailBytes;

// Whether the wire log at `path` would be one of the files the simulator writes in `folder`.
bool names_an_output(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path log = fs::weakly_canonical(fs::absolute(path, error), error);
  const fs::path outputs = fs::weakly_canonical(fs::absolute(folder, error), error);
  return !error && log.parent_path() == outputs &&
         (is_output_name(log.filename().string()) || log.filename() == kPanelStateName);
}

int64_t wall_now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

// A lasting panel's time goes on from where the program before left it, with the wall-clock
// time between the two programs added (a shell loop's pauses pass on the panel too).
uint64_t Simulator::start_ns(const PanelHold& panel) {
  if (!panel.continued()) return 0;
  const PanelState& state = panel.state();
  const int64_t gap = wall_now_ns() - state.wall_ns;
  return state.virtual_ns + static_cast<uint64_t>(gap > 0 ? gap : 0);
}

Simulator::Simulator(const SimSettings& settings)
    : settings_(settings),
      panel_(settings.controller ? settings.panel_state : std::string(), settings.fresh_panel,
             settings.panel_wait_ms),
      policy_(panel_.state().policy),
      clock_(settings.pace, start_ns(panel_)),
      wire_(clock_, settings.wire) {
  // Refused the panel: the program's GPIO set-up fails and nothing it sends is kept anywhere.
  if (panel_.refused()) {
    wire_.faults().setup_fails = true;
    settings_.output_folder.clear();
  }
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
  if (panel_.continued()) {
    const PanelState& state = panel_.state();
    controller_->restore(state.picture, state.base, state.glass, state.wear, state.asleep,
                         static_cast<int>(state.counts.refreshes));
  }
  checker_ = std::make_unique<ProtocolChecker>();
  wire_.add_listener(controller_.get());
  wire_.set_busy_driver(controller_.get());
  wire_.add_listener(checker_.get());
  controller_->add_observer(checker_.get());
  checker_->add_listener(&finding_printer_);
  if (settings_.output_folder.empty()) return;

  // The output folder first: the trace goes into it once it exists.
  GlassOutputSettings output;
  output.folder = settings_.output_folder;
  output.view = settings.view;
  output.scale = settings.scale;
  output.description = std::string(settings.pace == Pace::fast ? "Fast" : "Paced") +
                       " virtual time; refresh times full " +
                       std::to_string(settings.timings.full_refresh_ns / 1'000'000) + " ms, fast " +
                       std::to_string(settings.timings.fast_refresh_ns / 1'000'000) +
                       " ms, partial " +
                       std::to_string(settings.timings.partial_refresh_ns / 1'000'000) + " ms.";
  ProgramRecord program;
  program.pid = static_cast<long>(::getpid());
  program.command = this_program_command();
  const bool continued = panel_.continued();
  output_ = std::make_unique<GlassOutput>(*controller_, output, &problems_,
                                          continued ? &panel_.state() : nullptr, program);
  if (output_->is_writing()) {
    std::string error;
    const std::string trace_path = output_->files().path_of("trace.log");
    const int descriptor = continued ? output_->files().append_stream("trace.log", error)
                                     : output_->files().create_stream("trace.log", error);
    std::FILE* file = descriptor >= 0 ? ::fdopen(descriptor, "w") : nullptr;
    if (descriptor >= 0 && file == nullptr) {
      error = trace_path + ": " + std::strerror(errno);
      ::close(descriptor);
    }
    if (file != nullptr) {
      trace_ = std::make_unique<TraceLog>(file, trace_path, &problems_);
      // A film strip of any length leaves a trace of bounded size: its first part, and the
      // latest lines in a file of their own.
      // The tail file is not read: this run's lines are added to it (write_trace_tail), and
      // no more of them are held than a rewrite of it keeps.
      trace_->set_budget(continued ? output_->files().size_of("trace.log") : 0, kTraceBudget,
                         kTraceTailBytes, std::string(), kTraceTail, kTraceTailBytes / 2);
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
  output_->call_after_writing([this] { save_panel(); });
  if (output_->is_writing() && settings_.idle_after_ms > 0) {
    idle_ = std::make_unique<IdleWatch>(output_->files().path_of("index.html"),
                                        std::chrono::milliseconds(settings_.idle_after_ms),
                                        settings_.pace == Pace::paced);
    wire_.add_listener(idle_.get());
    controller_->add_observer(idle_.get());
  }
  if (trace_) {
    trace_->program_begins(output_->program_number(), program.command, program.pid,
                           clock_.now_ns());
  }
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

void Simulator::save_panel() {
  if (!controller_ || !panel_.lasting()) return;
  PanelState state;
  state.picture = controller_->picture_memory();
  state.base = controller_->base_memory();
  state.glass = controller_->glass();
  state.wear = controller_->wear();
  state.asleep = controller_->state() == ControllerState::asleep;
  state.virtual_ns = clock_.now_ns();
  state.wall_ns = wall_now_ns();
  state.policy = policy_;
  if (output_) {
    if (trace_) {
      trace_->flush();
      const bool ending = output_->run_has_ended();
      if (trace_->in_tail() && output_->is_writing() &&
          (ending || trace_->tail_bytes_since_written() >= kTraceTailRewrite)) {
        write_trace_tail();
      }
    }
    output_->fill(state);
  } else {
    const PanelState& before = panel_.state();
    state.programs = before.programs;
    state.refreshes = before.refreshes;
    state.findings = before.findings;
    state.tally = before.tally;
    state.violations = before.violations;
    state.counts = before.counts;
  }
  panel_.save(state);
}

// The tail file gets this run's new lines added at its end, at the end of the run and during a
// long one once lines of four times its size came (so that its writes are about a quarter of the
// lines); when they would take it past its size, or some of them are no longer held, it is
// written whole with the latest half of its size. A short program adds its few lines and reads
// nothing; the file holds the latest lines, between half its size and its size.
void Simulator::write_trace_tail() {
  OutputFolder& files = output_->files();
  const uint64_t fresh = trace_->tail_bytes_since_written();
  const uint64_t on_disk = files.holds(kTraceTail) ? files.size_of(kTraceTail) : 0;
  std::string error;
  // The lines are handed on as the trace holds them, without a copy of their own.
  const std::string_view unwritten = on_disk + fresh <= kTraceTailBytes
                                         ? trace_->tail_end(static_cast<std::size_t>(fresh))
                                         : std::string_view();
  if (on_disk + fresh <= kTraceTailBytes && unwritten.size() == fresh) {
    files.write_from(kTraceTail, on_disk, unwritten, error);
  } else {
    constexpr std::size_t kKept = kTraceTailBytes / 2;
    const std::string_view text = trace_->tail_end(kKept);
    if (text.size() == fresh && text.size() < kKept && on_disk > 0) {
      // Fewer new lines than half the file: the file's own last lines before them.
      const uint64_t want = kKept - text.size();
      std::string earlier = files.read_text(kTraceTail, want, on_disk > want ? on_disk - want : 0);
      const std::size_t line = earlier.find('\n');
      earlier.erase(0, line == std::string::npos ? earlier.size() : line + 1);
      earlier.append(text);
      files.write_file(kTraceTail, earlier, error);
    } else {
      files.write_file(kTraceTail, text, error);
    }
  }
  trace_->tail_written();
}

void Simulator::finish() {
  wire_.flush_repeats();
  if (!controller_) return;
  controller_->finish(clock_.now_ns(), wire_.event_count());
  if (wire_log_) wire_log_->flush();
  if (trace_) trace_->flush();
  if (output_) {
    output_->write_page_and_summary(wire_.event_count(), clock_.now_ns(), true);
  } else {
    save_panel();
  }
}

Simulator::~Simulator() {
  // The simulator stays the process's while its last files are written, and no longer after.
  struct NoLongerCurrent {
    const Simulator* self;
    ~NoLongerCurrent() {
      if (detail::current_simulator == self) detail::current_simulator = nullptr;
    }
  } no_longer_current{this};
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

namespace {

// The ending signals of a program run on the simulated panel. A program that stops on them (base/
// stop_signals.h) puts the controller to sleep and then ends by raising the signal again, with
// the action it had before: this one, which writes the page, summary and panel state as of the
// end, saying the run ended by the signal, and then lets the signal end the process. Only a
// signal the process raised itself is turned into files (it comes between two panel operations);
// one from outside to a program that does not stop on it ends the process as before, and the next
// program on the panel says that this one ended without finishing its files.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction before_ours[3];

void on_ending_signal(int signal, siginfo_t* info, void*) {
  const auto& sim = instance();
  if (sim && info != nullptr && info->si_pid == ::getpid()) sim->finish_by_signal(signal);
  for (std::size_t i = 0; i < 3; ++i) {
    if (kEndingSignals[i] == signal) ::sigaction(signal, &before_ours[i], nullptr);
  }
  ::raise(signal);  // held until this handler returns, then the action before ours
}

void catch_ending_signals() {
  for (std::size_t i = 0; i < 3; ++i) {
    struct sigaction current {};
    ::sigaction(kEndingSignals[i], nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // ignored from the start (nohup): it stays so
    struct sigaction ours {};
    ours.sa_sigaction = on_ending_signal;
    ours.sa_flags = SA_SIGINFO;
    sigemptyset(&ours.sa_mask);
    ::sigaction(kEndingSignals[i], &ours, &before_ours[i]);
  }
}

}  // namespace

void Simulator::finish_by_signal(int signal) {
  if (!controller_) return;
  if (output_)
    output_->note_ending(std::string("ended by ") + (signal == SIGINT    ? "SIGINT"
                                                     : signal == SIGTERM ? "SIGTERM"
                                                                         : "SIGHUP"));
  finish();
}

Simulator& detail::first_simulator() {
  auto& sim = instance();
  if (!sim) {
    sim = std::make_unique<Simulator>(settings_from_environment(std::cerr));
    if (sim->output() != nullptr && sim->output()->is_writing()) catch_ending_signals();
  }
  current_simulator = sim.get();
  return *sim;
}

void end_run() {
  instance().reset();
}

Simulator& reset_simulator(const SimSettings& settings) {
  auto& sim = instance();
  detail::current_simulator = nullptr;
  sim.reset();
  sim = std::make_unique<Simulator>(settings);
  detail::current_simulator = sim.get();
  return *sim;
}

}  // namespace epd::sim
