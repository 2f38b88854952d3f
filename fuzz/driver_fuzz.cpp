// Fuzz target of the panel driver and the clock's settings (libFuzzer, under AddressSanitizer and
// UndefinedBehaviorSanitizer). One byte of the input chooses what the rest of it drives:
//   - the driver: a sequence of its partial-window operations, frame writers, ghost-free partial
//     updates and region updates with arbitrary arguments, into the simulated controller. Every
//     frame or tile lives in an allocation of exactly the bytes the call may read, and is null at
//     times. It fails on a null frame or tile that puts anything on the wire, a refused ghost-free
//     update that puts anything on the wire, and a ghost-free or region update after which the
//     glass shows a ghost or the picture and base memories do not both hold what a plain model of
//     the frame says (the model takes a region's window from where the canvas itself draws the
//     rectangle);
//   - the clock's settings: arbitrary arguments and variables, which must be accepted exactly
//     when they are written in the one strict form (checked by writing the value back).
//
// Build it with `cmake --preset fuzz && cmake --build build/fuzz --target driver_fuzz`; a longer
// run, here a million inputs over eight processes, from build/fuzz so that new inputs and the
// processes' logs (fuzz-N.log) stay under build/:
//   cd build/fuzz && mkdir -p driver_corpus
//   fuzz/driver_fuzz -jobs=8 -workers=8 -runs=125000 driver_corpus ../../fuzz/corpus/driver_fuzz
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "2in13_epd.h"
#include "clock_settings.h"
#include "epd_gui.h"
#include "epd_region.h"
#include "simulator.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "driver_fuzz: %s\n", what);
  std::abort();
}

// --- The driver ----------------------------------------------------------------------------------

epd::sim::Simulator& fresh_panel() {
  epd::sim::SimSettings settings;
  settings.controller = true;
  // Short busy times: the busy waits read the line once per 10 virtual microseconds.
  settings.timings = {1'000'000, 1'000'000, 1'000'000, 100'000};
  settings.wire.keep_events = false;
  return epd::sim::reset_simulator(settings);
}

std::size_t wire_events() {
  return epd::sim::simulator().wire().events().size();
}

// `bytes` bytes from the input (zeros once it runs out), in an allocation of exactly that size.
std::unique_ptr<uint8_t[]> buffer_of(FuzzedDataProvider& data, std::size_t bytes) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes == 0 ? 1 : bytes]());
  const std::vector<uint8_t> taken = data.ConsumeBytes<uint8_t>(bytes);
  for (std::size_t i = 0; i < taken.size(); i++)
    buffer[i] = taken[i];
  return buffer;
}

// What the picture and base memories must hold, as a frame; unknown after an operation that writes
// the picture memory alone, until the panel is set up again.
struct Model {
  uint8_t frame[PANEL_FRAME_BYTES];
  bool known = false;
};

void check_memories(const Model& model) {
  const epd::sim::ControllerModel& controller = *epd::sim::simulator().controller();
  if (epd::sim::ghost_pixels(controller.glass(), controller.picture_memory()) != 0) {
    fail("a ghost on the glass after a ghost-free update");
  }
  for (uint32_t row = 0; row < PANEL_ROWS; row++) {
    for (uint32_t byte = 0; byte < PANEL_ROW_BYTES; byte++) {
      const std::size_t memory = (PANEL_ROWS - 1 - row) * PANEL_ROW_BYTES + byte;
      const uint8_t want = model.frame[row * PANEL_ROW_BYTES + byte];
      if (controller.picture_memory()[memory] != want)
        fail("picture memory differs from the model");
      if (controller.base_memory()[memory] != want) fail("base memory differs from the model");
    }
  }
}

void set_up(Model& model) {
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(model.frame);
  model.known = true;
}

