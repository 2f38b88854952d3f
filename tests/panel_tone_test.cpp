// The tone before dithering: on a grey ramp, each option moves the share of white dots as it
// should, and dithering in sRGB codes lights the share of the codes, in linear light the share of
// the light. The automatic tone stretches a photograph from its own histogram (its margins left
// out) with more contrast, and leaves pictures that are already black and white exactly as the
// faithful tone shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "dithering.h"
#include "glass_picture.h"
#include "luminance.h"
#include "panel_picture_files.h"
#include "scaling.h"
#include "tone.h"

using namespace epd::testing;

namespace {

using namespace epd::picture;
using picture_files::Bytes;
using picture_files::Raster;

const Tone kFaithful{.mode = ToneMode::faithful};
const Tone kFaithfulLinear{.light = DitherLight::linear, .mode = ToneMode::faithful};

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
      {"linear light, untouched", kFaithfulLinear, linear},
      {"sRGB codes, untouched", kFaithful, [](double c) { return c; }},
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
  EXPECT_LT(white_share(ramp(), kFaithfulLinear), 0.35);
  EXPECT_GT(white_share(ramp(), kFaithful), 0.48);
}

TEST(Tone, ContrastDarkensTheDarkHalfAndLightensTheLightHalfAndLessContrastDoesTheOpposite) {
  const double dark = white_share(ramp(), kFaithful, 0, kWidth / 2);
  const double light = white_share(ramp(), kFaithful, kWidth / 2, kWidth);
  const Tone more{.contrast = 0.5}, less{.contrast = -0.5};
  EXPECT_NEAR(white_share(ramp(), more, 0, kWidth / 2),
              mean_over_ramp([](double c) { return c < 0.5 ? 0.5 + (c - 0.5) * 1.5 : 0; }) * 2,
              0.015);
  EXPECT_LT(white_share(ramp(), more, 0, kWidth / 2), dark - 0.05);
  EXPECT_GT(white_share(ramp(), more, kWidth / 2, kWidth), light + 0.05);
  EXPECT_GT(white_share(ramp(), less, 0, kWidth / 2), dark + 0.05);
  EXPECT_LT(white_share(ramp(), less, kWidth / 2, kWidth), light - 0.05);
  // About the middle, the whole ramp keeps its share.
  EXPECT_NEAR(white_share(ramp(), more), white_share(ramp(), kFaithful), 0.01);
}

TEST(Tone, TheStretchTakesAFlatRampsDarkestToBlackAndLightestToWhite) {
  // Codes 64 to 191 only: without the stretch the darkest columns still light a quarter of
  // their dots and the lightest leave a quarter dark.
  const GreyImage narrow = ramp(64, 191);
  EXPECT_NEAR(white_share(narrow, kFaithful, 0, 8), 0.26, 0.03);
  EXPECT_NEAR(white_share(narrow, kFaithful, kWidth - 8, kWidth), 0.74, 0.03);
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
  EXPECT_EQ(toned(grey, kFaithfulLinear).levels, grey.levels);
}

// The automatic tone's curve of a code fraction between the codes `low` and `high` (fractions)
// that its 1st and 99th percentiles are.
double automatic_curve(double code, double low, double high) {
  return 0.5 + ((std::clamp(code, low, high) - low) / (high - low) - 0.5) * 1.3;
}

