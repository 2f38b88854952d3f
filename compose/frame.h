// The frame the panel is sent, drawn through the canvas as the demo draws it: Image_Init over the
// 4000 bytes with rotation 90, so that the logical canvas is the landscape view, 250 columns by
// 128 lines, of which lines 0 to 121 are the glass and the rest lie beyond it.
#pragma once

#include <cstdint>

#include "epd_wiring.h"
#include "png_io.h"

namespace epd::compose {

// The visible glass in the landscape view: 250 columns, 122 lines.
constexpr int kGlassWidth = PANEL_ROWS;
constexpr int kGlassHeight = PANEL_GLASS_COLUMNS;
// The controller's memory in the same view: 250 columns, 128 lines (the glass's and six beyond).
constexpr int kMemoryHeight = PANEL_ROW_BYTES * 8;

// Sets the canvas up over `frame` (4000 bytes) in the landscape view, all white.
void start_frame(uint8_t* frame);
// Sets the canvas up over `frame` in the landscape view again, leaving what it holds.
void resume_frame(uint8_t* frame);

// Sets the canvas up over `frame` and draws `glass` (250 by 122, or less) into it from the top
// left, pixel by pixel through Gui_SetPixel; the rest stays white.
void draw_picture(const epd::picture::Picture& glass, uint8_t* frame);

// What the glass shows of `frame`: 250 by 122, landscape pixel (x, y) being bit y of frame row x.
epd::picture::Picture glass_of_frame(const uint8_t* frame);

// `picture` with every pixel `scale` by `scale`.
epd::picture::Picture enlarged(const epd::picture::Picture& picture, int scale);

}  // namespace epd::compose
