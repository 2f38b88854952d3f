// Fuzz target of the panel simulator above the pins (libFuzzer, under AddressSanitizer and
// UndefinedBehaviorSanitizer). It feeds arbitrary wire events (writes of CS, RST, DC and other
// pins, SPI transfers of any bytes at any D/C level with CS either way, busy reads and busy
// waits, delays, clock reads) into the pins-and-bytes layer, the controller model, the protocol
// checker and the decoded trace (written to /dev/null), as a faulty driver might send them, and
// fails on
//   - a crash, a memory error or undefined behaviour,
//   - output that grows faster than the input: more trace bytes than a fixed number per wire call,
//     more findings kept than the checker's limit per rule, counts that disagree,
//   - a controller that leaves its address space (counters and windows past 6 and 9 bits) or
//     counts more ghosts than the glass has pixels,
//   - a refresh that breaks the glass rule: after a full or fast one the glass is the picture
//     memory; after a partial one every pixel whose picture bit differs from its base bit shows
//     the picture bit,
//   - a busy line still high after a delay longer than every busy time of the controller.
// Every operation does a bounded amount of work, so no input can hang it. To read what an input
// does, replay it with EPD_FUZZ_TRACE=FILE: the trace goes there instead of /dev/null.
//
// Build and run (CI runs it for 30 seconds):
//   cmake --workflow --preset fuzz
//   mkdir -p build/fuzz/controller_corpus
//   build/fuzz/fuzz/controller_fuzz -max_total_time=600 build/fuzz/controller_corpus \
//       fuzz/corpus/controller_fuzz
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "controller_model.h"
#include "protocol_checker.h"
#include "trace_log.h"
#include "virtual_clock.h"
#include "wire.h"

namespace {

using namespace epd::sim;

constexpr PanelWiring kWiring;
constexpr int kMaxTransferBytes = 64;
constexpr int kMaxBusyReads = 64;
constexpr unsigned kMaxDelayMs = 2500;
// Trace bytes one wire call may add at most: a few lines of a few hundred characters each.
constexpr uint64_t kTraceBytesPerCall = 1024;
constexpr uint64_t kTraceHeaderBytes = 128;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "controller_fuzz: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// Checks the glass rule at the end of every refresh.
class GlassRuleCheck : public ControllerObserver {
 public:
  explicit GlassRuleCheck(const ControllerModel& model) : model_(model) {}
  void on_controller_event(const ControllerEvent& event) override {
    const auto* ends = std::get_if<controller_events::RefreshEnds>(&event.what);
    if (ends == nullptr) return;
    const Refresh& refresh = ends->refresh;
    check(refresh.ghost_pixels >= 0 && refresh.ghost_pixels <= kMemoryRows * kGlassColumns,
          "ghost count outside the glass");
    if (refresh.kind != RefreshKind::partial) {
      check(model_.glass() == model_.picture_memory(), "full or fast refresh: glass != picture");
      check(refresh.ghost_pixels == 0, "full or fast refresh left ghosts");
      return;
    }
    for (std::size_t i = 0; i < model_.glass().size(); ++i) {
      const uint8_t picture = model_.picture_memory()[i];
      const uint8_t driven = picture ^ model_.base_memory()[i];
      check(((model_.glass()[i] ^ picture) & driven) == 0,
            "partial refresh: a driven pixel kept its ink");
    }
  }

 private:
  const ControllerModel& model_;
};

// The layers under test, wired as the simulator wires them.
struct Stack {
  VirtualClock clock{Pace::fast};
  Wire wire{clock, [] {
              WireSettings settings;
              settings.keep_events = false;  // memory stays flat however long the input
              return settings;
            }()};
  ControllerModel model;
  ProtocolChecker checker;
  TraceLog trace{[] {
    const char* path = std::getenv("EPD_FUZZ_TRACE");
    return std::string(path != nullptr ? path : "/dev/null");
  }()};
  GlassRuleCheck glass_rule{model};
  uint64_t calls = 0;

