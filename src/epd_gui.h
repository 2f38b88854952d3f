// Canvas graphics: a 1-bit canvas over a caller's frame buffer, with rotation and mirroring, pixel
// addressing, area fills, shapes and text. Every pixel goes through Gui_SetPixel; the canvas never
// talks to the panel.
#pragma once

#include <cstdint>

#include "fonts.h"

// Colours: a pixel write clears its bit for 0 and sets it for any other value.
constexpr uint16_t PIXEL_WHITE = 0xFF;
constexpr uint16_t PIXEL_BLACK = 0x00;

// Mirror modes, applied to the memory position after the rotation.
constexpr uint16_t FLIP_NONE = 0;
constexpr uint16_t FLIP_X = 1;
constexpr uint16_t FLIP_Y = 2;
constexpr uint16_t FLIP_XY = 3;

// Dot styles, line styles and fill flags.
constexpr uint32_t DOT_CENTRED = 1;
constexpr uint32_t DOT_CORNER = 2;
constexpr uint32_t STROKE_SOLID = 0;
constexpr uint32_t STROKE_DOTTED = 1;
constexpr uint32_t SHAPE_OUTLINE = 0;
constexpr uint32_t SHAPE_FILLED = 1;

// The canvas record.
struct GuiImage {
  uint8_t* buffer;
  uint16_t width;
  uint16_t height;
  uint16_t memWidth;
  uint16_t memHeight;
  uint16_t color;
  uint16_t rotate;
  uint16_t mirror;
  uint16_t rowBytes;
  uint16_t rowCount;
};

extern GuiImage Image;

// A clock time for Gui_draw_time; the first four bytes are not read.
struct GuiTime {
  uint8_t reserved[4];
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
};

void Image_Init(uint8_t* image, uint16_t width, uint16_t height, uint16_t rotate, uint16_t color);
void Gui_SelectImage(uint8_t* image);
void Gui_SetRotate(uint16_t rotate);
void Gui_SetMirror(uint8_t mirror);
void Gui_SetPixel(uint16_t x, uint16_t y, uint16_t color);
void Gui_Clear(uint16_t color);
void Gui_ClearWindows(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd,
                      uint16_t color);
void Gui_DrawBitMap(const uint8_t* bitmap);

void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t color, uint32_t dotSize, uint32_t dotStyle);
void Gui_Draw_Line(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd, uint16_t color,
                   uint32_t dotSize, uint32_t lineStyle);
void Gui_Draw_Rectangle(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd,
                        uint16_t color, uint32_t fill, uint32_t dotSize);
void Gui_Draw_Circle(uint16_t xCenter, uint16_t yCenter, uint16_t radius, uint16_t color,
                     uint32_t fill, uint32_t dotSize);

void Gui_Draw_Char(uint16_t x, uint16_t y, uint8_t code, const GuiFont* font, uint16_t background,
                   uint16_t foreground);
void Gui_Draw_Str(uint16_t x, uint16_t y, const char* text, const GuiFont* font,
                  uint16_t background, uint16_t foreground);
void Gui_Draw_Num(uint16_t x, uint16_t y, int32_t number, const GuiFont* font, uint16_t background,
                  uint16_t foreground);
void Gui_draw_time(uint16_t x, uint16_t y, const GuiTime* time, const GuiFont* font,
                   uint16_t background, uint16_t foreground);
