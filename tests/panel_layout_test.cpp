// epd_panel's layouts: frames of several items against golden frames (two fonts, text over a
// picture, alignment in boxes), the order items are drawn in, and the error line of each kind of
// mistake, naming the item and the field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame.h"
#include "golden_frame.h"
#include "layout.h"
#include "outline_text.h"
#include "panel_picture_files.h"

using namespace epd::testing;

namespace {

using namespace epd::compose;
using namespace epd::picture;
namespace fs = std::filesystem;

// A folder of its own for the test's files, removed at the end.
class LayoutFolder {
 public:
  // The process id in the name keeps test programs running at the same time out of each other's
  // files. Within one process the name is the same each time, so two of these must not be alive
  // together: the first destroyed would take the other's files with it.
  LayoutFolder() : path_(fs::temp_directory_path() / ("epd_layout_" + std::to_string(getpid()))) {
    fs::create_directories(path_);
    // A photograph's stand-in: light sky, a dark hill, a grey ramp along the bottom.
    const auto raster = picture_files::grey_raster(250, 122, [](int x, int y) -> uint8_t {
      // The product is taken before the division, so the ramp runs over the whole range: 0 at
      // column 0, 128 at column 125, 255 at column 249.
      if (y > 100) return static_cast<uint8_t>(x * 255 / 249);
      const int hill = 70 - (x - 125) * (x - 125) / 400;
      return y > hill ? 60 : 220;
    });
    const auto bytes = picture_files::png_of(raster);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before a test can open it.
    std::ofstream(path_ / "landscape.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  ~LayoutFolder() { fs::remove_all(path_); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

// Relative file names in the items start in `folder`. Tests that only look at parsing or need no
// files pass an empty one, which leaves names as written, to be looked up in the current folder.
std::vector<ItemLine> lines_of(const std::string& text, const std::string& folder) {
  return layout_lines(text, "layout", folder);
}

struct GoldenLayout {
  const char* name;
  const char* layout;
};

// Some strings are broken off after a hex escape because the escape takes in every hex digit that
// follows: "\x9F" directly before "en" would swallow the e. The boxes are chosen to meet the
// glass's edges: the last text line of the first layout ends at 102 + 20 = 122, and the four boxes
// of 125 x 61 tile all 250 x 122 pixels.
const GoldenLayout kGoldenLayouts[] = {
    {"two-fonts",
     "text \"12:30\" face=default size=56 box=0,0,250,76 align=centre valign=middle\n"
     "line from=10,78 to=239,78 width=2\n"
     "text \"Montag, 21. Dezember\" font=12 box=0,82,250,20 align=centre\n"
     "text \"Au\xC3\x9F"
     "en 20 \xC2\xB0"
     "C \xC2\xB7 M\xC3\xBCller\" font=16 box=0,102,250,20 "
     "align=centre\n"},
    {"text-over-picture",
     "picture landscape.png fit=fill\n"
     "text \"Caf\xC3\xA9 M\xC3\xBCller\" font=24 box=0,4,250,30 align=centre\n"
     "rectangle box=150,84,96,34 fill=yes\n"
     "text \"\xE2\x88\x92"
     "5 \xC2\xB0"
     "C\" face=default size=26 box=150,84,96,34 align=centre "
     "valign=middle colour=white\n"},
    {"alignment-in-boxes",
     "rectangle box=0,0,125,61\n"
     "rectangle box=125,0,125,61\n"
     "rectangle box=0,61,125,61\n"
     "rectangle box=125,61,125,61\n"
     "text \"left top\" font=12 box=0,0,125,61\n"
     "text \"centre middle, two lines\" font=12 box=125,0,125,61 align=centre valign=middle\n"
     "text \"right bottom\" font=16 box=0,61,125,61 align=right valign=bottom\n"
     "text \"Big\" face=default size=30 box=125,61,125,61 align=right valign=middle\n"},
};

TEST(Layout, EachLayoutDrawsItsGoldenFrame) {
  const LayoutFolder folder;
  for (const GoldenLayout& golden : kGoldenLayouts) {
    const ParsedLayout parsed = parse_layout(lines_of(golden.layout, folder.path()));
    // A layout that does not parse has no items to draw, so the test stops here instead of
    // comparing a meaningless frame.
    ASSERT_EQ(parsed.error, "") << golden.name;
    // Left uninitialised: compose has to set every pixel of the glass itself, background included,
    // for the comparison to hold.
    uint8_t frame[PANEL_FRAME_BYTES];
    const Composed composed = compose(parsed.items, frame);
    ASSERT_EQ(composed.error, "") << golden.name;
    // The message is only evaluated when the check fails, that is when there is at least one
    // warning, so front() is never called on an empty list.
    EXPECT_TRUE(composed.warnings.empty()) << golden.name << ": " << composed.warnings.front();
    // The entry's name is also the golden file's name, so renaming an entry means renaming its
    // .pbm.
    golden_frame::expect_golden(std::string(EPD_GOLDEN_DIR) + "/layout/" + golden.name + ".pbm",
                                golden.name, glass_of_frame(frame));
  }
}

// Later items are drawn over earlier ones: white text inside a black rectangle, and the
// rectangle's black around it.
TEST(Layout, ItemsAreDrawnInOrderEachOverTheOnesBefore) {
  const ParsedLayout parsed =
      parse_layout(lines_of("rectangle box=10,10,100,40 fill=yes\n"
                            "text \"HH\" font=24 box=20,20,80,24 colour=white\n",
                            ""));
  ASSERT_EQ(parsed.error, "");
  uint8_t frame[PANEL_FRAME_BYTES];
  ASSERT_EQ(compose(parsed.items, frame).error, "");
  const epd::picture::Picture glass = glass_of_frame(frame);
  int white_inside = 0;
  for (int y = 20; y < 44; y++)
    for (int x = 20; x < 54; x++)
      white_inside += glass.white(x, y) ? 1 : 0;
  EXPECT_GT(white_inside, 60) << "the text's ink";
  // Both points are inside the rectangle but outside the text's box, so they show that the text
  // leaves the fill around it alone.
  EXPECT_FALSE(glass.white(12, 12));
  EXPECT_FALSE(glass.white(105, 45));
  // One pixel diagonally outside the rectangle's top left and bottom right corners, which pins
  // both its start and its exclusive end.
  EXPECT_TRUE(glass.white(9, 9));
  EXPECT_TRUE(glass.white(110, 50));
}

// The first text starts with one character of three bytes, which counts as one missing character,
// not three. In the second, a box 90 wide holds 90 / 17 = 5 cells of Font24, so each word gets a
// line of its own, and a height of 24 leaves room for the first line only.
TEST(Layout, MissingCharactersAndLinesThatDoNotFitAreWarningsNamingTheItem) {
  const ParsedLayout parsed =
      parse_layout(lines_of("text \"\xE4\xB8\xAD ok\" font=16\n"
                            "text \"one two three\" font=24 box=0,60,90,24\n",
                            ""));
  ASSERT_EQ(parsed.error, "");
  uint8_t frame[PANEL_FRAME_BYTES];
  const Composed composed = compose(parsed.items, frame);
  // Warnings do not make an error: the frame is still composed, with the box glyph and the lines
  // that fit.
  EXPECT_EQ(composed.error, "");
  // The order counts in this comparison: warnings follow the items, and within an item its lines
  // from top to bottom.
  EXPECT_EQ(composed.warnings,
            (std::vector<std::string>{
                "item 1 (text, layout line 1): 1 character the font lacks shown as a box",
                "item 2 (text, layout line 2): line 2 of 3 does not fit in the box: \"two\"",
                "item 2 (text, layout line 2): line 3 of 3 does not fit in the box: \"three\""}));
}

TEST(Layout, EachMistakeIsOneLineNamingTheItemAndTheField) {
  const struct {
    const char* layout;
    const char* error;
  } cases[] = {
      {"# a comment\n\ntext \"a\" box=0,0,251,10",
       "item 1 (text, layout line 3): box: takes X,Y,WIDTH,HEIGHT within the glass (250 x 122), "
       "not '0,0,251,10'"},
      {"text \"a\"\ntext \"b\" font=9",
       "item 2 (text, layout line 2): font: takes 8, 12, 16, 20, 24 or Font8 ... Font24, not "
       "'9'"},
      {"text font=12", "item 1 (text, layout line 1): text: missing"},
      {"text \"a\" \"b\"", "item 1 (text, layout line 1): text: given twice ('b')"},
      {"text \"a\" colour=red",
       "item 1 (text, layout line 1): colour: takes black or white, not 'red'"},
      {"text \"a\" font=12 font=16", "item 1 (text, layout line 1): font: given twice"},
      {"text \"a\" face=default",
       "item 1 (text, layout line 1): size: an outline face needs its "
       "size in pixels"},
      {"text \"a\" size=20",
       "item 1 (text, layout line 1): face: size goes with an outline face (face=default or a "
       "file)"},
      {"text \"a\" font=12 face=default size=20",
       "item 1 (text, layout line 1): face: an outline face goes without font and scale"},
      {"text \"a", "item 1 (?, layout line 1): value: a quote is not closed"},
      {"picture", "item 1 (picture, layout line 1): file: missing"},
      {"picture a.png gamma=11",
       "item 1 (picture, layout line 1): gamma: takes 0.1 to 10, at most two decimals, not '11'"},
      {"picture a.png brightness=-101",
       "item 1 (picture, layout line 1): brightness: takes -100 to 100, not '-101'"},
      {"picture a.png colour=black",
       "item 1 (picture, layout line 1): colour: not a field of a picture (box, fit, turn, dither, "
       "tone, light, brightness, contrast, gamma, stretch, invert)"},
      {"picture a.png tone=vivid",
       "item 1 (picture, layout line 1): tone: takes auto or faithful, not 'vivid'"},
      {"line from=0,0", "item 1 (line, layout line 1): to: missing"},
      {"line from=0,0 to=250,0",
       "item 1 (line, layout line 1): to: takes X,Y within the glass (0 to 249, 0 to 121), not "
       "'250,0'"},
      {"line 0,0,10,10",
       "item 1 (line, layout line 1): '0,0,10,10': a line takes fields NAME=VALUE"},
      {"rectangle fill=maybe",
       "item 1 (rectangle, layout line 1): fill: takes yes or no, not 'maybe'"},
      {"circle box=0,0,10,10",
       "item 1 (circle, layout line 1): kind: 'circle' is none of text, picture, line and "
       "rectangle"},
      // A line feed or other control character quoted into the message stays on its one line.
      {"text\"\\\"ab \\nc\" font=12",
       "item 1 (text\"ab \\nc, layout line 1): kind: 'text\"ab \\nc' is none of text, picture, "
       "line and rectangle"},
      {"\"a\x01"
       "b\"",
       "item 1 (a\\x01b, layout line 1): kind: 'a\\x01b' is none of text, picture, "
       "line and rectangle"},
  };
  for (const auto& c : cases) {
    const ParsedLayout parsed = parse_layout(lines_of(c.layout, ""));
    // Compared in full, and without stopping at a mismatch, so one run shows every message that
    // changed.
    EXPECT_EQ(parsed.error, c.error) << c.layout;
    // Parsing is all or nothing: in the second case the first item is sound, yet it is not handed
    // out either.
    EXPECT_TRUE(parsed.items.empty()) << c.layout;
  }
}

// What can only be found out when the items are made: a picture that cannot be read, a face
// that is no font, a box too small for the text. The frame is left white.
TEST(Layout, AnItemThatCannotBeMadeIsAnErrorAndTheFrameStaysWhite) {
  const LayoutFolder folder;
  // Each case opens with a rectangle that can be drawn, so a white frame at the end shows that
  // nothing of the earlier items is left behind. The sizes are just or clearly too small: 16 is
  // one pixel less than a Font24 cell's width of 17.
  const struct {
    const char* layout;
    // Only the beginning of the message is given, as the rest may hold details such as the
    // system's reason for a failed open.
    const char* starts;
  } cases[] = {
      {"rectangle fill=yes\npicture nothing.png",
       "item 2 (picture, layout line 2): file: cannot open "},
      {"rectangle fill=yes\ntext \"a\" face=landscape.png size=20",
       "item 2 (text, layout line 2): face: landscape.png: not a font FreeType can read"},
      {"rectangle fill=yes\ntext \"a\" font=24 box=0,0,16,30",
       "item 2 (text, layout line 2): box: 16 x 30 is smaller than one cell of Font24 at scale 1"},
      {"rectangle fill=yes\ntext \"a\" face=default size=40 box=0,0,100,20",
       "item 2 (text, layout line 2): box: 20 pixels high is lower than one line of the face at "
       "size 40"},
  };
  const fs::path here = fs::current_path();
  // The items are parsed with an empty folder so that the messages show the bare name
  // landscape.png; the file is then found only if the current folder is the one that holds it.
  fs::current_path(folder.path());
  for (const auto& c : cases) {
    const ParsedLayout parsed = parse_layout(lines_of(c.layout, ""));
    // These mistakes must pass the parser, which checks the wording of fields but does not open
    // files or measure text against its box.
    ASSERT_EQ(parsed.error, "") << c.layout;
    uint8_t frame[PANEL_FRAME_BYTES];
    const Composed composed = compose(parsed.items, frame);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix; any
    // other message gives npos.
    EXPECT_EQ(composed.error.rfind(c.starts, 0), 0u) << composed.error;
    EXPECT_EQ(glass_of_frame(frame), epd::picture::Picture(kGlassWidth, kGlassHeight)) << c.layout;
  }
  // Back before `folder` is destroyed at the end of the scope, so the process is not left standing
  // in a removed folder for the tests after this one.
  fs::current_path(here);
}

TEST(Layout, APicturesToneIsAutomaticUnlessTheItemSaysFaithful) {
  const ParsedLayout parsed = parse_layout(
      lines_of("picture a.png\npicture a.png tone=faithful\npicture a.png tone=auto", ""));
  ASSERT_EQ(parsed.error, "");
  // std::get throws if the item is of another kind, so these lines also check that each layout
  // line became a picture. No a.png is needed, as nothing is composed.
  EXPECT_EQ(std::get<PictureItem>(parsed.items[0]).settings.tone.mode, ToneMode::automatic);
  EXPECT_EQ(std::get<PictureItem>(parsed.items[1]).settings.tone.mode, ToneMode::faithful);
  EXPECT_EQ(std::get<PictureItem>(parsed.items[2]).settings.tone.mode, ToneMode::automatic);
}

// A picture's relative file name starts in the layout file's folder.
TEST(Layout, RelativePictureAndFaceFileNamesStartInTheLayoutsFolder) {
  // Only the names are checked, so fonts/a.ttf need not exist. The word "default" is not a file
  // name: it is replaced by the default face's own path and not joined to the folder.
  const LayoutFolder folder;
  const ParsedLayout parsed =
      parse_layout(lines_of("picture landscape.png\ntext \"a\" face=fonts/a.ttf size=20\n"
                            "text \"b\" face=default size=20",
                            folder.path()));
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(std::get<PictureItem>(parsed.items[0]).file, folder.path() + "/landscape.png");
  EXPECT_EQ(std::get<TextItem>(parsed.items[1]).face, folder.path() + "/fonts/a.ttf");
  EXPECT_EQ(std::get<TextItem>(parsed.items[2]).face,
            epd::outline_text::default_face_file().string());
  // An absolute name is kept as it is, even with a folder given.
  const ParsedLayout absolute = parse_layout(lines_of("picture /x/y.png", folder.path()));
  EXPECT_EQ(std::get<PictureItem>(absolute.items[0]).file, "/x/y.png");
}

}  // namespace