TEST(AutomaticTone, APhotographIsStretchedFromItsOwnHistogramWithMoreContrast) {
  // Codes 64 to 191: their 1st and 99th percentiles are about 65.3 and 189.7.
  const GreyImage narrow = ramp(64, 191);
  const double low = (64 + 0.01 * 127) / 255, high = (191 - 0.01 * 127) / 255;
  const auto curve = [&](double c) {
    return automatic_curve(64 / 255.0 + c * 127 / 255.0, low, high);
  };
  for (int band = 0; band < kWidth; band += 32) {
    const double expected = [&] {
      double sum = 0;
      for (int x = band; x < band + 32; ++x)
        sum += std::clamp(curve(x / 255.0), 0.0, 1.0);
      return sum / 32;
    }();
    EXPECT_NEAR(white_share(narrow, Tone{}, band, band + 32), expected, 0.02) << "band " << band;
  }
  // The darkest and lightest columns solid, where the faithful tone left a quarter of a tone.
  EXPECT_LT(white_share(narrow, Tone{}, 0, 8), 0.01);
  EXPECT_GT(white_share(narrow, Tone{}, kWidth - 8, kWidth), 0.99);
  // The same in linear light, only the light kept instead of the codes.
  EXPECT_LT(
      white_share(narrow, Tone{.light = DitherLight::linear}, kWidth / 2 - 16, kWidth / 2 + 16),
      white_share(narrow, Tone{}, kWidth / 2 - 16, kWidth / 2 + 16) - 0.2);
}

TEST(AutomaticTone, ANearlyFlatPictureKeepsItsGreysInsteadOfItsNoiseBlownUpToBlackAndWhite) {
  // Codes 120 to 136 in blocks of 8: stretched over a quarter of the range at least, so that code
  // 120 becomes about a third of white, not black.
  GreyImage grey(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      grey.at(x, y) = srgb_to_linear((120 + (x / 8 + y / 8 * 3) % 17) / 255.0);
  const epd::picture::Picture picture = dither(toned(grey, Tone{}), Dither::floyd_steinberg);
  int darkest = 0, darkest_white = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if ((x / 8 + y / 8 * 3) % 17 != 0) continue;
      darkest++;
      darkest_white += picture.white(x, y) ? 1 : 0;
    }
  const double code = 120 / 255.0, middle = 128 / 255.0;
  EXPECT_NEAR(static_cast<double>(darkest_white) / darkest,
              automatic_curve(code, middle - 0.125, middle + 0.125), 0.06);
}

TEST(AutomaticTone, AToneSetByHandOrFaithfulLeavesTheAutomaticToneOut) {
  const GreyImage narrow = ramp(64, 191);
  for (const Tone& by_hand : {Tone{.brightness = 0.1}, Tone{.contrast = 0.4}, Tone{.gamma = 1.4},
                              Tone{.stretch = true}}) {
    Tone faithful = by_hand;
    faithful.mode = ToneMode::faithful;
    EXPECT_EQ(toned(narrow, by_hand).levels, toned(narrow, faithful).levels);
  }
  EXPECT_NE(toned(narrow, Tone{}).levels, toned(narrow, kFaithful).levels);
}

// A sink that keeps nothing, behind the watch.
class NoSink : public ImageSink {
 public:
  int reduction_for(int, int) override { return 1; }
  void begin(int, int) override {}
  void pixels(int, int, int, int, const float*) override {}
};

TEST(LevelWatch, TellsPicturesAlreadyBlackAndWhiteFromPhotographs) {
  const struct Case {
    const char* name;
    std::function<int(int, int)> code;  // of each pixel of a 200 by 100 picture
    bool black_and_white;
  } cases[] = {
      {"all white", [](int, int) { return 255; }, true},
      {"1-bit", [](int x, int y) { return (x / 7 + y / 5) % 3 == 0 ? 0 : 255; }, true},
      {"two greys", [](int x, int) { return x < 50 ? 70 : 180; }, true},
      {"a drawing in 16 flat greys", [](int x, int) { return x / 13 * 17; }, true},
      {"17 greys", [](int x, int) { return x / 12 * 15; }, false},
      {"line art, its edges smoothed",
       [](int x, int y) { return x % 40 == 0 ? (y * 5) % 256 : (y % 10 == 0 ? 0 : 255); }, true},
      {"a grey ramp", [](int x, int) { return x * 255 / 199; }, false},
      {"a night sky: nearly all near black, a few stars",
       [](int x, int y) { return x == 3 && y < 10 ? 255 : (x + y) % 30; }, false},
      {"a pale photograph: light greys, few near white",
       [](int x, int y) { return 190 + (x + 3 * y) % 40; }, false},
      {"a page of text in mid greys",
       [](int x, int y) { return y % 10 == 0 ? 90 + x % 40 : 240 + x % 16; }, false},
  };
  for (const Case& c : cases) {
    NoSink sink;
    LevelWatch watch(sink);
    watch.begin(200, 100);
    std::vector<float> row(200);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 200; ++x)
        row[static_cast<std::size_t>(x)] = srgb_to_linear(c.code(x, y) / 255.0);
      watch.pixels(y, 0, 1, 200, row.data());
    }
    EXPECT_EQ(watch.black_and_white(), c.black_and_white) << c.name;
  }
}

