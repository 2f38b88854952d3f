// Counts the program's heap allocations (every operator new), so that a benchmark can show how
// many of them one iteration makes. Defined by replacing the global operator new.
#pragma once

#include <cstddef>

namespace bench {

// Allocations made through operator new since the program started.
std::size_t heap_allocations();

}  // namespace bench
