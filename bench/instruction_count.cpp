// Runs one piece of the system a given number of times, for callgrind.sh to count its
// instructions: `epd_instruction_count PIECE TIMES`, PIECE one of clear, shapes, text,
// test_pattern, frame, frame_writer, panel_frame (the frame with the controller model, the checker
// and its 2-second busy wait), kept_frame (the same with pictures, page, summary, trace and the
// lasting panel's state written into a folder of its own), the name of one kind of the pattern's
// shapes (dots,
// slanted_line, ... as kTestPatternShapes names them) or of one of the other canvas calls below
// (set_pixel, window, ...); `epd_instruction_count canvas_calls` lists the names of the shapes
// and the calls. Only the calls of the piece's epd::bench::counted_PIECE function
// (epd::bench::counted_shape for a shape or a canvas call) are counted (callgrind's
// --toggle-collect), so the set-up of the canvas and the panel stays out of the figures. Calls the
// driver, the canvas and the simulator.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "epd_text.h"
#include "fonts.h"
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

// Every other canvas operation, one call each on the demo's canvas (rotation 90, 250 x 128), and
// the shapes at other sizes and styles than the pattern's.
const uint8_t kBitmap[PANEL_FRAME_BYTES] = {0x0F, 0x55, 0xF0};
const GuiTime kTime = {{0, 0, 0, 0}, 12, 34, 56};

const TestPatternShape kCanvasCalls[] = {
    {"set_pixel", [] { Gui_SetPixel(120, 60, PIXEL_BLACK); }},
    {"window", [] { Gui_ClearWindows(10, 10, 110, 60, PIXEL_BLACK); }},
    {"bitmap", [] { Gui_DrawBitMap(kBitmap); }},
    {"vertical_line", [] { Gui_Draw_Line(60, 5, 60, 110, PIXEL_BLACK, 1, STROKE_SOLID); }},
    {"dotted_line", [] { Gui_Draw_Line(5, 100, 200, 100, PIXEL_BLACK, 1, STROKE_DOTTED); }},
    {"thick_line", [] { Gui_Draw_Line(5, 5, 100, 60, PIXEL_BLACK, 3, STROKE_SOLID); }},
    {"thick_rectangle_outline",
     [] { Gui_Draw_Rectangle(15, 5, 55, 45, PIXEL_BLACK, SHAPE_OUTLINE, 2); }},
    {"large_filled_rectangle",
     [] { Gui_Draw_Rectangle(10, 10, 240, 120, PIXEL_BLACK, SHAPE_FILLED, 1); }},
    {"thick_circle_outline", [] { Gui_Draw_Circle(150, 60, 30, PIXEL_BLACK, SHAPE_OUTLINE, 2); }},
    {"large_filled_circle", [] { Gui_Draw_Circle(125, 64, 60, PIXEL_BLACK, SHAPE_FILLED, 1); }},
    {"char_ink", [] { Gui_Draw_Char(10, 10, 'W', &Font24, PIXEL_WHITE, PIXEL_BLACK); }},
    {"char_cell", [] { Gui_Draw_Char(10, 10, 'W', &Font24, 1, PIXEL_BLACK); }},
    {"number", [] { Gui_Draw_Num(10, 40, -1234567, &Font16, PIXEL_WHITE, PIXEL_BLACK); }},
    {"time", [] { Gui_draw_time(10, 70, &kTime, &Font20, PIXEL_WHITE, PIXEL_BLACK); }},
    {"utf8_text",
     [] {
       Gui_Draw_Text(10, 100,
                     "Gr\xC3\xBC\xC3\x9F"
                     "e, 20 \xC2\xB0"
                     "C",
                     &Font16, PIXEL_WHITE, PIXEL_BLACK);
     }},
};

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
  const bool listing = std::strcmp(what, "canvas_calls") == 0;
  const std::span<const epd::bench::TestPatternShape> kinds[] = {epd::bench::kTestPatternShapes,
                                                                 epd::bench::kCanvasCalls};
  for (const auto calls : kinds) {
    for (const epd::bench::TestPatternShape& shape : calls) {
      if (listing) std::printf("%s\n", shape.name);
      if (std::strcmp(what, shape.name) != 0) continue;
      for (long i = 0; i < times; ++i)
        epd::bench::counted_shape(shape);
      return 0;
    }
  }
  if (listing) return 0;
  std::fprintf(stderr,
               "usage: %s clear|shapes|text|test_pattern|frame|frame_writer|panel_frame|kept_frame|"
               "SHAPE|CALL TIMES\n"
               "       %s canvas_calls\n",
               argv[0], argv[0]);
  return 2;
}
