// Placing pictures on the glass: where a block of a small synthetic picture lands for each fit
// and turn (worked out by hand), that averaging is in linear light and keeps flat greys, how much
// the JPEG reader may shrink, and whole frames, drawn through the canvas, against golden frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "2in13_epd.h"
#include "frame.h"
#include "glass_picture.h"
#include "luminance.h"
#include "panel_picture_files.h"
#include "pbm.h"
#include "png_io.h"
#include "scaling.h"

using namespace epd::testing;

namespace {

using namespace epd::compose;
using namespace epd::picture;
using picture_files::Bytes;
using picture_files::Raster;
namespace fs = std::filesystem;

struct StreamCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Placement and the dithering methods are pinned in linear light, where a glass pixel half
// covered by black is at the threshold's half, with the picture's own levels.
const Tone kLinearLight{.light = DitherLight::linear, .mode = ToneMode::faithful};

epd::picture::Picture glass_of(const Bytes& file, const PictureSettings& settings) {
  std::unique_ptr<std::FILE, StreamCloser> stream(picture_files::stream_of(file));
  std::string error;
  const auto picture = glass_picture(stream.get(), settings, error);
  EXPECT_TRUE(picture.has_value()) << error;
  return picture.value_or(epd::picture::Picture(kGlassWidth, kGlassHeight));
}

struct Box {
  int left, top, right, bottom;  // inclusive; left > right when there is no black pixel
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  if (box.left > box.right) return out << "no black pixel";
  return out << "columns " << box.left << " to " << box.right << ", lines " << box.top << " to "
             << box.bottom;
}

Box black_box(const epd::picture::Picture& picture) {
  Box box{picture.width, picture.height, -1, -1};
  for (int y = 0; y < picture.height; y++) {
    for (int x = 0; x < picture.width; x++) {
      if (picture.white(x, y)) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
             std::max(box.bottom, y)};
    }
  }
  return box;
}

constexpr Box kNoBlack{kGlassWidth, kGlassHeight, -1, -1};

TEST(PlacingOnTheGlass, ABlockLandsWhereTheFitAndTurnPutIt) {
  // 50 by 30, white, with a black block 10 wide and 20 high at its top left. Fit scales by
  // min(250 / 50, 122 / 30) = 4.07 unturned, min(250 / 30, 122 / 50) = 2.44 turned; fill by 5
  // and 8.33; none by 1; the picture is centred to the nearest pixel; a glass pixel is black when
  // the block covers more than half of it.
  const Raster raster =
      picture_files::grey_raster(50, 30, [](int x, int y) { return x < 10 && y < 20 ? 0 : 255; });
  const Bytes file = picture_files::png_of(raster);
  const struct Case {
    Fit fit;
    Turn turn;
    Box black;
  } cases[] = {
      {Fit::fit, Turn::none, {23, 0, 63, 80}},
      {Fit::fit, Turn::quarter, {112, 0, 160, 23}},
      {Fit::fit, Turn::half, {186, 41, 225, 121}},
      {Fit::fit, Turn::three_quarters, {88, 98, 136, 121}},
      {Fit::none, Turn::none, {100, 46, 109, 65}},
      {Fit::none, Turn::quarter, {120, 36, 139, 45}},
      {Fit::none, Turn::half, {140, 56, 149, 75}},
      {Fit::none, Turn::three_quarters, {110, 76, 129, 85}},
      {Fit::fill, Turn::none, {0, 0, 49, 85}},
      {Fit::fill, Turn::half, {200, 36, 249, 121}},
      // Turned, the picture is 30 wide and 50 high, and filling the glass crops all but its
      // middle lines, which the block does not reach.
      {Fit::fill, Turn::quarter, kNoBlack},
      {Fit::fill, Turn::three_quarters, kNoBlack},
  };
  for (const Case& c : cases) {
    const epd::picture::Picture glass =
        glass_of(file, {c.fit, c.turn, Dither::threshold, false, kLinearLight});
    EXPECT_EQ(black_box(glass), c.black)
        << "fit " << static_cast<int>(c.fit) << ", turn " << degrees_of(c.turn);
  }
}

