// The tone curve applied to the glass's grey levels.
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

}  // namespace

GreyImage toned(const GreyImage& grey, const Tone& tone) {
  GreyImage result = grey;
  const bool neutral =
      tone.brightness == 0.0 && tone.contrast == 0.0 && tone.gamma == 1.0 && !tone.stretch;
  // Untouched levels dithered in linear light stay exactly as the scaling made them.
  if (result.levels.empty() || (neutral && tone.light == DitherLight::linear)) return result;
  for (float& level : result.levels)
    level = linear_to_srgb(std::clamp(level, 0.0f, 1.0f));
  float low = 0.0f, high = 1.0f;
  if (tone.stretch) {
    low = quantile(result.levels, 0.005);
    high = quantile(result.levels, 0.995);
    // A flat picture has nothing to stretch.
    if (high - low < 1.0f / 255.0f) {
      low = 0.0f;
      high = 1.0f;
    }
  }
  const double gain = 1.0 + tone.contrast;
  for (float& level : result.levels) {
    double code = (level - low) / (high - low);
    code = 0.5 + (std::clamp(code, 0.0, 1.0) - 0.5) * gain;
    code = std::clamp(code + tone.brightness, 0.0, 1.0);
    if (tone.gamma != 1.0) code = std::pow(code, 1.0 / tone.gamma);
    level = tone.light == DitherLight::srgb ? clamped(code) : srgb_to_linear(clamped(code));
  }
  return result;
}

}  // namespace epd::picture
