// Counts the program's heap allocations: every operator new and, outside the sanitizer builds
// (whose runtime owns malloc), every malloc, calloc and realloc. Compiled into a program, it
// replaces the global operator new and delete and the C library's allocation entry points; the
// no-heap test and the benchmarks' heap_allocs counter read it.
#pragma once

#include <cstddef>

namespace epd::testing::heap_counter {

// Allocations made since the program started.
std::size_t allocations();

// Whether malloc, calloc and realloc are counted too (not under the sanitizers).
bool counts_malloc();

// The size in bytes of the largest allocation since the program started, or since
// forget_largest_allocation.
std::size_t largest_allocation();
void forget_largest_allocation();

// The largest allocation `work` makes, in bytes.
template <typename Work>
std::size_t largest_allocation_during(Work work) {
  forget_largest_allocation();
  work();
  return largest_allocation();
}

// The allocations `work` makes.
template <typename Work>
std::size_t allocations_during(Work work) {
  const std::size_t before = allocations();
  work();
  return allocations() - before;
}

}  // namespace epd::testing::heap_counter
