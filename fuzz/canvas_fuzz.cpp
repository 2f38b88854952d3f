// Fuzz target of the canvas (libFuzzer, under AddressSanitizer and UndefinedBehaviorSanitizer).
// It drives every canvas, shape and text operation with arbitrary arguments over arbitrary
// geometries, rotations and mirror modes, re-initialisations and canvas records written directly
// with fields that do not agree, and fails on
//   - a write outside the frame buffer (guard bytes on either side are checked after each call),
//   - a read outside a glyph table or a bitmap (each lives in an allocation of exactly its size),
//   - a call that takes more than its bound of the thread's CPU time (EPD_FUZZ_CALL_LIMIT_MS,
//     default 300 ms; a stopped or descheduled process uses none): loops that are not clipped to
//     the canvas take seconds, while the longest legitimate call takes a few milliseconds, tens
//     under the sanitizers,
//   - any pixel or record field that differs from the canvas as it was before its calls were
//     clipped once per call (reference_canvas.cpp, run in lockstep on a frame of its own),
//   - any pixel that differs from a plain model that draws the same calls pixel by pixel, dot by
//     dot, without clipping (canvas_model.cpp), wherever that model is cheap enough to run,
//   - a property that does not hold (canvas_properties.h).
// Each operation is one row of kOperations: how its arguments are read, the call as it is made on
// the canvas and on the reference, the model's call and the model's cost.
// At exit it prints how many calls it compared.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "canvas_model.h"
#include "canvas_properties.h"
#include "epd_gui.h"
#include "fonts.h"
#include "reference_canvas.h"

