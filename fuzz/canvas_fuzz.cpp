// Fuzz target of the canvas (libFuzzer, under AddressSanitizer and UndefinedBehaviorSanitizer).
// It drives every canvas, shape and text operation with arbitrary arguments over arbitrary
// geometries, rotations and mirror modes, and fails on
//   - a write outside the frame buffer (guard bytes on either side are checked after each call),
//   - a read outside a glyph table or a bitmap (each lives in an allocation of exactly its size),
//   - a call slower than its bound (EPD_FUZZ_CALL_LIMIT_MS, default 300 ms): loops that are not
//     clipped to the canvas take seconds, while the longest legitimate call (the four walks of a
//     rectangle 65535 steps long) takes a few milliseconds, tens under the sanitizers,
//   - any difference from a plain model that draws the same calls pixel by pixel, dot by dot,
//     without clipping, wherever that model is cheap enough to run.
// It calls the canvas (epd_gui.h) and reads the fonts (fonts.h).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "epd_gui.h"
#include "fonts.h"

namespace {

constexpr std::size_t GUARD_BYTES = 64;
constexpr uint8_t GUARD_VALUE = 0xA5;
constexpr std::size_t MAX_FRAME_BYTES = 8192;
// Work a model call may do, in pixel visits, before the model is skipped for that call.
constexpr double MODEL_BUDGET = 5e5;

double call_limit_ms() {
  static const double limit = [] {
    const char* text = std::getenv("EPD_FUZZ_CALL_LIMIT_MS");
    return text != nullptr ? std::atof(text) : 300.0;
  }();
  return limit;
}

// A frame buffer with guard bytes before and after it.
class GuardedFrame {
 public:
  explicit GuardedFrame(std::size_t size)
      : size_(size), bytes_(size + 2 * GUARD_BYTES, GUARD_VALUE) {}
  uint8_t* data() { return bytes_.data() + GUARD_BYTES; }
  std::size_t size() const { return size_; }
  bool guards_intact() const {
    for (std::size_t i = 0; i < GUARD_BYTES; ++i) {
      if (bytes_[i] != GUARD_VALUE || bytes_[GUARD_BYTES + size_ + i] != GUARD_VALUE) return false;
    }
    return true;
  }