struct StreamCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

epd::picture::Picture glass_of(const Bytes& file, const epd::compose::PictureSettings& settings) {
  std::unique_ptr<std::FILE, StreamCloser> stream(picture_files::stream_of(file));
  std::string error;
  const auto picture = epd::compose::glass_picture(stream.get(), settings, error);
  EXPECT_TRUE(picture.has_value()) << error;
  return picture.value_or(
      epd::picture::Picture(epd::compose::kGlassWidth, epd::compose::kGlassHeight));
}

// Line art: a frame, a disc, bars like lines of text and a diagonal, black on white; with its
// edges smoothed, each edge pixel as grey as it is covered.
Raster line_art(int width, int height, bool smoothed) {
  return picture_files::grey_raster(width, height, [=](int x, int y) -> uint8_t {
    const auto ink = [&](double u, double v) {
      const double dx = u - width * 0.7, dy = v - height * 0.5;
      return u < 4 || v < 4 || u >= width - 4 || v >= height - 4 ||
             dx * dx + dy * dy < height * height / 9.0 ||
             (u > 20 && u < width / 2.0 && static_cast<int>(v) % 12 < 5) || std::abs(u - 2 * v) < 2;
    };
    if (!smoothed) return ink(x + 0.5, y + 0.5) ? 0 : 255;
    int covered = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        covered += ink(x + (i + 0.5) / 4, y + (j + 0.5) / 4) ? 1 : 0;
    return static_cast<uint8_t>(255 - covered * 255 / 16);
  });
}

TEST(AutomaticTone, PicturesAlreadyBlackAndWhiteStayExactlyAsTheFaithfulToneShowsThem) {
  const struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"a 1-bit PNG, scaled down",
       picture_files::png_of(line_art(500, 244, false), {.bit_depth = 1})},
      {"a 1-bit PNG of the glass's size",
       picture_files::png_of(line_art(250, 122, false), {.bit_depth = 1})},
      {"line art with smoothed edges", picture_files::png_of(line_art(400, 300, true))},
      {"two greys",
       picture_files::png_of(picture_files::grey_raster(
           300, 160, [](int x, int y) -> uint8_t { return (x / 9 + y / 7) % 2 == 0 ? 70 : 180; }))},
      {"a drawing in four flat greys",
       picture_files::png_of(picture_files::grey_raster(140, 84,
                                                        [](int x, int y) -> uint8_t {
                                                          const uint8_t greys[] = {0, 90, 200, 255};
                                                          return greys[(x / 20 + y / 21) % 4];
                                                        }))},
  };
  const struct Way {
    Fit fit;
    Dither dither;
    DitherLight light;
  } ways[] = {{Fit::fit, Dither::floyd_steinberg, DitherLight::srgb},
              {Fit::fill, Dither::atkinson, DitherLight::srgb},
              {Fit::none, Dither::threshold, DitherLight::linear}};
  for (const Case& c : cases) {
    for (const Way& way : ways) {
      epd::compose::PictureSettings automatic{way.fit, Turn::none, way.dither, false,
                                              Tone{.light = way.light}};
      epd::compose::PictureSettings faithful = automatic;
      faithful.tone.mode = ToneMode::faithful;
      EXPECT_EQ(glass_of(c.file, automatic), glass_of(c.file, faithful))
          << c.name << ", fit " << static_cast<int>(way.fit);
    }
  }
  // The glass-sized 1-bit picture is the file's own pixels.
  const Raster art = line_art(250, 122, false);
  const epd::picture::Picture shown =
      glass_of(picture_files::png_of(art, {.bit_depth = 1}), epd::compose::PictureSettings{});
  for (int y = 0; y < 122; ++y)
    for (int x = 0; x < 250; ++x)
      ASSERT_EQ(shown.white(x, y), art.at(x, y) != 0) << x << ", " << y;
}