  Stack() {
    wire.add_listener(&model);
    wire.set_busy_driver(&model);
    wire.add_listener(&checker);
    model.add_observer(&checker);
    model.add_observer(&glass_rule);
    wire.add_listener(&trace);
    model.add_observer(&trace);
    checker.add_listener(&trace);
  }
};

void write_pin(Stack& s, FuzzedDataProvider& data) {
  const int pins[] = {kWiring.cs, kWiring.rst, kWiring.dc, kWiring.busy, 3};
  s.wire.digital_write(pins[data.ConsumeIntegralInRange<int>(0, 4)], data.ConsumeIntegral<bool>());
  ++s.calls;
}

// One framed byte, as a driver sends it: CS low, DC, the byte, CS high.
void framed_byte(Stack& s, FuzzedDataProvider& data) {
  s.wire.digital_write(kWiring.cs, 0);
  s.wire.digital_write(kWiring.dc, data.ConsumeIntegral<bool>());
  unsigned char byte = data.ConsumeIntegral<uint8_t>();
  s.wire.spi_transfer(0, &byte, 1);
  s.wire.digital_write(kWiring.cs, 1);
  s.calls += 4;
}

// Several bytes in one transfer, at whatever levels the lines have.
void transfer(Stack& s, FuzzedDataProvider& data) {
  std::vector<unsigned char> bytes =
      data.ConsumeBytes<unsigned char>(data.ConsumeIntegralInRange<int>(0, kMaxTransferBytes));
  const int channel = data.ConsumeIntegralInRange<int>(0, 2);
  s.wire.spi_transfer(channel, bytes.data(), static_cast<int>(bytes.size()));
  s.calls += bytes.size() + 1;
}

void read_busy(Stack& s, FuzzedDataProvider& data) {
  const int reads = data.ConsumeIntegralInRange<int>(1, kMaxBusyReads);
  for (int i = 0; i < reads && s.wire.digital_read(kWiring.busy) != 0; ++i)
    ++s.calls;
  ++s.calls;
}

void wait(Stack& s, FuzzedDataProvider& data) {
  const unsigned ms = data.ConsumeIntegralInRange<unsigned>(0, kMaxDelayMs);
  s.wire.delay(ms);
  ++s.calls;
  const ControllerTimings& t = s.model.timings();
  const uint64_t longest = std::max(
      {t.full_refresh_ns, t.fast_refresh_ns, t.partial_refresh_ns, t.load_ns, t.software_reset_ns});
  if (uint64_t{ms} * 1'000'000 > longest) {
    check(s.wire.digital_read(kWiring.busy) == 0, "busy after the longest busy time");
    ++s.calls;
  }
}

void other_call(Stack& s, FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      s.wire.millis();
      break;
    case 1:
      s.wire.note_busy_loop_delay(data.ConsumeIntegral<uint16_t>());
      break;
    case 2:
      s.wire.spi_setup(data.ConsumeIntegralInRange<int>(0, 1), 8'000'000);
      break;
    default:
      s.wire.digital_read(data.ConsumeIntegralInRange<int>(0, 70));
      break;
  }
  ++s.calls;
}

// The operations, chosen by one byte each; framed bytes are the most frequent, as on the wire.
using Operation = void (*)(Stack&, FuzzedDataProvider&);
constexpr Operation kOperations[] = {framed_byte, framed_byte, framed_byte, framed_byte, write_pin,
                                     transfer,    read_busy,   wait,        other_call};

void check_bounds(const Stack& s) {
  const ControllerRegisters& r = s.model.registers();
  check(r.x_counter >= 0 && r.x_counter < 64 && r.y_counter >= 0 && r.y_counter < 512,
        "address counter outside its address space");
  check(r.x_window_start < 64 && r.x_window_end < 64 && r.y_window_start < 512 &&
            r.y_window_end < 512,
        "window outside the address space");
  check(s.trace.bytes_written() <= kTraceHeaderBytes + kTraceBytesPerCall * s.calls,
        "trace grows faster than the wire calls");
  const std::size_t kept = s.checker.findings().size();
  check(kept <= kRuleCount * static_cast<std::size_t>(s.checker.kept_per_rule()),
        "checker keeps more findings than its limit");
  int64_t total = 0;
  for (std::size_t rule = 0; rule < kRuleCount; ++rule) {
    const Rule each = static_cast<Rule>(rule);
    check(s.checker.count(each) - s.checker.more(each) <= s.checker.kept_per_rule(),
          "a rule keeps more than its limit");
    total += s.checker.count(each);
  }
  check(total == s.checker.violation_count(), "violation count disagrees with the rules' counts");
  check(static_cast<int64_t>(kept) <= total, "more findings kept than counted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  Stack stack;
  // Most runs start as a driver does: SPI set up, CS high; a few leave even that out.
  if (data.ConsumeIntegralInRange<int>(0, 7) != 0) {
    stack.wire.spi_setup(0, 8'000'000);
    stack.wire.digital_write(kWiring.cs, 1);
    stack.calls += 2;
  }
  while (data.remaining_bytes() > 0) {
    kOperations[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kOperations) - 1)](stack,
                                                                                         data);
    check_bounds(stack);
  }
  stack.wire.flush_repeats();
  stack.model.finish(stack.clock.now_ns(), stack.wire.event_count());
  stack.trace.flush();
  check_bounds(stack);
  return 0;
}