 private:
  std::size_t size_;
  std::vector<uint8_t> bytes_;
};

// A font of any cell size whose table is an allocation of exactly 95 glyphs.
class FixtureFont {
 public:
  FixtureFont(uint16_t width, uint16_t height, uint32_t seed) {
    const std::size_t row_bytes = width / 8 + (width % 8 != 0 ? 1 : 0);
    table_.resize(95 * std::size_t{height} * row_bytes);
    for (std::size_t i = 0; i < table_.size(); ++i) {
      table_[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
    }
    font_ = {table_.data(), width, height};
  }
  const GuiFont* font() const { return &font_; }

 private:
  std::vector<uint8_t> table_;
  GuiFont font_{};
};

// The model: the same operations written the plain way, into its own copy of the frame. It reads
// the geometry from the canvas record and keeps the shapes' positions in full, as the canvas
// does; text positions are 16-bit and wrap past 65535.
namespace model {

uint8_t* frame = nullptr;

void set_pixel(int64_t x, int64_t y, uint16_t color) {
  if (Image.buffer == nullptr || x < 0 || y < 0 || x >= Image.width || y >= Image.height) return;
  const uint16_t w = Image.memWidth;
  const uint16_t h = Image.memHeight;
  uint16_t mx = 0;
  uint16_t my = 0;
  switch (Image.rotate) {
    case 0:
      mx = static_cast<uint16_t>(x);
      my = static_cast<uint16_t>(y);
      break;
    case 90:
      mx = static_cast<uint16_t>(w - 1 - y);
      my = static_cast<uint16_t>(x);
      break;
    case 180:
      mx = static_cast<uint16_t>(w - 1 - x);
      my = static_cast<uint16_t>(h - 1 - y);
      break;
    case 270:
      mx = static_cast<uint16_t>(y);
      my = static_cast<uint16_t>(h - 1 - x);
      break;
    default:
      return;
  }
  switch (Image.mirror) {
    case 0:
      break;
    case 1:
      mx = static_cast<uint16_t>(w - 1 - mx);
      break;
    case 2:
      my = static_cast<uint16_t>(h - 1 - my);
      break;
    case 3:
      mx = static_cast<uint16_t>(w - 1 - mx);
      my = static_cast<uint16_t>(h - 1 - my);
      break;
    default:
      return;
  }
  if (mx >= w || my >= h) return;
  uint8_t& byte = frame[mx / 8 + std::size_t{my} * Image.rowBytes];
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (mx % 8));
  byte = static_cast<uint8_t>(color == 0 ? byte & ~mask : byte | mask);
}

bool anchor_ok(int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x <= Image.width && y <= Image.height;
}

void point(int64_t x, int64_t y, uint16_t color, uint32_t n, uint32_t style) {
  if (!anchor_ok(x, y)) return;
  if (style == DOT_CENTRED) {
    for (int64_t i = 0; i <= 2 * int64_t{n} - 2; ++i) {
      for (int64_t j = 0; j <= 2 * int64_t{n} - 2; ++j)
        set_pixel(x + i - n, y + j - n, color);
    }
  } else {
    for (int64_t i = 0; i < n; ++i) {
      for (int64_t j = 0; j < n; ++j)
        set_pixel(x + i - 1, y + j - 1, color);
    }
  }
}

void line(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color, uint32_t n,
          uint32_t style) {
  const int32_t dx = std::abs(int32_t{x1} - x0);
  const int32_t dy = std::abs(int32_t{y1} - y0);
  const int sx = x0 > x1 ? -1 : 1;
  const int sy = y0 > y1 ? -1 : 1;
  int32_t err = dx - dy;
  int32_t x = x0;
  int32_t y = y0;
  for (uint32_t k = 1;; ++k) {
    if (style == STROKE_SOLID || (style == STROKE_DOTTED && k % 3 == 0)) {
      point(x, y, color, n, DOT_CENTRED);
    }
    if (x == x1 && y == y1) break;
    const int32_t e2 = 2 * err;
    if (e2 >= -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void rectangle(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color, uint32_t fill,
               uint32_t n) {
  if (x0 > Image.width || y0 > Image.height || x1 > Image.width || y1 > Image.height) return;
  if (fill == SHAPE_FILLED) {
    for (uint32_t y = y0; y < y1; ++y) {
      line(x0, static_cast<uint16_t>(y), x1, static_cast<uint16_t>(y), color, n, STROKE_SOLID);
    }
    return;
  }
  line(x0, y0, x1, y0, color, n, STROKE_SOLID);
  line(x0, y0, x0, y1, color, n, STROKE_SOLID);
  line(x1, y0, x1, y1, color, n, STROKE_SOLID);
  line(x0, y1, x1, y1, color, n, STROKE_SOLID);
}

void circle(int64_t cx, int64_t cy, uint16_t r, uint16_t color, uint32_t fill, uint32_t n) {
  if (cx > Image.width || cy > Image.height) return;
  int64_t x = 0;
  int64_t y = r;
  int64_t d = 1 - int64_t{r};
  while (x < y) {
    if (fill == SHAPE_OUTLINE || fill == SHAPE_FILLED) {
      for (int64_t s = fill == SHAPE_FILLED ? x : y; s <= y; ++s) {
        const int64_t points[8][2] = {{cx + x, cy + s}, {cx + s, cy + x}, {cx - x, cy + s},
                                      {cx - s, cy + x}, {cx - x, cy - s}, {cx - s, cy - x},
                                      {cx + x, cy - s}, {cx + s, cy - x}};
        for (const auto& p : points)
          point(p[0], p[1], color, n, DOT_CENTRED);
      }
    }
    if (d < 0) {
      d += 2 * x + 3;
    } else {
      d += 2 * (x - y) + 5;
      --y;
    }
    ++x;
  }
}

void character(uint16_t x, uint16_t y, uint8_t code, const GuiFont* font, uint16_t background,
               uint16_t foreground) {
  if (font == nullptr || font->table == nullptr || x > Image.width || y > Image.height) return;
  const std::size_t row_bytes = font->width / 8 + (font->width % 8 != 0 ? 1 : 0);
  const bool has_glyph = code >= 32 && code <= 126;
  const uint8_t* glyph =
      has_glyph ? font->table + (code - 32) * std::size_t{font->height} * row_bytes : nullptr;
  for (std::size_t r = 0; r < font->height; ++r) {
    for (std::size_t c = 0; c < font->width; ++c) {
      const bool ink = has_glyph && (glyph[r * row_bytes + c / 8] & (0x80 >> (c % 8))) != 0;
      const auto column = static_cast<uint16_t>(x + c);
      const auto row = static_cast<uint16_t>(y + r);
      if (ink) {
        set_pixel(column, row, foreground);
      } else if (background != 255) {
        set_pixel(column, row, background);
      }
    }
  }
}

void string(uint16_t x, uint16_t y, const char* text, const GuiFont* font, uint16_t background,
            uint16_t foreground) {
  if (text == nullptr || font == nullptr) return;
  uint16_t cx = x;
  uint16_t cy = y;
  for (const char* p = text; *p != 0; ++p) {
    if (int64_t{cx} + font->width > Image.width) {
      cx = x;
      cy = static_cast<uint16_t>(cy + font->height);
    }
    if (int64_t{cy} + font->height > Image.height) {
      cy = y;
      cx = static_cast<uint16_t>(cx + font->width);
    }
    character(cx, cy, static_cast<uint8_t>(*p), font, background, foreground);
    cx = static_cast<uint16_t>(cx + font->width);
  }
}

std::string number_text(int32_t number) {
  const int64_t value = number;
  return std::to_string(value);
}

void time(uint16_t x, uint16_t y, const GuiTime* t, const GuiFont* font, uint16_t background,
          uint16_t foreground) {
  if (t == nullptr || font == nullptr) return;
  auto pair = [](uint8_t v) {
    return v < 100 ? std::string{char('0' + v / 10), char('0' + v % 10)} : std::string("--");
  };
  const std::string text = pair(t->hour) + ":" + pair(t->minute) + ":" + pair(t->second);
  const int64_t w = font->width;
  const int64_t offsets[8] = {
      0, w, w + w / 4 + w / 2, 2 * w + w / 2, 3 * w + w / 2, 4 * w + w / 2 - w / 4, 5 * w, 6 * w};
  for (int i = 0; i < 8; ++i) {
    character(static_cast<uint16_t>(x + offsets[i]), y, static_cast<uint8_t>(text[i]), font,
              background, foreground);
  }
}

}  // namespace model

// Picks a position: anywhere, near the canvas, or near the top of the 16-bit range.
uint16_t position(FuzzedDataProvider& data, uint16_t size) {
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return data.ConsumeIntegral<uint16_t>();
    case 1:
      return static_cast<uint16_t>(0xFFFF - data.ConsumeIntegralInRange<int>(0, 40));
    default:
      return static_cast<uint16_t>(data.ConsumeIntegralInRange<uint32_t>(0, size + 8u) & 0xFFFF);
  }
}

uint32_t dot_size(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return data.ConsumeIntegral<uint32_t>();
    case 1:
      return data.ConsumeIntegralInRange<uint32_t>(0, 400);
    default:
      return data.ConsumeIntegralInRange<uint32_t>(0, 5);
  }
}

uint32_t style(FuzzedDataProvider& data) {
  return data.ConsumeBool() ? data.ConsumeIntegralInRange<uint32_t>(0, 2)
                            : data.ConsumeIntegral<uint32_t>();
}

uint16_t colour(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return PIXEL_BLACK;
    case 1:
      return PIXEL_WHITE;
    case 2:
      return 1;
    default:
      return data.ConsumeIntegral<uint16_t>();
  }
}

double square(double side) {
  return side * side;
}

[[noreturn]] void fail(const char* what, const std::string& call) {
  std::fprintf(stderr,
               "canvas_fuzz: %s after %s (canvas %u x %u, memory %u x %u, rotate %u, "
               "mirror %u)\n",
               what, call.c_str(), Image.width, Image.height, Image.memWidth, Image.memHeight,
               Image.rotate, Image.mirror);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The circle's message line would flood the fuzzer's output; it has its own test.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);

