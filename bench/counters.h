// Counters that the benchmarks add to their report lines.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "heap_counter.h"

using namespace epd::testing;

namespace epd::bench {

// Shows the time per item ("per_pixel=1.5ns"), when one iteration handles `items` of them (pixels,
// bytes, glyphs).
inline void report_time_per(benchmark::State& state, const std::string& item, double items) {
  state.counters["per_" + item] = benchmark::Counter(
      items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Heap allocations per iteration, counted from its construction to report().
class HeapWatch {
 public:
  HeapWatch() : start_(heap_counter::allocations()) {}
  void report(benchmark::State& state) const {
    state.counters["heap_allocs"] =
        benchmark::Counter(static_cast<double>(heap_counter::allocations() - start_),
                           benchmark::Counter::kAvgIterations);
  }

 private:
  std::size_t start_;
};

}  // namespace epd::bench
