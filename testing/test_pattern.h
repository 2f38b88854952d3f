// The demo's drawing phase as the benchmarks run it: the test pattern drawn on the canvas that
// Image_Init has set up over a frame buffer. Calls only the canvas and the fonts.
#pragma once

namespace epd::bench {

// Clears the canvas to white and draws the test pattern: four dots, two lines, two rectangles, two
// circles and four strings in four font sizes, in the demo's order and with its arguments.
void draw_test_pattern();

// The pieces of draw_test_pattern, in its order: the clear, the shapes, the four strings.
void clear_test_pattern();
void draw_test_pattern_shapes();
void draw_test_pattern_text();

// The shapes of the pattern by kind, in its order: the four dots, the slanted and the horizontal
// line, the rectangle's outline and the filled one, the circle's outline and the filled one.
struct TestPatternShape {
  const char* name;
  void (*draw)();
};
extern const TestPatternShape kTestPatternShapes[7];

}  // namespace epd::bench
