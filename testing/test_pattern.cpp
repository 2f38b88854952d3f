// The demo's test pattern, call for call, for the benchmarks and the instruction counts.
#include "test_pattern.h"

#include "epd_gui.h"
#include "fonts.h"

namespace epd::bench {

void clear_test_pattern() {
  Gui_Clear(PIXEL_WHITE);
}

namespace {

void draw_dots() {
  // The fourth argument, the dot's size, grows from 1 to 4 down the column.
  Gui_Draw_Point(3, 1, PIXEL_BLACK, 1, DOT_CENTRED);
  Gui_Draw_Point(3, 15, PIXEL_BLACK, 2, DOT_CENTRED);
  Gui_Draw_Point(5, 40, PIXEL_BLACK, 3, DOT_CENTRED);
  Gui_Draw_Point(5, 55, PIXEL_BLACK, 4, DOT_CENTRED);
}

void draw_slanted_line() {
  // 25 columns against 105 rows, so this line is steep, while the next one keeps y at 30
  // throughout.
  Gui_Draw_Line(5, 5, 30, 110, PIXEL_BLACK, 1, STROKE_SOLID);
}

void draw_horizontal_line() {
  Gui_Draw_Line(5, 30, 45, 30, PIXEL_BLACK, 1, STROKE_SOLID);
}

void draw_rectangle_outline() {
  Gui_Draw_Rectangle(15, 5, 55, 45, PIXEL_BLACK, SHAPE_OUTLINE, 1);
}

void draw_filled_rectangle() {
  Gui_Draw_Rectangle(75, 5, 110, 30, PIXEL_BLACK, SHAPE_FILLED, 1);
}

void draw_circle_outline() {
  Gui_Draw_Circle(150, 25, 18, PIXEL_BLACK, SHAPE_OUTLINE, 1);
}

void draw_filled_circle() {
  // With centre 216 and radius 18 the circle ends near column 234, inside the 250 columns of the
  // demo canvas.
  Gui_Draw_Circle(216, 25, 18, PIXEL_BLACK, SHAPE_FILLED, 1);
}

}  // namespace

// The bound 7 stands here and in the header. Dropping an entry without lowering both leaves a null
// draw pointer at the end, which draw_test_pattern_shapes would call.
const TestPatternShape kTestPatternShapes[7] = {
    {"dots", draw_dots},
    {"slanted_line", draw_slanted_line},
    {"horizontal_line", draw_horizontal_line},
    {"rectangle_outline", draw_rectangle_outline},
    {"filled_rectangle", draw_filled_rectangle},
    {"circle_outline", draw_circle_outline},
    {"filled_circle", draw_filled_circle},
};

void draw_test_pattern_shapes() {
  for (const TestPatternShape& shape : kTestPatternShapes)
    shape.draw();
}

void draw_test_pattern_text() {
  Gui_Draw_Str(20, 50, "abcdefg", &Font12, PIXEL_WHITE, PIXEL_BLACK);
  Gui_Draw_Str(100, 50, "ABCabc012345", &Font16, PIXEL_WHITE, PIXEL_BLACK);
  Gui_Draw_Str(40, 70, "2.13\" E-Paper", &Font20, PIXEL_WHITE, PIXEL_BLACK);
  Gui_Draw_Str(60, 95, "DORIVANTE", &Font24, PIXEL_WHITE, PIXEL_BLACK);
}

// The clear has to come first: the shapes and strings touch only their own pixels, so whatever an
// earlier frame held would show between them.
void draw_test_pattern() {
  clear_test_pattern();
  draw_test_pattern_shapes();
  draw_test_pattern_text();
}

}  // namespace epd::bench