  // Any size, a few hundred pixels, or large enough to fill the frame's bytes.
  auto memory_size = [&data] {
    switch (data.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        return data.ConsumeIntegral<uint16_t>();
      case 1:
        return data.ConsumeIntegralInRange<uint16_t>(0, 300);
      default:
        return data.ConsumeIntegralInRange<uint16_t>(64, 1024);
    }
  };
  const uint16_t mem_width = memory_size();
  uint16_t mem_height = memory_size();
  const std::size_t row_bytes = mem_width / 8 + (mem_width % 8 != 0 ? 1 : 0);
  if (row_bytes * mem_height > MAX_FRAME_BYTES) {
    mem_height = static_cast<uint16_t>(mem_height % (MAX_FRAME_BYTES / row_bytes + 1));
  }
  const std::size_t frame_bytes = row_bytes * mem_height;
  const uint16_t rotations[] = {0, 90, 180, 270, data.ConsumeIntegral<uint16_t>()};
  const uint16_t rotate = rotations[data.ConsumeIntegralInRange<int>(0, 4)];

  GuardedFrame frame(frame_bytes);
  // One byte more than the frame, so that even an empty frame has an address to copy from.
  std::vector<uint8_t> model_frame(frame_bytes + 1);
  std::memset(frame.data(), data.ConsumeIntegral<uint8_t>(), frame_bytes);
  std::memcpy(model_frame.data(), frame.data(), frame_bytes);
  model::frame = model_frame.data();
  std::vector<uint8_t> bitmap(frame_bytes);
  for (std::size_t i = 0; i < frame_bytes; ++i)
    bitmap[i] = static_cast<uint8_t>(i * 37 + size);

