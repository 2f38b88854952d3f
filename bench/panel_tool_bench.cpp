// Benchmark of epd_panel's show: a 12-megapixel photograph (4000 x 3000, gradients, a disc and
// noise, made here as a JPEG and a PNG in memory) decoded, scaled onto the glass, toned (the
// default, automatic tone), dithered, drawn through the canvas into the frame and sent to the
// simulated panel (set-up, full refresh with the base picture, deep sleep) with the driver's
// calls, as epd_panel's show does. Each iteration times its steps, and the report gives each
// step's share of the whole as counters, so that one run shows where the time goes: decode_share
// (the reader, libjpeg or libpng and the grey levels, with the watch on the source's levels that
// the automatic tone asks for), scale_share (the scaler, inside the reader's rows), tone_share,
// dither_share, draw_share, send_share. picture:1 is the JPEG,
// picture:0 the PNG, picture:2 the JPEG decoded at its full size, to show what libjpeg's
// reduction saves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "2in13_epd.h"
#include "dithering.h"
#include "frame.h"
#include "image_readers.h"
#include "panel_picture_files.h"
#include "scaling.h"
#include "tone.h"

using namespace epd::testing;

namespace {

using Clock = std::chrono::steady_clock;
using picture_files::Bytes;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

picture_files::Raster photograph() {
  constexpr int kWidth = 4000, kHeight = 3000;
  picture_files::Raster raster(kWidth, kHeight, 3);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>(noise >> 27) - 16;
      const int dx = x - 2600, dy = y - 1300;
      const bool disc = dx * dx + dy * dy < 900 * 900;
      const int levels[3] = {disc ? 60 : 255 * x / kWidth, disc ? 40 : 255 * y / kHeight,
                             disc ? 30 : 128 + 100 * (x + y) / (kWidth + kHeight) - 50};
      for (int c = 0; c < 3; c++)
        raster.at(x, y, c) = static_cast<uint8_t>(std::clamp(levels[c] + grain, 0, 255));
    }
  }
  return raster;
}

const Bytes& photograph_file(bool jpeg) {
  static const Bytes jpeg_file = picture_files::jpeg_of(photograph(), 90);
  static const Bytes png_file = picture_files::png_of(photograph());
  return jpeg ? jpeg_file : png_file;
}

// The scaler, with the time spent in it kept apart from the reader's; with `full_size`, libjpeg
// is not let shrink the picture.
class TimedScaler : public epd::picture::ImageSink {
 public:
  TimedScaler(epd::picture::GlassScaler& scaler, bool full_size)
      : scaler_(scaler), full_size_(full_size) {}
  int reduction_for(int width, int height) override {
    return full_size_ ? 1 : scaler_.reduction_for(width, height);
  }
  void begin(int width, int height) override {
    const auto start = Clock::now();
    scaler_.begin(width, height);
    seconds += seconds_since(start);
  }
  void pixels(int y, int first, int step, int count, const float* grey) override {
    const auto start = Clock::now();
    scaler_.pixels(y, first, step, count, grey);
    seconds += seconds_since(start);
  }
  double seconds = 0;

 private:
  epd::picture::GlassScaler& scaler_;
  bool full_size_;
};

uint8_t frame[PANEL_FRAME_BYTES];

// Argument: 1 the JPEG, 0 the PNG, 2 the JPEG decoded at its full size.
void BM_ShowPhotograph(benchmark::State& state) {
  const bool jpeg = state.range(0) != 0, full_size = state.range(0) == 2;
  const Bytes& file = photograph_file(jpeg);
  double decode = 0, scale = 0, tone = 0, dither = 0, draw = 0, send = 0;
  for (auto _ : state) {
    std::FILE* stream = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    epd::picture::GlassScaler scaler(epd::picture::Fit::fit, epd::picture::Turn::automatic,
                                     epd::compose::kGlassWidth, epd::compose::kGlassHeight);
    TimedScaler timed(scaler, full_size);
    epd::picture::LevelWatch watch(timed);
    auto start = Clock::now();
    const auto error = epd::picture::read_image(stream, watch);
    const epd::picture::GreyImage grey = scaler.result();
    const double reading = seconds_since(start);
    std::fclose(stream);
    if (error) {
      state.SkipWithError(error->c_str());
      return;
    }
    decode += reading - timed.seconds;
    scale += timed.seconds;

    start = Clock::now();
    const epd::picture::GreyImage toned = epd::picture::toned(
        grey, epd::picture::Tone{}, {watch.black_and_white(), scaler.covered()});
    tone += seconds_since(start);
    start = Clock::now();
    const epd::picture::Picture glass =
        epd::picture::dither(toned, epd::picture::Dither::floyd_steinberg);
    dither += seconds_since(start);
    start = Clock::now();
    epd::compose::draw_picture(glass, frame);
    draw += seconds_since(start);
    start = Clock::now();
    EPD_HW_Init();
    EPD_SetRAMValue_BaseMap(frame);
    EPD_DeepSleep();
    send += seconds_since(start);
    benchmark::DoNotOptimize(frame);
  }
  const double total = decode + scale + tone + dither + draw + send;
  state.counters["decode_share"] = decode / total;
  state.counters["scale_share"] = scale / total;
  state.counters["tone_share"] = tone / total;
  state.counters["dither_share"] = dither / total;
  state.counters["draw_share"] = draw / total;
  state.counters["send_share"] = send / total;
  state.counters["file_MB"] = static_cast<double>(file.size()) / (1 << 20);
  state.SetLabel(!jpeg       ? "4000 x 3000 PNG"
                 : full_size ? "4000 x 3000 JPEG decoded at full size"
                             : "4000 x 3000 JPEG");
}
BENCHMARK(BM_ShowPhotograph)
    ->ArgName("picture")
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
