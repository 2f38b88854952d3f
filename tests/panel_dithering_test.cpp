// Dithering to one bit: how closely a grey ramp keeps its grey level per column for each method,
// the threshold's cut at half the light, the ordered matrix's exact share of dots for flat greys,
// and black and white kept clean.
#include <gtest/gtest.h>

#include <cmath>

#include "dithering.h"
#include "frame.h"
#include "scaling.h"

namespace {

using namespace epd::compose;
using namespace epd::picture;

// The glass with level (x + 0.5) / 250 in column x: black at the left, white at the right.
GreyImage ramp() {
  GreyImage grey(kGlassWidth, kGlassHeight);
  for (int y = 0; y < kGlassHeight; y++) {
    for (int x = 0; x < kGlassWidth; x++)
      grey.at(x, y) = (x + 0.5f) / kGlassWidth;
  }
  return grey;
}

// The count of white pixels in the `width` by `height` area at (`left`, `top`).
int white_dots(const epd::picture::Picture& picture, int left, int top, int width, int height) {
  int white = 0;
  for (int y = top; y < top + height; y++) {
    for (int x = left; x < left + width; x++)
      white += picture.white(x, y) ? 1 : 0;
  }
  return white;
}

// The share of white pixels in columns `first` to `first` + `count` - 1.
double white_share(const epd::picture::Picture& picture, int first, int count) {
  return static_cast<double>(white_dots(picture, first, 0, count, picture.height)) /
         (count * picture.height);
}

double mean_level(const GreyImage& grey, int first, int count) {
  double sum = 0;
  for (int x = first; x < first + count; x++) {
    for (int y = 0; y < grey.height; y++)
      sum += grey.at(x, y);
  }
  return sum / (count * grey.height);
}

TEST(Dithering, AGreyRampKeepsItsMeanGreyPerColumnForEachMethod) {
  const GreyImage grey = ramp();
  const struct Case {
    Dither method;
    const char* name;
    int band;          // columns averaged together, from column `first` on
    int first, last;   // the columns checked
    double tolerance;  // largest difference of the white share from the mean level
  } cases[] = {
      // Error diffusion balances a column's error with its neighbours': at some greys its texture
      // alternates from column to column by up to 9 % (of 122 dots), while any two neighbouring
      // columns together keep their grey within 3 %.
      {Dither::floyd_steinberg, "Floyd-Steinberg, each column", 1, 0, 249, 0.09},
      {Dither::floyd_steinberg, "Floyd-Steinberg, column pairs", 2, 0, 249, 0.03},
      // The ordered matrix's pattern repeats every 8 columns: each aligned band of 8 keeps its
      // grey (a single column holds only 8 of the 64 thresholds).
      {Dither::bayer, "Bayer 8 x 8, bands of 8 columns", 8, 0, 249, 0.02},
      // Atkinson passes on only three quarters of each error, so over an area the white share may
      // stray from the grey by up to a quarter of the largest error (0.125), pushed towards black
      // in the dark half and towards white in the light half; a single column strays a little
      // further.
      {Dither::atkinson, "Atkinson, bands of 5 columns", 5, 0, 249, 0.125},
      {Dither::atkinson, "Atkinson, each column", 1, 0, 249, 0.14},
  };
  for (const Case& c : cases) {
    const epd::picture::Picture picture = dither(grey, c.method);
    double worst = 0;
    int worst_column = -1;
    for (int x = c.first; x + c.band - 1 <= c.last; x += c.band) {
      const double difference =
          std::abs(white_share(picture, x, c.band) - mean_level(grey, x, c.band));
      if (difference > worst) {
        worst = difference;
        worst_column = x;
      }
    }
    EXPECT_LE(worst, c.tolerance) << c.name << ", worst at column " << worst_column;
  }
}

TEST(Dithering, AtkinsonStraysTowardsBlackInTheDarkHalfAndWhiteInTheLightHalf) {
  const GreyImage grey = ramp();
  const epd::picture::Picture picture = dither(grey, Dither::atkinson);
  EXPECT_LT(white_share(picture, 25, 100), mean_level(grey, 25, 100));
  EXPECT_GT(white_share(picture, 125, 100), mean_level(grey, 125, 100));
}

TEST(Dithering, TheThresholdCutsAtHalfTheLight) {
  const epd::picture::Picture picture = dither(ramp(), Dither::threshold);
  for (int x = 0; x < kGlassWidth; x++) {
    // Column 124 has level 0.498, column 125 level 0.502.
    EXPECT_EQ(white_share(picture, x, 1), x >= 125 ? 1.0 : 0.0) << "column " << x;
  }
}

TEST(Dithering, AtkinsonLeavesTheEndsOfTheRampSolid) {
  const epd::picture::Picture picture = dither(ramp(), Dither::atkinson);
  EXPECT_LT(white_share(picture, 0, 8), 0.002);
  EXPECT_GT(white_share(picture, 242, 8), 0.998);
}

TEST(Dithering, EachFlatGreyOfTheOrderedMatrixLightsItsShareOfEveryTile) {
  for (int k = 0; k <= 64; k++) {
    const epd::picture::Picture picture =
        dither(GreyImage(kGlassWidth, kGlassHeight, k / 64.0f), Dither::bayer);
    for (int top = 0; top + 8 <= kGlassHeight; top += 8) {
      for (int left = 0; left + 8 <= kGlassWidth; left += 8) {
        ASSERT_EQ(white_dots(picture, left, top, 8, 8), k)
            << "level " << k << "/64, tile at " << left << ", " << top;
      }
    }
  }
}

TEST(Dithering, BlackAndWhiteStayWithoutAStrayDot) {
  for (Dither method :
       {Dither::floyd_steinberg, Dither::atkinson, Dither::bayer, Dither::threshold}) {
    const epd::picture::Picture black = dither(GreyImage(kGlassWidth, kGlassHeight, 0.0f), method);
    const epd::picture::Picture white = dither(GreyImage(kGlassWidth, kGlassHeight, 1.0f), method);
    EXPECT_EQ(white_share(black, 0, kGlassWidth), 0.0) << static_cast<int>(method);
    EXPECT_EQ(white_share(white, 0, kGlassWidth), 1.0) << static_cast<int>(method);
  }
}

TEST(Dithering, ErrorDiffusionKeepsTheMeanOfAFlatGreyEverywhere) {
  // A flat 0.3: every 10 by 10 area of the glass has about 30 of its dots white.
  for (Dither method : {Dither::floyd_steinberg, Dither::atkinson}) {
    const epd::picture::Picture picture =
        dither(GreyImage(kGlassWidth, kGlassHeight, 0.3f), method);
    for (int top = 0; top + 10 <= kGlassHeight; top += 10) {
      for (int left = 0; left + 10 <= kGlassWidth; left += 10) {
        ASSERT_NEAR(white_dots(picture, left, top, 10, 10), 30, 8)
            << static_cast<int>(method) << ", area at " << left << ", " << top;
      }
    }
  }
}

}  // namespace
