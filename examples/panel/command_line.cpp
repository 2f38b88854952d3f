// Parsing epd_panel's command line against a table of its options.
#include "command_line.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decimal.h"
#include "frame.h"
#include "option_names.h"

namespace epd::panel_tool {

using namespace compose;

namespace {

// Each command is one bit, at the position of its enumerator's value, so a set of commands fits in
// an unsigned and is tested with a single and. A new Command needs a mask here, a row in kCommands
// and, where it takes the common options, a place in kEveryCommand.
constexpr unsigned kShow = 1u << static_cast<int>(Command::show);
constexpr unsigned kText = 1u << static_cast<int>(Command::text);
constexpr unsigned kCompose = 1u << static_cast<int>(Command::compose);
constexpr unsigned kClear = 1u << static_cast<int>(Command::clear);
constexpr unsigned kSleep = 1u << static_cast<int>(Command::sleep);
// Command::help has no bit: --help returns from the parser before any option is checked against
// its command.
constexpr unsigned kEveryCommand = kShow | kText | kCompose | kClear | kSleep;

// The order of the rows is the order in which commands_taking lists the names. The lists of
// commands in the error lines of parse_command_line are written out by hand and have to follow a
// change here. There is no row for help, so the bare word "help" is an unknown command.
const std::pair<std::string_view, Command> kCommands[] = {{"show", Command::show},
                                                          {"text", Command::text},
                                                          {"compose", Command::compose},
                                                          {"clear", Command::clear},
                                                          {"sleep", Command::sleep}};

// Stores `value` in `number` when it is a whole number from `lowest` to `highest`; false else.
bool whole_number(std::string_view value, int lowest, int highest, int& number) {
  // The epd:: is needed: unqualified, the name would find this function, which hides the one of
  // the outer namespace. The bounds are ints, so a result within them survives the cast below, and
  // `number` keeps its old value when the parse fails.
  const std::optional<int64_t> parsed = epd::whole_number(value, lowest, highest);
  if (!parsed) return false;
  number = static_cast<int>(*parsed);
  return true;
}

// One row describes one option completely, so the parser has no branch for each name and a new
// option is mostly a new row. `store` is a plain function pointer, which the lambdas convert to
// only as long as they capture nothing.
struct OptionEntry {
  std::string_view name;
  unsigned commands;  // the commands that take it
  bool takes_value;
  // Shown both when the value is missing and when `store` refuses it; empty for the flags, whose
  // `store` returns true and so never brings up that line.
  std::string_view values;  // what the error line lists as accepted
  // Stores `value` in `options`; false when the value is not one the option takes.
  bool (*store)(Options& options, std::string_view value);
};

// The address of a row stands for the option in the parser's lists, and a name must appear once,
// since the lookup stops at the first match. The flags return the value of their assignment, which
// is true, so they cannot be refused.
const OptionEntry kOptions[] = {
    {"out", kEveryCommand, true, "a file name",
     [](Options& o, std::string_view v) {
       // Stored before the test for emptiness, which does no harm: after a refusal the parser
       // returns only the error and drops the options. "--out=" ends as "--out takes a file name,
       // not ''".
       o.out = std::string(v);
       return !v.empty();
     }},
    {"out-scale", kEveryCommand, true, "1 to 8",
     [](Options& o, std::string_view v) { return whole_number(v, 1, 8, o.out_scale); }},
    {"partial", kShow | kText | kCompose | kClear, false, "",
     [](Options& o, std::string_view) { return o.partial = true; }},
    {"full", kShow | kText | kCompose | kClear, false, "",
     [](Options& o, std::string_view) { return o.full = true; }},
    {"invert", kShow | kText, false, "",
     [](Options& o, std::string_view) { return o.invert = true; }},
    {"layout", kCompose, true, "a file name, or - for standard input",
     [](Options& o, std::string_view v) {
       o.layout = std::string(v);
       return !v.empty();
     }},
    {"fit", kShow, true, "fit, fill or none",
     [](Options& o, std::string_view v) { return fit_named(v, o.fit); }},
    {"turn", kShow, true, "0, 90, 180, 270 or auto",
     [](Options& o, std::string_view v) { return turn_named(v, o.turn); }},
    {"dither", kShow, true, "floyd-steinberg, atkinson, bayer or threshold",
     [](Options& o, std::string_view v) { return dither_named(v, o.dither); }},
    {"tone", kShow, true, "auto or faithful",
     [](Options& o, std::string_view v) { return tone_named(v, o.tone.mode); }},
    {"brightness", kShow, true, "-100 to 100",
     [](Options& o, std::string_view v) { return percent(v, o.tone.brightness); }},
    {"contrast", kShow, true, "-100 to 100",
     [](Options& o, std::string_view v) { return percent(v, o.tone.contrast); }},
    {"gamma", kShow, true, "0.1 to 10, at most two decimals",
     [](Options& o, std::string_view v) { return gamma_value(v, o.tone.gamma); }},
    {"stretch", kShow, false, "",
     [](Options& o, std::string_view) { return o.tone.stretch = true; }},
    {"light", kShow, true, "linear or srgb",
     [](Options& o, std::string_view v) { return light_named(v, o.tone.light); }},
    {"font", kText, true, "8, 12, 16, 20, 24 or Font8 ... Font24",
     [](Options& o, std::string_view v) {
       // The lookup goes through a local so that an unknown name leaves the font already in the
       // options alone instead of replacing it with a null pointer.
       const GuiFont* font = font_named(v);
       if (font != nullptr) o.font = font;
       return font != nullptr;
     }},
    {"scale", kText, true, "1 to 15",
     [](Options& o, std::string_view v) { return whole_number(v, 1, 15, o.scale); }},
    {"face", kText, true, "default or an outline font file",
     [](Options& o, std::string_view v) {
       // The word "default" is kept as text just like a file name; nothing here opens the file or
       // checks that it exists.
       o.face = std::string(v);
       return !v.empty();
     }},
    {"size", kText, true, "4 to 400",
     [](Options& o, std::string_view v) { return whole_number(v, 4, 400, o.size); }},
    {"align", kText, true, "left, centre (or center) or right",
     [](Options& o, std::string_view v) { return align_named(v, o.align); }},
    {"valign", kText, true, "top, middle or bottom",
     [](Options& o, std::string_view v) { return vertical_named(v, o.vertical); }},
};

// Exact match only, without abbreviations. The parser's closing checks also call this with literal
// names; a row renamed without them would make the lookup give nullptr, which is never in the set
// of options seen, and the check would silently stop applying.
const OptionEntry* option_named(std::string_view name) {
  for (const OptionEntry& entry : kOptions) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::string command_name(Command command) {
  for (const auto& [name, meaning] : kCommands) {
    if (meaning == command) return std::string(name);
  }
  // Reached for Command::help, the one the parser sets without a row in the table.
  return "help";
}

// The commands that take `entry`, for the error line: "show and text".
std::string commands_taking(const OptionEntry& entry) {
  std::vector<std::string> names;
  for (const auto& [name, command] : kCommands) {
    if (entry.commands & (1u << static_cast<int>(command))) names.emplace_back(name);
  }
  std::string joined;
  for (std::size_t i = 0; i < names.size(); i++) {
    // With four names the separators are ", ", ", " and " and ", giving "show, text, compose and
    // clear"; with two there is just " and ", and a single name stands alone.
    if (i > 0) joined += i + 1 == names.size() ? " and " : ", ";
    joined += names[i];
  }
  return joined;
}

// A failed parse carries no options at all, so a caller cannot go on with half-filled ones; a
// successful one carries an empty error.
ParsedCommandLine failure(std::string error) {
  return {std::nullopt, std::move(error)};
}

}  // namespace

// Works in two passes. The first splits the arguments into words and options without storing a
// value, because the command may come after its options; the second, once the command is known,
// checks each option against it and stores it. Mistakes in the form of an option are therefore
// reported before a missing command, and unsuitable values last.
ParsedCommandLine parse_command_line(int count, const char* const* arguments) {
  Options options;
  std::vector<std::string_view> words;
  // Options in the order given, each with a view into the caller's argument strings, not a copy;
  // empty for a flag.
  std::vector<std::pair<const OptionEntry*, std::string_view>> given;
  bool options_ended = false;
  for (int i = 0; i < count; i++) {
    const std::string_view word = arguments[i];
    // After "--" everything is a word, which is how a text with a leading dash gets through: "text
    // -5" fails as an unknown option, "text -- -5" shows -5. The size test also makes an empty
    // argument a word.
    if (options_ended || word.size() < 2 || word.substr(0, 2) != "--") {
      // A single "-" is a word: the picture file of standard input.
      if (!options_ended && word.size() > 1 && word[0] == '-') {
        return failure("unknown option " + std::string(word) + " (see --help)");
      }
      words.push_back(word);
      continue;
    }
    // Only the first one ends the options; a later "--" is an ordinary word. One that follows an
    // option still waiting for its value is taken as that value and does not get here.
    if (word == "--") {
      options_ended = true;
      continue;
    }
    // Help wins over whatever follows it and over a wrong command word, since the words are judged
    // after this loop, but a malformed option before it is reported first.
    if (word == "--help") {
      options.command = Command::help;
      return {options, ""};
    }
    // The first '=' splits the word, so a value may itself contain one. For "--scale=3" it is at
    // index 7 and the name is the 7 - 2 = 5 characters from index 2, "scale"; without one the name
    // runs to the end of the word.
    const std::size_t equals = word.find('=');
    const std::string_view name =
        word.substr(2, equals == std::string_view::npos ? word.npos : equals - 2);
    const OptionEntry* entry = option_named(name);
    if (entry == nullptr) return failure("unknown option --" + std::string(name) + " (see --help)");
    std::string_view value;
    if (entry->takes_value) {
      if (equals != std::string_view::npos) {
        value = word.substr(equals + 1);
      } else if (i + 1 < count) {
        // The next argument is taken whatever it looks like, so that "--brightness -20" and
        // "--layout -" work; it also means that "--out --full" names a file "--full". The
        // increment keeps the loop from reading it again as a word.
        value = arguments[++i];
      } else {
        return failure("--" + std::string(name) + " needs a value: " + std::string(entry->values));
      }
    } else if (equals != std::string_view::npos) {
      return failure("--" + std::string(name) + " takes no value");
    }
    // Only noted here: in "--fit fill show photo.jpg" the command is not yet known when the option
    // is read.
    given.emplace_back(entry, value);
  }

  if (words.empty()) {
    return failure("no command given: show, text, compose, clear or sleep (see --help)");
  }
  bool known = false;
  for (const auto& [name, command] : kCommands) {
    if (words[0] == name) {
      options.command = command;
      known = true;
    }
  }
  if (!known) {
    return failure("unknown command " + std::string(words[0]) +
                   ": show, text, compose, clear or sleep (see --help)");
  }
  const std::string command = command_name(options.command);
  // The show and text commands take exactly one argument, compose any number of items, clear and
  // sleep none.
  const bool needs_argument = options.command == Command::show || options.command == Command::text;
  if (needs_argument && words.size() < 2) {
    return failure(command + (options.command == Command::show ? " needs a picture file"
                                                               : " needs the text to show"));
  }
  // Counts the command word too, so words[expected] is the first one too many. An unquoted "text
  // Meeting room" has three words against two and is told "not also room".
  const std::size_t expected = needs_argument ? 2 : 1;
  // Having no items is not yet an error: --layout may supply them, and it is stored only further
  // down, so that check waits until the options are in.
  if (options.command == Command::compose) {
    for (std::size_t i = 1; i < words.size(); i++)
      options.items.emplace_back(words[i]);
  } else if (words.size() > expected) {
    return failure(command + " takes " + (needs_argument ? "one argument" : "no argument") +
                   ", not also " + std::string(words[expected]));
  }
  if (needs_argument) options.argument = std::string(words[1]);

  // Records which options were really given, which the options themselves cannot tell: a value
  // equal to the default looks the same as none.
  std::set<const OptionEntry*> seen;
  for (const auto& [entry, value] : given) {
    const std::string option = "--" + std::string(entry->name);
    // The order of the three checks matters: an option of another command is named as such before
    // its value is judged, and a repeated one is refused before its second value could overwrite
    // the first.
    if (!(entry->commands & (1u << static_cast<int>(options.command)))) {
      return failure(option + " goes with " + commands_taking(*entry) + ", not with " + command);
    }
    if (!seen.insert(entry).second) return failure(option + " is given twice");
    if (!entry->store(options, value)) {
      return failure(option + " takes " + std::string(entry->values) + ", not '" +
                     std::string(value) + "'");
    }
  }
  // Neither flag is fine too, and leaves the choice to the refresh policy. The checks from here on
  // concern combinations, so they need every option stored or seen.
  if (options.full && options.partial) return failure("--full and --partial do not go together");
  if (seen.count(option_named("out-scale")) != 0 && !options.out) {
    return failure("--out-scale goes with --out");
  }
  const bool face = seen.count(option_named("face")) != 0;
  const bool size = seen.count(option_named("size")) != 0;
  // The two go together or not at all; when they differ, `face` tells which one was given and so
  // which message fits.
  if (face != size) return failure(face ? "--face needs --size" : "--size goes with --face");
  // --font and --scale belong to the built-in fonts, so next to an outline face they are refused
  // rather than ignored.
  if (face && (seen.count(option_named("font")) != 0 || seen.count(option_named("scale")) != 0)) {
    return failure("--face goes without --font and --scale");
  }
  if (options.command == Command::compose && options.items.empty() && !options.layout) {
    return failure("compose needs items or --layout FILE");
  }
  return {options, ""};
}

// The pointer stays valid until the program ends and is not the caller's to free, because the
// string behind it is static and built once, at the first call.
const char* usage_text() {
  static const std::string glass =
      std::to_string(kGlassWidth) + " x " + std::to_string(kGlassHeight);
  // The raw pieces end at the first closing parenthesis followed by a double quote, so the help
  // itself must not contain that pair. The ranges, names and defaults in it are written by hand; a
  // change to kOptions has to be made here as well.
  static const std::string text =
      R"(epd_panel: pictures and text on the 2.13-inch e-paper panel ()" + glass + R"( pixels)

  epd_panel show FILE [--fit fit|fill|none] [--turn 0|90|180|270|auto]
                      [--dither floyd-steinberg|atkinson|bayer|threshold] [--invert]
                      [--full|--partial] [--tone auto|faithful] [--light srgb|linear]
                      [--brightness N] [--contrast N] [--gamma X] [--stretch]
  epd_panel text TEXT [--font 8|12|16|20|24] [--scale N] [--align left|centre|right]
                      [--valign top|middle|bottom] [--invert] [--full|--partial]
                      [--face default|FILE --size PIXELS]
  epd_panel compose ITEM... [--layout FILE] [--full|--partial]
  epd_panel clear [--full|--partial]
  epd_panel sleep
  any command [--out FILE.png [--out-scale N]]

show FILE    a PNG, JPEG, PBM or PGM picture (FILE - reads standard input), scaled to the glass,
             grey levels in linear light, dithered to black and white. The defaults: --fit fit
             (the whole picture, white margins; fill: the whole glass, cropped; none: pixel for
             pixel, centred), --turn auto (a quarter turn clockwise for a picture taller than
             wide), --dither floyd-steinberg (atkinson: cleaner flat areas; bayer: the ordered
             8 x 8 matrix; threshold: black below half the light, for line art).
             The tone: --tone auto (default: a photograph's darkest and lightest percent to
             black and white, with more contrast, so that it shows solid darks and lights
             instead of grey half tones; a picture already black and white, such as line art,
             text or a 1-bit file, as it is) or faithful (the picture's own levels);
             --light srgb (default: the dots keep the stored codes' grey, which looks like the
             photograph) or linear (the dots keep the light); by hand, instead of --tone auto:
             --brightness and --contrast -100 to 100 (default 0), --gamma 0.1 to 10 (default 1;
             above 1 lightens), --stretch (the darkest half percent to black, the lightest to
             white).
               epd_panel show photo.jpg
               epd_panel show --fit fill --dither atkinson photo.jpg
text TEXT    the text in one of the five fonts (by cell height or name, Font8 ... Font24; default
             16), each pixel --scale times as large (1 to 15, default 1), wrapped at spaces
             within the glass (a line feed, or a carriage return, starts a new line), lines
             aligned left (default), centred or right, the block at the top (default), middle
             or bottom. Lines below the last that fits are named on standard error and the
             exit status is 1.
               epd_panel text "Meeting room 2: free until 14:00" --font 20 --align centre
               epd_panel text "12:30" --font 20 --scale 3 --align centre --valign middle
             Text is UTF-8; characters the fonts lack are drawn as a box and counted.
             --face default (DejaVu Sans Bold) or a TrueType or OpenType file, --size 4 to 400
             pixels per em: the text in that outline font instead, hinted in one bit.
               epd_panel text "12:30" --face default --size 72 --align centre --valign middle
compose ITEM...  a frame of several items, drawn in order: each ITEM one argument, or one line
             of the --layout FILE (- reads standard input), of the form KIND [TEXT|FILE]
             NAME=VALUE..., values with spaces in double quotes:
               text "TEXT"   font=8|12|16|20|24 scale=N, or face=default|FILE size=PIXELS;
                             box=X,Y,W,H align=left|centre|right valign=top|middle|bottom
                             colour=black|white
               picture FILE  box=X,Y,W,H fit=... turn=... dither=... tone=auto|faithful
                             light=... brightness=N contrast=N gamma=X stretch=yes|no
                             invert=yes|no
               line          from=X,Y to=X,Y width=N colour=...
               rectangle     box=X,Y,W,H fill=yes|no width=N colour=...
               epd_panel compose 'text "12:30" face=default size=60 align=centre'
                   'line from=0,76 to=249,76' 'text "20 °C" font=24 box=0,80,250,40'
clear        the glass white.
sleep        the controller into deep sleep; the glass keeps its picture.

--invert     white on black: the picture's light and dark exchanged, or white text on black.
--full, --partial  the refresh to use, instead of the refresh policy's choice: partial (no
             flashing, no ghost of the old picture) when the glass is known to show what the
             controller's base memory holds, full when it is not (the first update after
             power-on, or after a program that wrote the panel its own way) and after
             EPD_REFRESH_PARTIALS partial updates (60) or EPD_REFRESH_MINUTES minutes (60)
             since the last full refresh. The history it decides on is kept between programs:
             on the simulated panel in its state, on a Raspberry Pi in /run/epd213/refresh-state
             (EPD_REFRESH_STATE), which every boot empties.
--out FILE.png  write the glass as a )" +
      glass +
      R"( picture (each pixel --out-scale times, 1 to 8)
             instead of sending it: no GPIO, no panel. sleep draws nothing and writes nothing.

Every command that sends refreshes the panel and leaves the controller in deep sleep. It runs
on the simulated panel, or on a Raspberry Pi when built with EPD_PLATFORM=linux.

Exit status: 0 done; 1 shown, but lines of the text did not fit; 2 bad input (a missing or
unreadable file, not a picture, a truncated or corrupt one, zero or too large a size, an unknown
option or value, a mistake in an item, named with its field, a malformed
EPD_REFRESH_PARTIALS or EPD_REFRESH_MINUTES): one line on standard error, nothing sent, the
panel untouched; 3 the GPIO library could not be set up, nothing sent; 4 the panel stayed busy
or an SPI transfer failed (one line saying which): the picture may not be on the glass. SIGINT,
SIGTERM or SIGHUP while sending: the refresh under way ends, the controller goes to sleep, then
the program ends by the signal.
)";
  return text.c_str();
}

}  // namespace epd::panel_tool