namespace {

constexpr std::size_t kGuardBytes = 64;
constexpr uint8_t kGuardValue = 0xA5;
// Most inputs use frames of up to 8 KiB; some up to 64 KiB.
constexpr std::size_t kSmallFrameBytes = 8192;
constexpr std::size_t kLargeFrameBytes = 65536;
// Work a model call may do, in pixel visits, before the model is skipped for that call.
constexpr double kModelBudget = 5e5;
constexpr std::size_t kLongStringBytes = 4096;

double call_limit_ms() {
  static const double limit = [] {
    const char* text = std::getenv("EPD_FUZZ_CALL_LIMIT_MS");
    return text != nullptr ? std::atof(text) : 300.0;
  }();
  return limit;
}

// The CPU time this thread has used, in milliseconds: it stands still while the process is
// stopped or waits for a core.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Calls compared in lockstep with the reference over the whole run.
unsigned long long compared_calls = 0;

// A frame buffer with guard bytes before and after it.
class GuardedFrame {
 public:
  explicit GuardedFrame(std::size_t size)
      : size_(size), bytes_(size + 2 * kGuardBytes, kGuardValue) {}
  uint8_t* data() { return bytes_.data() + kGuardBytes; }
  std::size_t size() const { return size_; }
  bool guards_intact() const {
    for (std::size_t i = 0; i < kGuardBytes; ++i) {
      if (bytes_[i] != kGuardValue || bytes_[kGuardBytes + size_ + i] != kGuardValue) return false;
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

// One of the two canvases the calls run on: the canvas, or the reference, with its frame.
struct Canvas {
  GuiImage* record;
  uint8_t* frame;
  decltype(&::Image_Init) init;
  decltype(&::Gui_SelectImage) select;
  decltype(&::Gui_SetRotate) set_rotate;
  decltype(&::Gui_SetMirror) set_mirror;
  decltype(&::Gui_SetPixel) set_pixel;
  decltype(&::Gui_Clear) clear;
  decltype(&::Gui_ClearWindows) clear_windows;
  decltype(&::Gui_DrawBitMap) draw_bitmap;
  decltype(&::Gui_Draw_Point) point;
  decltype(&::Gui_Draw_Line) line;
  decltype(&::Gui_Draw_Rectangle) rectangle;
  decltype(&::Gui_Draw_Circle) circle;
  decltype(&::Gui_Draw_Char) character;
  decltype(&::Gui_Draw_Str) string;
  decltype(&::Gui_Draw_Num) number;
  decltype(&::Gui_draw_time) time;
};

Canvas canvas_over(uint8_t* frame) {
  return {
      &::Image,         frame,           ::Image_Init,         ::Gui_SelectImage,  ::Gui_SetRotate,
      ::Gui_SetMirror,  ::Gui_SetPixel,  ::Gui_Clear,          ::Gui_ClearWindows, ::Gui_DrawBitMap,
      ::Gui_Draw_Point, ::Gui_Draw_Line, ::Gui_Draw_Rectangle, ::Gui_Draw_Circle,  ::Gui_Draw_Char,
      ::Gui_Draw_Str,   ::Gui_Draw_Num,  ::Gui_draw_time};
}

Canvas reference_over(uint8_t* frame) {
  namespace r = epd::fuzz::reference_canvas;
  return {&r::Image,
          frame,
          r::Image_Init,
          r::Gui_SelectImage,
          r::Gui_SetRotate,
          r::Gui_SetMirror,
          r::Gui_SetPixel,
          r::Gui_Clear,
          r::Gui_ClearWindows,
          r::Gui_DrawBitMap,
          r::Gui_Draw_Point,
          r::Gui_Draw_Line,
          r::Gui_Draw_Rectangle,
          r::Gui_Draw_Circle,
          r::Gui_Draw_Char,
          r::Gui_Draw_Str,
          r::Gui_Draw_Num,
          r::Gui_draw_time};
}

// What the operations of one input share: the frame's size, the bitmap, the fonts.
struct Fixture {
  std::size_t frame_bytes;
  const uint8_t* bitmap;
  std::vector<const GuiFont*> fonts;
};

// One call as an operation row builds it: `made` runs it on a canvas (the canvas, then the
// reference); `model` draws it into the model's frame (empty where the model has no version);
// `cost` is the model's work in pixel visits; `text` is the call as written. A property's row
// makes no call on either canvas; its `check` says what differs, or nothing.
struct Call {
  std::string text;
  std::function<void(const Canvas&)> made;
  std::function<void()> model;
  double cost = 0;
  std::function<std::string()> check = {};
};

void no_call(const Canvas&) {}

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

uint16_t rotation(FuzzedDataProvider& data) {
  const uint16_t valid[] = {0, 90, 180, 270};
  return data.ConsumeIntegralInRange<int>(0, 4) < 4 ? valid[data.ConsumeIntegralInRange<int>(0, 3)]
                                                    : data.ConsumeIntegral<uint16_t>();
}

// A memory size: any, a few hundred pixels, or large enough to fill the frame's bytes.
uint16_t memory_size(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return data.ConsumeIntegral<uint16_t>();
    case 1:
      return data.ConsumeIntegralInRange<uint16_t>(0, 300);
    default:
      return data.ConsumeIntegralInRange<uint16_t>(64, 1024);
  }
}

std::size_t row_bytes_of(uint16_t width) {
  return width / 8 + (width % 8 != 0 ? 1 : 0);
}

// The height, cut so that `width` x height pixels fit in `bytes`.
uint16_t fitting_height(uint16_t width, uint16_t height, std::size_t bytes) {
  const std::size_t row_bytes = row_bytes_of(width);
  if (row_bytes * height <= bytes) return height;
  return static_cast<uint16_t>(height % (bytes / row_bytes + 1));
}

// A field of a record written directly: the value Image_Init would give, near it, or anything.
uint16_t field_near(FuzzedDataProvider& data, uint16_t consistent) {
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return consistent;
    case 1:
      return static_cast<uint16_t>(consistent + data.ConsumeIntegralInRange<int>(-3, 3));
    case 2:
      return data.ConsumeIntegralInRange<uint16_t>(0, 64);
    default:
      return data.ConsumeIntegral<uint16_t>();
  }
}

// Whether the record can be set over a buffer of `bytes`: every byte it can address lies in it
// (the bytes Gui_Clear and Gui_DrawBitMap cover, and the last pixel of the frame buffer), and it
// describes no more pixels than the buffer holds bits, so that a call's work stays that of a canvas
// of that buffer's size even where its rows overlap.
bool fits(const GuiImage& record, std::size_t bytes) {
  if (std::size_t{record.rowCount} * record.rowBytes > bytes) return false;
  if (std::size_t{record.memWidth} * record.memHeight > 8 * bytes) return false;
  if (record.memWidth == 0 || record.memHeight == 0) return true;
  return (record.memWidth - 1u) / 8 + (record.memHeight - 1u) * std::size_t{record.rowBytes} <
         bytes;
}

const GuiFont* font_of(FuzzedDataProvider& data, const Fixture& fixture) {
  return fixture.fonts[data.ConsumeIntegralInRange<std::size_t>(0, fixture.fonts.size() - 1)];
}

std::string font_text(const GuiFont* font) {
  if (font == nullptr) return "no font";
  return "font " + std::to_string(font->width) + "x" + std::to_string(font->height) +
         (font->table == nullptr ? " without table" : "");
}

std::string format(const char* pattern, auto... values) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// Where and how a text call draws: its position, font and colours.
struct TextPlace {
  uint16_t x;
  uint16_t y;
  const GuiFont* font;
  uint16_t background;
  uint16_t foreground;

