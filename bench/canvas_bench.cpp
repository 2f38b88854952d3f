// Benchmarks of the canvas on the demo's geometry: memory 128 pixels by 250 rows turned by 90
// degrees, a logical canvas 250 wide and 128 high. Calls only the canvas and the fonts.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "2in13_epd.h"
#include "counters.h"
#include "epd_gui.h"
#include "fonts.h"
#include "test_pattern.h"

namespace {

constexpr uint16_t kCanvasWidth = 250;
constexpr uint16_t kCanvasHeight = 128;

uint8_t frame[PANEL_FRAME_BYTES];

void set_up_demo_canvas() {
  Image_Init(frame, 128, 250, 90, PIXEL_WHITE);
}

// Every pixel of the canvas once, in a checkerboard, through the one pixel sink.
void BM_Gui_SetPixel(benchmark::State& state) {
  set_up_demo_canvas();
  const epd::bench::HeapWatch heap;
  for (auto _ : state) {
    for (uint16_t y = 0; y < kCanvasHeight; ++y) {
      for (uint16_t x = 0; x < kCanvasWidth; ++x) {
        Gui_SetPixel(x, y, ((x ^ y) & 1) != 0 ? PIXEL_BLACK : PIXEL_WHITE);
      }
    }
    benchmark::ClobberMemory();
  }
  heap.report(state);
  epd::bench::report_time_per(state, "pixel", kCanvasWidth * kCanvasHeight);
}
BENCHMARK(BM_Gui_SetPixel);

void BM_Gui_Clear(benchmark::State& state) {
  set_up_demo_canvas();
  const epd::bench::HeapWatch heap;
  for (auto _ : state) {
    Gui_Clear(PIXEL_WHITE);
    benchmark::ClobberMemory();
  }
  heap.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * PANEL_FRAME_BYTES);
}
BENCHMARK(BM_Gui_Clear);

// The demo's whole drawing: clear, shapes and four strings. Target: under a tenth of the 4 ms
// that one frame takes on the wire at 8 MHz, so under 400 us.
void BM_TestPattern(benchmark::State& state) {
  set_up_demo_canvas();
  const epd::bench::HeapWatch heap;
  for (auto _ : state) {
    epd::bench::draw_test_pattern();
    benchmark::ClobberMemory();
  }
  heap.report(state);
}
BENCHMARK(BM_TestPattern)->Unit(benchmark::kMicrosecond);

// A canvas full of Font24 cells: 14 across and 5 down fill 238 x 120 of the 250 x 128 pixels.
// Background 255 draws only the ink, as the demo does; background 1 paints every pixel of a cell.
void BM_Font24FullCanvas(benchmark::State& state) {
  constexpr int kCells = (kCanvasWidth / 17) * (kCanvasHeight / 24);
  char text[kCells + 1];
  for (int i = 0; i < kCells; ++i)
    text[i] = static_cast<char>('!' + i % 94);
  text[kCells] = '\0';
  const auto background = static_cast<uint16_t>(state.range(0));
  set_up_demo_canvas();
  const epd::bench::HeapWatch heap;
  for (auto _ : state) {
    Gui_Draw_Str(0, 0, text, &Font24, background, PIXEL_BLACK);
    benchmark::ClobberMemory();
  }
  heap.report(state);
  epd::bench::report_time_per(state, "glyph", kCells);
}
BENCHMARK(BM_Font24FullCanvas)->ArgName("background")->Arg(255)->Arg(1);

}  // namespace
