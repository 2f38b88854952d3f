// Fuzz target: text beyond ASCII and epd_panel's layout lines with arbitrary bytes. The input's
// first byte picks the font; the rest is a zero-terminated string. Gui_Text_Next must move on by
// at least one byte a character and stop at the terminating zero, never reading past it, giving
// only code points a cell can hold (no surrogate, nothing past U+10FFFF, no combining mark);
// Gui_Draw_Text must keep within the frame (guard bytes) and count no more characters missing
// than it drew cells and skipped marks. The same bytes as a layout must parse to items or to one
// error line that names an item.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "epd_gui.h"
#include "epd_text.h"
#include "layout.h"

namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

constexpr std::size_t kGuard = 64;
constexpr uint8_t kGuardValue = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const GuiFont* const fonts[] = {&Font8, &Font12, &Font16, &Font20, &Font24};
  const GuiFont* font = fonts[data[0] % 5];
  // An exact-size copy, so that a read past the zero is a read past the allocation.
  std::vector<char> text(data + 1, data + size);
  text.push_back('\0');
  const std::size_t length = std::strlen(text.data());

  const char* next = text.data();
  uint32_t skipped = 0;
  std::size_t cells = 0;
  for (uint32_t code = Gui_Text_Next(&next, &skipped); code != 0;
       code = Gui_Text_Next(&next, &skipped)) {
    require(next > text.data() && next <= text.data() + length);
    require(code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF));
    require(!(code >= 0x300 && code <= 0x36F));
    cells++;
    require(cells <= length);
  }
  require(next == text.data() + length);

  // A small canvas with guard bytes either side, turned so that the text wraps often.
  std::vector<uint8_t> bytes(2 * kGuard + 16 * 40, kGuardValue);
  uint8_t* frame = bytes.data() + kGuard;
  Image_Init(frame, 128, 40, static_cast<uint16_t>((data[0] / 5 % 4) * 90), PIXEL_WHITE);
  Gui_Clear(PIXEL_WHITE);
  const uint32_t missing = Gui_Draw_Text(static_cast<uint16_t>(data[0] % 7), 3, text.data(), font,
                                         data[0] & 0x80 ? 255 : 1, PIXEL_BLACK);
  require(missing <= cells + skipped);
  for (std::size_t i = 0; i < kGuard; i++)
    require(bytes[i] == kGuardValue && bytes[bytes.size() - 1 - i] == kGuardValue);

  const epd::compose::ParsedLayout parsed = epd::compose::parse_layout(
      epd::compose::layout_lines(std::string(text.data(), length), "fuzz"));
  if (!parsed.error.empty()) {
    require(parsed.items.empty());
    require(parsed.error.rfind("item ", 0) == 0);
    require(parsed.error.find('\n') == std::string::npos ||
            parsed.error.find('\n') > parsed.error.find(": "));
  }
  return 0;
}
