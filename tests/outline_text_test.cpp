// Text in outline fonts: lines of UTF-8 in DejaVu Sans Bold at two sizes against golden frames,
// the line's metrics, how missing characters, ill-formed bytes and combining marks are counted,
// the errors of a bad file or size, and the faces and glyphs kept across calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "canvas_picture.h"
#include "epd_gui.h"
#include "golden_frame.h"
#include "outline_text.h"
#include "png_io.h"

using namespace epd::testing;

namespace {

using epd::outline_text::OutlineFace;
using epd::outline_text::TextPicture;

// The canvas of `canvas` (w x h, unrotated) as a picture.
epd::picture::Picture picture_of(const canvas_picture::TestCanvas& canvas, int width, int height) {
  epd::picture::Picture picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.set(x, y, !canvas.black(x, y));
  return picture;
}

struct GoldenCase {
  const char* name;
  int pixels;
  const char* lines[2];
};

// Two lines at each size on a canvas the size of the glass, each line's top at the line advance.
TEST(OutlineText, LinesAtTwoSizesMatchTheirGoldenFrames) {
  const GoldenCase cases[] = {
      {"dejavu-bold-16",
       16,
       {"Living room 20 \xC2\xB0"
        "C",
        "M\xC3\xBCller \xE2\x80\x93 caf\xC3\xA9 \xE2\x82\xAC"
        "4,50"}},
      {"dejavu-bold-48",
       48,
       {"12:30",
        "\xE2\x88\x92"
        "5\xC2\xB0"}},
  };
  for (const GoldenCase& c : cases) {
    const OutlineFace face(epd::outline_text::default_face_file(), c.pixels);
    canvas_picture::TestCanvas canvas(250, 122);
    int top = 0;
    for (const char* line : c.lines) {
      const TextPicture text = face.render(line);
      EXPECT_EQ(text.missing, 0) << line;
      epd::outline_text::draw(text, 2, top, PIXEL_BLACK);
      top += face.line_height();
    }
    golden_frame::expect_golden(std::string(EPD_GOLDEN_DIR) + "/outline_text/" + c.name + ".pbm",
                                c.name, picture_of(canvas, 250, 122));
  }
}

TEST(OutlineText, ALineIsAsHighAsAscenderAndDescenderWithTheBaselineBetweenAndGrowsWithTheSize) {
  int previous_width = 0, previous_height = 0;
  for (const int pixels : {8, 16, 32, 64}) {
    const OutlineFace face(epd::outline_text::default_face_file(), pixels);
    const TextPicture text = face.render("Hg");
    EXPECT_EQ(text.height, face.ascender() + face.descender());
    EXPECT_EQ(text.baseline, face.ascender());
    EXPECT_GE(face.line_height(), text.height);
    EXPECT_GT(text.width, previous_width) << pixels;
    EXPECT_GT(text.height, previous_height) << pixels;
    previous_width = text.width;
    previous_height = text.height;
    // H stands on the baseline: ink on the row above it, none on the row below in H's columns.
    const TextPicture h = face.render("H");
    bool on_baseline = false, below = false;
    for (int x = 0; x < h.width; ++x) {
      on_baseline = on_baseline || h.at(x, h.baseline - 1);
      below = below || h.at(x, h.baseline);
    }
    EXPECT_TRUE(on_baseline) << pixels;
    EXPECT_FALSE(below) << pixels;
  }
}

TEST(OutlineText, MissingCharactersAndIllFormedBytesAreCountedAndAMarkComposes) {
  const OutlineFace face(epd::outline_text::default_face_file(), 20);
  EXPECT_EQ(face.render("abc").missing, 0);
  // U+4E2D is not in the face; \x80 is a stray continuation byte; x takes no acute.
  EXPECT_EQ(face.render("a\xE4\xB8\xAD"
                        "b")
                .missing,
            1);
  EXPECT_EQ(face.render("a\x80"
                        "b")
                .missing,
            1);
  EXPECT_EQ(face.render("x\xCC\x81").missing, 1);
  const TextPicture composed = face.render("Mu\xCC\x88ller");
  const TextPicture precomposed = face.render("M\xC3\xBCller");
  EXPECT_EQ(composed.missing, 0);
  EXPECT_EQ(composed.ink, precomposed.ink);
  EXPECT_EQ(composed.width, precomposed.width);
  // The missing character takes a cell of ink: the face's own box.
  EXPECT_GT(face.render("a\xE4\xB8\xAD"
                        "b")
                .width,
            face.render("ab").width);
}

TEST(OutlineText, AnEmptyLineHasNoWidth) {
  const OutlineFace face(epd::outline_text::default_face_file(), 20);
  const TextPicture text = face.render("");
  EXPECT_EQ(text.width, 0);
  EXPECT_EQ(text.missing, 0);
}

TEST(OutlineText, AFileThatIsNoFontAndASizeOutOfRangeAreRefusedInOneLine) {
  const auto message = [](const std::string& file, int pixels) -> std::string {
    try {
      OutlineFace face(file, pixels);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "";
  };
  const std::string not_a_font = message(EPD_GOLDEN_DIR "/test_pattern.pbm", 20);
  EXPECT_NE(not_a_font.find("test_pattern.pbm"), std::string::npos) << not_a_font;
  EXPECT_EQ(not_a_font.find('\n'), std::string::npos);
  EXPECT_NE(message("/nonexistent/face.ttf", 20).find("/nonexistent/face.ttf"), std::string::npos);
  EXPECT_NE(message(epd::outline_text::default_face_file(), 3).find("3 pixels"), std::string::npos);
  EXPECT_NE(message(epd::outline_text::default_face_file(), 401).find("401"), std::string::npos);
  EXPECT_EQ(message(epd::outline_text::default_face_file(), 400), "");
}

// Every printable character from U+0020 to U+00FF: at the largest size far more ink than a face
// keeps, so the kept glyphs are dropped and rendered again on the way.
std::string many_glyphs() {
  std::string text;
  for (unsigned code = 0x20; code < 0x100; ++code) {
    if (code >= 0x7F && code < 0xA0) continue;
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

TEST(OutlineText, KeptGlyphsDrawAsFreshOnesInEveryThreadAndBeyondWhatAFaceKeeps) {
  const auto file = epd::outline_text::default_face_file();
  const std::string line =
      "12:30 \xE2\x88\x92"
      "5\xC2\xB0"
      "C";
  const TextPicture fresh = OutlineFace(file, 48).render(line);
  const auto shared = epd::outline_text::shared_face(file, 48);
  EXPECT_EQ(epd::outline_text::shared_face(file, 48), shared);
  EXPECT_NE(epd::outline_text::shared_face(file, 47), shared);
  std::vector<TextPicture> drawn(4);
  {
    std::vector<std::jthread> threads;
    for (TextPicture& picture : drawn)
      threads.emplace_back([&] {
        for (int round = 0; round < 20; ++round)
          picture = shared->render(line);
      });
  }
  for (const TextPicture& picture : drawn) {
    EXPECT_EQ(picture.ink, fresh.ink);
    EXPECT_EQ(picture.width, fresh.width);
  }
  const OutlineFace largest(file, epd::outline_text::kLargestPixels);
  const std::string text = many_glyphs();
  const TextPicture first = largest.render(text);
  ASSERT_GT(first.ink.size(), epd::outline_text::kKeptInkBytes);
  for (const std::string& part : {std::string("AZ"), text}) {
    const TextPicture again = largest.render(part);
    const TextPicture new_face = OutlineFace(file, epd::outline_text::kLargestPixels).render(part);
    EXPECT_EQ(again.ink, new_face.ink);
    EXPECT_EQ(again.width, new_face.width);
  }
}

TEST(OutlineText, ASharedFaceWhoseFileChangedIsOpenedAnew) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(testing::TempDir()) / "shared_face_test.ttf";
  fs::copy_file(epd::outline_text::default_face_file(), file, fs::copy_options::overwrite_existing);
  EXPECT_EQ(epd::outline_text::shared_face(file, 20)->render("Hg").ink,
            OutlineFace(epd::outline_text::default_face_file(), 20).render("Hg").ink);
  fs::copy_file(EPD_GOLDEN_DIR "/test_pattern.pbm", file, fs::copy_options::overwrite_existing);
  EXPECT_THROW(epd::outline_text::shared_face(file, 20), std::runtime_error);
  fs::remove(file);
}

}  // namespace
