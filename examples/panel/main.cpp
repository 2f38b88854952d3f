// epd_panel: puts a picture file or a few lines of text on the panel, clears it or puts it to
// sleep, on the simulated panel or on a Raspberry Pi. Every frame is made in full (read, scaled,
// dithered, drawn through the canvas) before the panel is touched, so bad input leaves it as it
// was: no GPIO set-up, no byte sent. With --out the frame goes to a PNG file instead and the GPIO
// library is never called. Calls the panel driver, the canvas and the fonts.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "2in13_epd.h"
#include "command_line.h"
#include "frame.h"
#include "glass_picture.h"
#include "layout.h"
#include "outline_text.h"
#include "png_io.h"
#include "refresh_policy.h"
#include "stop_signals.h"
#include "text_layout.h"

namespace {

using namespace epd::compose;
using namespace epd::panel_tool;
using namespace epd::picture;

uint8_t frame[PANEL_FRAME_BYTES];

int refuse(const std::string& line) {
  std::fprintf(stderr, "epd_panel: %s\n", line.c_str());
  return kExitBadInput;
}

// The frame of `show`: 0, or the exit status after saying what is wrong.
// "-" is standard input (the readers only read forward, so a pipe will do).
int compose_picture(const Options& options) {
  const bool from_input = options.argument == "-";
  std::FILE* file = from_input ? stdin : std::fopen(options.argument.c_str(), "rb");
  if (file == nullptr) {
    return refuse("cannot open " + options.argument + ": " + std::strerror(errno));
  }
  const PictureSettings settings{options.fit, options.turn, options.dither, options.invert,
                                 options.tone};
  std::string error;
  const auto picture = glass_picture(file, settings, error);
  if (!from_input) std::fclose(file);
  const std::string name = from_input ? "standard input" : options.argument;
  if (!picture) return refuse(name + ": " + error);
  draw_picture(*picture, frame);
  return kExitDone;
}

// The frame of `text`: 0, 1 when lines were left out (each named on standard error), or the exit
// status after saying what is wrong.
int compose_text(const Options& options) {
  if (options.face) {
    // In an outline font: the text as one item over the whole glass.
    const std::string face = *options.face == "default"
                                 ? epd::outline_text::default_face_file().string()
                                 : *options.face;
    const Composed composed =
        compose(outline_text_items(options.argument, face, options.size, options.align,
                                   options.vertical, options.invert),
                frame);
    if (!composed.error.empty()) return refuse(composed.error);
    for (const std::string& warning : composed.warnings)
      std::fprintf(stderr, "epd_panel: %s\n", warning.c_str());
    return composed.left_out ? kExitTextLeftOut : kExitDone;
  }
  const std::string text = printable(options.argument);
  const GuiFont& font = *options.font;
  const auto layout = lay_out_text(text, font, options.scale, options.align, options.vertical,
                                   kGlassWidth, kGlassHeight);
  if (!layout) {
    return refuse(name_of(font) + " at scale " + std::to_string(options.scale) + " has cells of " +
                  std::to_string(font.width * options.scale) + " x " +
                  std::to_string(font.height * options.scale) + " pixels, larger than the glass (" +
                  std::to_string(kGlassWidth) + " x " + std::to_string(kGlassHeight) + ")");
  }
  // Replaced control codes are drawn as boxes and counted with the characters the font lacks.
  const int missing = draw_text(*layout, font, options.scale, options.invert, frame);
  if (missing > 0) {
    std::fprintf(stderr, "epd_panel: %d character%s the font lacks shown as a box\n", missing,
                 missing == 1 ? "" : "s");
  }
  const std::size_t total = layout->shown.size() + layout->left_out.size();
  for (std::size_t i = 0; i < layout->left_out.size(); i++) {
    std::fprintf(stderr, "epd_panel: line %zu of %zu does not fit on the glass: \"%s\"\n",
                 layout->shown.size() + i + 1, total, layout->left_out[i].c_str());
  }
  return layout->left_out.empty() ? kExitDone : kExitTextLeftOut;
}

// The whole of a layout file, or of standard input for "-"; nothing when it cannot be read.
std::optional<std::string> layout_file_text(const std::string& name, std::string& error) {
  const bool from_input = name == "-";
  std::FILE* file = from_input ? stdin : std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  std::size_t count;
  // A layout is a few lines; a file larger than this is not one.
  constexpr std::size_t kLargestLayout = 1 << 20;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= kLargestLayout)
    text.append(buffer, count);
  const bool failed = std::ferror(file) != 0;
  if (!from_input) std::fclose(file);
  if (failed) {
    error = "cannot be read";
    return std::nullopt;
  }
  if (text.size() > kLargestLayout) {
    error = "larger than a layout can be (1 MiB)";
    return std::nullopt;
  }
  return text;
}