  // The font and colours as the call's text shows them.
  std::string text() const {
    return font_text(font) + ", " + std::to_string(background) + ", " + std::to_string(foreground);
  }
  // The pixels of one cell.
  double cell() const { return font != nullptr ? double(font->width) * font->height : 0.0; }
};

TextPlace text_place(FuzzedDataProvider& data, const Fixture& fixture) {
  TextPlace place{};
  place.x = position(data, Image.width);
  place.y = position(data, Image.height);
  place.font = font_of(data, fixture);
  place.background = data.ConsumeBool() ? 255 : colour(data);
  place.foreground = colour(data);
  return place;
}

// A property's row: no call on either canvas, only its check.
Call property(std::string text, std::function<std::string()> check) {
  return Call{std::move(text), no_call, {}, 0, std::move(check)};
}

// The operations, one row each.
using Build = Call (*)(FuzzedDataProvider&, const Fixture&);
struct Operation {
  const char* name;
  Build build;
};

const Operation kOperations[] = {
    {"Image_Init",
     [](FuzzedDataProvider& data, const Fixture& fixture) {
       const bool buffer = data.ConsumeBool();
       const uint16_t width = memory_size(data);
       uint16_t height = memory_size(data);
       if (buffer) height = fitting_height(width, height, fixture.frame_bytes);
       const uint16_t rotate = rotation(data), color = data.ConsumeIntegral<uint16_t>();
       return Call{format("Image_Init(%s, %u, %u, %u, %u)", buffer ? "frame" : "null", width,
                          height, rotate, color),
                   [=](const Canvas& c) {
                     c.init(buffer ? c.frame : nullptr, width, height, rotate, color);
                   },
                   {},
                   0};
     }},
    {"record written directly",
     [](FuzzedDataProvider& data, const Fixture& fixture) {
       const uint16_t mem_width = memory_size(data), mem_height = memory_size(data);
       GuiImage record{};
       record.memWidth = mem_width;
       record.memHeight = mem_height;
       record.width = field_near(data, mem_width);
       record.height = field_near(data, mem_height);
       record.rowBytes = field_near(data, static_cast<uint16_t>(row_bytes_of(mem_width)));
       record.rowCount = field_near(data, mem_height);
       record.rotate = rotation(data);
       record.mirror = data.ConsumeIntegralInRange<uint16_t>(0, 5);
       record.color = data.ConsumeIntegral<uint16_t>();
       const bool buffer = data.ConsumeBool() && fits(record, fixture.frame_bytes);
       return Call{
           format("Image = {%s, %u, %u, memory %u x %u, rows %u of %u bytes, rotate %u, "
                  "mirror %u}",
                  buffer ? "frame" : "null", record.width, record.height, record.memWidth,
                  record.memHeight, record.rowCount, record.rowBytes, record.rotate, record.mirror),
           [=](const Canvas& c) {
             *c.record = record;
             c.record->buffer = buffer ? c.frame : nullptr;
           },
           {},
           0};
     }},
    {"Gui_SelectImage",
     [](FuzzedDataProvider& data, const Fixture& fixture) {
       // The frame only for a record that fits in it, as a caller's buffer must.
       const bool buffer = data.ConsumeBool() && fits(Image, fixture.frame_bytes);
       return Call{format("Gui_SelectImage(%s)", buffer ? "frame" : "null"),
                   [=](const Canvas& c) { c.select(buffer ? c.frame : nullptr); },
                   {},
                   0};
     }},
    {"Gui_SetRotate",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint16_t r = data.ConsumeBool() ? rotation(data) : data.ConsumeIntegral<uint16_t>();
       return Call{
           format("Gui_SetRotate(%u)", r), [=](const Canvas& c) { c.set_rotate(r); }, {}, 0};
     }},
    {"Gui_SetMirror",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint8_t m = data.ConsumeIntegralInRange<uint8_t>(0, 5);
       return Call{
           format("Gui_SetMirror(%u)", m), [=](const Canvas& c) { c.set_mirror(m); }, {}, 0};
     }},
    {"Gui_SetPixel",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint16_t x = position(data, Image.width), y = position(data, Image.height),
                      color = colour(data);
       return Call{format("Gui_SetPixel(%u, %u, %u)", x, y, color),
                   [=](const Canvas& c) { c.set_pixel(x, y, color); },
                   [=] { epd::fuzz::model::set_pixel(x, y, color); }, 1};
     }},
    {"Gui_Clear",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint16_t color = colour(data);
       return Call{format("Gui_Clear(%u)", color), [=](const Canvas& c) { c.clear(color); },
                   [=] {
                     if (Image.buffer == nullptr) return;
                     std::memset(epd::fuzz::model::frame, color & 0xFF,
                                 std::size_t{Image.rowCount} * Image.rowBytes);
                   },
                   0};
     }},
    {"Gui_ClearWindows",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint16_t x0 = position(data, Image.width), y0 = position(data, Image.height),
                      x1 = position(data, Image.width), y1 = position(data, Image.height),
                      color = colour(data);
       return Call{format("Gui_ClearWindows(%u, %u, %u, %u, %u)", x0, y0, x1, y1, color),
                   [=](const Canvas& c) { c.clear_windows(x0, y0, x1, y1, color); },
                   [=] {
                     for (int64_t y = y0; y < y1; ++y) {
                       for (int64_t x = x0; x < x1; ++x)
                         epd::fuzz::model::set_pixel(x, y, color);
                     }
                   },
                   double(std::max(0, x1 - x0)) * std::max(0, y1 - y0)};
     }},
    {"Gui_DrawBitMap",
     [](FuzzedDataProvider& data, const Fixture& fixture) {
       const uint8_t* source = data.ConsumeBool() ? fixture.bitmap : nullptr;
       return Call{format("Gui_DrawBitMap(%s)", source ? "bitmap" : "null"),
                   [=](const Canvas& c) { c.draw_bitmap(source); },
                   [=] {
                     if (Image.buffer == nullptr || source == nullptr) return;
                     std::memcpy(epd::fuzz::model::frame, source,
                                 std::size_t{Image.rowCount} * Image.rowBytes);
                   },
                   0};
     }},
    {"Gui_Draw_Point",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint16_t x = position(data, Image.width), y = position(data, Image.height),
                      color = colour(data);
       const uint32_t n = dot_size(data), s = style(data);
       return Call{format("Gui_Draw_Point(%u, %u, %u, %u, %u)", x, y, color, n, s),
                   [=](const Canvas& c) { c.point(x, y, color, n, s); },
                   [=] { epd::fuzz::model::point(x, y, color, n, s); }, 4.0 * n * n + 1};
     }},
    {"Gui_Draw_Line",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint16_t x0 = position(data, Image.width), y0 = position(data, Image.height),
                      x1 = position(data, Image.width), y1 = position(data, Image.height),
                      color = colour(data);
       const uint32_t n = dot_size(data), s = style(data);
       return Call{format("Gui_Draw_Line(%u, %u, %u, %u, %u, %u, %u)", x0, y0, x1, y1, color, n, s),
                   [=](const Canvas& c) { c.line(x0, y0, x1, y1, color, n, s); },
                   [=] { epd::fuzz::model::line(x0, y0, x1, y1, color, n, s); },
                   (std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1.0) * (4.0 * n * n + 1)};
     }},
    {"Gui_Draw_Rectangle",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint16_t x0 = position(data, Image.width), y0 = position(data, Image.height),
                      x1 = position(data, Image.width), y1 = position(data, Image.height),
                      color = colour(data);
       const uint32_t f = style(data), n = dot_size(data);
       return Call{
           format("Gui_Draw_Rectangle(%u, %u, %u, %u, %u, %u, %u)", x0, y0, x1, y1, color, f, n),
           [=](const Canvas& c) { c.rectangle(x0, y0, x1, y1, color, f, n); },
           [=] { epd::fuzz::model::rectangle(x0, y0, x1, y1, color, f, n); },
           (std::abs(x1 - x0) + 1.0) * (std::abs(y1 - y0) + 4.0) * (4.0 * n * n + 1)};
     }},
    {"Gui_Draw_Circle",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint16_t x = position(data, Image.width), y = position(data, Image.height);
       const uint16_t r = data.ConsumeBool() ? data.ConsumeIntegral<uint16_t>()
                                             : data.ConsumeIntegralInRange<uint16_t>(0, 200);
       const uint16_t color = colour(data);
       const uint32_t f = style(data), n = dot_size(data);
       return Call{format("Gui_Draw_Circle(%u, %u, %u, %u, %u, %u)", x, y, r, color, f, n),
                   [=](const Canvas& c) { c.circle(x, y, r, color, f, n); },
                   [=] { epd::fuzz::model::circle(x, y, r, color, f, n); },
                   8.0 * (r + 1.0) * (f == SHAPE_FILLED ? r + 1.0 : 1.0) * (4.0 * n * n + 1)};
     }},
    {"Gui_Draw_Char",
     [](FuzzedDataProvider& data, const Fixture& fixture) {
       const TextPlace t = text_place(data, fixture);
       const uint8_t code = data.ConsumeIntegral<uint8_t>();
       return Call{
           format("Gui_Draw_Char(%u, %u, %u, %s)", t.x, t.y, code, t.text().c_str()),
           [=](const Canvas& c) {
             c.character(t.x, t.y, code, t.font, t.background, t.foreground);
           },
           [=] { epd::fuzz::model::character(t.x, t.y, code, t.font, t.background, t.foreground); },
           t.cell()};
     }},
    {"Gui_Draw_Str",
     [](FuzzedDataProvider& data, const Fixture& fixture) {
       const TextPlace t = text_place(data, fixture);
       const bool null_text = data.ConsumeIntegralInRange<int>(0, 15) == 0;
       // Mostly short; sometimes thousands of characters, the input's bytes or one repeated.
       std::string characters = data.ConsumeRandomLengthString(24);
       if (data.ConsumeIntegralInRange<int>(0, 15) == 0) {
         const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, kLongStringBytes);
         characters = data.ConsumeBool() ? std::string(length, data.ConsumeIntegral<char>())
                                         : data.ConsumeRandomLengthString(length);
       }
       // Both calls hold the text, so that it lives until the last has run.
       auto text = std::make_shared<const std::string>(characters);
       const char* chars = null_text ? nullptr : text->c_str();
       return Call{
           format("Gui_Draw_Str(%u, %u, %zu bytes, %s)", t.x, t.y, text->size(), t.text().c_str()),
           [=](const Canvas& c) {
             (void)text;
             c.string(t.x, t.y, chars, t.font, t.background, t.foreground);
           },
           [=] {
             (void)text;
             epd::fuzz::model::string(t.x, t.y, chars, t.font, t.background, t.foreground);
           },
           t.cell() * double(text->size())};
     }},
    {"Gui_Draw_Num",
     [](FuzzedDataProvider& data, const Fixture& fixture) {
       const TextPlace t = text_place(data, fixture);
       const int32_t number = data.ConsumeIntegral<int32_t>();
       return Call{
           format("Gui_Draw_Num(%u, %u, %d, %s)", t.x, t.y, number, t.text().c_str()),
           [=](const Canvas& c) { c.number(t.x, t.y, number, t.font, t.background, t.foreground); },
           [=] {
             if (t.x > Image.width || t.y > Image.height) return;
             epd::fuzz::model::string(t.x, t.y, epd::fuzz::model::number_text(number).c_str(),
                                      t.font, t.background, t.foreground);
           },
           t.cell() * 11};
     }},
    {"Gui_draw_time",
     [](FuzzedDataProvider& data, const Fixture& fixture) {
       const TextPlace t = text_place(data, fixture);
       GuiTime time{};
       time.hour = data.ConsumeIntegral<uint8_t>();
       time.minute = data.ConsumeIntegral<uint8_t>();
       time.second = data.ConsumeIntegral<uint8_t>();
       const bool null_time = data.ConsumeIntegralInRange<int>(0, 15) == 0;
       return Call{format("Gui_draw_time(%u, %u, %u:%u:%u%s, %s)", t.x, t.y, time.hour, time.minute,
                          time.second, null_time ? " as null" : "", t.text().c_str()),
                   [=](const Canvas& c) {
                     c.time(t.x, t.y, null_time ? nullptr : &time, t.font, t.background,
                            t.foreground);
                   },
                   [=] {
                     epd::fuzz::model::time(t.x, t.y, null_time ? nullptr : &time, t.font,
                                            t.background, t.foreground);
                   },
                   t.cell() * 8};
     }},
    {"quarter turns",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint16_t side = data.ConsumeIntegralInRange<uint16_t>(16, 100);
       std::string drawn;
       const auto drawing = epd::fuzz::canvas_properties::small_drawing(data, drawn);
       return property(
           format("four quarter turns of %s on %u x %u", drawn.c_str(), side, side),
           [=] { return epd::fuzz::canvas_properties::quarter_turns_close(drawing, side); });
     }},
    {"mirror twice",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint16_t width = data.ConsumeIntegralInRange<uint16_t>(1, 100);
       const uint16_t height = data.ConsumeIntegralInRange<uint16_t>(1, 100);
       const uint16_t rotate = static_cast<uint16_t>(90 * data.ConsumeIntegralInRange<int>(0, 3));
       const uint8_t mirror = data.ConsumeIntegralInRange<uint8_t>(1, 3);
       std::string drawn;
       const auto drawing = epd::fuzz::canvas_properties::small_drawing(data, drawn);
       return property(format("%s under mirror %u mirrored back, %u x %u at %u", drawn.c_str(),
                              mirror, width, height, rotate),
                       [=] {
                         return epd::fuzz::canvas_properties::mirroring_twice_is_no_mirror(
                             drawing, width, height, rotate, mirror);
                       });
     }},
    {"shifted",
     [](FuzzedDataProvider& data, const Fixture&) {
       const uint16_t dx =
           data.ConsumeIntegralInRange<uint16_t>(0, epd::fuzz::canvas_properties::kMaxShift);
       const uint16_t dy =
           data.ConsumeIntegralInRange<uint16_t>(0, epd::fuzz::canvas_properties::kMaxShift);
       std::string drawn;
       const auto drawing = epd::fuzz::canvas_properties::small_drawing(data, drawn);
       return property(format("%s moved by (%u, %u)", drawn.c_str(), dx, dy), [=] {
         return epd::fuzz::canvas_properties::shifted_drawing_is_shifted_picture(drawing, dx, dy);
       });
     }},
};