TEST(AutomaticTone, TheMarginsBesideAFittedPhotographDoNotCountInItsHistogram) {
  // A square of codes 64 to 191 fitted onto the glass: white margins half of the glass. Counted,
  // they would keep its lightest columns from white.
  const Bytes file = picture_files::png_of(picture_files::grey_raster(
      122, 122, [](int x, int) { return static_cast<uint8_t>(64 + x * 127 / 121); }));
  const epd::picture::Picture shown = glass_of(file, epd::compose::PictureSettings{});
  const int left = (250 - 122) / 2;
  const auto white_in = [&](int first, int last) {
    int white = 0;
    for (int y = 0; y < 122; ++y)
      for (int x = first; x < last; ++x)
        white += shown.white(x, y) ? 1 : 0;
    return static_cast<double>(white) / ((last - first) * 122);
  };
  EXPECT_LT(white_in(left, left + 4), 0.01);
  EXPECT_GT(white_in(left + 118, left + 122), 0.99);
  EXPECT_EQ(white_in(0, left), 1.0);
  EXPECT_EQ(white_in(left + 122, 250), 1.0);
}

// The shares of the picture's pixels that differ from all four of their neighbours (the lone dots
// of half tones, which read as grey mud on the glass), and that are black, or white, with their
// eight neighbours (solid darks and lights).
struct Texture {
  double lone = 0, solid_black = 0, solid_white = 0;
};

Texture texture_of(const epd::picture::Picture& picture) {
  int lone = 0, solid = 0, solid_white = 0, all = 0;
  for (int y = 1; y + 1 < picture.height; ++y)
    for (int x = 1; x + 1 < picture.width; ++x) {
      const bool white = picture.white(x, y);
      all++;
      lone += white != picture.white(x - 1, y) && white != picture.white(x + 1, y) &&
                      white != picture.white(x, y - 1) && white != picture.white(x, y + 1)
                  ? 1
                  : 0;
      bool same_around = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          same_around = same_around && picture.white(x + dx, y + dy) == white;
      solid += same_around && !white ? 1 : 0;
      solid_white += same_around && white ? 1 : 0;
    }
  return {static_cast<double>(lone) / all, static_cast<double>(solid) / all,
          static_cast<double>(solid_white) / all};
}

TEST(AutomaticTone, ThePhotographOfTheCatShowsFewerHalfTonesAndMoreSolidDarksAndLights) {
  std::unique_ptr<std::FILE, StreamCloser> file(std::fopen(EPD_DOCS_DIR "/panel/cat.jpg", "rb"));
  ASSERT_NE(file, nullptr);
  std::string error;
  epd::compose::PictureSettings settings{Fit::fill, Turn::none, Dither::floyd_steinberg, false,
                                         Tone{}};
  const auto automatic = epd::compose::glass_picture(file.get(), settings, error);
  ASSERT_TRUE(automatic.has_value()) << error;
  std::rewind(file.get());
  settings.tone.mode = ToneMode::faithful;
  const auto faithful = epd::compose::glass_picture(file.get(), settings, error);
  ASSERT_TRUE(faithful.has_value()) << error;
  const Texture before = texture_of(*faithful), after = texture_of(*automatic);
  EXPECT_LT(after.lone, before.lone - 0.04);
  EXPECT_GT(after.solid_black, before.solid_black + 0.01);
  EXPECT_GT(after.solid_white, before.solid_white + 0.05);
}

}  // namespace