// The frame of `compose`: 0, 1 when lines of text were left out (each named on standard error,
// as are characters drawn as the box), or the exit status after saying what is wrong.
int compose_layout(const Options& options) {
  std::vector<ItemLine> lines;
  if (options.layout) {
    std::string error;
    const auto text = layout_file_text(*options.layout, error);
    const std::string name = *options.layout == "-" ? "standard input" : *options.layout;
    if (!text) return refuse("layout " + name + ": " + error);
    const std::size_t slash = options.layout->rfind('/');
    const std::string folder = *options.layout == "-"       ? ""
                               : slash == std::string::npos ? "."
                                                            : options.layout->substr(0, slash);
    lines = layout_lines(*text, name, folder);
  }
  for (std::size_t i = 0; i < options.items.size(); i++)
    lines.push_back({options.items[i], "argument " + std::to_string(i + 1), ""});
  const ParsedLayout parsed = parse_layout(lines);
  if (!parsed.error.empty()) return refuse(parsed.error);
  if (parsed.items.empty()) return refuse("the layout has no items");
  const Composed composed = compose(parsed.items, frame);
  if (!composed.error.empty()) return refuse(composed.error);
  for (const std::string& warning : composed.warnings)
    std::fprintf(stderr, "epd_panel: %s\n", warning.c_str());
  return composed.left_out ? kExitTextLeftOut : kExitDone;
}

// Whether --out names a place a picture can be written, checked before anything is read: 0, or
// the exit status after saying why not.
int check_out_path(const std::string& path) {
  // The picture is written beside the path and renamed onto it, which would replace a device or a
  // link to one (/dev/stdout) with a file.
  struct stat status;
  if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return refuse("cannot write " + path + ": it is there and not a plain file");
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return refuse("cannot write " + path + ": no folder " + folder);
  }
  return kExitDone;
}

int write_picture(const Options& options) {
  if (options.command == Command::sleep) {
    std::fprintf(stderr, "epd_panel: sleep draws no picture; %s not written\n",
                 options.out->c_str());
    return kExitDone;
  }
  std::string error;
  if (!epd::picture::write_png(*options.out, enlarged(glass_of_frame(frame), options.out_scale),
                               &error)) {
    return refuse("cannot write " + *options.out + ": " + error);
  }
  return kExitDone;
}

// Sends the command to the panel with the refresh the policy (refresh_policy.h) chooses, or the
// one --full or --partial asks for, leaving the controller in deep sleep: 0, or the exit status
// after saying what is wrong. SIGINT, SIGTERM and SIGHUP let the operation under way end and the
// controller sleep; the program then ends by the signal (main).
int send(const Options& options, const epd::refresh::Limits& limits) {
  std::string held;
  std::optional<epd::refresh::Policy> policy =
      epd::refresh::Policy::open(limits, epd::refresh::SetUp::unless_done, &held);
  if (!policy) {
    if (!held.empty()) {
      std::fprintf(stderr, "epd_panel: %s; nothing sent\n", held.c_str());
    } else {
      std::fprintf(stderr, "epd_panel: the GPIO library could not be set up; nothing sent\n");
    }
    return kExitNoPanel;
  }
  epd::catch_stop_signals();
  epd::refresh::Update update;
  if (options.command != Command::sleep && !epd::stop_requested()) update.frame = frame;
  if (options.full) update.forced = epd::refresh::Kind::full;
  if (options.partial) update.forced = epd::refresh::Kind::partial;
  const epd::refresh::Outcome outcome = policy->update(update);
  if (outcome.failure != EPD_FAILURE_NONE) {
    std::fprintf(stderr, "epd_panel: %s; the panel may not show the picture\n",
                 EPD_Failure_Text(outcome.failure));
    return kExitPanelFailed;
  }
  // A run that sent no frame (sleep, or a signal before the frame) vouches for the glass as it
  // was; one that sent its frame, for the glass it left.
  std::string error = outcome.unstored;
  const bool stored = outcome.sent ? error.empty() : policy->keep(error);
  if (!stored) std::fprintf(stderr, "epd_panel: %s\n", error.c_str());
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  // Line-buffered even into a pipe or a file, so that the driver's console line is out before the
  // panel is, whatever ends the program.
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const ParsedCommandLine parsed = parse_command_line(argc - 1, argv + 1);
  if (!parsed.options) return refuse(parsed.error);
  const Options& options = *parsed.options;
  if (options.command == Command::help) {
    std::fputs(usage_text(), stdout);
    return kExitDone;
  }

  std::string limits_error;
  const std::optional<epd::refresh::Limits> limits =
      epd::refresh::limits_from_environment(limits_error);
  if (!limits && !options.out) return refuse(limits_error);
  if (options.out && options.command != Command::sleep) {
    if (const int refused = check_out_path(*options.out); refused != kExitDone) return refused;
  }
  int status = kExitDone;
  start_frame(frame);
  if (options.command == Command::show) status = compose_picture(options);
  if (options.command == Command::text) status = compose_text(options);
  if (options.command == Command::compose) status = compose_layout(options);
  if (status == kExitBadInput) return status;

  if (options.out) {
    const int written = write_picture(options);
    return written != kExitDone ? written : status;
  }
  const int sent = send(options, *limits);
  if (epd::stop_requested()) {
    std::fprintf(stderr, "epd_panel: stopped by a signal; the controller in deep sleep\n");
    epd::end_by_stop_signal();
  }
  return sent != kExitDone ? sent : status;
}
