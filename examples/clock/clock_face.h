// Where the clock draws: the clock face's five windows as gImage_basemap leaves them
// (demo_bitmaps.h), and the digits that fill them, Font20 glyphs doubled.
#pragma once

#include "demo_bitmaps.h"

namespace epd::clock {

// The windows in the landscape view of the panel (the demo's canvas: 128 by 250 memory,
// rotation 90), left to right: hour tens, hour units, colon, minute tens, minute units.
constexpr int kWindowLeft = CLOCK_WINDOW_LEFT;
constexpr int kWindowTop = CLOCK_WINDOW_TOP;
constexpr int kWindowWidth = CLOCK_WINDOW_WIDTH;
constexpr int kWindowHeight = CLOCK_WINDOW_HEIGHT;
constexpr int kWindows = CLOCK_WINDOWS;
static_assert(kWindows == 5, "the time HH:MM takes five windows");

// Font20's cell (the clock test checks these against the font), drawn at twice its size.
constexpr int kCellWidth = 14;
constexpr int kCellHeight = 20;
constexpr int kScale = 2;
static_assert(kScale * kCellWidth <= kWindowWidth && kScale * kCellHeight <= kWindowHeight,
              "a doubled glyph fits its window");

// The digit's place in its window: centred.
constexpr int kGlyphLeft = (kWindowWidth - kScale * kCellWidth) / 2;
constexpr int kGlyphTop = (kWindowHeight - kScale * kCellHeight) / 2;

}  // namespace epd::clock
