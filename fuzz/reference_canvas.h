// The canvas as it was before its drawing calls were clipped once per call (reference_canvas.cpp):
// the same operations over its own record, for lockstep comparisons with the canvas.
#pragma once

#include <cstdint>

#include "epd_gui.h"
#include "fonts.h"

namespace epd::fuzz::reference_canvas {

// All the calls below share this one record, so Image_Init comes first. The caller owns the
// buffer, which must hold rowBytes * rowCount bytes; a width of 122 takes 16 bytes a row.
extern GuiImage Image;

// Leaves the mirror at FLIP_X, and swaps width and height for any rotation other than 0 or 180.
void Image_Init(uint8_t* image, uint16_t width, uint16_t height, uint16_t rotate, uint16_t color);
void Gui_SelectImage(uint8_t* image);
// Ignores other angles than 0, 90, 180 and 270, and leaves the logical width and height as
// Image_Init set them.
void Gui_SetRotate(uint16_t rotate);
void Gui_SetMirror(uint8_t mirror);
void Gui_SetPixel(uint16_t x, uint16_t y, uint16_t color);
void Gui_Clear(uint16_t color);
// The end column and row are left out: 8 to 16 paints columns 8 to 15.
void Gui_ClearWindows(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd,
                      uint16_t color);
void Gui_DrawBitMap(const uint8_t* bitmap);
// With size 3 at column 10, DOT_CENTRED covers columns 7 to 11, any other style 9 to 11.
void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t color, uint32_t dotSize, uint32_t dotStyle);
void Gui_Draw_Line(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd, uint16_t color,
                   uint32_t dotSize, uint32_t lineStyle);
void Gui_Draw_Rectangle(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd,
                        uint16_t color, uint32_t fill, uint32_t dotSize);
void Gui_Draw_Circle(uint16_t xCenter, uint16_t yCenter, uint16_t radius, uint16_t color,
                     uint32_t fill, uint32_t dotSize);
// A background of 255 leaves the pixels around the ink untouched.
void Gui_Draw_Char(uint16_t x, uint16_t y, uint8_t code, const GuiFont* font, uint16_t background,
                   uint16_t foreground);
void Gui_Draw_Str(uint16_t x, uint16_t y, const char* text, const GuiFont* font,
                  uint16_t background, uint16_t foreground);
void Gui_Draw_Num(uint16_t x, uint16_t y, int32_t number, const GuiFont* font, uint16_t background,
                  uint16_t foreground);
void Gui_draw_time(uint16_t x, uint16_t y, const GuiTime* time, const GuiFont* font,
                   uint16_t background, uint16_t foreground);

}  // namespace epd::fuzz::reference_canvas