void window_into(Model& model, const uint8_t* frame, uint32_t firstByte, uint32_t firstRow,
                 uint32_t byteCount, uint32_t rowCount) {
  for (uint32_t row = firstRow; row < firstRow + rowCount; row++) {
    for (uint32_t byte = firstByte; byte < firstByte + byteCount; byte++) {
      model.frame[row * PANEL_ROW_BYTES + byte] = frame[row * PANEL_ROW_BYTES + byte];
    }
  }
}

void ghost_free_window(FuzzedDataProvider& data, Model& model) {
  if (!model.known) set_up(model);
  const bool null = data.ConsumeIntegralInRange(0, 15) == 0;
  const auto frame = buffer_of(data, PANEL_FRAME_BYTES);
  // Mostly windows on the frame, sometimes any numbers at all.
  const bool any = data.ConsumeBool();
  const uint32_t firstByte =
      any ? data.ConsumeIntegral<uint32_t>() : data.ConsumeIntegralInRange<uint32_t>(0, 16);
  const uint32_t firstRow =
      any ? data.ConsumeIntegral<uint32_t>() : data.ConsumeIntegralInRange<uint32_t>(0, 250);
  const uint32_t byteCount =
      any ? data.ConsumeIntegral<uint32_t>() : data.ConsumeIntegralInRange<uint32_t>(0, 17);
  const uint32_t rowCount =
      any ? data.ConsumeIntegral<uint32_t>() : data.ConsumeIntegralInRange<uint32_t>(0, 251);
  const std::size_t before = wire_events();
  const bool accepted = EPD_Display_Partial_Window(null ? nullptr : frame.get(), firstByte,
                                                   firstRow, byteCount, rowCount);
  const bool fits = !null && byteCount > 0 && rowCount > 0 && firstByte < PANEL_ROW_BYTES &&
                    byteCount <= PANEL_ROW_BYTES - firstByte && firstRow < PANEL_ROWS &&
                    rowCount <= PANEL_ROWS - firstRow;
  if (accepted != fits) fail("a ghost-free window accepted or refused wrongly");
  if (!accepted) {
    if (wire_events() != before) fail("a refused ghost-free window put something on the wire");
    return;
  }
  window_into(model, frame.get(), firstByte, firstRow, byteCount, rowCount);
  check_memories(model);
}

// The whole bytes where the canvas draws the rectangle in black on a white canvas.
struct Bytes {
  int firstByte = PANEL_ROW_BYTES, lastByte = -1, firstRow = PANEL_ROWS, lastRow = -1;
};

Bytes drawn_bytes(uint8_t* canvas, uint16_t xStart, uint16_t yStart, uint16_t xEnd, uint16_t yEnd) {
  Gui_Clear(PIXEL_WHITE);
  Gui_ClearWindows(xStart, yStart, xEnd, yEnd, PIXEL_BLACK);
  Bytes bytes;
  for (int row = 0; row < static_cast<int>(PANEL_ROWS); row++) {
    for (int byte = 0; byte < static_cast<int>(PANEL_ROW_BYTES); byte++) {
      if (canvas[row * PANEL_ROW_BYTES + byte] == 0xFF) continue;
      if (byte < bytes.firstByte) bytes.firstByte = byte;
      if (byte > bytes.lastByte) bytes.lastByte = byte;
      if (row < bytes.firstRow) bytes.firstRow = row;
      if (row > bytes.lastRow) bytes.lastRow = row;
    }
  }
  return bytes;
}

