// The picture readers of epd_panel: every pixel of every format handed on once, with its grey
// level in linear light; what libjpeg's reduction delivers; and the table of damaged, empty and
// oversized files, each refused with one line that says why.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "heap_counter.h"
#include "image_readers.h"
#include "luminance.h"
#include "panel_picture_files.h"
#include "png_io.h"

using namespace epd::testing;

using namespace epd::testing;

namespace {

using namespace epd::picture;
using picture_files::Bytes;
using picture_files::Raster;

// Keeps what a reader hands on: the size, and each pixel's grey level and how often it came (for
// pictures of up to a megapixel; of larger ones, only the size).
class RecordingSink : public ImageSink {
 public:
  // The reduction is the answer given to a reader that asks how far it may shrink the picture; 1
  // asks for full size.
  explicit RecordingSink(int reduction = 1) : reduction_(reduction) {}

  // Records the size as stored in the file, before any reduction. A reader that does not ask
  // leaves both fields at -1, which OnlyTheJpegReaderAsksForAReduction checks.
  int reduction_for(int width, int height) override {
    stored_width = width;
    stored_height = height;
    return reduction_;
  }
  // Takes the size the reader will deliver, after any reduction. It must come before pixels(),
  // which drops everything while grey is empty.
  void begin(int w, int h) override {
    width = w;
    height = h;
    // The product is taken in 64 bits, since 65000 x 65000 does not fit an int. A claimed 20000 x
    // 20000 would otherwise need 1.6 GB for the levels alone, so larger pictures leave both
    // vectors empty.
    if (int64_t{w} * h > 1'000'000) return;
    // -1 is no grey level, so a pixel that is not delivered fails the comparison with its expected
    // level instead of passing as black.
    grey.assign(static_cast<std::size_t>(w) * h, -1.0f);
    visits.assign(static_cast<std::size_t>(w) * h, 0);
  }
  // Takes part of a row: levels[i] belongs to column first + i * step. A pass of an interlaced PNG
  // can so hand on every eighth pixel, for example columns 4 and 12 with first 4 and step 8.
  void pixels(int y, int first, int step, int count, const float* levels) override {
    if (grey.empty()) return;
    for (int i = 0; i < count; i++) {
      const int x = first + i * step;
      // A failed ASSERT returns from this method, so a pixel outside the picture is reported and
      // not written beyond the vectors.
      ASSERT_TRUE(y >= 0 && y < height && x >= 0 && x < width) << "pixel " << x << ", " << y;
      grey[static_cast<std::size_t>(y) * width + x] = levels[i];
      // Counts rather than flags, so a pixel handed on twice shows as 2 even when both levels
      // agree.
      visits[static_cast<std::size_t>(y) * width + x]++;
    }
  }
  // Has no bounds check: valid after begin() for a picture of up to 1,000,000 pixels, with x and y
  // inside it.
  float at(int x, int y) const { return grey[static_cast<std::size_t>(y) * width + x]; }

  // -1 means that the matching call has not come, which differs from a size of 0.
  int stored_width = -1, stored_height = -1;
  int width = -1, height = -1;
  // Both vectors are stored row by row, pixel x, y at y * width + x, and are filled or left empty
  // together.
  std::vector<float> grey;
  std::vector<int> visits;

