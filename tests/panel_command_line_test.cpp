// epd_panel's command line: what each accepted form sets, and the options' defaults. (What it
// refuses is in the bad-input table of panel_command_test, run as a user runs the program.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

using namespace epd::compose;
using namespace epd::panel_tool;
using namespace epd::picture;

// Hands word lists straight to parse_command_line and checks the Options that come back, with no
// program started. The lists hold no program name: their first word is already a command or an
// option. Where a test reads the options it first asserts that they exist, because dereferencing
// an empty optional is undefined.
ParsedCommandLine parse(const std::vector<const char*>& words) {
  return parse_command_line(static_cast<int>(words.size()), words.data());
}

TEST(CommandLine, ShowAndTextWithoutOptionsTakeTheDefaults) {
  const auto parsed = parse({"show", "photo.jpg"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const Options& o = *parsed.options;
  EXPECT_EQ(o.command, Command::show);
  EXPECT_EQ(o.argument, "photo.jpg");
  EXPECT_EQ(o.fit, Fit::fit);
  EXPECT_EQ(o.turn, Turn::automatic);
  EXPECT_EQ(o.dither, Dither::floyd_steinberg);
  EXPECT_EQ(o.tone.mode, ToneMode::automatic);
  EXPECT_FALSE(o.invert);
  EXPECT_FALSE(o.partial);
  EXPECT_FALSE(o.out.has_value());
  EXPECT_EQ(o.out_scale, 1);
  const auto text = parse({"text", "hello"});
  ASSERT_TRUE(text.options.has_value());
  // Fonts are compared by address, so the option has to point at the font object itself, not at a
  // copy.
  EXPECT_EQ(text.options->font, &Font16);
  EXPECT_EQ(text.options->scale, 1);
  EXPECT_EQ(text.options->align, Align::left);
  EXPECT_EQ(text.options->vertical, VerticalAlign::top);
}

TEST(CommandLine, OptionsGoBeforeOrAfterTheCommandWithTheirValueApartOrAfterAnEqualsSign) {
  // All rows ask for the same settings, so one set of expectations serves them. The second row
  // also puts an option between the command and its argument.
  for (const auto& words : std::vector<std::vector<const char*>>{
           {"show", "a.png", "--fit", "fill", "--turn", "270", "--dither", "bayer", "--invert",
            "--tone", "faithful"},
           {"--fit=fill", "--turn=270", "show", "--dither=bayer", "a.png", "--invert",
            "--tone=faithful"},
           {"--invert", "--tone", "faithful", "--dither", "bayer", "--turn", "270", "--fit", "fill",
            "show", "a.png"}}) {
    const auto parsed = parse(words);
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    EXPECT_EQ(parsed.options->argument, "a.png");
    EXPECT_EQ(parsed.options->fit, Fit::fill);
    // 270 degrees are three quarter turns: 270 / 90 = 3.
    EXPECT_EQ(parsed.options->turn, Turn::three_quarters);
    EXPECT_EQ(parsed.options->dither, Dither::bayer);
    EXPECT_EQ(parsed.options->tone.mode, ToneMode::faithful);
    EXPECT_TRUE(parsed.options->invert);
  }
}

TEST(CommandLine, EachTextOptionSetsItsField) {
  // --partial takes no value, so --out after it is still read as an option; --out-scale takes just
  // the 4, which leaves 12:30 as the argument.
  const auto parsed =
      parse({"text", "--font", "Font20", "--scale=3", "--align", "center", "--valign", "bottom",
             "--partial", "--out", "t.png", "--out-scale", "4", "12:30"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const Options& o = *parsed.options;
  EXPECT_EQ(o.command, Command::text);
  EXPECT_EQ(o.argument, "12:30");
  EXPECT_EQ(o.font, &Font20);
  EXPECT_EQ(o.scale, 3);
  EXPECT_EQ(o.align, Align::centre);
  EXPECT_EQ(o.vertical, VerticalAlign::bottom);
  EXPECT_TRUE(o.partial);
  EXPECT_EQ(o.out, "t.png");
  EXPECT_EQ(o.out_scale, 4);
}

TEST(CommandLine, TwoDashesEndTheOptionsSoATextMayBeginWithADash) {
  // The two dashes are dropped and do not count as the argument themselves.
  const auto parsed = parse({"text", "--align", "right", "--", "--5 degrees"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  EXPECT_EQ(parsed.options->argument, "--5 degrees");
  EXPECT_EQ(parsed.options->align, Align::right);
  // Without them the same text is taken for an option, and the parser returns no options.
  EXPECT_FALSE(parse({"text", "--5 degrees"}).options.has_value());
}

TEST(CommandLine, HelpWinsOverEverythingElse) {
  // In the last row --font has a value it does not accept, so an error in an earlier word must not
  // hide a --help that follows it.
  for (const auto& words : std::vector<std::vector<const char*>>{
           {"--help"}, {"show", "--help"}, {"text", "x", "--font", "99", "--help"}}) {
    const auto parsed = parse(words);
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    EXPECT_EQ(parsed.options->command, Command::help);
  }
}

}  // namespace
