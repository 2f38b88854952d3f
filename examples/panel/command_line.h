// The command line of epd_panel: the command, its argument and the options, checked before
// anything is read or sent, and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dithering.h"
#include "fonts.h"
#include "option_names.h"
#include "scaling.h"
#include "text_layout.h"
#include "tone.h"

namespace epd::panel_tool {

using compose::Align;
using compose::VerticalAlign;

// Exit statuses.
constexpr int kExitDone = 0;
constexpr int kExitTextLeftOut = 1;  // shown, but lines of the text did not fit (named on stderr)
constexpr int kExitBadInput = 2;     // nothing read, shown or sent: the panel is untouched
constexpr int kExitNoPanel = 3;      // the GPIO library could not be set up: nothing sent
constexpr int kExitPanelFailed = 4;  // the panel stayed busy or a transfer failed (one line)

enum class Command : uint8_t { show, text, compose, clear, sleep, help };

struct Options {
  Command command = Command::help;
  std::string argument;               // the picture file of show, the text of text
  std::vector<std::string> items;     // compose: the items given on the command line
  std::optional<std::string> layout;  // compose: the layout file ("-": standard input)
  std::optional<std::string> out;
  int out_scale = 1;
  bool partial = false;  // --partial: a partial refresh whatever the refresh policy says
  bool full = false;     // --full: a full refresh whatever the refresh policy says
  bool invert = false;
  picture::Fit fit = picture::Fit::fit;
  picture::Turn turn = picture::Turn::automatic;
  picture::Dither dither = picture::Dither::floyd_steinberg;
  picture::Tone tone;
  const GuiFont* font = &Font16;
  int scale = 1;
  std::optional<std::string> face;  // text in an outline font: its file (or the default face)
  int size = 0;                     // and its pixels per em
  Align align = Align::left;
  VerticalAlign vertical = VerticalAlign::top;
};

struct ParsedCommandLine {
  std::optional<Options> options;  // nothing when the command line is wrong
  std::string error;               // then one line that says what is wrong
};

// The options of `arguments` (argv without the program's name). Options go before or after the
// command, as `--name VALUE` or `--name=VALUE`; `--` ends them. An option the command does not
// take, one given twice, an unknown option or value, a missing or extra argument: an error.
ParsedCommandLine parse_command_line(int count, const char* const* arguments);

// The usage text of --help.
const char* usage_text();

}  // namespace epd::panel_tool
