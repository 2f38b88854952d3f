// Entry point of the benchmark executables: sets up the simulated panel once, then runs the
// benchmarks that the command line selects.
#include <benchmark/benchmark.h>

#include "simulated_panel.h"

int main(int argc, char** argv) {
  epd::bench::start_simulated_panel();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
