// The five glyph tables: cell sizes, table sizes, where capitals, baseline, descenders and the
// underscore lie in each cell, the empty space and the inked glyphs, zero padding, centring, glyphs
// that can be told apart, and that the committed sources are exactly what
// tools/fonts/font_generator writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "epd_text.h"
#include "file_text.h"
#include "fonts.h"
#include "png_io.h"

using namespace epd::testing;

// The committed tables compiled once more into this test, where their sizes can be seen: each
// copy has internal linkage, so it sits beside the library's without a clash.
namespace committed {
#include "font12.cpp"
#include "font16.cpp"
#include "font20.cpp"
#include "font24.cpp"
#include "font8.cpp"
}  // namespace committed

namespace {

struct FontCase {
  const char* name;
  const GuiFont* font;       // the library's record
  const uint8_t* committed;  // the same table compiled into this test
  size_t committed_size;     // its size in bytes
  int width;
  int height;
  int row_bytes;
  int capital_top;       // top row of a flat capital
  int baseline;          // bottom row of a flat capital
  int descender_bottom;  // lowest row of g, j, p, q and y
};

const FontCase kFontCases[] = {
    {"Font8", &Font8, committed::Font8_Table, sizeof committed::Font8_Table, 5, 8, 1, 0, 5, 7},
    {"Font12", &Font12, committed::Font12_Table, sizeof committed::Font12_Table, 7, 12, 1, 1, 8,
     10},
    {"Font16", &Font16, committed::Font16_Table, sizeof committed::Font16_Table, 11, 16, 2, 2, 10,
     13},
    {"Font20", &Font20, committed::Font20_Table, sizeof committed::Font20_Table, 14, 20, 2, 2, 13,
     17},
    {"Font24", &Font24, committed::Font24_Table, sizeof committed::Font24_Table, 17, 24, 3, 3, 16,
     21},
};

// Glyph lookup as the text operations do it: R bytes a row, G bytes a glyph, glyph c at
// (c - 32) x G, pixel (x, y) under mask 0x80 >> (x % 8) of byte y x R + x / 8.
int bytes_per_row(const GuiFont& font) {
  return font.width / 8 + (font.width % 8 != 0 ? 1 : 0);
}
int bytes_per_glyph(const GuiFont& font) {
  return font.height * bytes_per_row(font);
}
const uint8_t* glyph(const GuiFont& font, int code) {
  return font.table + (code - 32) * bytes_per_glyph(font);
}
bool ink(const GuiFont& font, int code, int x, int y) {
  return glyph(font, code)[y * bytes_per_row(font) + x / 8] & (0x80 >> (x % 8));
}

// The extent of a glyph's ink; rows and columns are -1 for a glyph without ink.
struct InkBox {
  int top = -1, bottom = -1, left = -1, right = -1;
};
InkBox ink_box(const GuiFont& font, int code) {
  InkBox box;
  for (int y = 0; y < font.height; ++y)
    for (int x = 0; x < font.width; ++x) {
      if (!ink(font, code, x, y)) continue;
      if (box.top < 0) box.top = y;
      box.bottom = y;
      if (box.left < 0 || x < box.left) box.left = x;
      if (x > box.right) box.right = x;
    }
  return box;
}

std::string quoted(int code) {
  return std::string("'") + static_cast<char>(code) + "'";
}

void PrintTo(const FontCase& c, std::ostream* out) {
  *out << c.name;
}

class FontData : public testing::TestWithParam<FontCase> {};

TEST_P(FontData, TheRecordGivesTheCellAndTheTableHoldsNinetyFiveGlyphsOfItsRows) {
  const FontCase& c = GetParam();
  EXPECT_EQ(c.font->width, c.width);
  EXPECT_EQ(c.font->height, c.height);
  EXPECT_EQ(bytes_per_row(*c.font), c.row_bytes);
  EXPECT_EQ(c.committed_size, 95u * c.height * c.row_bytes);
  ASSERT_EQ(std::memcmp(c.font->table, c.committed, c.committed_size), 0)
      << "the record does not point at the committed table";
  // The last glyph, "~", ends on the table's last byte.
  EXPECT_EQ(glyph(*c.font, 126) + bytes_per_glyph(*c.font) - 1,
            c.font->table + c.committed_size - 1);
}

// The rows of a flat capital such as H, and the same rows for every capital but the tailed Q
// and for every digit, so that all of them stand on one baseline.
TEST_P(FontData, CapitalsAndDigitsSpanTheCapitalRowsDownToTheBaseline) {
  const FontCase& c = GetParam();
  for (const char code : std::string("HABCDEFGIJKLMNOPRSTUVWXYZ0123456789")) {
    const InkBox box = ink_box(*c.font, code);
    EXPECT_EQ(box.top, c.capital_top) << quoted(code);
    EXPECT_EQ(box.bottom, c.baseline) << quoted(code);
  }
}

TEST_P(FontData, LowercaseLettersShareOneXHeightAndBaseline) {
  const FontCase& c = GetParam();
  const int x_height_top = ink_box(*c.font, 'x').top;
  EXPECT_GT(x_height_top, c.capital_top);
  for (const char letter : std::string("acemnorsuvwxz")) {
    EXPECT_EQ(ink_box(*c.font, letter).top, x_height_top) << quoted(letter);
    EXPECT_EQ(ink_box(*c.font, letter).bottom, c.baseline) << quoted(letter);
  }
  for (const char letter : std::string("bdfhiklt"))
    EXPECT_EQ(ink_box(*c.font, letter).bottom, c.baseline) << quoted(letter);
}

TEST_P(FontData, DescendersOfGJPQYEndOnTheLowestDescenderRow) {
  const FontCase& c = GetParam();
  for (const char letter : std::string("gjpqy"))
    EXPECT_EQ(ink_box(*c.font, letter).bottom, c.descender_bottom) << quoted(letter);
}

TEST_P(FontData, TheUnderscoreLiesOnTheBottomRowsNoHigherThanTheDescenders) {
  const FontCase& c = GetParam();
  const InkBox box = ink_box(*c.font, '_');
  EXPECT_EQ(box.bottom, c.height - 1);
  EXPECT_GE(box.top, c.descender_bottom);
}

// A cell has no guaranteed blank margin: each of its rows and columns holds ink of some glyph.
TEST_P(FontData, SomeGlyphReachesEveryRowAndEveryColumnOfTheCell) {
  const FontCase& c = GetParam();
  std::vector<bool> row_reached(c.height, false), column_reached(c.width, false);
  for (int code = 33; code <= 126; ++code)
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        if (ink(*c.font, code, x, y)) row_reached[y] = column_reached[x] = true;
  for (int y = 0; y < c.height; ++y)
    EXPECT_TRUE(row_reached[y]) << "no glyph has ink on row " << y;
  for (int x = 0; x < c.width; ++x)
    EXPECT_TRUE(column_reached[x]) << "no glyph has ink in column " << x;
}

TEST_P(FontData, TheSpaceIsEmptyAndEveryOtherGlyphHasInk) {
  const FontCase& c = GetParam();
  for (int i = 0; i < bytes_per_glyph(*c.font); ++i)
    EXPECT_EQ(glyph(*c.font, 32)[i], 0) << "byte " << i << " of the space";
  for (int code = 33; code <= 126; ++code)
    EXPECT_GE(ink_box(*c.font, code).top, 0) << quoted(code) << " has no ink";
}

TEST_P(FontData, BitsBeyondTheLastColumnOfEveryRowAreZero) {
  const FontCase& c = GetParam();
  const int unused_bits = c.row_bytes * 8 - c.width;
  const uint8_t padding = static_cast<uint8_t>((1u << unused_bits) - 1);
  for (int code = 32; code <= 126; ++code)
    for (int y = 0; y < c.height; ++y) {
      const uint8_t last = glyph(*c.font, code)[y * c.row_bytes + c.row_bytes - 1];
      EXPECT_EQ(last & padding, 0) << quoted(code) << " row " << y;
    }
}

TEST_P(FontData, EveryGlyphIsCentredAcrossItsCellToWithinOnePixel) {
  const FontCase& c = GetParam();
  for (int code = 33; code <= 126; ++code) {
    const InkBox box = ink_box(*c.font, code);
    const int left_margin = box.left, right_margin = c.width - 1 - box.right;
    EXPECT_LE(std::abs(left_margin - right_margin), 1)
        << quoted(code) << " has " << left_margin << " columns free on the left and "
        << right_margin << " on the right";
  }
}

TEST_P(FontData, LookalikesZeroAndOhOneElAndEyeDiffer) {
  const FontCase& c = GetParam();
  const auto same = [&](int a, int b) {
    return std::memcmp(glyph(*c.font, a), glyph(*c.font, b), bytes_per_glyph(*c.font)) == 0;
  };
  EXPECT_FALSE(same('0', 'O'));
  EXPECT_FALSE(same('1', 'l'));
  EXPECT_FALSE(same('1', 'I'));
  EXPECT_FALSE(same('l', 'I'));
  EXPECT_FALSE(same('|', 'l'));
}

// The characters beyond ASCII: one glyph each in the font's table beside the ASCII one.
const uint8_t* extended_glyph(const GuiFont& font, int code) {
  return Gui_Text_Glyph(&font, static_cast<uint32_t>(code));
}
InkBox extended_ink_box(const GuiFont& font, int code) {
  InkBox box;
  const uint8_t* g = extended_glyph(font, code);
  for (int y = 0; y < font.height; ++y)
    for (int x = 0; x < font.width; ++x) {
      if (!(g[y * bytes_per_row(font) + x / 8] & (0x80 >> (x % 8)))) continue;
      if (box.top < 0) box.top = y;
      box.bottom = y;
      if (box.left < 0 || x < box.left) box.left = x;
      if (x > box.right) box.right = x;
    }
  return box;
}

TEST(ExtendedSet, CodesAscendTheLatin1SupplementWholeAndTheSignsThenTheReplacementBox) {
  for (int i = 1; i < GUI_EXTENDED_GLYPHS; ++i)
    EXPECT_LT(Gui_Extended_Codes[i - 1], Gui_Extended_Codes[i]) << "entry " << i;
  for (int code = 0xA0; code <= 0xFF; ++code)
    EXPECT_EQ(Gui_Extended_Codes[code - 0xA0], code);
  for (const int sign : {0x20AC, 0x2212, 0x2013, 0x2026})
    EXPECT_TRUE(std::find(Gui_Extended_Codes, Gui_Extended_Codes + GUI_EXTENDED_GLYPHS, sign) !=
                Gui_Extended_Codes + GUI_EXTENDED_GLYPHS)
        << std::hex << sign;
  EXPECT_EQ(Gui_Extended_Codes[GUI_EXTENDED_GLYPHS - 1], GUI_REPLACEMENT);
}

TEST(ExtendedSet, EachCompositionJoinsAnAsciiLetterAndACombiningMarkIntoACharacterOfTheSet) {
  for (const GuiComposition& each : Gui_Compositions) {
    EXPECT_TRUE(std::isalpha(each.base)) << each.base;
    EXPECT_GE(each.mark, 0x300);
    EXPECT_LE(each.mark, 0x36F);
    EXPECT_TRUE(std::binary_search(Gui_Extended_Codes, Gui_Extended_Codes + GUI_EXTENDED_GLYPHS,
                                   each.composed))
        << each.composed;
  }
}

TEST_P(FontData, BeyondAsciiTheNoBreakSpaceIsEmptyAndEveryOtherGlyphHasInkAndZeroPadding) {
  const FontCase& c = GetParam();
  const int unused_bits = c.row_bytes * 8 - c.width;
  const uint8_t padding = static_cast<uint8_t>((1u << unused_bits) - 1);
  for (const int code : Gui_Extended_Codes) {
    const InkBox box = extended_ink_box(*c.font, code);
    if (code == 0xA0) {
      EXPECT_LT(box.top, 0) << "the no-break space has ink";
    } else {
      EXPECT_GE(box.top, 0) << "U+" << std::hex << code << " has no ink";
    }
    for (int y = 0; y < c.height; ++y)
      EXPECT_EQ(extended_glyph(*c.font, code)[y * c.row_bytes + c.row_bytes - 1] & padding, 0);
  }
}

// A letter with a mark stands on its base letter's baseline, spans its width and carries ink
// above it (below it for the cedilla), so that no two of them are alike.
TEST_P(FontData, MarkedLettersKeepTheirBaseAndBaselineAndRaiseTheMarkAboveIt) {
  const FontCase& c = GetParam();
  std::vector<std::vector<uint8_t>> seen;
  for (const GuiComposition& each : Gui_Compositions) {
    const InkBox letter = extended_ink_box(*c.font, each.composed);
    const InkBox base = ink_box(*c.font, each.base);
    const bool cedilla = each.mark == 0x327;
    EXPECT_EQ(letter.bottom, cedilla ? letter.bottom : base.bottom) << std::hex << each.composed;
    if (cedilla) {
      EXPECT_GT(letter.bottom, c.baseline) << std::hex << each.composed;
    } else {
      EXPECT_LT(letter.top, std::isupper(each.base) ? c.capital_top + 1 : ink_box(*c.font, 'x').top)
          << std::hex << each.composed;
    }
    const uint8_t* g = extended_glyph(*c.font, each.composed);
    std::vector<uint8_t> bytes(g, g + bytes_per_glyph(*c.font));
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), bytes) == seen.end())
        << "U+" << std::hex << each.composed << " looks like another letter";
    seen.push_back(bytes);
  }
}