void region(FuzzedDataProvider& data, Model& model) {
  if (!model.known) set_up(model);
  static uint8_t canvas[PANEL_FRAME_BYTES];
  static const uint16_t rotations[] = {0, 90, 180, 270, 45};
  const uint16_t rotate = rotations[data.ConsumeIntegralInRange(0, 4)];
  const bool panel_size = data.ConsumeIntegralInRange(0, 7) != 0;
  const uint16_t width = panel_size ? 128 : data.ConsumeIntegralInRange<uint16_t>(1, 128);
  const uint16_t height = panel_size ? 250 : data.ConsumeIntegralInRange<uint16_t>(1, 250);
  Image_Init(canvas, width, height, rotate, PIXEL_WHITE);
  Gui_SetMirror(data.ConsumeIntegralInRange<uint8_t>(0, 3));
  if (data.ConsumeIntegralInRange(0, 7) == 0)
    Gui_SetRotate(rotations[data.ConsumeIntegralInRange(0, 3)]);
  const uint16_t xStart = data.ConsumeIntegralInRange<uint16_t>(0, 260);
  const uint16_t yStart = data.ConsumeIntegralInRange<uint16_t>(0, 260);
  const uint16_t xEnd = data.ConsumeIntegralInRange<uint16_t>(0, 260);
  const uint16_t yEnd = data.ConsumeIntegralInRange<uint16_t>(0, 260);

  const bool drawable = panel_size && Image.rotate != 45 && xStart < xEnd && yStart < yEnd &&
                        xEnd <= Image.width && yEnd <= Image.height;
  const Bytes drawn = drawable ? drawn_bytes(canvas, xStart, yStart, xEnd, yEnd) : Bytes{};
  const std::vector<uint8_t> content = data.ConsumeBytes<uint8_t>(PANEL_FRAME_BYTES);
  for (std::size_t i = 0; i < PANEL_FRAME_BYTES; i++)
    canvas[i] = i < content.size() ? content[i] : 0;

  const std::size_t before = wire_events();
  const bool accepted = EPD_Display_Region(xStart, yStart, xEnd, yEnd);
  if (accepted != (drawable && drawn.lastByte >= 0)) fail("a region accepted or refused wrongly");
  if (!accepted) {
    if (wire_events() != before) fail("a refused region put something on the wire");
    return;
  }
  window_into(model, canvas, static_cast<uint32_t>(drawn.firstByte),
              static_cast<uint32_t>(drawn.firstRow),
              static_cast<uint32_t>(drawn.lastByte - drawn.firstByte + 1),
              static_cast<uint32_t>(drawn.lastRow - drawn.firstRow + 1));
  check_memories(model);
}

// A frame writer or partial window of the driver that reads a frame or tiles, with a null one at
// times.
void picture_memory_operation(FuzzedDataProvider& data, Model& model) {
  const int which = data.ConsumeIntegralInRange(0, 6);
  const bool null = data.ConsumeIntegralInRange(0, 7) == 0;
  const std::size_t before = wire_events();
  if (which <= 4) {
    const auto frame = buffer_of(data, PANEL_FRAME_BYTES);
    const uint8_t* f = null ? nullptr : frame.get();
    switch (which) {
      case 0:
        EPD_Display(f);
        break;
      case 1:
        EPD_WhiteScreen_ALL(f);
        break;
      case 2:
        EPD_WhiteScreen_ALL_Fast(f);
        break;
      case 3:
        EPD_SetRAMValue_BaseMap(f);
        break;
      default:
        EPD_WhiteScreen_White();
        break;
    }
  } else {
    // Tiles of up to 300 rows of 256 pixels; positions of any value (they go out cut to 8 bits).
    const uint32_t rows = data.ConsumeIntegralInRange<uint32_t>(0, 300);
    const uint32_t width = data.ConsumeIntegralInRange<uint32_t>(0, 256);
    const std::size_t bytes = rows * width / 8;
    const int tiles = which == 5 ? 1 : 5;
    std::unique_ptr<uint8_t[]> buffers[5];
    const uint8_t* pointers[5] = {};
    uint32_t xs[5] = {}, ys[5] = {};
    const int missing = null ? data.ConsumeIntegralInRange(0, tiles - 1) : -1;
    for (int i = 0; i < tiles; i++) {
      buffers[i] = buffer_of(data, bytes);
      pointers[i] = i == missing ? nullptr : buffers[i].get();
      xs[i] = data.ConsumeIntegral<uint32_t>();
      ys[i] = data.ConsumeIntegral<uint32_t>();
    }
    if (tiles == 1) {
      EPD_Dis_Part(xs[0], ys[0], pointers[0], rows, width);
    } else {
      EPD_Dis_Part_myself(xs[0], ys[0], pointers[0], xs[1], ys[1], pointers[1], xs[2], ys[2],
                          pointers[2], xs[3], ys[3], pointers[3], xs[4], ys[4], pointers[4], rows,
                          width);
    }
  }
  if (null && which != 4 && wire_events() != before) fail("a null frame or tile was sent");
  if (wire_events() != before) model.known = false;
}

