// The tone before dithering: on a grey ramp, each option moves the share of white dots as it
// should, and dithering in sRGB codes lights the share of the codes, in linear light the share of
// the light.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "dithering.h"
#include "luminance.h"
#include "scaling.h"
#include "tone.h"

namespace {

using namespace epd::picture;

constexpr int kWidth = 256;
constexpr int kHeight = 32;

// Column x holds the sRGB code low + x * (high - low) / 255, in linear light as the readers
// hand it on.
GreyImage ramp(int low = 0, int high = 255) {
  GreyImage grey(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      grey.at(x, y) = srgb_to_linear((low + x * (high - low) / 255.0) / 255.0);
  return grey;
}

// The share of white dots in columns [first, last) of the dithered picture.
double white_share(const GreyImage& grey, const Tone& tone, int first = 0, int last = kWidth) {
  const epd::picture::Picture picture = dither(toned(grey, tone), Dither::floyd_steinberg);
  int white = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = first; x < last; ++x)
      white += picture.white(x, y) ? 1 : 0;
  return static_cast<double>(white) / ((last - first) * kHeight);
}

// The mean over the ramp's columns of f(code fraction): the share a perfect dither gives.
double mean_over_ramp(const std::function<double(double)>& f) {
  double sum = 0;
  for (int x = 0; x < kWidth; ++x)
    sum += std::clamp(f(x / 255.0), 0.0, 1.0);
  return sum / kWidth;
}

struct ToneCase {
  const char* name;
  Tone tone;
  std::function<double(double)> expected;  // the level a code fraction becomes, 0 to 1
};

TEST(Tone, EachOptionMovesTheShareOfWhiteDotsOnAGreyRampAsItsCurveSays) {
  const auto linear = [](double code) { return static_cast<double>(srgb_to_linear(code)); };
  const ToneCase cases[] = {
      {"linear light, untouched", Tone{.light = DitherLight::linear}, linear},
      {"sRGB codes, untouched", Tone{}, [](double c) { return c; }},
      {"brightness +30", Tone{.brightness = 0.3}, [](double c) { return c + 0.3; }},
      {"brightness -30", Tone{.brightness = -0.3}, [](double c) { return c - 0.3; }},
      {"brightness +30 in linear light", Tone{.brightness = 0.3, .light = DitherLight::linear},
       [&](double c) { return linear(std::min(c + 0.3, 1.0)); }},
      {"gamma 2", Tone{.gamma = 2.0}, [](double c) { return std::sqrt(c); }},
      {"gamma 0.5", Tone{.gamma = 0.5}, [](double c) { return c * c; }},
  };
  for (const ToneCase& c : cases) {
    EXPECT_NEAR(white_share(ramp(), c.tone), mean_over_ramp(c.expected), 0.01) << c.name;
  }
  // Dithering in linear light lights far fewer dots than in codes on the same ramp.
  EXPECT_LT(white_share(ramp(), Tone{.light = DitherLight::linear}), 0.35);
  EXPECT_GT(white_share(ramp(), Tone{}), 0.48);
}

TEST(Tone, ContrastDarkensTheDarkHalfAndLightensTheLightHalfAndLessContrastDoesTheOpposite) {
  const double dark = white_share(ramp(), Tone{}, 0, kWidth / 2);
  const double light = white_share(ramp(), Tone{}, kWidth / 2, kWidth);
  const Tone more{.contrast = 0.5}, less{.contrast = -0.5};
  EXPECT_NEAR(white_share(ramp(), more, 0, kWidth / 2),
              mean_over_ramp([](double c) { return c < 0.5 ? 0.5 + (c - 0.5) * 1.5 : 0; }) * 2,
              0.015);
  EXPECT_LT(white_share(ramp(), more, 0, kWidth / 2), dark - 0.05);
  EXPECT_GT(white_share(ramp(), more, kWidth / 2, kWidth), light + 0.05);
  EXPECT_GT(white_share(ramp(), less, 0, kWidth / 2), dark + 0.05);
  EXPECT_LT(white_share(ramp(), less, kWidth / 2, kWidth), light - 0.05);
  // About the middle, the whole ramp keeps its share.
  EXPECT_NEAR(white_share(ramp(), more), white_share(ramp(), Tone{}), 0.01);
}

TEST(Tone, TheStretchTakesAFlatRampsDarkestToBlackAndLightestToWhite) {
  // Codes 64 to 191 only: without the stretch the darkest columns still light a quarter of
  // their dots and the lightest leave a quarter dark.
  const GreyImage narrow = ramp(64, 191);
  EXPECT_NEAR(white_share(narrow, Tone{}, 0, 8), 0.26, 0.03);
  EXPECT_NEAR(white_share(narrow, Tone{}, kWidth - 8, kWidth), 0.74, 0.03);
  const Tone stretched{.stretch = true};
  EXPECT_LT(white_share(narrow, stretched, 0, 8), 0.03);
  EXPECT_GT(white_share(narrow, stretched, kWidth - 8, kWidth), 0.97);
  EXPECT_NEAR(white_share(narrow, stretched), 0.5, 0.02);
  // A flat grey has nothing to stretch: it keeps its share.
  const GreyImage flat(kWidth, kHeight, srgb_to_linear(0.5));
  EXPECT_NEAR(white_share(flat, stretched), 0.5, 0.01);
}

TEST(Tone, UntouchedInLinearLightTheLevelsAreExactlyThoseOfTheScaling) {
  const GreyImage grey = ramp();
  EXPECT_EQ(toned(grey, Tone{.light = DitherLight::linear}).levels, grey.levels);
}

}  // namespace