// The pixels in which two glyphs of the font differ.
int pixels_apart(const GuiFont& font, const uint8_t* a, const uint8_t* b) {
  int count = 0;
  for (int i = 0; i < bytes_per_glyph(font); ++i)
    count += std::popcount(static_cast<unsigned>(a[i] ^ b[i]));
  return count;
}

// Each glyph of a font, ASCII and beyond, can be told from the others: no two are the same, but
// for the no-break space and the soft hyphen, which are the space and the hyphen; and the forms of
// one letter (A, À, Á, Â, Ã, Ä, Å) differ from each other in at least two pixels.
TEST_P(FontData, NoTwoGlyphsAreTheSameAndTheFormsOfOneLetterDifferInTwoPixelsOrMore) {
  const FontCase& c = GetParam();
  struct Glyph {
    int code;
    const uint8_t* bits;
  };
  std::vector<Glyph> glyphs;
  for (int code = 32; code <= 126; ++code)
    glyphs.push_back({code, glyph(*c.font, code)});
  for (const int code : Gui_Extended_Codes)
    glyphs.push_back({code, extended_glyph(*c.font, code)});
  const auto alike_by_definition = [](int a, int b) {
    return (a == ' ' && b == 0xA0) || (a == '-' && b == 0xAD);
  };
  for (std::size_t i = 0; i < glyphs.size(); ++i)
    for (std::size_t j = i + 1; j < glyphs.size(); ++j) {
      if (alike_by_definition(glyphs[i].code, glyphs[j].code)) continue;
      EXPECT_GT(pixels_apart(*c.font, glyphs[i].bits, glyphs[j].bits), 0)
          << "U+" << std::hex << glyphs[i].code << " and U+" << glyphs[j].code << " are alike";
    }
  // Each marked letter against its base letter and against the later marked forms of it.
  for (const GuiComposition& letter : Gui_Compositions) {
    const uint8_t* marked = extended_glyph(*c.font, letter.composed);
    EXPECT_GE(pixels_apart(*c.font, marked, glyph(*c.font, letter.base)), 2)
        << "U+" << std::hex << letter.composed << " and its letter " << quoted(letter.base);
    for (const GuiComposition& other : Gui_Compositions) {
      if (other.base != letter.base || other.composed <= letter.composed) continue;
      EXPECT_GE(pixels_apart(*c.font, marked, extended_glyph(*c.font, other.composed)), 2)
          << "U+" << std::hex << letter.composed << " and U+" << other.composed;
    }
  }
}