  const FixtureFont small_font(data.ConsumeIntegralInRange<uint16_t>(0, 24),
                               data.ConsumeIntegralInRange<uint16_t>(0, 32), 1);
  const uint16_t wide_width = data.ConsumeIntegral<uint16_t>();
  const std::size_t wide_row_bytes = wide_width / 8 + (wide_width % 8 != 0 ? 1 : 0);
  const uint16_t wide_height = static_cast<uint16_t>(data.ConsumeIntegralInRange<std::size_t>(
      0, (1u << 16) / (95 * std::max<std::size_t>(wide_row_bytes, 1))));
  const FixtureFont wide_font(wide_width, wide_height, 2);
  const GuiFont* const fonts[] = {&Font8,  &Font12,           &Font16,          &Font20,
                                  &Font24, small_font.font(), wide_font.font(), nullptr};

  Image_Init(data.ConsumeBool() ? frame.data() : nullptr, mem_width, mem_height, rotate,
             data.ConsumeIntegral<uint16_t>());

  char call[160];
  while (data.remaining_bytes() > 0) {
    double model_cost = 0;  // pixel visits of the model; over the budget the model is skipped
    std::function<void()> real;
    std::function<void()> plain;
    const int operation = data.ConsumeIntegralInRange<int>(0, 15);
    const uint16_t w = Image.width;
    const uint16_t h = Image.height;
    switch (operation) {
      case 0: {
        const uint16_t r = data.ConsumeBool() ? rotations[data.ConsumeIntegralInRange<int>(0, 4)]
                                              : data.ConsumeIntegral<uint16_t>();
        uint8_t* buffer = data.ConsumeBool() ? frame.data() : nullptr;
        std::snprintf(call, sizeof call, "Image_Init(%s, %u, %u, %u)", buffer ? "frame" : "null",
                      mem_width, mem_height, r);
        real = [=] { Image_Init(buffer, mem_width, mem_height, r, PIXEL_WHITE); };
        break;
      }
      case 1: {
        uint8_t* buffer = data.ConsumeBool() ? frame.data() : nullptr;
        std::snprintf(call, sizeof call, "Gui_SelectImage(%s)", buffer ? "frame" : "null");
        real = [=] { Gui_SelectImage(buffer); };
        break;
      }
      case 2: {
        const uint16_t r = data.ConsumeIntegral<uint16_t>();
        std::snprintf(call, sizeof call, "Gui_SetRotate(%u)", r);
        real = [=] { Gui_SetRotate(r); };
        break;
      }
      case 3: {
        const uint8_t m = data.ConsumeIntegralInRange<uint8_t>(0, 5);
        std::snprintf(call, sizeof call, "Gui_SetMirror(%u)", m);
        real = [=] { Gui_SetMirror(m); };
        break;
      }
      case 4: {
        const uint16_t x = position(data, w), y = position(data, h), c = colour(data);
        std::snprintf(call, sizeof call, "Gui_SetPixel(%u, %u, %u)", x, y, c);
        real = [=] { Gui_SetPixel(x, y, c); };
        plain = [=] { model::set_pixel(x, y, c); };
        break;
      }
      case 5: {
        const uint16_t c = colour(data);
        std::snprintf(call, sizeof call, "Gui_Clear(%u)", c);
        real = [=] { Gui_Clear(c); };
        plain = [=, &model_frame] {
          if (Image.buffer != nullptr) std::memset(model_frame.data(), c & 0xFF, frame_bytes);
        };
        break;
      }
      case 6: {
        const uint16_t x0 = position(data, w), y0 = position(data, h), x1 = position(data, w),
                       y1 = position(data, h), c = colour(data);
        std::snprintf(call, sizeof call, "Gui_ClearWindows(%u, %u, %u, %u, %u)", x0, y0, x1, y1, c);
        real = [=] { Gui_ClearWindows(x0, y0, x1, y1, c); };
        model_cost = double(std::max(0, x1 - x0)) * std::max(0, y1 - y0);
        plain = [=] {
          for (int64_t y = y0; y < y1; ++y) {
            for (int64_t x = x0; x < x1; ++x)
              model::set_pixel(x, y, c);
          }
        };
        break;
      }
      case 7: {
        const uint8_t* source = data.ConsumeBool() ? bitmap.data() : nullptr;
        std::snprintf(call, sizeof call, "Gui_DrawBitMap(%s)", source ? "bitmap" : "null");
        real = [=] { Gui_DrawBitMap(source); };
        plain = [=, &model_frame] {
          if (Image.buffer != nullptr && source != nullptr) {
            std::memcpy(model_frame.data(), source, frame_bytes);
          }
        };
        break;
      }
      case 8: {
        const uint16_t x = position(data, w), y = position(data, h), c = colour(data);
        const uint32_t n = dot_size(data), s = style(data);
        std::snprintf(call, sizeof call, "Gui_Draw_Point(%u, %u, %u, %u, %u)", x, y, c, n, s);
        real = [=] { Gui_Draw_Point(x, y, c, n, s); };
        model_cost = (square(2.0 * n) + 1);
        plain = [=] { model::point(x, y, c, n, s); };
        break;
      }
      case 9: {
        const uint16_t x0 = position(data, w), y0 = position(data, h), x1 = position(data, w),
                       y1 = position(data, h), c = colour(data);
        const uint32_t n = dot_size(data), s = style(data);
        std::snprintf(call, sizeof call, "Gui_Draw_Line(%u, %u, %u, %u, %u, %u, %u)", x0, y0, x1,
                      y1, c, n, s);
        real = [=] { Gui_Draw_Line(x0, y0, x1, y1, c, n, s); };
        model_cost = (std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1.0) * (square(2.0 * n) + 1);
        plain = [=] { model::line(x0, y0, x1, y1, c, n, s); };
        break;
      }
      case 10: {
        const uint16_t x0 = position(data, w), y0 = position(data, h), x1 = position(data, w),
                       y1 = position(data, h), c = colour(data);
        const uint32_t f = style(data), n = dot_size(data);
        std::snprintf(call, sizeof call, "Gui_Draw_Rectangle(%u, %u, %u, %u, %u, %u, %u)", x0, y0,
                      x1, y1, c, f, n);
        real = [=] { Gui_Draw_Rectangle(x0, y0, x1, y1, c, f, n); };
        model_cost = (std::abs(x1 - x0) + 1.0) * (std::abs(y1 - y0) + 4.0) * (square(2.0 * n) + 1);
        plain = [=] { model::rectangle(x0, y0, x1, y1, c, f, n); };
        break;
      }
      case 11: {
        const uint16_t x = position(data, w), y = position(data, h);
        const uint16_t r = data.ConsumeBool() ? data.ConsumeIntegral<uint16_t>()
                                              : data.ConsumeIntegralInRange<uint16_t>(0, 200);
        const uint16_t c = colour(data);
        const uint32_t f = style(data), n = dot_size(data);
        std::snprintf(call, sizeof call, "Gui_Draw_Circle(%u, %u, %u, %u, %u, %u)", x, y, r, c, f,
                      n);
        real = [=] { Gui_Draw_Circle(x, y, r, c, f, n); };
        model_cost = 8.0 * (r + 1.0) * (f == SHAPE_FILLED ? r + 1.0 : 1.0) * (square(2.0 * n) + 1);
        plain = [=] { model::circle(x, y, r, c, f, n); };
        break;
      }
      case 12:
      case 13:
      case 14:
      case 15: {
        const uint16_t x = position(data, w), y = position(data, h);
        const GuiFont* font =
            fonts[data.ConsumeIntegralInRange<std::size_t>(0, std::size(fonts) - 1)];
        const uint16_t background = data.ConsumeBool() ? 255 : colour(data);
        const uint16_t foreground = colour(data);
        const double cell = font != nullptr ? double(font->width) * font->height : 0.0;
        if (operation == 12) {
          const uint8_t code = data.ConsumeIntegral<uint8_t>();
          std::snprintf(call, sizeof call, "Gui_Draw_Char(%u, %u, %u, font %ux%u, %u, %u)", x, y,
                        code, font ? font->width : 0, font ? font->height : 0, background,
                        foreground);
          real = [=] { Gui_Draw_Char(x, y, code, font, background, foreground); };
          model_cost = cell;
          plain = [=] { model::character(x, y, code, font, background, foreground); };
        } else if (operation == 13) {
          auto text = std::make_shared<std::string>(data.ConsumeRandomLengthString(24));
          const bool null_text = data.ConsumeIntegralInRange<int>(0, 15) == 0;
          std::snprintf(call, sizeof call, "Gui_Draw_Str(%u, %u, %zu bytes, font %ux%u, %u, %u)", x,
                        y, text->size(), font ? font->width : 0, font ? font->height : 0,
                        background, foreground);
          const char* chars = null_text ? nullptr : text->c_str();
          // Both calls hold the text, so that it lives until the second has run.
          real = [=] {
            (void)text;
            Gui_Draw_Str(x, y, chars, font, background, foreground);
          };
          model_cost = cell * double(text->size());
          plain = [=] {
            (void)text;
            model::string(x, y, chars, font, background, foreground);
          };
        } else if (operation == 14) {
          const int32_t number = data.ConsumeIntegral<int32_t>();
          std::snprintf(call, sizeof call, "Gui_Draw_Num(%u, %u, %d, font %ux%u, %u, %u)", x, y,
                        number, font ? font->width : 0, font ? font->height : 0, background,
                        foreground);
          real = [=] { Gui_Draw_Num(x, y, number, font, background, foreground); };
          model_cost = cell * 11;
          plain = [=] {
            if (x > Image.width || y > Image.height) return;
            model::string(x, y, model::number_text(number).c_str(), font, background, foreground);
          };
        } else {
          GuiTime time{};
          time.hour = data.ConsumeIntegral<uint8_t>();
          time.minute = data.ConsumeIntegral<uint8_t>();
          time.second = data.ConsumeIntegral<uint8_t>();
          std::snprintf(call, sizeof call, "Gui_draw_time(%u, %u, %u:%u:%u, font %ux%u, %u, %u)", x,
                        y, time.hour, time.minute, time.second, font ? font->width : 0,
                        font ? font->height : 0, background, foreground);
          real = [=] { Gui_draw_time(x, y, &time, font, background, foreground); };
          model_cost = cell * 8;
          plain = [=] { model::time(x, y, &time, font, background, foreground); };
        }
        break;
      }
    }
    const bool modelled = model_cost <= MODEL_BUDGET;

    const auto start = std::chrono::steady_clock::now();
    real();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (took.count() > call_limit_ms()) fail("slow call", call);
    if (!frame.guards_intact()) fail("write outside the frame buffer", call);

    if (plain && modelled) {
      plain();
      if (std::memcmp(model_frame.data(), frame.data(), frame_bytes) != 0) {
        fail("pixels differ from the model", call);
      }
    } else {
      std::memcpy(model_frame.data(), frame.data(), frame_bytes);
    }
  }
  return 0;
}
