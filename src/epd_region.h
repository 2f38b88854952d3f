// Addition: region updates from the canvas. Sends the part of the canvas's frame buffer that
// covers a rectangle of the canvas, with the panel driver's ghost-free partial update. It reads the
// canvas record `Image` and calls the panel driver; neither of them knows of this unit.
#pragma once

#include <cstdint>

// Updates the columns `xStart` to `xEnd` - 1 of the rows `yStart` to `yEnd` - 1, in the canvas's
// own logical coordinates (as the canvas draws them, through its rotation and mirror mode), on
// the panel: the window of the controller's memory that covers them, whole bytes rounded outward,
// from the canvas's frame buffer, through EPD_Display_Partial_Window. The canvas must be the
// panel's frame: a frame buffer of 128 by 250 pixels (Image_Init(buffer, 128, 250, rotate, colour)
// over a PANEL_FRAME_BYTES buffer), with rotation 0, 90, 180 or 270 and any of the four mirror
// modes. Returns false and sends nothing when there is no buffer, the frame buffer is of another
// size, the rotation or mirror mode is not one of these, the rectangle is empty or reaches past the
// canvas, or none of it falls on the frame buffer.
bool EPD_Display_Region(uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd);
