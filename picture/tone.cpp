// The tone curves applied to the glass's grey levels, and the watch on a source's own levels.
#include "tone.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "luminance.h"

namespace epd::picture {
namespace {

// The sRGB encoding of a linear level, as a fraction of the code range.
float linear_to_srgb(float level) {
  if (level <= 0.0031308f) return 12.92f * level;
  return 1.055f * std::pow(level, 1.0f / 2.4f) - 0.055f;
}

float clamped(double level) {
  return static_cast<float>(std::clamp(level, 0.0, 1.0));
}

// The level below which `share` of `levels` lie.
float quantile(std::vector<float> levels, double share) {
  const auto at = static_cast<std::ptrdiff_t>(share * static_cast<double>(levels.size() - 1));
  std::nth_element(levels.begin(), levels.begin() + at, levels.end());
  return levels[static_cast<std::size_t>(at)];
}

// Within an eighth of the code range of black, and of white, in linear light.
constexpr float kNearBlack = 0.0144f;  // code 32
constexpr float kNearWhite = 0.7379f;  // code 224
// The share of a black-and-white picture's pixels that lie near black or white, and the share
// each of the two must have at least.
constexpr double kEndsShare = 0.97;
constexpr double kEachEndShare = 0.002;

struct Curve {
  float low = 0.0f, high = 1.0f;  // the codes stretched to black and white
  double contrast = 0.0, brightness = 0.0, gamma = 1.0;
};

// The automatic tone: the codes between these shares of the picture stretched to black and white
// (over at least kNarrowest of the range, so that a nearly flat picture's noise is not blown up
// to full contrast), then kContrast more contrast about the middle. On the glass this takes the
// darkest and lightest few percent to solid black and white and moves the middle greys away from
// the half tone, whose checkerboard reads as mud.
constexpr double kDarkShare = 0.01;
constexpr double kLightShare = 0.99;
constexpr float kNarrowest = 0.25f;
constexpr double kContrast = 0.3;

// The automatic curve of `codes` (those the picture covers).
Curve automatic_curve(const std::vector<float>& codes) {
  Curve curve{.contrast = kContrast};
  if (codes.empty()) return curve;
  float low = quantile(codes, kDarkShare), high = quantile(codes, kLightShare);
  if (high - low < kNarrowest) {
    const float middle = std::clamp((low + high) / 2, kNarrowest / 2, 1.0f - kNarrowest / 2);
    low = middle - kNarrowest / 2;
    high = middle + kNarrowest / 2;
  }
  curve.low = low;
  curve.high = high;
  return curve;
}

}  // namespace

void LevelWatch::begin(int width, int height) {
  distinct_ = 0;
  dark_ = light_ = all_ = 0;
  next_.begin(width, height);
}

void LevelWatch::pixels(int y, int first, int step, int count, const float* grey) {
  // A row is at most 32,768 pixels: its counts fit in 32 bits, which lets the loop vectorise.
  // Eight at a time, a trip count the compiler vectorises at -O2 as well.
  int32_t dark = 0, light = 0;
  int i = 0;
  for (; i + 8 <= count; i += 8)
    for (int k = 0; k < 8; k++) {
      dark += grey[i + k] <= kNearBlack ? 1 : 0;
      light += grey[i + k] >= kNearWhite ? 1 : 0;
    }
  for (; i < count; i++) {
    dark += grey[i] <= kNearBlack ? 1 : 0;
    light += grey[i] >= kNearWhite ? 1 : 0;
  }
  dark_ += static_cast<uint64_t>(dark);
  light_ += static_cast<uint64_t>(light);
  all_ += static_cast<uint64_t>(std::max(count, 0));
  // A photograph passes the few levels within its first row; nothing is looked up after that.
  // A run of one level (a flat sky, a margin) is looked up once.
  for (int i = 0; i < count && distinct_ <= kFewLevels; i++) {
    if (i > 0 && grey[i] == grey[i - 1]) continue;
    if (std::find(levels_, levels_ + distinct_, grey[i]) != levels_ + distinct_) continue;
    if (distinct_ < kFewLevels) levels_[distinct_] = grey[i];
    distinct_++;
  }
  next_.pixels(y, first, step, count, grey);
}

bool LevelWatch::black_and_white() const {
  if (distinct_ <= kFewLevels) return true;
  const auto all = static_cast<double>(all_);
  return static_cast<double>(dark_ + light_) >= kEndsShare * all &&
         static_cast<double>(dark_) >= kEachEndShare * all &&
         static_cast<double>(light_) >= kEachEndShare * all;
}

GreyImage toned(const GreyImage& grey, const Tone& tone, const ToneSurvey& survey) {
  GreyImage result = grey;
  const bool automatic =
      !tone.by_hand() && tone.mode == ToneMode::automatic && !survey.black_and_white;
  // Untouched levels dithered in linear light stay exactly as the scaling made them.
  if (result.levels.empty() || (!tone.by_hand() && !automatic && tone.light == DitherLight::linear))
    return result;
  for (float& level : result.levels)
    level = linear_to_srgb(std::clamp(level, 0.0f, 1.0f));
  Curve curve{.contrast = tone.contrast, .brightness = tone.brightness, .gamma = tone.gamma};
  // The histogram is the picture's own: margins are left out.
  std::vector<float> codes;
  if (automatic || tone.stretch) {
    codes.reserve(result.levels.size());
    for (std::size_t i = 0; i < result.levels.size(); i++) {
      if (survey.covered.empty() || survey.covered[i] != 0) codes.push_back(result.levels[i]);
    }
  }
  if (automatic) {
    curve = automatic_curve(codes);
  } else if (tone.stretch && !codes.empty()) {
    curve.low = quantile(codes, 0.005);
    curve.high = quantile(codes, 0.995);
    // A flat picture has nothing to stretch.
    if (curve.high - curve.low < 1.0f / 255.0f) {
      curve.low = 0.0f;
      curve.high = 1.0f;
    }
  }
  const double gain = 1.0 + curve.contrast;
  for (float& level : result.levels) {
    double code = (level - curve.low) / (curve.high - curve.low);
    code = 0.5 + (std::clamp(code, 0.0, 1.0) - 0.5) * gain;
    code = std::clamp(code + curve.brightness, 0.0, 1.0);
    if (curve.gamma != 1.0) code = std::pow(code, 1.0 / curve.gamma);
    level = tone.light == DitherLight::srgb ? clamped(code) : srgb_to_linear(clamped(code));
  }
  return result;
}

}  // namespace epd::picture
