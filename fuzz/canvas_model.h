// A plain model of the canvas for the fuzz target: the same operations written the plain way,
// pixel by pixel and dot by dot, without clipping, into a frame of its own. It reads the geometry
// from the canvas record and keeps the shapes' positions in full, as the canvas does; text
// positions are 16-bit and wrap past 65535. It calls nothing of the canvas.
#pragma once

#include <cstdint>
#include <string>

#include "epd_gui.h"
#include "fonts.h"

namespace epd::fuzz::model {

// The frame the model draws into, laid out as the record says.
extern uint8_t* frame;

void set_pixel(int64_t x, int64_t y, uint16_t color);
void point(int64_t x, int64_t y, uint16_t color, uint32_t n, uint32_t style);
void line(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color, uint32_t n,
          uint32_t style);
void rectangle(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color, uint32_t fill,
               uint32_t n);
void circle(int64_t cx, int64_t cy, uint16_t r, uint16_t color, uint32_t fill, uint32_t n);
void character(uint16_t x, uint16_t y, uint8_t code, const GuiFont* font, uint16_t background,
               uint16_t foreground);
void string(uint16_t x, uint16_t y, const char* text, const GuiFont* font, uint16_t background,
            uint16_t foreground);
std::string number_text(int32_t number);
void time(uint16_t x, uint16_t y, const GuiTime* t, const GuiFont* font, uint16_t background,
          uint16_t foreground);

}  // namespace epd::fuzz::model
