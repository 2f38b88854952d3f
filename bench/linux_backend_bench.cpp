// The Linux backend under the driver, over the tests' stand-in kernel: a frame's time and kernel
// calls with the bytes gathered and with one message per byte, and the CPU time a 2-second refresh
// costs while the backend waits for the busy line's falling edge. In the refresh benchmark a poll
// of the busy line really sleeps for the time it lets pass, so that the process's CPU time is the
// backend's own work, as it would be on a Pi.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <vector>

#include "2in13_epd.h"
#include "backend.h"
#include "stand_in_kernel.h"

namespace {

// The tests' stand-in kernel, but a poll sleeps for the time it lets pass.
class SleepingKernel final : public epd::testing::FakeKernel {
 public:
  explicit SleepingKernel(epd::testing::FakeKernel kernel) : FakeKernel(std::move(kernel)) {}
  int poll(int fd, int timeout_ms) override {
    const std::uint64_t before = clock_ns;
    const int result = FakeKernel::poll(fd, timeout_ms);
    const std::uint64_t passed = clock_ns - before;
    const timespec pause{static_cast<time_t>(passed / 1'000'000'000u),
                         static_cast<long>(passed % 1'000'000'000u)};
    if (passed > 0) nanosleep(&pause, nullptr);
    return result;
  }
};

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

epd::linux_backend::BackendSettings settings(const char* framing) {
  epd::linux_backend::BackendSettings settings;
  settings.gpio_chip = epd::testing::chip_path;
  settings.spi_device = epd::testing::spi_path;
  settings.spi_framing = framing;
  return settings;
}

// One EPD_Display, its refresh over at once: the backend's cost of a frame, and its kernel calls.
void BM_EPD_Display_OverTheLinuxBackend(benchmark::State& state) {
  const char* framing = state.range(0) != 0 ? "gathered" : "byte";
  epd::testing::FakeKernel kernel = epd::testing::pi_kernel();
  std::ostringstream errors;
  epd::linux_backend::Backend backend(settings(framing), kernel, errors);
  epd::linux_backend::serve_library_calls_with(backend);
  EPD_GPIO_Init();
  const std::vector<std::uint8_t> frame(PANEL_FRAME_BYTES, 0x5A);
  int calls = 0;
  for (auto _ : state) {
    const int before = kernel.calls;
    EPD_Display(frame.data());
    calls += kernel.calls - before;
    kernel.transfers.clear();
    kernel.wire.clear();
  }
  state.SetLabel(framing);
  state.counters["kernel_calls"] = benchmark::Counter(calls, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EPD_Display_OverTheLinuxBackend)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A full refresh whose busy period lasts 2 s: the CPU the whole process (the driver's thread and
// the backend's timer thread) uses meanwhile, as a share of one core.
void BM_TwoSecondRefresh_CpuShare(benchmark::State& state) {
  for (auto _ : state) {
    SleepingKernel kernel(epd::testing::pi_kernel());
    std::ostringstream errors;
    epd::linux_backend::Backend backend(settings("gathered"), kernel, errors);
    epd::linux_backend::serve_library_calls_with(backend);
    EPD_GPIO_Init();
    kernel.busy_ms_after_command[0x20] = 2000;
    const int calls = kernel.calls;
    const double cpu = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    EPD_Update();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    state.counters["cpu_percent_of_a_core"] = 100 * (process_cpu_seconds() - cpu) / wall.count();
    state.counters["kernel_calls"] = kernel.calls - calls;
  }
}
BENCHMARK(BM_TwoSecondRefresh_CpuShare)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
