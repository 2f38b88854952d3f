// Where the clock draws: the clock face's five windows as the bitmap generator lays them out
// (tools/bitmaps/artwork.h), and the digits that fill them, Font20 glyphs doubled.
#pragma once

#include "artwork.h"

namespace clock_face {

// The windows in the landscape view of the panel (the demo's canvas: 128 by 250 memory,
// rotation 90), left to right: hour tens, hour units, colon, minute tens, minute units.
constexpr int kWindowLeft = bitmaps::kClockWindowLeft;
constexpr int kWindowTop = bitmaps::kClockWindowTop;
constexpr int kWindowWidth = bitmaps::kClockWindowWidth;
constexpr int kWindowHeight = bitmaps::kClockWindowHeight;
constexpr int kWindows = bitmaps::kClockWindows;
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

}  // namespace clock_face
