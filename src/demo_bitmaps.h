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
