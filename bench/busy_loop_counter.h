// A delay_xms that counts its units instead of spending them, for the benchmark build that shows
// the host's own work apart from the driver's busy loop. The driver is compiled for that build
// with EPD_REPLACEABLE_BUSY_LOOP (testing/), so that this definition replaces its own.
#pragma once

#include <cstdint>

namespace epd::bench {

// Busy-loop units asked for since the program started.
uint64_t busy_loop_units();

}  // namespace epd::bench
