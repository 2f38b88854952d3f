// Benchmarks of the panel driver over the simulated panel (fast virtual time, no record kept):
// one frame through the transport, the frame writer alone, five partial windows, and the demo's
// whole panel cycle. Calls the driver, the canvas (for the demo's drawing) and the simulator.
// Each runs twice: controller:0 over the pins-and-bytes layer alone (busy line low, nothing
// listens to the bytes), controller:1 with the controller model and protocol checker listening
// and driving the busy line, so that every busy wait polls through the refresh's virtual time.
//
// Built twice: epd_bench runs the driver as it is, its busy-loop delays really counting down;
// epd_bench_without_busy_loop (EPD_BENCH_COUNTED_BUSY_LOOP) replaces delay_xms by a counter of
// its units, so that the host's own work shows apart from the busy loop.
#include <benchmark/benchmark.h>
#include <wiringPi.h>

#include <cstdint>

#include "2in13_epd.h"
#include "counters.h"
#include "epd_gui.h"
#include "simulated_panel.h"
#include "test_pattern.h"

#ifdef EPD_BENCH_COUNTED_BUSY_LOOP
#include "busy_loop_counter.h"
#endif

namespace {

uint8_t frame[PANEL_FRAME_BYTES];
uint8_t tiles[5][256];

// A frame that is neither all white nor all black; the transport's cost does not depend on it.
void fill_frame() {
  for (uint32_t i = 0; i < PANEL_FRAME_BYTES; ++i)
    frame[i] = static_cast<uint8_t>(i * 37 + 11);
}

// Busy-loop units per iteration, where they are counted instead of spent.
class BusyLoopWatch {
 public:
#ifdef EPD_BENCH_COUNTED_BUSY_LOOP
  BusyLoopWatch() : start_(epd::bench::busy_loop_units()) {}
  void report(benchmark::State& state) const {
    state.counters["busy_loop_units"] =
        benchmark::Counter(static_cast<double>(epd::bench::busy_loop_units() - start_),
                           benchmark::Counter::kAvgIterations);
  }

 private:
  uint64_t start_;
#else
  void report(benchmark::State&) const {}
#endif
};

// With the controller model, the protocol checker's count of violations on the report line.
void report_violations(benchmark::State& state) {
  const int violations = epd::bench::protocol_violations();
  if (violations >= 0) state.counters["violations"] = violations;
}

// Frames sent by `send` into the simulated panel (with the controller model when the argument is
// 1), each after a fresh set-up, which is not timed.
template <typename Send>
void time_frames(benchmark::State& state, Send send) {
  const epd::bench::SimulatedPanel panel(state.range(0) != 0);
  fill_frame();
  const epd::bench::HeapWatch heap;
  for (auto _ : state) {
    state.PauseTiming();
    EPD_HW_Init_GUI();
    state.ResumeTiming();
    send();
  }
  heap.report(state);
  report_violations(state);
  epd::bench::report_time_per(state, "byte", PANEL_FRAME_BYTES);
}

// EPD_Display: the write-RAM command, 4000 data bytes, each its own chip-select frame, and the
// full refresh with its busy wait. Target: under a quarter of the frame's 4 ms on the wire at
// 8 MHz, so under 1000 us.
void BM_EPD_Display(benchmark::State& state) {
  time_frames(state, [] { EPD_Display(frame); });
}
BENCHMARK(BM_EPD_Display)->Unit(benchmark::kMicrosecond)->ArgName("controller")->Arg(0)->Arg(1);

// The frame writer alone: the write-RAM command and the 4000 data bytes, without the refresh.
void BM_FrameWriter(benchmark::State& state) {
  time_frames(state, [] {
    Epaper_Write_Command(CMD_WRITE_RAM_BW);
    for (uint32_t i = 0; i < PANEL_FRAME_BYTES; ++i)
      Epaper_Write_Data(frame[i]);
  });
}
BENCHMARK(BM_FrameWriter)->Unit(benchmark::kMicrosecond)->ArgName("controller")->Arg(0)->Arg(1);

// Five 64 x 32 windows and one partial refresh, over a base picture laid down once.
void BM_EPD_Dis_Part_myself(benchmark::State& state) {
  const epd::bench::SimulatedPanel panel(state.range(0) != 0);
  for (int t = 0; t < 5; ++t) {
    for (int i = 0; i < 256; ++i)
      tiles[t][i] = static_cast<uint8_t>(t * 51 + i);
  }
  for (uint8_t& byte : frame)
    byte = 0xFF;
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(frame);
  const epd::bench::HeapWatch heap;
  const BusyLoopWatch busy_loop;
  for (auto _ : state) {
    EPD_Dis_Part_myself(32, 9, tiles[0], 32, 49, tiles[1], 32, 89, tiles[2], 32, 129, tiles[3], 32,
                        169, tiles[4], 32, 64);
  }
  heap.report(state);
  report_violations(state);
  busy_loop.report(state);
}
BENCHMARK(BM_EPD_Dis_Part_myself)
    ->Unit(benchmark::kMicrosecond)
    ->ArgName("controller")
    ->Arg(0)
    ->Arg(1);

// The demo's panel cycle without its idle loop: white wipe, the drawing phase, white wipe, with
// the three deep sleeps and the pauses (virtual in fast mode, so they take no wall time).
void BM_DemoSequence(benchmark::State& state) {
  const epd::bench::SimulatedPanel panel(state.range(0) != 0);
  const epd::bench::HeapWatch heap;
  const BusyLoopWatch busy_loop;
  for (auto _ : state) {
    EPD_HW_Init();
    EPD_WhiteScreen_White();
    EPD_DeepSleep();
    delay(3000);

    Image_Init(frame, 128, 250, 90, PIXEL_WHITE);
    EPD_HW_Init_GUI();
    epd::bench::draw_test_pattern();
    EPD_Display(frame);

    EPD_DeepSleep();
    delay_xms(3000);

    EPD_HW_Init();
    EPD_WhiteScreen_White();
    EPD_DeepSleep();
    delay(2000);
  }
  heap.report(state);
  report_violations(state);
  busy_loop.report(state);
}
BENCHMARK(BM_DemoSequence)->Unit(benchmark::kMillisecond)->ArgName("controller")->Arg(0)->Arg(1);

#ifndef EPD_BENCH_COUNTED_BUSY_LOOP
// The driver's CPU busy loop: one unit is a count-down of 12001 tests, tied to no clock.
void BM_delay_xms(benchmark::State& state) {
  const auto units = static_cast<uint32_t>(state.range(0));
  for (auto _ : state)
    delay_xms(units);
  epd::bench::report_time_per(state, "unit", units);
}
BENCHMARK(BM_delay_xms)->ArgName("units")->Arg(1)->Arg(100);
#endif

}  // namespace
