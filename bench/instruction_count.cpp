// Runs one piece of the system a given number of times, for callgrind.sh to count its
// instructions: `epd_instruction_count PIECE TIMES`, PIECE one of clear, shapes, text,
// test_pattern, frame, frame_writer, panel_frame (the frame with the controller model, the checker
// and its 2-second busy wait), kept_frame (the same with pictures, page, summary, trace and the
// lasting panel's state written into a folder of its own), or the name of one kind of the pattern's
// shapes (dots, slanted_line, ... as kTestPatternShapes names them). Only the calls of the piece's
// epd::bench::counted_PIECE function (epd::bench::counted_shape for a kind of shape) are counted
// (callgrind's
// --toggle-collect), so the set-up of the canvas and the panel stays out of the figures. Calls the
// driver, the canvas and the simulator.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "simulated_panel.h"
#include "test_pattern.h"

namespace epd::bench {

uint8_t frame[PANEL_FRAME_BYTES];

// noinline: each is the unit that callgrind counts, so it must stay a function of its own.
[[gnu::noinline]] void counted_clear() {
  clear_test_pattern();
}

[[gnu::noinline]] void counted_shapes() {
  draw_test_pattern_shapes();
}

[[gnu::noinline]] void counted_text() {
  draw_test_pattern_text();
}

[[gnu::noinline]] void counted_test_pattern() {
  draw_test_pattern();
}

[[gnu::noinline]] void counted_frame() {
  EPD_Display(frame);
}

[[gnu::noinline]] void counted_frame_writer() {
  Epaper_Write_Command(CMD_WRITE_RAM_BW);
  for (uint32_t i = 0; i < PANEL_FRAME_BYTES; ++i)
    Epaper_Write_Data(frame[i]);
}

[[gnu::noinline]] void counted_shape(const TestPatternShape& shape) {
  shape.draw();
}

struct Piece {
  const char* name;
  void (*run)();
  bool panel;         // whether each run starts with the controller's set-up
  int simulated = 0;  // 0: the plain wire; 1: the controller model; 2: and its files and state
};

constexpr Piece kPieces[] = {
    {"clear", counted_clear, false},         {"shapes", counted_shapes, false},
    {"text", counted_text, false},           {"test_pattern", counted_test_pattern, false},
    {"frame", counted_frame, true},          {"frame_writer", counted_frame_writer, true},
    {"panel_frame", counted_frame, true, 1}, {"kept_frame", counted_frame, true, 2},
};

}  // namespace epd::bench

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "";
  const long times = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
  for (uint32_t i = 0; i < PANEL_FRAME_BYTES; ++i)
    epd::bench::frame[i] = static_cast<uint8_t>(i * 37);
  epd::bench::start_simulated_panel();
  Image_Init(epd::bench::frame, 128, 250, 90, PIXEL_WHITE);

  for (const epd::bench::Piece& piece : epd::bench::kPieces) {
    if (std::strcmp(what, piece.name) != 0) continue;
    std::string folder;
    if (piece.simulated == 2) {
      const char* under = std::getenv("TMPDIR");
      std::string name = std::string(under != nullptr ? under : "/tmp") + "/epd_kept_frame_XXXXXX";
      if (mkdtemp(name.data()) == nullptr) return 1;
      folder = name;
    }
    if (piece.simulated > 0) epd::bench::start_simulated_panel(true, folder);
    for (long i = 0; i < times; ++i) {
      if (piece.panel) EPD_HW_Init_GUI();
      piece.run();
    }
    return 0;
  }
  for (const epd::bench::TestPatternShape& shape : epd::bench::kTestPatternShapes) {
    if (std::strcmp(what, shape.name) != 0) continue;
    for (long i = 0; i < times; ++i)
      epd::bench::counted_shape(shape);
    return 0;
  }
  std::fprintf(stderr,
               "usage: %s clear|shapes|text|test_pattern|frame|frame_writer|panel_frame|"
               "kept_frame|SHAPE TIMES\n",
               argv[0]);
  return 2;
}
