// Properties of the canvas that do not restate it (see canvas_properties.h).
#include "canvas_properties.h"

#include <cstdio>
#include <vector>

#include "epd_gui.h"
#include "fonts.h"

namespace epd::fuzz::canvas_properties {
namespace {

// A white frame buffer of `width` x `height` pixels, read and written bit by bit.
struct Memory {
  // Starts with all bits set, which is white. The size of bytes is computed from the member
  // row_bytes, so row_bytes must stay declared before bytes.
  Memory(uint16_t width, uint16_t height)
      : width(width), height(height), row_bytes((width + 7) / 8), bytes(row_bytes * height, 0xFF) {}
  // A clear bit is black. Neither this nor set_black checks its range, so callers must stay inside
  // width and height.
  bool black(int column, int row) const {
    return (bytes[row * row_bytes + column / 8] & (0x80 >> (column % 8))) == 0;
  }
  void set_black(int column, int row, bool black) {
    uint8_t& byte = bytes[row * row_bytes + column / 8];
    const auto mask = static_cast<uint8_t>(0x80 >> (column % 8));
    byte = static_cast<uint8_t>(black ? byte & ~mask : byte | mask);
  }
  // Compares pixels rather than bytes, so the padding bits at the end of a row do not count: a
  // width of 10 leaves six of them. Both memories must have the same size, as only this one's
  // bounds are used.
  bool operator==(const Memory& other) const {
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        if (black(column, row) != other.black(column, row)) return false;
      }
    }
    return true;
  }

  int width;
  int height;
  int row_bytes;
  std::vector<uint8_t> bytes;
};

// The memory of `drawing` moved by (dx, dy) on a fresh canvas; the record is put back after.
Memory draw(const Drawing& drawing, uint16_t width, uint16_t height, uint16_t rotate,
            uint8_t mirror, uint16_t dx = 0, uint16_t dy = 0) {
  // The canvas draws through the global Image record, so the caller's record is saved here and
  // restored before returning; otherwise Image would keep describing this temporary canvas.
  const GuiImage saved = Image;
  Memory memory(width, height);
  Image_Init(memory.bytes.data(), width, height, rotate, PIXEL_WHITE);
  Gui_SetMirror(mirror);
  drawing(dx, dy);
  Image = saved;
  return memory;
}

// The square memory turned by a quarter: what lay in column c of row r lies in column side-1-r of
// row c.
Memory turned(const Memory& memory) {
  Memory turn(static_cast<uint16_t>(memory.width), static_cast<uint16_t>(memory.height));
  for (int row = 0; row < memory.height; ++row) {
    // With a side of 200, the pixel in column 10 of row 20 lands in column 179 of row 10.
    for (int column = 0; column < memory.width; ++column)
      turn.set_black(memory.width - 1 - row, column, memory.black(column, row));
  }
  return turn;
}

// Flips in memory coordinates, whatever the rotation was. Each flip undoes itself, so applying the
// same mirror again gives back the first picture; with neither bit set this is a copy.
Memory mirrored(const Memory& memory, uint8_t mirror) {
  Memory flip(static_cast<uint16_t>(memory.width), static_cast<uint16_t>(memory.height));
  for (int row = 0; row < memory.height; ++row) {
    for (int column = 0; column < memory.width; ++column) {
      const int from_column = (mirror & FLIP_X) != 0 ? memory.width - 1 - column : column;
      const int from_row = (mirror & FLIP_Y) != 0 ? memory.height - 1 - row : row;
      flip.set_black(column, row, memory.black(from_column, from_row));
    }
  }
  return flip;
}

// small_drawing picks from this array and the next with fixed index ranges, 0 to 4 and 0 to 2,
// which must follow any change in their lengths.
const GuiFont* const SMALL_FONTS[] = {&Font8, &Font12, &Font16, &Font20, &Font24};
// Two cells of these stay left of the edge from the largest anchor moved by the largest shift.
const GuiFont* const STRING_FONTS[] = {&Font8, &Font12, &Font16};

}  // namespace

