// The simulated panel the benchmarks drive: a fresh simulator in fast virtual time that keeps no
// record in memory, and the driver's transport set up once.
#pragma once

namespace bench {

// Replaces the process's simulator with one that runs in fast virtual time and keeps no events
// (so that memory stays flat however long a benchmark runs), then runs EPD_GPIO_Init with its
// console line kept off standard output, which belongs to the benchmark report.
void start_simulated_panel();

}  // namespace bench