void fuzz_driver(FuzzedDataProvider& data) {
  fresh_panel();
  EPD_GPIO_Init();
  static Model model;
  model.known = false;
  for (uint32_t i = 0; i < PANEL_FRAME_BYTES; i++)
    model.frame[i] = 0xFF;
  for (int step = 0; step < 8 && data.remaining_bytes() > 0; step++) {
    switch (data.ConsumeIntegralInRange(0, 4)) {
      case 0:
        ghost_free_window(data, model);
        break;
      case 1:
        region(data, model);
        break;
      case 2:
        picture_memory_operation(data, model);
        break;
      case 3:
        EPD_DeepSleep();
        break;
      default:
        if (model.known) {
          EPD_Display_Partial(model.frame);
          check_memories(model);
        }
        break;
    }
  }
}

// --- The clock's settings ------------------------------------------------------------------------

void check_settings(const std::string& updates, const std::string& start, const std::string& every,
                    bool argument, bool setUpdates, bool setStart, bool setEvery) {
  const char* arguments[] = {updates.c_str()};
  const epd::clock::Parse parsed =
      epd::clock::parse(argument ? 1 : 0, arguments, setUpdates ? updates.c_str() : nullptr,
                        setStart ? start.c_str() : nullptr, setEvery ? every.c_str() : nullptr);

  const std::optional<int> minute = epd::clock::minute_of_day(start.c_str());
  if (minute) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", *minute / 60, *minute % 60);
    if (*minute < 0 || *minute > 1439 || start != text)
      fail("a start time accepted in another form");
  } else if (start.size() == 5 && start[2] == ':') {
    // Refused: it must not be two digits, a colon and two digits of a real time.
    bool digits = true;
    for (int i : {0, 1, 3, 4})
      digits = digits && start[i] >= '0' && start[i] <= '9';
    if (digits && std::atoi(start.c_str()) < 24 && std::atoi(start.c_str() + 3) < 60) {
      fail("a valid start time refused");
    }
  }
  for (const std::string* text : {&updates, &every}) {
    const std::optional<long> count = epd::clock::positive_count(text->c_str());
    if (count) {
      std::size_t zeros = 0;
      while (zeros + 1 < text->size() && (*text)[zeros] == '0')
        zeros++;
      if (*count < 1 || *count > 1'000'000'000 || text->substr(zeros) != std::to_string(*count)) {
        fail("a count accepted in another form");
      }
    }
  }
  const bool want = (!(argument || setUpdates) || epd::clock::positive_count(updates.c_str())) &&
                    (!setStart || minute) &&
                    (!setEvery || epd::clock::positive_count(every.c_str()));
  if (parsed.settings.has_value() != want) fail("settings accepted or refused wrongly");
  if (!parsed.settings && parsed.error.empty()) fail("a refusal without a reason");
}

void fuzz_settings(FuzzedDataProvider& data) {
  const uint8_t flags = data.ConsumeIntegral<uint8_t>();
  // As the program gets them: C strings, ending at the first zero byte.
  const std::string updates = data.ConsumeRandomLengthString(16).c_str();
  const std::string start = data.ConsumeRandomLengthString(8).c_str();
  const std::string every = data.ConsumeRandomLengthString(16).c_str();
  check_settings(updates, start, every, flags & 1, flags & 2, flags & 4, flags & 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  if (data.ConsumeBool()) {
    fuzz_settings(data);
  } else {
    fuzz_driver(data);
  }
  return 0;
}