// Reads all its choices from the fuzz data before building the drawing, which captures them by
// value. The result can therefore be run many times, with different shifts, and repeat the same
// call. The text describes the unshifted call, for reports.
Drawing small_drawing(FuzzedDataProvider& data, std::string& text) {
  // The lower bound keeps shapes off the left and top edges: by the model's arithmetic, a circle
  // of radius 20 with dot 3 at 24 reaches down to 1.
  auto anchor = [&data] { return data.ConsumeIntegralInRange<uint16_t>(24, 64); };
  const uint16_t x0 = anchor(), y0 = anchor(), x1 = anchor(), y1 = anchor();
  const uint32_t dot = data.ConsumeIntegralInRange<uint32_t>(1, 3);
  // The same number serves as dot style, line style or fill, depending on the call chosen below.
  const uint32_t style = data.ConsumeIntegralInRange<uint32_t>(0, 2);
  char call[120];
  Drawing drawing;
  switch (data.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      std::snprintf(call, sizeof call, "Gui_Draw_Point(%u, %u, black, %u, %u)", x0, y0, dot, style);
      drawing = [=](uint16_t dx, uint16_t dy) {
        Gui_Draw_Point(x0 + dx, y0 + dy, PIXEL_BLACK, dot, style);
      };
      break;
    case 1:
      std::snprintf(call, sizeof call, "Gui_Draw_Line(%u, %u, %u, %u, black, %u, %u)", x0, y0, x1,
                    y1, dot, style);
      drawing = [=](uint16_t dx, uint16_t dy) {
        Gui_Draw_Line(x0 + dx, y0 + dy, x1 + dx, y1 + dy, PIXEL_BLACK, dot, style);
      };
      break;
    case 2:
      std::snprintf(call, sizeof call, "Gui_Draw_Rectangle(%u, %u, %u, %u, black, %u, %u)", x0, y0,
                    x1, y1, style, dot);
      drawing = [=](uint16_t dx, uint16_t dy) {
        Gui_Draw_Rectangle(x0 + dx, y0 + dy, x1 + dx, y1 + dy, PIXEL_BLACK, style, dot);
      };
      break;
    case 3: {
      const auto radius = data.ConsumeIntegralInRange<uint16_t>(0, 20);
      std::snprintf(call, sizeof call, "Gui_Draw_Circle(%u, %u, %u, black, %u, %u)", x0, y0, radius,
                    style, dot);
      drawing = [=](uint16_t dx, uint16_t dy) {
        Gui_Draw_Circle(x0 + dx, y0 + dy, radius, PIXEL_BLACK, style, dot);
      };
      break;
    }
    case 4: {
      const GuiFont* font = SMALL_FONTS[data.ConsumeIntegralInRange<int>(0, 4)];
      // Any byte may come up, so codes outside the glyph range 32 to 126 are drawn too.
      const auto code = data.ConsumeIntegral<uint8_t>();
      const uint16_t background = data.ConsumeBool() ? 255 : PIXEL_BLACK;
      std::snprintf(call, sizeof call, "Gui_Draw_Char(%u, %u, %u, font %ux%u, %u, black)", x0, y0,
                    code, font->width, font->height, background);
      drawing = [=](uint16_t dx, uint16_t dy) {
        Gui_Draw_Char(x0 + dx, y0 + dy, code, font, background, PIXEL_BLACK);
      };
      break;
    }
    default: {
      const GuiFont* font = STRING_FONTS[data.ConsumeIntegralInRange<int>(0, 2)];
      // May hold fewer than two bytes when the data runs out, and a zero byte ends the drawn text
      // early, so the size in the report can exceed the number of cells drawn.
      const std::string characters = data.ConsumeBytesAsString(2);
      std::snprintf(call, sizeof call, "Gui_Draw_Str(%u, %u, %zu bytes, font %ux%u, 255, black)",
                    x0, y0, characters.size(), font->width, font->height);
      drawing = [=](uint16_t dx, uint16_t dy) {
        Gui_Draw_Str(x0 + dx, y0 + dy, characters.c_str(), font, 255, PIXEL_BLACK);
      };
      break;
    }
  }
  text = call;
  return drawing;
}

// Draws the same thing at all four rotations and checks that each memory, turned by a quarter,
// equals the next. The canvas is square so that a turn keeps its size. An empty string means the
// property holds.
std::string quarter_turns_close(const Drawing& drawing, uint16_t side) {
  const uint16_t rotations[4] = {0, 90, 180, 270};
  std::vector<Memory> memories;
  for (const uint16_t rotate : rotations)
    memories.push_back(draw(drawing, side, side, rotate, FLIP_NONE));
  for (int k = 0; k < 4; ++k) {
    // The modulo closes the circle: rotation 270 turned once more must give rotation 0.
    if (!(turned(memories[k]) == memories[(k + 1) % 4])) {
      return "rotation " + std::to_string(rotations[k]) + " turned by a quarter is not rotation " +
             std::to_string(rotations[(k + 1) % 4]);
    }
  }
  return {};
}

// Draws with and without the mirror at the same rotation, then undoes the mirror in memory with
// mirrored. The canvas need not be square, since a flip keeps its size.
std::string mirroring_twice_is_no_mirror(const Drawing& drawing, uint16_t width, uint16_t height,
                                         uint16_t rotate, uint8_t mirror) {
  const Memory plain = draw(drawing, width, height, rotate, FLIP_NONE);
  const Memory flipped = draw(drawing, width, height, rotate, mirror);
  if (mirrored(flipped, mirror) == plain) return {};
  return "mirror " + std::to_string(mirror) + " mirrored back is not the unmirrored memory";
}

// Uses rotation 0 and no mirror, so that a shift on the canvas is the same shift in memory.
std::string shifted_drawing_is_shifted_picture(const Drawing& drawing, uint16_t dx, uint16_t dy) {
  const Memory unmoved = draw(drawing, kShiftCanvas, kShiftCanvas, 0, FLIP_NONE);
  const Memory moved = draw(drawing, kShiftCanvas, kShiftCanvas, 0, FLIP_NONE, dx, dy);
  Memory expected(kShiftCanvas, kShiftCanvas);
  for (int row = 0; row < kShiftCanvas; ++row) {
    for (int column = 0; column < kShiftCanvas; ++column) {
      // White pixels need no copying, as expected starts out white.
      if (!unmoved.black(column, row)) continue;
      // Nothing of a small drawing comes this near the edge.
      if (column + dx >= kShiftCanvas || row + dy >= kShiftCanvas)
        return "the drawing reached the edge";
      expected.set_black(column + dx, row + dy, true);
    }
  }
  // Comparing whole memories catches stray black pixels as well as missing ones.
  if (moved == expected) return {};
  return "moved by (" + std::to_string(dx) + ", " + std::to_string(dy) +
         ") it is not its picture moved";
}

}  // namespace epd::fuzz::canvas_properties