TEST(PlacingOnTheGlass, AutomaticTurnTurnsOnlyPicturesTallerThanWide) {
  const auto corner = [](int x, int y) -> uint8_t { return x < 6 && y < 4 ? 0 : 255; };
  const Bytes tall = picture_files::png_of(picture_files::grey_raster(30, 50, corner));
  const Bytes wide = picture_files::png_of(picture_files::grey_raster(50, 30, corner));
  const Bytes square = picture_files::png_of(picture_files::grey_raster(40, 40, corner));
  const auto glass = [](const Bytes& file, Turn turn) {
    return glass_of(file, {Fit::fit, turn, Dither::threshold, false, kLinearLight});
  };
  EXPECT_EQ(glass(tall, Turn::automatic), glass(tall, Turn::quarter));
  EXPECT_NE(glass(tall, Turn::automatic), glass(tall, Turn::none));
  EXPECT_EQ(glass(wide, Turn::automatic), glass(wide, Turn::none));
  EXPECT_EQ(glass(square, Turn::automatic), glass(square, Turn::none));
}

// The scaler's grey image of a picture file.
GreyImage grey_of_file(const Bytes& file, Fit fit) {
  std::unique_ptr<std::FILE, StreamCloser> stream(picture_files::stream_of(file));
  GlassScaler scaler(fit, Turn::none, kGlassWidth, kGlassHeight);
  EXPECT_EQ(read_image(stream.get(), scaler), std::nullopt);
  return scaler.result();
}

// The scaler's grey image of a picture, read from its PGM.
GreyImage grey_of(const Raster& raster, Fit fit) {
  return grey_of_file(picture_files::pgm_of(raster), fit);
}

TEST(PlacingOnTheGlass, AnInterlacedPngLandsAsTheSameGreyAsAPlainOne) {
  // Odd sizes, so that every pass of the interlacing has rows and columns of its own; scaled up
  // (37 x 23 to 198 x 122) and down (701 x 303 to 250 x 108).
  for (const auto& [width, height] : {std::pair{37, 23}, std::pair{701, 303}}) {
    const Raster raster = picture_files::grey_raster(
        width, height, [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 13) % 256); });
    const GreyImage plain = grey_of_file(picture_files::png_of(raster), Fit::fit);
    const GreyImage interlaced =
        grey_of_file(picture_files::png_of(raster, {.interlaced = true}), Fit::fit);
    for (int y = 0; y < kGlassHeight; y++) {
      for (int x = 0; x < kGlassWidth; x++)
        ASSERT_NEAR(interlaced.at(x, y), plain.at(x, y), 1e-5f) << x << ", " << y;
    }
  }
}

TEST(PlacingOnTheGlass, AveragingIsInLinearLight) {
  // Black and white columns, halved by the fit: each glass pixel is half the light, 0.5 in linear
  // light (the mean of the codes, 127.5, would be 0.21).
  const Raster columns =
      picture_files::grey_raster(500, 244, [](int x, int) { return x % 2 == 0 ? 0 : 255; });
  const GreyImage grey = grey_of(columns, Fit::fit);
  for (int y = 0; y < kGlassHeight; y++) {
    for (int x = 0; x < kGlassWidth; x++)
      ASSERT_NEAR(grey.at(x, y), 0.5f, 1e-5f) << x << ", " << y;
  }
}