// The box drawn for a missing character spans the capital rows, so that it reads as a character.
TEST_P(FontData, TheReplacementBoxSpansTheCapitalRows) {
  const FontCase& c = GetParam();
  const InkBox box = extended_ink_box(*c.font, GUI_REPLACEMENT);
  EXPECT_EQ(box.top, c.capital_top);
  EXPECT_EQ(box.bottom, c.baseline);
  EXPECT_GE(box.right - box.left, 3);
}

INSTANTIATE_TEST_SUITE_P(EachFont, FontData, testing::ValuesIn(kFontCases),
                         [](const testing::TestParamInfo<FontCase>& info) {
                           return std::string(info.param.name);
                         });

using epd::testing::read_file;

// The number of the first line where `a` and `b` differ.
int first_different_line(const std::string& a, const std::string& b) {
  std::istringstream in_a(a), in_b(b);
  std::string line_a, line_b;
  int line = 1;
  while (std::getline(in_a, line_a) && std::getline(in_b, line_b) && line_a == line_b)
    ++line;
  return line;
}

TEST(FontGenerator, RegeneratingTheTablesReproducesTheCommittedSourcesByteForByte) {
  const std::filesystem::path output =
      std::filesystem::temp_directory_path() / ("font_tables_" + std::to_string(getpid()));
  std::filesystem::remove_all(output);
  const child_process::Finished generator = child_process::run(
      EPD_FONT_GENERATOR, {"--sources", EPD_SOURCE_DIR "/tools/fonts", "--outline-font",
                           EPD_OUTLINE_FONT, "--output", output.string()});
  ASSERT_EQ(generator.exit_code, 0) << "font_generator failed: " << generator.err;

  for (const char* file : {"font8.cpp", "font12.cpp", "font16.cpp", "font20.cpp", "font24.cpp",
                           "font8_extended.cpp", "font12_extended.cpp", "font16_extended.cpp",
                           "font20_extended.cpp", "font24_extended.cpp", "fonts_extended.cpp"}) {
    const std::string fresh = read_file(output / file);
    const std::string kept =
        read_file(std::filesystem::path(EPD_SOURCE_DIR) / "src" / "generated" / file);
    ASSERT_FALSE(fresh.empty()) << file;
    EXPECT_TRUE(fresh == kept) << "src/generated/" << file
                               << " differs from the generator's output from line "
                               << first_different_line(fresh, kept)
                               << "; rebuild it with the regenerate_fonts target";
  }
  std::filesystem::remove_all(output);
}

