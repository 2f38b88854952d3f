// Constant pictures and tiles for the full-screen and partial-window operations of the panel
// driver, in the frame buffer's layout: rows of whole bytes, most significant bit leftmost,
// bit 1 white. Tiles lie on their side: the drawing's top along each row's first pixel, its left
// side along the tile's first row.
#pragma once

#include <cstdint>

// Full-screen pictures, 16 bytes by 250 rows.
extern const uint8_t gImage_0[4000];
extern const uint8_t gImage_1[4000];
extern const uint8_t gImage_basemap[4000];  // base picture of a clock face for partial windows

// Digits 0 to 9, ten 64 by 32 tiles of 256 bytes; digit d starts at byte 256 * d.
extern const uint8_t Num[2560];
extern const uint8_t gImage_numdot[256];  // a colon, 64 by 32
extern const uint8_t gImage_white[256];   // blank, 64 by 32, every byte 0xFF

// Digits 1 to 9, 32 by 32 tiles.
extern const uint8_t gImage_num1[128];
extern const uint8_t gImage_num2[128];
extern const uint8_t gImage_num3[128];
extern const uint8_t gImage_num4[128];
extern const uint8_t gImage_num5[128];
extern const uint8_t gImage_num6[128];
extern const uint8_t gImage_num7[128];
extern const uint8_t gImage_num8[128];
extern const uint8_t gImage_num9[128];

// Addition: the five windows gImage_basemap's clock face leaves for the time, in the landscape
// view (the canvas over a frame with rotation 90: 250 columns, frame rows, by 128 lines, frame
// pixel columns), left to right: hour tens, hour units, colon, minute tens, minute units. Each is
// 32 columns by 64 lines; they stand side by side from column 45, lines 32 to 95.
constexpr int CLOCK_WINDOW_LEFT = 45;
constexpr int CLOCK_WINDOW_TOP = 32;
constexpr int CLOCK_WINDOW_WIDTH = 32;
constexpr int CLOCK_WINDOW_HEIGHT = 64;
constexpr int CLOCK_WINDOWS = 5;