TEST(PlacingOnTheGlass, AFlatGreyStaysThatGreyAndTheMarginsWhite) {
  const uint8_t code = 100;
  const float level = srgb_to_linear(code / 255.0);
  const auto flat = [](int, int) { return code; };
  // 37 by 11 filling the glass: scaled by 11.09 to 410 by 122, every glass pixel covered.
  const Raster wide = picture_files::grey_raster(37, 11, flat);
  const GreyImage filled = grey_of(wide, Fit::fill);
  for (int y = 0; y < kGlassHeight; y++) {
    for (int x = 0; x < kGlassWidth; x++)
      ASSERT_NEAR(filled.at(x, y), level, 1e-5f) << x << ", " << y;
  }
  // Fitted: scaled by 6.76 to 250 by 74.3 from line 24; line 98 is 0.324 covered, blending with
  // the white margin. 7 by 9 fitted: scaled by 13.56 to 94.9 by 122 from column 78; column 172 is
  // 0.89 covered.
  const GreyImage fitted = grey_of(wide, Fit::fit);
  const GreyImage tall = grey_of(picture_files::grey_raster(7, 9, flat), Fit::fit);
  const struct {
    const GreyImage& grey;
    bool column;  // a column, else a line
    int at;
    float level;
  } edges[] = {{fitted, false, 0, 1.0f},
               {fitted, false, 23, 1.0f},
               {fitted, false, 24, level},
               {fitted, false, 97, level},
               {fitted, false, 98, 0.324f * level + 0.676f},
               {fitted, false, 99, 1.0f},
               {fitted, false, 121, 1.0f},
               {tall, true, 0, 1.0f},
               {tall, true, 77, 1.0f},
               {tall, true, 78, level},
               {tall, true, 171, level},
               {tall, true, 172, 0.89f * level + 0.11f},
               {tall, true, 173, 1.0f},
               {tall, true, 249, 1.0f}};
  for (const auto& edge : edges) {
    for (int i = 0; i < (edge.column ? kGlassHeight : kGlassWidth); i++) {
      const int x = edge.column ? edge.at : i, y = edge.column ? i : edge.at;
      ASSERT_NEAR(edge.grey.at(x, y), edge.level, 0.005f) << x << ", " << y;
    }
  }
}

TEST(PlacingOnTheGlass, TheJpegReaderMayShrinkWhileTwoSourcePixelsRemainPerGlassPixel) {
  const struct Case {
    Fit fit;
    Turn turn;
    int width, height;
    int reduction;
  } cases[] = {
      {Fit::fit, Turn::none, 4000, 3000, 8},     // scale 0.041: 8 leaves 3 pixels a glass pixel
      {Fit::fill, Turn::none, 4000, 3000, 8},    // 0.0625: 8 leaves exactly 2
      {Fit::fit, Turn::none, 1000, 500, 2},      // 0.244: 2 leaves 2.05, 4 would leave 1.02
      {Fit::fit, Turn::none, 500, 244, 1},       // 0.5: 2 would leave 1
      {Fit::fit, Turn::quarter, 3000, 4000, 8},  // turned, the same as 4000 by 3000
      {Fit::fit, Turn::automatic, 3000, 4000, 8},
      {Fit::none, Turn::none, 4000, 3000, 1},  // pixel for pixel
      {Fit::fit, Turn::none, 100, 50, 1},      // scaled up
  };
  for (const Case& c : cases) {
    GlassScaler scaler(c.fit, c.turn, kGlassWidth, kGlassHeight);
    EXPECT_EQ(scaler.reduction_for(c.width, c.height), c.reduction)
        << c.width << " x " << c.height << ", fit " << static_cast<int>(c.fit);
  }
}

