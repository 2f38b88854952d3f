// Properties of the canvas that do not restate it, for the fuzz target: four quarter turns of the
// rotation close on the memory they started from, mirroring the memory of a mirrored drawing is the
// drawing unmirrored, and a drawing moved by (dx, dy) is its picture moved by (dx, dy). Each draws
// on frames of its own and puts the canvas record back as it found it. Calls only the canvas.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <functional>
#include <string>

namespace epd::fuzz::canvas_properties {

// A drawing on the canvas as it is set up, moved `dx` columns right and `dy` rows down.
using Drawing = std::function<void(uint16_t dx, uint16_t dy)>;

// The largest move the shift property makes, and the canvas side on which a small drawing moved by
// it stays whole.
constexpr uint16_t kMaxShift = 31;
constexpr uint16_t kShiftCanvas = 128;

// One shape or text call in black with small arguments (anchors 24 to 64, dots up to 3, radii up
// to 20, short strings), which stays whole on a kShiftCanvas square moved by up to kMaxShift.
// `text` gets the call as written.
Drawing small_drawing(FuzzedDataProvider& data, std::string& text);

// Each returns an empty string when the property holds, and otherwise what differs.
// The drawing on a `side` x `side` canvas at rotations 0, 90, 180 and 270: each memory is the one
// before turned by a quarter, and the fourth turned once more is the first.
std::string quarter_turns_close(const Drawing& drawing, uint16_t side);
// The drawing on a `width` x `height` memory at `rotate` with `mirror` (1 to 3): that memory,
// mirrored back, is the memory of the drawing without a mirror.
std::string mirroring_twice_is_no_mirror(const Drawing& drawing, uint16_t width, uint16_t height,
                                         uint16_t rotate, uint8_t mirror);
// The drawing moved by (`dx`, `dy`) on an unrotated, unmirrored kShiftCanvas square is the picture
// of the drawing unmoved, moved by (`dx`, `dy`).
std::string shifted_drawing_is_shifted_picture(const Drawing& drawing, uint16_t dx, uint16_t dy);

}  // namespace epd::fuzz::canvas_properties
