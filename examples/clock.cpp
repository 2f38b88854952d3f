// A clock on the panel: lays down the clock face (gImage_basemap) with a full refresh, then shows
// the time as HH:MM in the face's five windows through EPD_Dis_Part_myself at every minute, with
// the controller in deep sleep between updates. The digits are drawn with the canvas and the fonts
// into 64 by 32 tiles. Calls the panel driver, the canvas, the fonts, the demo bitmaps and the GPIO
// library's delay and millis.
//
//   epd_clock [UPDATES]
//
// UPDATES (or the environment variable EPD_CLOCK_UPDATES) is how many times the time is shown
// before the program exits, with the controller asleep; 0 or none runs for ever. The time starts
// from the local wall-clock time, or from EPD_CLOCK_START=HH:MM, and then follows millis(), so on
// the simulated panel in fast virtual time the minutes go by at once.
#include <wiringPi.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "2in13_epd.h"
#include "demo_bitmaps.h"
#include "epd_gui.h"
#include "fonts.h"

namespace {

// Every partial refresh drives only the pixels that change and leaves a trace of the old picture
// (ghosting) that builds up; a full refresh every ten updates wipes it, so the panel flashes black
// and white about every ten minutes and never shows more than nine minutes of residue.
constexpr int kFullRefreshEvery = 10;

// The windows of the clock face, left to right: hour tens, hour units, colon, minute tens, minute
// units. Each takes a tile of 32 rows of 64 pixels at memory X pixel 32; the y argument of
// EPD_Dis_Part_myself is one more than the window's first memory row, and the rows of the frame
// fill from memory row 249 down, so the leftmost window is the one highest in memory.
constexpr uint32_t kWindowX = 32;
constexpr uint32_t kWindowY[5] = {174, 142, 110, 78, 46};
constexpr uint32_t kTileRows = 32;
constexpr uint32_t kTileWidth = 64;
constexpr uint32_t kTileBytes = kTileRows * kTileWidth / 8;

// The digits: the font's glyph doubled in both directions, centred in the tile's 32 by 64
// upright drawing area.
const GuiFont& kFont = Font20;
constexpr int kScale = 2;

struct ClockTime {
  int hour;
  int minute;
};

// A glyph of `kFont` drawn by the canvas at its own size, read back pixel by pixel.
struct Glyph {
  bool ink[32][32] = {};
};

Glyph glyph_of(char character) {
  // A scratch canvas without rotation or mirror, so that logical and memory positions agree.
  static uint8_t scratch[32 * 32 / 8];
  Image_Init(scratch, 32, 32, 0, PIXEL_WHITE);
  Gui_SetMirror(FLIP_NONE);
  Gui_Clear(PIXEL_WHITE);
  Gui_Draw_Char(0, 0, static_cast<uint8_t>(character), &kFont, PIXEL_WHITE, PIXEL_BLACK);
  Glyph glyph;
  for (int y = 0; y < kFont.height; y++) {
    for (int x = 0; x < kFont.width; x++) {
      glyph.ink[y][x] = (scratch[y * 4 + x / 8] & (0x80 >> (x % 8))) == 0;
    }
  }
  return glyph;
}

// Draws `character` into `tile` so that it reads upright on the glass. A window fills its memory
// rows from the first upward while a frame written after a full set-up fills them from row 249
// down, so a tile's first row lands at the right of the drawing in the landscape view: the canvas
// turned by 270 degrees, without mirror, puts logical column x in tile row 31 - x and logical
// line y at pixel y of the row.
void draw_tile(uint8_t* tile, char character) {
  const Glyph glyph = glyph_of(character);
  Image_Init(tile, kTileWidth, kTileRows, 270, PIXEL_WHITE);
  Gui_SetMirror(FLIP_NONE);
  Gui_Clear(PIXEL_WHITE);
  const int left = (Image.width - kScale * kFont.width) / 2;
  const int top = (Image.height - kScale * kFont.height) / 2;
  for (int y = 0; y < kFont.height; y++) {
    for (int x = 0; x < kFont.width; x++) {
      if (!glyph.ink[y][x]) continue;
      const int px = left + kScale * x, py = top + kScale * y;
      Gui_ClearWindows(static_cast<uint16_t>(px), static_cast<uint16_t>(py),
                       static_cast<uint16_t>(px + kScale), static_cast<uint16_t>(py + kScale),
                       PIXEL_BLACK);
    }
  }
}

struct Tiles {
  uint8_t bytes[5][kTileBytes];
};

Tiles tiles_of(ClockTime time) {
  const char text[5] = {
      static_cast<char>('0' + time.hour / 10), static_cast<char>('0' + time.hour % 10), ':',
      static_cast<char>('0' + time.minute / 10), static_cast<char>('0' + time.minute % 10)};
  Tiles tiles;
  for (int i = 0; i < 5; i++)
    draw_tile(tiles.bytes[i], text[i]);
  return tiles;
}

// The clock face with `tiles` in its windows, as a frame for the full-screen writers: frame row r
// goes to memory row 249 - r, and tile row k of a window to memory row y - 1 + k.
void compose_frame(uint8_t* frame, const Tiles& tiles) {
  for (uint32_t i = 0; i < PANEL_FRAME_BYTES; i++)
    frame[i] = gImage_basemap[i];
  for (int window = 0; window < 5; window++) {
    for (uint32_t k = 0; k < kTileRows; k++) {
      const uint32_t frame_row = PANEL_ROWS - 1 - (kWindowY[window] - 1 + k);
      for (uint32_t b = 0; b < kTileWidth / 8; b++) {
        frame[frame_row * PANEL_ROW_BYTES + kWindowX / 8 + b] =
            tiles.bytes[window][k * (kTileWidth / 8) + b];
      }
    }
  }
}

void show_partial(const Tiles& tiles) {
  EPD_Dis_Part_myself(kWindowX, kWindowY[0], tiles.bytes[0], kWindowX, kWindowY[1], tiles.bytes[1],
                      kWindowX, kWindowY[2], tiles.bytes[2], kWindowX, kWindowY[3], tiles.bytes[3],
                      kWindowX, kWindowY[4], tiles.bytes[4], kTileRows, kTileWidth);
}

// The seconds of the day of "HH:MM" or "HH:MM:SS" (a valid time, nothing after it); nothing
// otherwise.
std::optional<int> seconds_of_day(const char* text) {
  int hour = -1, minute = -1, second = 0, used = 0;
  if (std::sscanf(text, "%2d:%2d%n", &hour, &minute, &used) != 2) return std::nullopt;
  if (text[used] == ':') {
    int more = 0;
    if (std::sscanf(text + used, ":%2d%n", &second, &more) != 1) return std::nullopt;
    used += more;
  }
  if (text[used] != '\0') return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  return hour * 3600 + minute * 60 + second;
}

int local_seconds_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// A count of updates written in decimal digits only; nothing otherwise. None or an empty text
// is 0.
std::optional<long> count_of(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  if (*text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || errno == ERANGE) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const std::optional<long> updates =
      count_of(argc > 1 ? argv[1] : std::getenv("EPD_CLOCK_UPDATES"));
  if (argc > 2 || !updates) {
    std::fprintf(stderr,
                 "usage: epd_clock [UPDATES]  (UPDATES, or EPD_CLOCK_UPDATES: how many times to "
                 "show the time, 0 for ever)\n");
    return 2;
  }

  int start = 0;
  if (const char* start_text = std::getenv("EPD_CLOCK_START");
      start_text != nullptr && *start_text != '\0') {
    const std::optional<int> parsed = seconds_of_day(start_text);
    if (!parsed) {
      std::fprintf(stderr, "epd_clock: EPD_CLOCK_START must be HH:MM or HH:MM:SS, not '%s'\n",
                   start_text);
      return 2;
    }
    start = *parsed;
  } else {
    start = local_seconds_of_day();
  }

  EPD_GPIO_Init();
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(gImage_basemap);

  // Milliseconds since the start, summed in steps so that millis() may wrap.
  uint64_t elapsed_ms = 0;
  unsigned int last_millis = millis();
  const auto now_seconds = [&] {
    const unsigned int present = millis();
    elapsed_ms += present - last_millis;
    last_millis = present;
    return (start + elapsed_ms / 1000) % 86400;
  };

  static uint8_t frame[PANEL_FRAME_BYTES];
  for (long shown = 0; *updates == 0 || shown < *updates; shown++) {
    const uint64_t seconds = now_seconds();
    const ClockTime time{static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60)};
    const Tiles tiles = tiles_of(time);
    const bool full = shown > 0 && shown % kFullRefreshEvery == 0;
    if (full) {
      // The face with the time in both image memories, shown with a full refresh.
      compose_frame(frame, tiles);
      EPD_HW_Init();
      EPD_SetRAMValue_BaseMap(frame);
    } else {
      show_partial(tiles);
    }
    EPD_DeepSleep();
    std::printf("%02d:%02d %s\r\n", time.hour, time.minute, full ? "full" : "partial");
    if (shown + 1 == *updates) break;
    // Sleep to the next minute.
    const uint64_t into_minute_ms = (start * 1000ull + elapsed_ms) % 60000;
    delay(static_cast<unsigned int>(60000 - into_minute_ms));
  }
  return 0;
}
