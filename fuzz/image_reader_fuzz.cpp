// Fuzz target of epd_panel's picture readers (libFuzzer, under AddressSanitizer and
// UndefinedBehaviorSanitizer): arbitrary bytes as a file for the PNG, JPEG and PBM/PGM readers,
// read into the glass scaler (through the watch on the source's levels) with one of the fits and
// turns, given the automatic tone, then dithered. It fails on a read or write outside memory,
// undefined behaviour, a leak, and a grey level or bit outside its range.
// The readers' limits are lowered (a quarter megapixel, 16 MB for libjpeg) and the glass is a small
// one (32 x 16), so that no input makes one run slow: the loops over the glass would otherwise
// take most of the time of every run. The limits' own checks run as they do in the tool.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dithering.h"
#include "image_readers.h"
#include "scaling.h"
#include "tone.h"

namespace {

using namespace epd::picture;

constexpr Fit kFits[] = {Fit::fit, Fit::fill, Fit::none};
constexpr Turn kTurns[] = {Turn::none, Turn::quarter, Turn::half, Turn::three_quarters,
                           Turn::automatic};
constexpr Dither kDithers[] = {Dither::floyd_steinberg, Dither::atkinson, Dither::bayer,
                               Dither::threshold};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  // The settings come from the input's length, so that the bytes stay the file's own.
  GlassScaler scaler(kFits[size % 3], kTurns[size / 3 % 5], 32, 16);
  ReadLimits limits;
  limits.max_side = 4096;
  limits.max_pixels = 1 << 18;
  limits.max_decoder_memory = 16u << 20;
  LevelWatch watch(scaler);
  const auto error = read_image(file, watch, limits);
  std::fclose(file);
  if (error && error->empty()) __builtin_trap();  // every refusal says why
  const GreyImage grey =
      toned(scaler.result(), Tone{}, {watch.black_and_white(), scaler.covered()});
  for (float level : grey.levels) {
    if (!(level >= 0.0f && level <= 1.0f)) __builtin_trap();
  }
  const epd::picture::Picture picture = dither(grey, kDithers[size / 15 % 4]);
  for (uint8_t pixel : picture.pixels) {
    if (pixel > 1) __builtin_trap();
  }
  return 0;
}