 private:
  int reduction_;
};

// Lets unique_ptr close the stream on every way out of read_bytes.
struct StreamCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the bytes as if they were an open file. The result is nullopt on success, otherwise the
// reader's message; the stream stays open until read_image has returned.
std::optional<std::string> read_bytes(const Bytes& bytes, ImageSink& sink,
                                      const ReadLimits& limits = {}) {
  std::unique_ptr<std::FILE, StreamCloser> stream(picture_files::stream_of(bytes));
  return read_image(stream.get(), sink, limits);
}

// The code indexes the table directly, so it must be 0 to 255.
float linear(int code) {
  return srgb_to_linear_table()[static_cast<std::size_t>(code)];
}

// The codes cover both parts of the sRGB curve: 10 lies on its straight start, 10 / 255 / 12.92 =
// 0.0030353, while 64 and above lie on the power curve. Code 188, not 128, is about half the
// light.
TEST(LinearLight, SrgbCodesDecodeToTheStandardLinearValues) {
  const struct {
    int code;
    double linear;
  } known[] = {{0, 0.0},         {10, 0.0030353},  {64, 0.0512695},
               {128, 0.2158605}, {188, 0.5028865}, {255, 1.0}};
  for (const auto& k : known)
    EXPECT_NEAR(linear(k.code), k.linear, 1e-6) << "code " << k.code;
}

// The fixture of the format table: 13 by 7 (odd sizes reach every pass of an interlaced PNG and
// the padding bits of PBM rows), every grey code different from its neighbours.
int code_at(int x, int y) {
  // Neighbours differ by 19 along a row and 37 down a column, modulo 256, so a shifted column or
  // row shows. Example: x = 12, y = 1 gives 228 + 37 + 5 = 270, which wraps to 14.
  return (x * 19 + y * 37 + 5) % 256;
}

Raster grey_fixture() {
  return picture_files::grey_raster(13, 7, code_at);
}

// RGB of the same codes, each channel different, so that the weights of the luminance show.
Raster colour_fixture() {
  Raster raster(13, 7, 3);
  for (int y = 0; y < 7; y++) {
    for (int x = 0; x < 13; x++) {
      // At x = 0, y = 0 the code is 5 and the pixel is 5, 250, 15. Swapped channels would
      // therefore change the luminance.
      raster.at(x, y, 0) = static_cast<uint8_t>(code_at(x, y));
      raster.at(x, y, 1) = static_cast<uint8_t>(255 - code_at(x, y));
      raster.at(x, y, 2) = static_cast<uint8_t>(code_at(x, y) * 3 % 256);
    }
  }
  return raster;
}

// The weights apply to linear light, not to the codes, and add up to 1, so white stays 1. The
// three codes must match those colour_fixture() writes.
float colour_luminance(int x, int y) {
  return 0.2126f * linear(code_at(x, y)) + 0.7152f * linear(255 - code_at(x, y)) +
         0.0722f * linear(code_at(x, y) * 3 % 256);
}

// A text Netpbm file of the grey fixture: P2 with comments, or P1 (1 where the code is below 128).
Bytes text_netpbm(bool bitmap) {
  // The comments stand in two places a parser has to skip them: on a line of their own after the
  // magic number, and between width and height.
  std::string text = bitmap ? "P1\n# made by the test\n13 7\n" : "P2\n13 # width\n7\n255\n";
  for (int y = 0; y < 7; y++) {
    // P1 pixels are written without spaces, which the format allows because each is a single
    // digit; P2 values need the space to stay apart. In PBM 1 is black, hence 1 for the dark
    // codes.
    for (int x = 0; x < 13; x++)
      text += bitmap ? (code_at(x, y) < 128 ? "1" : "0") : std::to_string(code_at(x, y)) + " ";
    text += "\n";
  }
  return picture_files::bytes_of(text);
}

// A 16-bit PGM of the grey fixture with the largest value 1000.
Bytes wide_pgm() {
  Bytes bytes = picture_files::bytes_of("P5 13 7 1000\n");
  for (int y = 0; y < 7; y++) {
    for (int x = 0; x < 13; x++) {
      // The division drops the fraction: code 5 becomes 19, code 255 becomes 1000. wide_expected()
      // must round the same way, or the levels would differ by more than the tolerance.
      const int value = code_at(x, y) * 1000 / 255;
      // A largest value above 255 makes each PGM sample two bytes, high byte first: 780 is written
      // as 3, 12.
      bytes.push_back(static_cast<uint8_t>(value >> 8));
      bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    }
  }
  return bytes;
}

float grey_expected(int x, int y) {
  return linear(code_at(x, y));
}
// Splits at code 128 like the P1 text. Black and white are 0 and 1 in linear light too, so no
// table is needed.
float bitmap_expected(int x, int y) {
  return code_at(x, y) >= 128 ? 1.0f : 0.0f;
}
float wide_expected(int x, int y) {
  // The inner division is on integers, as in wide_pgm(); the outer one is not. Code 5 gives 19 /
  // 1000.0 = 0.019, which is then made linear.
  return srgb_to_linear((code_at(x, y) * 1000 / 255) / 1000.0);
}

TEST(PictureReaders, EveryFormatHandsOnEveryPixelOnceInLinearLight) {
  using Expected = float (*)(int, int);
  // The tolerance follows the format: 1e-6 where a level comes from one code, 1e-5 where three
  // weighted channels are summed in float, and 0.02 for JPEG, which is lossy even at quality 100.
  const struct Case {
    const char* name;
    Bytes file;
    Expected expected;
    float tolerance;
  } cases[] = {
      {"PNG, 8-bit grey", picture_files::png_of(grey_fixture()), grey_expected, 1e-6f},
      {"PNG, 16-bit grey", picture_files::png_of(grey_fixture(), {.bit_depth = 16}), grey_expected,
       1e-6f},
      {"PNG, 1-bit grey", picture_files::png_of(grey_fixture(), {.bit_depth = 1}), bitmap_expected,
       1e-6f},
      {"PNG, interlaced grey", picture_files::png_of(grey_fixture(), {.interlaced = true}),
       grey_expected, 1e-6f},
      {"PNG, RGB", picture_files::png_of(colour_fixture()), colour_luminance, 1e-5f},
      {"PNG, interlaced RGB", picture_files::png_of(colour_fixture(), {.interlaced = true}),
       colour_luminance, 1e-5f},
      {"PNG, palette", picture_files::png_of(colour_fixture(), {.palette = true}), colour_luminance,
       1e-5f},
      {"PGM, P5", picture_files::pgm_of(grey_fixture()), grey_expected, 1e-6f},
      {"PGM, P5 of 16 bits", wide_pgm(), wide_expected, 1e-6f},
      {"PGM, P2", text_netpbm(false), grey_expected, 1e-6f},
      {"PBM, P4", picture_files::pbm_of(grey_fixture()), bitmap_expected, 1e-6f},
      {"PBM, P1", text_netpbm(true), bitmap_expected, 1e-6f},
      {"JPEG, grey", picture_files::jpeg_of(grey_fixture(), 100), grey_expected, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    EXPECT_EQ(read_bytes(c.file, sink), std::nullopt);
    // Asserted, because the loops below index the sink's vectors with a width of 13 and a height
    // of 7; after a wrong size they could read past the end.
    ASSERT_EQ(sink.width, 13);
    ASSERT_EQ(sink.height, 7);
    for (int y = 0; y < 7; y++) {
      for (int x = 0; x < 13; x++) {
        // Separates a missing pixel (0) from a repeated one (2 or more), the likely mistakes when
        // interlaced passes are put together.
        EXPECT_EQ(sink.visits[static_cast<std::size_t>(y) * 13 + x], 1) << x << ", " << y;
        EXPECT_NEAR(sink.at(x, y), c.expected(x, y), c.tolerance) << x << ", " << y;
      }
    }
  }
}

// Black of opacity alpha over white leaves 1 - alpha / 255 of the light: alpha 64 gives 0.749. The
// blend is in linear light; blending the sRGB codes first would give a darker grey.
TEST(PictureReaders, TransparencyIsLaidOverWhitePaper) {
  Raster raster(4, 1, 4, 0);  // black, with alpha 0, 64, 128, 255
  const uint8_t alphas[] = {0, 64, 128, 255};
  for (int x = 0; x < 4; x++)
    raster.at(x, 0, 3) = alphas[x];
  // The same picture as grey with alpha, two channels, since PNG stores transparency in that form
  // as well as in RGBA.
  Raster grey(4, 1, 2, 0);
  for (int x = 0; x < 4; x++)
    grey.at(x, 0, 1) = alphas[x];
  for (const Raster* picture : {&raster, &grey}) {
    RecordingSink sink;
    ASSERT_EQ(read_bytes(picture_files::png_of(*picture), sink), std::nullopt);
    for (int x = 0; x < 4; x++)
      EXPECT_NEAR(sink.at(x, 0), 1.0f - alphas[x] / 255.0f, 1e-6f) << "alpha " << int{alphas[x]};
  }
}

TEST(PictureReaders, ColourJpegBecomesTheLuminanceOfItsColours) {
  // Flat red, green and blue bands, wide enough for the chroma subsampling to keep them flat.
  Raster raster(48, 16, 3, 0);
  // x / 16 picks the channel, so columns 0 to 15 are red, 16 to 31 green and 32 to 47 blue. The
  // samples at 8, 24 and 40 are in the middle of the bands, away from the blur at their edges.
  for (int y = 0; y < 16; y++) {
    for (int x = 0; x < 48; x++)
      raster.at(x, y, x / 16) = 255;
  }
  RecordingSink sink;
  ASSERT_EQ(read_bytes(picture_files::jpeg_of(raster, 100), sink), std::nullopt);
  EXPECT_NEAR(sink.at(8, 8), 0.2126f, 0.02f);
  EXPECT_NEAR(sink.at(24, 8), 0.7152f, 0.02f);
  EXPECT_NEAR(sink.at(40, 8), 0.0722f, 0.02f);
}

// 64 x 40 divides by 8 without remainder, giving 8 x 5 at the largest reduction. The black and
// white edge at column 32 falls between blocks of 8, so even then no delivered column mixes both
// halves.
TEST(PictureReaders, JpegIsShrunkWhileDecodingByWhatTheSinkAllows) {
  const Raster raster =
      picture_files::grey_raster(64, 40, [](int x, int) { return x < 32 ? 0 : 255; });
  for (bool progressive : {false, true}) {
    for (int reduction : {1, 2, 4, 8}) {
      RecordingSink sink(reduction);
      ASSERT_EQ(read_bytes(picture_files::jpeg_of(raster, 95, progressive), sink), std::nullopt);
      // The sink is asked with the full stored size whatever it answers; the delivered size below
      // is the one that shrinks.
      EXPECT_EQ(sink.stored_width, 64);
      EXPECT_EQ(sink.stored_height, 40);
      EXPECT_EQ(sink.width, 64 / reduction) << "reduction " << reduction;
      EXPECT_EQ(sink.height, 40 / reduction);
      EXPECT_LT(sink.at(0, 0), 0.05f);
      EXPECT_GT(sink.at(sink.width - 1, 0), 0.95f);
    }
  }
}

TEST(PictureReaders, OnlyTheJpegReaderAsksForAReduction) {
  for (const Bytes& file :
       {picture_files::png_of(grey_fixture()), picture_files::pgm_of(grey_fixture())}) {
    // The sink would allow 8, so a full width of 13 shows that the offer was not taken up; a
    // stored width still at -1 shows that it was not even asked for.
    RecordingSink sink(8);
    ASSERT_EQ(read_bytes(file, sink), std::nullopt);
    EXPECT_EQ(sink.stored_width, -1);
    EXPECT_EQ(sink.width, 13);
  }
}

// A JPEG whose frame header says `width` by `height`.
Bytes with_jpeg_size(Bytes jpeg, int width, int height) {
  // Finds the first FF C0 pair, the marker of a baseline frame header; a progressive file uses FF
  // C2 and would end in the failure below. After the marker come two bytes of length and one of
  // precision, so height is at offsets 5 and 6 and width at 7 and 8. The bound keeps offset 8
  // inside the file.
  for (std::size_t at = 2; at + 9 < jpeg.size(); at++) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
      jpeg[at + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[at + 6] = static_cast<uint8_t>(height);
      jpeg[at + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[at + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// The length must not exceed the size, as resize would then append zeros instead of cutting.
Bytes cut(Bytes bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

// `bytes` with `count` bytes from `at` on replaced by `replacement`.
Bytes overwritten(Bytes bytes, std::size_t at, const Bytes& replacement) {
  // Copies over existing bytes and does not grow the vector, so the replacement has to end within
  // it.
  std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<long>(at));
  return bytes;
}

TEST(PictureReaders, DamagedEmptyAndOversizedFilesAreRefusedWithOneLineSayingWhy) {
  const Raster photo =
      picture_files::grey_raster(64, 48, [](int x, int y) { return (x * y) % 256; });
  const Bytes png = picture_files::png_of(photo);
  const Bytes jpeg = picture_files::jpeg_of(photo);
  // The offsets of the compressed data let the cases below damage the picture itself and leave the
  // headers readable.
  const std::size_t png_data = picture_files::png_image_data_offset(png);
  const std::size_t jpeg_data = picture_files::jpeg_scan_data_offset(jpeg);
  // The claimed sizes lie on both sides of the size limit: 30000 x 30000 is refused as too large,
  // while 20000 x 20000 passes that check and must fail because its data run out.
  const struct Case {
    const char* name;
    Bytes file;
    const char* says;
  } cases[] = {
      {"an empty file", {}, "empty file"},
      {"text", picture_files::bytes_of("hello, panel\n"), "not a picture this tool reads"},
      {"a PNG signature alone", cut(png, 8), "truncated PNG"},
      {"a PNG cut in its image data", cut(png, png_data + 20), "truncated or corrupt PNG"},
      {"a PNG without its end", cut(png, png.size() - 6), "truncated or corrupt PNG"},
      {"a PNG with a damaged byte of image data", overwritten(png, png_data + 5, {0x5A, 0xA5}),
       "truncated or corrupt PNG"},
      {"a PNG of zero width", picture_files::with_png_size(png, 0, 48), "zero size (0 x 48)"},
      {"a PNG of zero height", picture_files::with_png_size(png, 64, 0), "zero size (64 x 0)"},
      {"a PNG claiming 100000 x 100000", picture_files::with_png_size(png, 100000, 100000),
       "too large: 100000 x 100000"},
      {"a PNG claiming 30000 x 30000", picture_files::with_png_size(png, 30000, 30000),
       "too large: 30000 x 30000"},
      {"a PNG claiming 20000 x 20000, its data for 64 x 48",
       picture_files::with_png_size(png, 20000, 20000), "truncated or corrupt PNG"},
      {"a JPEG cut in its scan", cut(jpeg, jpeg_data + (jpeg.size() - jpeg_data) / 2),
       "truncated or corrupt JPEG"},
      {"a JPEG cut in its header", cut(jpeg, 40), "truncated or corrupt JPEG"},
      {"a JPEG with a marker in its scan", overwritten(jpeg, jpeg_data + 30, {0xFF, 0xD9}),
       "truncated or corrupt JPEG"},
      {"a JPEG of zero height", with_jpeg_size(jpeg, 64, 0), "JPEG picture of zero size"},
      {"a JPEG claiming 65000 x 65000", with_jpeg_size(jpeg, 65000, 65000),
       "too large: 65000 x 65000"},
      {"a JPEG claiming 20000 x 20000, its data for 64 x 48", with_jpeg_size(jpeg, 20000, 20000),
       "truncated or corrupt JPEG"},
      {"PGM cut in its picture", cut(picture_files::pgm_of(photo), 200), "ends at row"},
      {"PGM of zero size", picture_files::bytes_of("P5\n0 0\n255\n"), "PGM picture of zero size"},
      {"PGM claiming 40000 x 10", picture_files::bytes_of("P5\n40000 10\n255\n"),
       "too large: 40000 x 10"},
      {"PGM with a value above its largest", picture_files::bytes_of("P2\n2 1\n100\n50 101\n"),
       "not 0 to 100"},
      {"PGM whose largest value is 0", picture_files::bytes_of("P5\n2 1\n0\n\x01\x02"),
       "largest value"},
      {"PGM without a height", picture_files::bytes_of("P5\n2\n"), "no valid width and height"},
      {"PBM with a letter among its pixels", picture_files::bytes_of("P1\n2 1\n0x\n"),
       "truncated or corrupt PBM"},
      {"PBM cut in its picture", picture_files::bytes_of("P4\n16 2\n\xFF\xFF\xFF"),
       "ends at row 1"},
      {"a PPM colour picture", picture_files::bytes_of("P6\n1 1\n255\n\x01\x02\x03"),
       "not a picture this tool reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    const auto error = read_bytes(c.file, sink);
    // Asserted, because the lines below dereference the error, which is undefined when it is
    // empty.
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(c.says), std::string::npos) << *error;
    EXPECT_EQ(error->find('\n'), std::string::npos) << "one line: " << *error;
  }
}

// Each scan of a progressive JPEG is another pass over the coefficients, so a small file can cost
// much work. The ordinary progressive file at the end shows that the limit leaves normal pictures
// readable.
TEST(PictureReaders, AJpegOfMoreScansThanAnyEncoderWritesIsRefused) {
  const Raster raster = picture_files::grey_raster(16, 16, [](int x, int y) { return x * y; });
  RecordingSink sink;
  const auto error = read_bytes(picture_files::many_scan_jpeg_of(raster), sink);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("more than 256 scans"), std::string::npos) << *error;
  RecordingSink ordinary;
  EXPECT_EQ(read_bytes(picture_files::jpeg_of(raster, 90, true), ordinary), std::nullopt);
}

TEST(PictureReaders, AProgressiveJpegNeedingMoreThanTheDecoderMemoryLimitIsRefused) {
  const Raster photo =
      picture_files::grey_raster(512, 512, [](int x, int y) { return (x ^ y) % 256; });
  // Progressive matters here: its scans refine the coefficients of the whole picture, so the
  // decoder has to hold them all, two bytes each for 512 x 512. A baseline file can be decoded a
  // few rows at a time.
  const Bytes jpeg = picture_files::jpeg_of(photo, 90, true);
  ReadLimits limits;
  limits.max_decoder_memory = 64 * 1024;  // the coefficients of 512 x 512 take 512 KB
  RecordingSink refused;
  const auto error = read_bytes(jpeg, refused, limits);
  ASSERT_TRUE(error.has_value());
  // The message gives the limit in MB: 64 KB / 1024 = 0.0625.
  EXPECT_NE(error->find("needs more than the 0.0625 MB"), std::string::npos) << *error;
  RecordingSink read;
  EXPECT_EQ(read_bytes(jpeg, read), std::nullopt) << "with the default limit";
}

// ---- Chunks that declare more than they hold, or more than the reader needs

void put_uint32(Bytes& bytes, uint32_t value) {
  // Most significant byte first, the order of PNG: 0x7FFFFFFF becomes 7F FF FF FF.
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A chunk of `type` holding `data`, its CRC right.
Bytes chunk(const char* type, const Bytes& data) {
  Bytes bytes;
  // The length counts the data alone, not the type or the CRC.
  put_uint32(bytes, static_cast<uint32_t>(data.size()));
  bytes.insert(bytes.end(), type, type + 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  // The CRC covers type and data but not the length, hence the start at byte 4 and the size less
  // 4. A wrong CRC would let the reader reject the chunk for a reason the tests do not mean.
  const uLong crc = crc32(0, bytes.data() + 4, static_cast<uInt>(bytes.size() - 4));
  put_uint32(bytes, static_cast<uint32_t>(crc));
  return bytes;
}

// `png` with `inserted` right after its IHDR chunk.
Bytes after_header(Bytes png, const Bytes& inserted) {
  // Signature 8, then the IHDR chunk: length 4, type 4, data 13, CRC 4; 33 bytes together. IHDR
  // must stay the first chunk, so this is the earliest place for another.
  constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
  png.insert(png.begin() + kAfterHeader, inserted.begin(), inserted.end());
  return png;
}

Bytes deflated(const Bytes& bytes) {
  // compressBound gives room enough for the worst case. compress2 then replaces size with the
  // length really used, and the resize below drops the unused rest.
  uLongf size = compressBound(bytes.size());
  Bytes packed(size);
  compress2(packed.data(), &size, bytes.data(), bytes.size(), 9);
  packed.resize(size);
  return packed;
}

// What every reader may allocate at once for a picture of 64 x 48: its rows, libpng's and
// libjpeg's own buffers, never a chunk's declared length.
constexpr std::size_t kLargestAllocation = 256 * 1024;

const char* const kAncillaryTypes[] = {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"};

TEST(PictureReaders, AChunkDeclaringTwoGigabytesInAFileOf41BytesIsRefusedWithoutAllocatingThem) {
  const Bytes png =
      picture_files::png_of(picture_files::grey_raster(16, 16, [](int x, int y) { return x * y; }));
  for (const char* type : kAncillaryTypes) {
    SCOPED_TRACE(type);
    Bytes file(png.begin(), png.begin() + 33);  // the signature and the header
    // 2^31 - 1, the largest length PNG allows. With the type the file has 33 + 4 + 4 = 41 bytes
    // and ends where the data should begin.
    put_uint32(file, 0x7FFFFFFF);
    file.insert(file.end(), type, type + 4);
    ASSERT_EQ(file.size(), 41u);
    RecordingSink sink;
    // Declared outside the lambda, because the measuring call returns the largest allocation and
    // the reader's result has to come out by reference.
    std::optional<std::string> error;
    const std::size_t largest =
        heap_counter::largest_allocation_during([&] { error = read_bytes(file, sink); });
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("truncated or corrupt PNG"), std::string::npos) << *error;
    // Where malloc is not counted, the figure says nothing about libpng's allocations; the refusal
    // is still checked.
    if (heap_counter::counts_malloc()) {
      EXPECT_LT(largest, kLargestAllocation);
    }

    // The 1-bit picture reader of the tests and the simulator too.
    const std::string path = testing::TempDir() + "/declared-" + type + ".png";
    // read_png takes a path, not a stream, so the bytes have to be in a real file; it is removed
    // at the end of each round.
    picture_files::save(path, file);
    std::string message;
    std::optional<epd::picture::Picture> picture;
    const std::size_t largest_1_bit = heap_counter::largest_allocation_during(
        [&] { picture = epd::picture::read_png(path, &message); });
    EXPECT_FALSE(picture.has_value());
    if (heap_counter::counts_malloc()) {
      EXPECT_LT(largest_1_bit, kLargestAllocation);
    }
    std::remove(path.c_str());
  }
}

TEST(PictureReaders, AncillaryChunksAreSkippedUnreadAndThePictureIsReadWhole) {
  const Raster photo =
      picture_files::grey_raster(64, 48, [](int x, int y) { return (x * 5 + y * 3) % 256; });
  const Bytes png = picture_files::png_of(photo);
  // The zero that ends the keyword is appended as a char, because a string literal converted to
  // std::string would stop at it.
  Bytes text = picture_files::bytes_of(std::string("Comment") + '\0');
  text.resize(text.size() + (4u << 20), 'x');  // 4 MB of text
  // The first zero ends the keyword, the second is the compression method, deflate. zTXt and iCCP
  // share this layout, so one body serves both cases.
  Bytes packed = picture_files::bytes_of(std::string("Comment") + '\0' + '\0');
  // 16 MB of zeros pack into a small fraction of that size, so the limit is broken by a reader
  // that inflates the chunk, not by one that merely passes over it.
  const Bytes inflated = deflated(Bytes(16u << 20, 0));  // 16 MB once inflated
  packed.insert(packed.end(), inflated.begin(), inflated.end());
  const struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"a tEXt chunk of 4 MB", after_header(png, chunk("tEXt", text))},
      {"a zTXt chunk inflating to 16 MB", after_header(png, chunk("zTXt", packed))},
      {"an iCCP profile inflating to 16 MB", after_header(png, chunk("iCCP", packed))},
      {"a private chunk of 1 MB", after_header(png, chunk("prVt", Bytes(1u << 20, 7)))},
      {"a thousand text chunks",
       [&] {
         Bytes many;
         // A thousand small chunks stay small each, but a reader that kept a list of them would
         // need a growing table.
         const Bytes one =
             chunk("tEXt", picture_files::bytes_of(std::string("Title") + '\0' + "t"));
         for (int i = 0; i < 1000; i++)
           many.insert(many.end(), one.begin(), one.end());
         return after_header(png, many);
       }()},
  };
  // The picture without extra chunks is the reference. At 64 x 48 = 3072 pixels it is small enough
  // for the sink to keep its levels; above the sink's limit two empty vectors would compare equal.
  RecordingSink plain;
  ASSERT_EQ(read_bytes(png, plain), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    std::optional<std::string> error;
    const std::size_t largest =
        heap_counter::largest_allocation_during([&] { error = read_bytes(c.file, sink); });
    EXPECT_EQ(error, std::nullopt);
    // Compared exactly, without a tolerance: the image data are the same bytes, so a skipped chunk
    // must not change a single level.
    EXPECT_EQ(sink.grey, plain.grey);
    if (heap_counter::counts_malloc()) {
      EXPECT_LT(largest, kLargestAllocation);
    }
  }
}

}  // namespace