[[noreturn]] void fail(const char* what, const std::string& call) {
  std::fprintf(stderr,
               "canvas_fuzz: %s after %s (canvas %u x %u, memory %u x %u, rows %u of %u bytes, "
               "rotate %u, mirror %u)\n",
               what, call.c_str(), Image.width, Image.height, Image.memWidth, Image.memHeight,
               Image.rowCount, Image.rowBytes, Image.rotate, Image.mirror);
  std::abort();
}

// Whether the two records agree, each buffer taken relative to its own frame.
bool same_record(const GuiImage& a, const uint8_t* a_frame, const GuiImage& b,
                 const uint8_t* b_frame) {
  return (a.buffer == nullptr ? b.buffer == nullptr : b.buffer - b_frame == a.buffer - a_frame) &&
         a.width == b.width && a.height == b.height && a.memWidth == b.memWidth &&
         a.memHeight == b.memHeight && a.color == b.color && a.rotate == b.rotate &&
         a.mirror == b.mirror && a.rowBytes == b.rowBytes && a.rowCount == b.rowCount;
}

void report_compared_calls() {
  std::fprintf(stderr, "canvas_fuzz: %llu calls compared with the reference canvas\n",
               compared_calls);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The circle's message line would flood the fuzzer's output; it has its own test.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  std::atexit(report_compared_calls);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);

  const std::size_t capacity =
      data.ConsumeIntegralInRange<int>(0, 15) == 0 ? kLargeFrameBytes : kSmallFrameBytes;
  const uint16_t mem_width = memory_size(data);
  const uint16_t mem_height = fitting_height(mem_width, memory_size(data), capacity);
  const uint16_t rotate = rotation(data);

  // The canvas, the reference and the model each draw on a frame of their own, all of one size,
  // large enough for every geometry the operations set up over it.
  GuardedFrame frame(capacity);
  GuardedFrame reference_frame(capacity);
  std::vector<uint8_t> model_frame(capacity);
  std::memset(frame.data(), data.ConsumeIntegral<uint8_t>(), capacity);
  std::memcpy(reference_frame.data(), frame.data(), capacity);
  std::memcpy(model_frame.data(), frame.data(), capacity);
  epd::fuzz::model::frame = model_frame.data();
  std::vector<uint8_t> bitmap(capacity);
  for (std::size_t i = 0; i < capacity; ++i)
    bitmap[i] = static_cast<uint8_t>(i * 37 + size);

  const FixtureFont small_font(data.ConsumeIntegralInRange<uint16_t>(0, 24),
                               data.ConsumeIntegralInRange<uint16_t>(0, 32), 1);
  const uint16_t wide_width = data.ConsumeIntegral<uint16_t>();
  const uint16_t wide_height = static_cast<uint16_t>(data.ConsumeIntegralInRange<std::size_t>(
      0, (1u << 16) / (95 * std::max<std::size_t>(row_bytes_of(wide_width), 1))));
  const FixtureFont wide_font(wide_width, wide_height, 2);
  const GuiFont no_table = {nullptr, data.ConsumeIntegral<uint16_t>(),
                            data.ConsumeIntegral<uint16_t>()};
  const Fixture fixture = {capacity,
                           bitmap.data(),
                           {&Font8, &Font12, &Font16, &Font20, &Font24, small_font.font(),
                            wide_font.font(), &no_table, nullptr}};
  const Canvas canvas = canvas_over(frame.data());
  const Canvas reference = reference_over(reference_frame.data());

  const bool buffer = data.ConsumeBool();
  const uint16_t color = data.ConsumeIntegral<uint16_t>();
  canvas.init(buffer ? canvas.frame : nullptr, mem_width, mem_height, rotate, color);
  reference.init(buffer ? reference.frame : nullptr, mem_width, mem_height, rotate, color);

  while (data.remaining_bytes() > 0) {
    const Operation& operation =
        kOperations[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kOperations) - 1)];
    const Call call = operation.build(data, fixture);

    if (call.check) {
      const std::string fault = call.check();
      if (!fault.empty()) fail(fault.c_str(), call.text);
      continue;
    }
    const double start = thread_cpu_ms();
    call.made(canvas);
    if (thread_cpu_ms() - start > call_limit_ms()) fail("slow call", call.text);
    if (!frame.guards_intact()) fail("write outside the frame buffer", call.text);

    call.made(reference);
    ++compared_calls;
    if (!same_record(Image, frame.data(), epd::fuzz::reference_canvas::Image,
                     reference_frame.data())) {
      fail("the record differs from the reference's", call.text);
    }
    if (std::memcmp(frame.data(), reference_frame.data(), capacity) != 0) {
      fail("pixels differ from the reference's", call.text);
    }

    if (call.model && call.cost <= kModelBudget) {
      call.model();
      if (std::memcmp(model_frame.data(), frame.data(), capacity) != 0) {
        fail("pixels differ from the model", call.text);
      }
    } else {
      std::memcpy(model_frame.data(), frame.data(), capacity);
    }
  }
  return 0;
}