// The generator writes each table under a temporary name and renames it into place: where the
// new file cannot be written (here a file size limit of 0), the table already there stays whole
// and the run fails.
TEST(FontGenerator, AFailedWriteLeavesTheTableInPlaceWholeAndARunLeavesNoTemporaryFile) {
  const std::filesystem::path output =
      std::filesystem::temp_directory_path() / ("font_tables_kept_" + std::to_string(getpid()));
  std::filesystem::remove_all(output);
  std::filesystem::create_directories(output);
  std::ofstream(output / "font8.cpp") << "kept\n";
  const std::vector<std::string> arguments = {"--sources",      EPD_SOURCE_DIR "/tools/fonts",
                                              "--outline-font", EPD_OUTLINE_FONT,
                                              "--output",       output.string()};
  std::vector<std::string> limited = {"-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"",
                                      EPD_FONT_GENERATOR};
  limited.insert(limited.end(), arguments.begin(), arguments.end());
  const child_process::Finished blocked = child_process::run("/bin/sh", limited);
  EXPECT_NE(blocked.exit_code, 0);
  EXPECT_NE(blocked.err.find("font8.cpp"), std::string::npos) << blocked.err;
  EXPECT_EQ(read_file(output / "font8.cpp"), "kept\n");

  for (const auto& entry : std::filesystem::directory_iterator(output))
    EXPECT_EQ(entry.path().extension(), ".cpp") << entry.path() << " is left by the failed run";
  const child_process::Finished finished = child_process::run(EPD_FONT_GENERATOR, arguments);
  ASSERT_EQ(finished.exit_code, 0) << finished.err;
  for (const auto& entry : std::filesystem::directory_iterator(output))
    EXPECT_EQ(entry.path().extension(), ".cpp") << entry.path() << " is left over";
  EXPECT_EQ(read_file(output / "font8.cpp"),
            read_file(std::filesystem::path(EPD_SOURCE_DIR) / "src" / "generated" / "font8.cpp"));
  std::filesystem::remove_all(output);
}

// The specimen pictures in docs/fonts show the committed tables.
TEST(FontSpecimen, TheSpecimenPicturesInDocsShowTheCommittedTables) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("font_specimens_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  const child_process::Finished specimen =
      child_process::run(EPD_FONT_SPECIMEN, {"--output", folder.string()});
  ASSERT_EQ(specimen.exit_code, 0) << specimen.err;
  for (const char* name : {"font8.png", "font12.png", "font16.png", "font20.png", "font24.png",
                           "font8_extended.png", "font12_extended.png", "font16_extended.png",
                           "font20_extended.png", "font24_extended.png"}) {
    const auto fresh = epd::picture::read_png((folder / name).string());
    const auto kept = epd::picture::read_png(
        (std::filesystem::path(EPD_SOURCE_DIR) / "docs/fonts" / name).string());
    ASSERT_TRUE(fresh.has_value()) << name;
    EXPECT_TRUE(kept.has_value() && *kept == *fresh)
        << "docs/fonts/" << name << " is missing or stale; rebuild the font_specimens target";
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
