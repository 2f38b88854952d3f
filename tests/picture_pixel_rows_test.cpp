// Pixels decoded elsewhere, handed on by read_pixels: the same grey levels as the PNG reader gives
// for a PNG of the same samples (grey, grey and alpha, RGB, RGBA, 16-bit grey by its high byte),
// 32-bit grey clipped, and the sizes it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image_readers.h"
#include "panel_picture_files.h"
#include "pixel_rows.h"

using namespace epd::testing;

namespace {

using namespace epd::picture;
using picture_files::Raster;

// Every grey level handed on, in row order, and the size.
class GreySink : public ImageSink {
 public:
  int reduction_for(int, int) override { return 1; }
  void begin(int w, int h) override {
    width = w;
    height = h;
    grey.assign(static_cast<std::size_t>(w) * h, -1.0f);
  }
  void pixels(int y, int first, int step, int count, const float* levels) override {
    for (int i = 0; i < count; i++)
      grey[static_cast<std::size_t>(y) * width + first + i * step] = levels[i];
  }
  int width = -1, height = -1;
  std::vector<float> grey;
};

// A raster whose samples run through every code, differently in each channel.
Raster varied(int channels) {
  Raster raster(37, 9, channels);
  for (int y = 0; y < raster.height; y++) {
    for (int x = 0; x < raster.width; x++) {
      for (int c = 0; c < channels; c++)
        raster.at(x, y, c) = static_cast<uint8_t>((x * 7 + y * 29 + c * 83) % 256);
    }
  }
  return raster;
}

GreySink through_png(const Raster& raster, int bit_depth = 8) {
  const auto png = picture_files::png_of(raster, {.bit_depth = bit_depth});
  std::FILE* file = picture_files::stream_of(png);
  GreySink sink;
  const auto error = read_image(file, sink);
  std::fclose(file);
  EXPECT_FALSE(error) << *error;
  return sink;
}

TEST(PixelRows, EightBitFormatsGiveTheGreyOfThePngReader) {
  const struct {
    int channels;
    PixelFormat format;
  } cases[] = {{1, PixelFormat::grey},
               {2, PixelFormat::grey_alpha},
               {3, PixelFormat::rgb},
               {4, PixelFormat::rgba}};
  for (const auto& c : cases) {
    SCOPED_TRACE("channels " + std::to_string(c.channels));
    const Raster raster = varied(c.channels);
    const GreySink expected = through_png(raster);
    GreySink sink;
    EXPECT_FALSE(read_pixels(raster.samples, raster.width, raster.height, c.format, sink));
    EXPECT_EQ(sink.width, raster.width);
    EXPECT_EQ(sink.height, raster.height);
    EXPECT_EQ(sink.grey, expected.grey);
  }
}

TEST(PixelRows, RgbWithAFourthByteGivesTheGreyOfItsRgbWhateverThatByteIs) {
  const Raster rgb = varied(3);
  Raster rgbx = varied(4);
  for (int y = 0; y < rgb.height; y++)
    for (int x = 0; x < rgb.width; x++)
      for (int c = 0; c < 3; c++)
        rgbx.at(x, y, c) = rgb.at(x, y, c);
  GreySink expected, sink;
  EXPECT_FALSE(read_pixels(rgb.samples, rgb.width, rgb.height, PixelFormat::rgb, expected));
  EXPECT_FALSE(read_pixels(rgbx.samples, rgbx.width, rgbx.height, PixelFormat::rgbx, sink));
  EXPECT_EQ(sink.grey, expected.grey);
}

TEST(PixelRows, SixteenBitGreyCountsByItsHighByteAsThePngReaderDoes) {
  // The PNG writer stores each 8-bit sample s as s * 257; the low byte here differs from it, to
  // show that only the high byte counts.
  const Raster raster = varied(1);
  const GreySink expected = through_png(raster, 16);
  std::vector<uint8_t> grey16, grey32;
  for (const uint8_t sample : raster.samples) {
    grey16.push_back(static_cast<uint8_t>(255 - sample));  // least significant byte first
    grey16.push_back(sample);
    const int32_t value = sample * 256 + 255 - sample;
    grey32.resize(grey32.size() + 4);
    std::memcpy(grey32.data() + grey32.size() - 4, &value, 4);
  }
  GreySink sink16, sink32;
  EXPECT_FALSE(read_pixels(grey16, raster.width, raster.height, PixelFormat::grey16, sink16));
  EXPECT_FALSE(read_pixels(grey32, raster.width, raster.height, PixelFormat::grey32, sink32));
  EXPECT_EQ(sink16.grey, expected.grey);
  EXPECT_EQ(sink32.grey, expected.grey);
}

TEST(PixelRows, ThirtyTwoBitGreyIsClippedToSixteenBits) {
  const int32_t values[] = {-5, 0, 65535, 70000};
  std::vector<uint8_t> data(sizeof values);
  std::memcpy(data.data(), values, sizeof values);
  GreySink sink;
  EXPECT_FALSE(read_pixels(data, 4, 1, PixelFormat::grey32, sink));
  EXPECT_EQ(sink.grey, (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
}

TEST(PixelRows, RefusesSizesAndDataThatDoNotMatch) {
  const std::vector<uint8_t> six(6, 0);
  const struct {
    int64_t width, height;
    PixelFormat format;
    const char* line;
  } cases[] = {
      {0, 3, PixelFormat::grey, "Pillow picture of zero size (0 x 3)"},
      {40000, 1, PixelFormat::grey, "Pillow picture too large: 40000 x 1"},
      {2, 2, PixelFormat::grey, "picture of 2 x 2 pixels given 6 bytes, not 4"},
      {2, 2, PixelFormat::rgb, "picture of 2 x 2 pixels given 6 bytes, not 12"},
      {3, 2, static_cast<PixelFormat>(9), "pixels of an unknown format"},
  };
  for (const auto& c : cases) {
    GreySink sink;
    const auto error = read_pixels(six, c.width, c.height, c.format, sink);
    ASSERT_TRUE(error) << c.line;
    EXPECT_NE(error->find(c.line), std::string::npos) << *error;
    EXPECT_EQ(sink.width, -1) << "rows handed on for " << c.line;
  }
}

}  // namespace
