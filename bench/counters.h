// Counters that the benchmarks add to their report lines.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "heap_counter.h"

namespace bench {

// Wire time of one 4000-byte frame at the 8 MHz SPI clock: 4000 x 8 bits / 8 MHz.
constexpr double kFrameWireSeconds = 4000.0 * 8.0 / 8'000'000.0;

// Shows the time of one iteration as a share of a frame's wire time ("0.05" is a twentieth).
inline void report_share_of_wire_time(benchmark::State& state) {
  state.counters["of_wire_time"] =
      benchmark::Counter(kFrameWireSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

// Shows the time per item, when one iteration handles `items` of them (pixels, bytes, glyphs).
inline void report_time_per(benchmark::State& state, const std::string& item, double items) {
  state.counters["s_per_" + item] = benchmark::Counter(
      items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Heap allocations per iteration, counted from its construction to report().
class HeapWatch {
 public:
  HeapWatch() : start_(heap_allocations()) {}
  void report(benchmark::State& state) const {
    state.counters["heap_allocs"] = benchmark::Counter(
        static_cast<double>(heap_allocations() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  std::size_t start_;
};

}  // namespace bench
