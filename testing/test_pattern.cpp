// The demo's test pattern, call for call, for the benchmarks and the instruction counts.
#include "test_pattern.h"

#include "epd_gui.h"
#include "fonts.h"

namespace epd::bench {

void clear_test_pattern() {
  Gui_Clear(PIXEL_WHITE);
}

void draw_test_pattern_shapes() {
  Gui_Draw_Point(3, 1, PIXEL_BLACK, 1, DOT_CENTRED);
  Gui_Draw_Point(3, 15, PIXEL_BLACK, 2, DOT_CENTRED);
  Gui_Draw_Point(5, 40, PIXEL_BLACK, 3, DOT_CENTRED);
  Gui_Draw_Point(5, 55, PIXEL_BLACK, 4, DOT_CENTRED);
  Gui_Draw_Line(5, 5, 30, 110, PIXEL_BLACK, 1, STROKE_SOLID);
  Gui_Draw_Line(5, 30, 45, 30, PIXEL_BLACK, 1, STROKE_SOLID);
  Gui_Draw_Rectangle(15, 5, 55, 45, PIXEL_BLACK, SHAPE_OUTLINE, 1);
  Gui_Draw_Rectangle(75, 5, 110, 30, PIXEL_BLACK, SHAPE_FILLED, 1);
  Gui_Draw_Circle(150, 25, 18, PIXEL_BLACK, SHAPE_OUTLINE, 1);
  Gui_Draw_Circle(216, 25, 18, PIXEL_BLACK, SHAPE_FILLED, 1);
}

void draw_test_pattern_text() {
  Gui_Draw_Str(20, 50, "abcdefg", &Font12, PIXEL_WHITE, PIXEL_BLACK);
  Gui_Draw_Str(100, 50, "ABCabc012345", &Font16, PIXEL_WHITE, PIXEL_BLACK);
  Gui_Draw_Str(40, 70, "2.13\" E-Paper", &Font20, PIXEL_WHITE, PIXEL_BLACK);
  Gui_Draw_Str(60, 95, "DORIVANTE", &Font24, PIXEL_WHITE, PIXEL_BLACK);
}

void draw_test_pattern() {
  clear_test_pattern();
  draw_test_pattern_shapes();
  draw_test_pattern_text();
}

}  // namespace epd::bench