// The golden frames' picture: 60 by 40, a black frame two pixels wide, an arrow pointing up in the
// left half, a grey ramp along the bottom, a black square at the top right, a diagonal line.
Bytes golden_fixture() {
  return picture_files::png_of(picture_files::grey_raster(60, 40, [](int x, int y) -> uint8_t {
    if (x < 2 || y < 2 || x >= 58 || y >= 38) return 0;
    const bool arrow_head = y >= 6 && y < 16 && x >= 15 - (y - 6) && x <= 15 + (y - 6);
    const bool arrow_shaft = y >= 16 && y < 28 && x >= 13 && x <= 17;
    if (arrow_head || arrow_shaft) return 0;
    if (x >= 46 && x < 54 && y >= 5 && y < 13) return 0;
    if (y >= 30 && y < 36) return static_cast<uint8_t>((x - 2) * 255 / 55);
    if (std::abs((x - 30) - (y - 4)) < 1) return 0;
    return 255;
  }));
}

void expect_golden(const std::string& name, const epd::picture::Picture& got) {
  const std::string path = std::string(EPD_GOLDEN_DIR) + "/panel/" + name + ".pbm";
  if (std::getenv("EPD_REGENERATE_GOLDEN") != nullptr) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(pbm::write(path, got));
    // A copy at twice the size to look at, in the folder the target runs in.
    fs::create_directories("panel_goldens");
    ASSERT_TRUE(epd::picture::write_png("panel_goldens/" + name + ".png", enlarged(got, 2)));
    return;
  }
  const auto want = pbm::read(path);
  ASSERT_TRUE(want.has_value()) << "no golden frame " << path;
  if (*want == got) return;
  const std::string difference =
      (fs::temp_directory_path() / ("epd_panel_" + name + "_difference.png")).string();
  if (want->width == got.width && want->height == got.height) {
    epd::picture::write_png(difference, pbm::difference(*want, got));
  }
  ADD_FAILURE() << "the frame differs from " << path << "; differences (black) in " << difference;
}

TEST(GoldenFrames, EachFitAndTurnOfTheFixtureMatchesItsGoldenFrame) {
  const Bytes file = golden_fixture();
  const std::pair<Fit, const char*> fits[] = {
      {Fit::fit, "fit"}, {Fit::fill, "fill"}, {Fit::none, "none"}};
  for (const auto& [fit, fit_name] : fits) {
    for (Turn turn : {Turn::none, Turn::quarter, Turn::half, Turn::three_quarters}) {
      const std::string name =
          std::string(fit_name) + "-" + std::to_string(degrees_of(turn)) + "-threshold";
      SCOPED_TRACE(name);
      // Through the canvas into a frame, and back as the glass shows it.
      uint8_t frame[PANEL_FRAME_BYTES];
      draw_picture(glass_of(file, {fit, turn, Dither::threshold, false, kLinearLight}), frame);
      expect_golden(name, glass_of_frame(frame));
    }
  }
}

TEST(GoldenFrames, TheDitheredFixtureMatchesItsGoldenFrames) {
  const Bytes file = golden_fixture();
  const std::pair<Dither, const char*> methods[] = {{Dither::floyd_steinberg, "floyd-steinberg"},
                                                    {Dither::atkinson, "atkinson"},
                                                    {Dither::bayer, "bayer"}};
  for (const auto& [method, method_name] : methods) {
    SCOPED_TRACE(method_name);
    uint8_t frame[PANEL_FRAME_BYTES];
    draw_picture(glass_of(file, {Fit::fit, Turn::none, method, false, kLinearLight}), frame);
    expect_golden(std::string("fit-0-") + method_name, glass_of_frame(frame));
  }
}

TEST(GoldenFrames, InvertingExchangesBlackAndWhiteMarginsIncluded) {
  const Bytes file = golden_fixture();
  const epd::picture::Picture plain =
      glass_of(file, {Fit::fit, Turn::none, Dither::bayer, false, kLinearLight});
  const epd::picture::Picture inverted =
      glass_of(file, {Fit::fit, Turn::none, Dither::bayer, true, kLinearLight});
  for (int y = 0; y < kGlassHeight; y++) {
    for (int x = 0; x < kGlassWidth; x++)
      ASSERT_NE(plain.white(x, y), inverted.white(x, y)) << x << ", " << y;
  }
}

}  // namespace
