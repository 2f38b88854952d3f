// The demo's constant bitmaps: the sizes of the generated arrays, where the drawings lie in their
// tiles, the blank tile, the order of the digits, the full-screen pictures, and that the committed
// source is exactly what the generator writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "artwork.h"
#include "child_process.h"
#include "demo_bitmaps.h"
#include "file_text.h"
#include "lettering.h"
#include "png_io.h"

using namespace epd::testing;

namespace {

using epd::tools::bitmaps::InkBitmap;

using epd::testing::read_file;

// Pixel `column` of row `row` of a bitmap with `row_bytes` bytes a row is black (bit 0).
bool black(const uint8_t* bitmap, int row_bytes, int row, int column) {
  return (bitmap[row * row_bytes + column / 8] & (0x80 >> (column % 8))) == 0;
}

// A stored tile of `rows` rows of `width` pixels read upright: its row r is the drawing's column
// r, a row's pixel c the drawing's line c.
InkBitmap upright(const uint8_t* tile, int width, int rows) {
  InkBitmap drawing(rows, width);
  for (int row = 0; row < rows; row++) {
    for (int column = 0; column < width; column++) {
      drawing.set(row, column, black(tile, width / 8, row, column));
    }
  }
  return drawing;
}

// The drawing's ink cut to its ink box and sampled onto a 16 by 24 grid, so that drawings of one
// glyph at different sizes come out alike.
std::vector<bool> normalised(const InkBitmap& drawing) {
  int left = drawing.width(), top = drawing.height(), right = -1, bottom = -1;
  for (int y = 0; y < drawing.height(); y++) {
    for (int x = 0; x < drawing.width(); x++) {
      if (!drawing.ink(x, y)) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  std::vector<bool> grid;
  if (right < 0) return std::vector<bool>(16 * 24, false);
  for (int gy = 0; gy < 24; gy++) {
    for (int gx = 0; gx < 16; gx++) {
      const int x = left + (2 * gx + 1) * (right - left + 1) / 32;
      const int y = top + (2 * gy + 1) * (bottom - top + 1) / 48;
      grid.push_back(drawing.ink(x, y));
    }
  }
  return grid;
}

int difference(const std::vector<bool>& a, const std::vector<bool>& b) {
  int count = 0;
  for (std::size_t i = 0; i < a.size(); i++)
    count += a[i] != b[i];
  return count;
}

// The digit font drawn straight by FreeType, large, with nothing of the generator's fitting.
std::vector<std::vector<bool>> reference_digits() {
  epd::tools::bitmaps::Face face(EPD_BITMAP_DIGIT_FONT);
  std::vector<std::vector<bool>> digits;
  for (char digit = '0'; digit <= '9'; digit++) {
    InkBitmap drawing(160, 200);
    face.draw(drawing, std::string(1, digit), 150, 20, 170);
    digits.push_back(normalised(drawing));
  }
  return digits;
}

// The digit whose reference drawing is nearest to `drawing`.
int read_digit(const InkBitmap& drawing, const std::vector<std::vector<bool>>& references) {
  const std::vector<bool> seen = normalised(drawing);
  int best = -1, best_difference = 1 << 30;
  for (int digit = 0; digit <= 9; digit++) {
    const int d = difference(seen, references[static_cast<std::size_t>(digit)]);
    if (d < best_difference) best = digit, best_difference = d;
  }
  return best;
}

TEST(DemoBitmaps, EveryGeneratedArrayHoldsExactlyItsDeclaredNumberOfBytes) {
  // A short initialiser list would compile and fill the rest with zeros, that is black.
  const std::string source = read_file(EPD_SOURCE_DIR "/src/generated/demo_bitmaps.cpp");
  const struct {
    const char* name;
    int bytes;
  } arrays[] = {{"gImage_0", 4000},   {"gImage_1", 4000},     {"gImage_basemap", 4000},
                {"Num", 2560},        {"gImage_numdot", 256}, {"gImage_white", 256},
                {"gImage_num1", 128}, {"gImage_num2", 128},   {"gImage_num3", 128},
                {"gImage_num4", 128}, {"gImage_num5", 128},   {"gImage_num6", 128},
                {"gImage_num7", 128}, {"gImage_num8", 128},   {"gImage_num9", 128}};
  for (const auto& array : arrays) {
    const std::string opening = "const uint8_t " + std::string(array.name) + "[";
    const std::size_t start = source.find(opening);
    ASSERT_NE(start, std::string::npos) << array.name;
    EXPECT_EQ(std::atoi(source.c_str() + start + opening.size()), array.bytes) << array.name;
    const std::size_t body = source.find("= {", start);
    const std::size_t end = source.find("};", body);
    ASSERT_TRUE(body != std::string::npos && end != std::string::npos) << array.name;
    // Values are the 0x.. words outside the line comments.
    int values = 0;
    std::istringstream lines(source.substr(body, end - body));
    for (std::string line; std::getline(lines, line);) {
      line = line.substr(0, line.find("//"));
      for (std::size_t at = line.find("0x"); at != std::string::npos;
           at = line.find("0x", at + 2)) {
        values++;
      }
    }
    EXPECT_EQ(values, array.bytes) << array.name;
  }
}

struct TileCase {
  const char* name;
  const uint8_t* tile;
  int width;  // pixels per stored row
  // Where ink may lie, in stored terms, all bounds included; a second region for the colon.
  int first_column, last_column, first_row, last_row;
  int second_first_column = -1, second_last_column = -1;
};

std::vector<TileCase> drawn_tiles() {
  std::vector<TileCase> cases;
  const char* large[] = {"Num 0", "Num 1", "Num 2", "Num 3", "Num 4",
                         "Num 5", "Num 6", "Num 7", "Num 8", "Num 9"};
  for (int d = 0; d <= 9; d++)
    cases.push_back({large[d], Num + 256 * d, 64, 10, 54, 1, 30});
  const uint8_t* small[] = {gImage_num1, gImage_num2, gImage_num3, gImage_num4, gImage_num5,
                            gImage_num6, gImage_num7, gImage_num8, gImage_num9};
  const char* small_names[] = {"gImage_num1", "gImage_num2", "gImage_num3",
                               "gImage_num4", "gImage_num5", "gImage_num6",
                               "gImage_num7", "gImage_num8", "gImage_num9"};
  for (int d = 0; d < 9; d++)
    cases.push_back({small_names[d], small[d], 32, 8, 29, 9, 23});
  cases.push_back({"gImage_numdot", gImage_numdot, 64, 24, 31, 11, 19, 47, 54});
  return cases;
}

TEST(DemoBitmaps, EveryDrawingLiesInsideItsRegionWithWhiteAllAround) {
  for (const TileCase& c : drawn_tiles()) {
    int ink_in_first = 0, ink_in_second = 0;
    for (int row = 0; row < 32; row++) {
      for (int column = 0; column < c.width; column++) {
        if (!black(c.tile, c.width / 8, row, column)) continue;
        const bool rows_ok = row >= c.first_row && row <= c.last_row;
        const bool in_first = rows_ok && column >= c.first_column && column <= c.last_column;
        const bool in_second =
            rows_ok && column >= c.second_first_column && column <= c.second_last_column;
        EXPECT_TRUE(in_first || in_second)
            << c.name << ": black pixel at row " << row << ", column " << column;
        ink_in_first += in_first;
        ink_in_second += in_second;
      }
    }
    EXPECT_GT(ink_in_first, 0) << c.name << " has no drawing";
    if (c.second_first_column >= 0) {
      EXPECT_GT(ink_in_second, 0) << c.name << " lacks its second dot";
    }
  }
}

TEST(DemoBitmaps, TheColonIsTwoSolidDots) {
  // Solid: every row of a dot that has ink has it in one unbroken run, and the dot's middle row
  // is black from the first to the last row of its region but one pixel in from each end.
  for (const auto& [first, last] : {std::pair{24, 31}, std::pair{47, 54}}) {
    const int middle = (first + last) / 2;
    for (int row = 12; row <= 18; row++) {
      EXPECT_TRUE(black(gImage_numdot, 8, row, middle)) << "row " << row << " of dot " << first;
    }
    for (int column = first + 1; column < last; column++) {
      EXPECT_TRUE(black(gImage_numdot, 8, 15, column))
          << "column " << column << " of dot " << first;
    }
    for (int row = 0; row < 32; row++) {
      int runs = 0;
      for (int column = first; column <= last; column++) {
        const bool starts = black(gImage_numdot, 8, row, column) &&
                            (column == first || !black(gImage_numdot, 8, row, column - 1));
        runs += starts;
      }
      EXPECT_LE(runs, 1) << "row " << row << " of dot " << first;
    }
  }
}

TEST(DemoBitmaps, TheBlankTileIsAllWhite) {
  for (int i = 0; i < 256; i++)
    EXPECT_EQ(gImage_white[i], 0xFF) << "byte " << i;
}

TEST(DemoBitmaps, EachNumTileReadUprightIsItsOwnDigit) {
  const auto references = reference_digits();
  // The tile of digit d starts at byte 256 * d: digit 7's at byte 1792.
  const int starts[10] = {0, 256, 512, 768, 1024, 1280, 1536, 1792, 2048, 2304};
  for (int digit = 0; digit <= 9; digit++) {
    EXPECT_EQ(read_digit(upright(Num + starts[digit], 64, 32), references), digit)
        << "the tile at byte " << starts[digit];
  }
}

TEST(DemoBitmaps, EachSmallTileReadUprightIsItsOwnDigit) {
  const auto references = reference_digits();
  const uint8_t* small[] = {gImage_num1, gImage_num2, gImage_num3, gImage_num4, gImage_num5,
                            gImage_num6, gImage_num7, gImage_num8, gImage_num9};
  for (int digit = 1; digit <= 9; digit++) {
    EXPECT_EQ(read_digit(upright(small[digit - 1], 32, 32), references), digit)
        << "gImage_num" << digit;
  }
}

TEST(DemoBitmaps, FullScreenPicturesAreDrawnAndKeepThePixelsBeyondTheGlassWhite) {
  const struct {
    const char* name;
    const uint8_t* frame;
  } pictures[] = {
      {"gImage_0", gImage_0}, {"gImage_1", gImage_1}, {"gImage_basemap", gImage_basemap}};
  for (const auto& picture : pictures) {
    int black_on_glass = 0, black_beyond = 0;
    for (int row = 0; row < 250; row++) {
      for (int column = 0; column < 128; column++) {
        (column < 122 ? black_on_glass : black_beyond) += black(picture.frame, 16, row, column);
      }
    }
    EXPECT_EQ(black_beyond, 0) << picture.name;
    // A picture, not a blank or a black frame: between a twentieth and a half of the glass.
    EXPECT_GT(black_on_glass, 250 * 122 / 20) << picture.name;
    EXPECT_LT(black_on_glass, 250 * 122 / 2) << picture.name;
  }
}

TEST(DemoBitmaps, TheClockFaceLeavesItsFiveWindowsWhiteInsideAFrame) {
  // Landscape column x is frame row x, landscape line y the row's pixel y. The windows cover
  // columns 45 to 204 and lines 32 to 95; the frame runs two pixels clear of them.
  for (int x = 0; x < 250; x++) {
    for (int y = 0; y < 122; y++) {
      const bool in_windows = x >= 45 && x <= 204 && y >= 32 && y <= 95;
      if (in_windows) {
        EXPECT_FALSE(black(gImage_basemap, 16, x, y)) << "(" << x << ", " << y << ")";
      }
    }
  }
  for (int x = 41; x <= 208; x++) {
    EXPECT_TRUE(black(gImage_basemap, 16, x, 28)) << "frame above, column " << x;
    EXPECT_TRUE(black(gImage_basemap, 16, x, 99)) << "frame below, column " << x;
  }
  for (int y = 28; y <= 99; y++) {
    EXPECT_TRUE(black(gImage_basemap, 16, 41, y)) << "frame left, line " << y;
    EXPECT_TRUE(black(gImage_basemap, 16, 208, y)) << "frame right, line " << y;
  }
}

TEST(DemoBitmaps, RegeneratingTheSourceReproducesTheCommittedFileByteForByte) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("demo_bitmaps_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path output = folder / "demo_bitmaps.cpp";
  const child_process::Finished generator = child_process::run(
      EPD_BITMAP_GENERATOR, {EPD_BITMAP_DIGIT_FONT, EPD_BITMAP_TEXT_FONT, output.string()});
  ASSERT_EQ(generator.exit_code, 0) << generator.err;
  const std::string fresh = read_file(output);
  const std::string committed = read_file(EPD_SOURCE_DIR "/src/generated/demo_bitmaps.cpp");
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(fresh.empty());
  if (fresh != committed) {
    std::istringstream a(fresh), b(committed);
    std::string line_a, line_b;
    int line = 1;
    while (std::getline(a, line_a) && std::getline(b, line_b) && line_a == line_b)
      line++;
    FAIL() << "src/generated/demo_bitmaps.cpp differs from the generator's output from line "
           << line << "; rebuild it with the regenerate_bitmaps target";
  }
}

// The generator writes the source under a temporary name and renames it into place: where the
// new file cannot be written (here a file size limit of 0), the file already there stays whole,
// nothing is left beside it and the run fails.
TEST(DemoBitmaps, AFailedWriteLeavesTheSourceInPlaceWhole) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("demo_bitmaps_kept_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path output = folder / "demo_bitmaps.cpp";
  std::ofstream(output) << "kept\n";
  const child_process::Finished generator = child_process::run(
      "/bin/sh", {"-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"", EPD_BITMAP_GENERATOR,
                  EPD_BITMAP_DIGIT_FONT, EPD_BITMAP_TEXT_FONT, output.string()});
  EXPECT_NE(generator.exit_code, 0);
  EXPECT_NE(generator.err.find("demo_bitmaps.cpp: "), std::string::npos) << generator.err;
  EXPECT_EQ(read_file(output), "kept\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"demo_bitmaps.cpp"});
  std::filesystem::remove_all(folder);
}

TEST(DemoBitmaps, TheSpecimenPicturesInDocsShowTheCommittedArrays) {
  // The specimen program is built beside the generator.
  const std::filesystem::path program =
      std::filesystem::path(EPD_BITMAP_GENERATOR).parent_path() / "bitmap_specimen";
  ASSERT_TRUE(std::filesystem::exists(program)) << program << " is not built";
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bitmap_specimens_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  const child_process::Finished specimen = child_process::run(program, {folder.string()});
  ASSERT_EQ(specimen.exit_code, 0) << specimen.err;
  const std::filesystem::path committed = EPD_SOURCE_DIR "/docs/bitmaps";
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const auto fresh = epd::picture::read_png(entry.path().string());
    const auto kept = epd::picture::read_png((committed / name).string());
    ASSERT_TRUE(fresh.has_value()) << name;
    EXPECT_TRUE(kept.has_value() && *kept == *fresh)
        << "docs/bitmaps/" << name << " is missing or stale; rebuild the bitmap_specimens target";
    compared++;
  }
  std::filesystem::remove_all(folder);
  // Three full-screen pictures in two views each, Num, the colon, the blank and nine small digits.
  EXPECT_EQ(compared, 18);
}

}  // namespace
