// A clock on the panel: lays down the clock face (gImage_basemap), then shows the time as HH:MM in
// the face's five windows at every minute with a ghost-free partial update of the windows alone,
// or a full refresh of the face with the time when the refresh policy (refresh_policy.h) asks for
// one. The controller sleeps between updates. The digits are drawn with the canvas on the
// landscape canvas the demo uses. Calls the panel driver, the region update, the refresh policy,
// the canvas, the fonts, the demo bitmaps and the GPIO library's delay and millis.
//
//   epd_clock [UPDATES]
//
// UPDATES (or EPD_CLOCK_UPDATES): how many times the time is shown before the program exits;
// without it the clock runs until SIGTERM, SIGINT or SIGHUP. Either way it ends with the
// controller in deep sleep and exit status 0, finishing the update under way first. A panel that
// cannot be reached (the GPIO library not set up, the busy line stuck high, a failed SPI transfer)
// ends it at once with one line on standard error and exit status 1, so that a service manager
// starts it again and its journal says why; bad settings, with exit status 2. The refresh policy
// decides full or partial: EPD_REFRESH_PARTIALS and EPD_REFRESH_MINUTES (60 each: a full refresh
// once an hour), and EPD_CLOCK_FULL_EVERY, the clock's own name for the first. The time is the
// local wall-clock time, read again at every update, or the wall clock's present minute followed
// on the platform's millis() where that runs ahead (the simulated panel in fast virtual time);
// with EPD_CLOCK_START=HH:MM it starts there and follows millis() alone.
#include <wiringPi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "2in13_epd.h"
#include "clock_face.h"
#include "clock_settings.h"
#include "demo_bitmaps.h"
#include "epd_gui.h"
#include "epd_region.h"
#include "fonts.h"
#include "refresh_policy.h"
#include "stop_signals.h"

namespace {

using namespace epd::clock;

// --- Timekeeping ---------------------------------------------------------------------------------

constexpr uint64_t kMinuteMs = 60'000;
constexpr uint64_t kDayMs = 24 * 60 * kMinuteMs;

// The clock's time in milliseconds of local time, read afresh at every use and never summed from
// the pauses, so the time the updates take is not lost. Two clocks are read: the wall clock, and
// the platform's millis() since the start added to the wall clock at the start. On a Raspberry
// Pi the two agree (and the wall clock wins when the network sets it forward after boot); on the
// simulated panel in fast virtual time millis() runs ahead of the wall clock, and the clock
// follows it from the wall clock's present minute, so a pause never waits on the wall clock.
struct TimeSource {
  bool from_start = false;  // EPD_CLOCK_START: the start time plus millis() since the start
  uint64_t start_ms = 0;
  uint64_t elapsed_ms = 0;  // millis() since the start, summed in steps so that millis() may wrap
  unsigned int last_millis = 0;
};

// The wall clock in local time: milliseconds since the epoch, moved by the zone's offset.
uint64_t wall_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  const int64_t seconds = static_cast<int64_t>(now.tv_sec) + local.tm_gmtoff;
  return static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1'000'000);
}

TimeSource time_source(const epd::clock::Settings& settings) {
  TimeSource source;
  source.from_start = settings.start_minute.has_value();
  source.start_ms = settings.start_minute
                        ? static_cast<uint64_t>(*settings.start_minute) * kMinuteMs
                        : wall_clock_ms();
  source.last_millis = millis();
  return source;
}

uint64_t now_ms(TimeSource& source) {
  const unsigned int present = millis();
  source.elapsed_ms += present - source.last_millis;
  source.last_millis = present;
  const uint64_t followed = source.start_ms + source.elapsed_ms;
  if (source.from_start) return followed;
  const uint64_t wall = wall_clock_ms();
  return wall > followed ? wall : followed;
}

struct ClockTime {
  int hour;
  int minute;
};

ClockTime time_of(uint64_t ms) {
  const uint64_t minute = ms % kDayMs / kMinuteMs;
  return {static_cast<int>(minute / 60), static_cast<int>(minute % 60)};
}

// Pauses until the next minute begins, in steps of at most a second so that a stop request is
// seen at once. A wall clock set back by more than a minute ends the pause too.
void sleep_to_next_minute(TimeSource& source) {
  const uint64_t start = now_ms(source);
  const uint64_t next = (start / kMinuteMs + 1) * kMinuteMs;
  for (uint64_t now = start; !epd::stop_requested() && now < next && now + kMinuteMs >= start;
       now = now_ms(source)) {
    delay(static_cast<unsigned int>(next - now < 1000 ? next - now : 1000));
  }
}

// --- Drawing -------------------------------------------------------------------------------------

uint8_t frame[PANEL_FRAME_BYTES];

// The face with `time` in its windows, on the demo's landscape canvas over `frame`.
void draw_face(ClockTime time) {
  Image_Init(frame, PANEL_ROW_BYTES * 8, PANEL_ROWS, 90, PIXEL_WHITE);
  Gui_DrawBitMap(gImage_basemap);
  const char text[kWindows] = {
      static_cast<char>('0' + time.hour / 10), static_cast<char>('0' + time.hour % 10), ':',
      static_cast<char>('0' + time.minute / 10), static_cast<char>('0' + time.minute % 10)};

  // Each glyph drawn at its own size on a scratch canvas, then copied doubled into its window.
  static uint8_t cell[(kCellWidth + 7) / 8 * kCellHeight];
  for (int window = 0; window < kWindows; window++) {
    Image_Init(cell, kCellWidth, kCellHeight, 0, PIXEL_WHITE);
    Gui_SetMirror(FLIP_NONE);
    Gui_Clear(PIXEL_WHITE);
    Gui_Draw_Char(0, 0, static_cast<uint8_t>(text[window]), &Font20, PIXEL_WHITE, PIXEL_BLACK);
    const uint16_t rowBytes = Image.rowBytes;

    Image_Init(frame, PANEL_ROW_BYTES * 8, PANEL_ROWS, 90, PIXEL_WHITE);
    const int left = kWindowLeft + window * kWindowWidth + kGlyphLeft;
    const int top = kWindowTop + kGlyphTop;
    for (int y = 0; y < kCellHeight; y++) {
      for (int x = 0; x < kCellWidth; x++) {
        if ((cell[y * rowBytes + x / 8] & (0x80 >> (x % 8))) != 0) continue;
        const int px = left + kScale * x, py = top + kScale * y;
        Gui_ClearWindows(static_cast<uint16_t>(px), static_cast<uint16_t>(py),
                         static_cast<uint16_t>(px + kScale), static_cast<uint16_t>(py + kScale),
                         PIXEL_BLACK);
      }
    }
  }
}

// --- Refresh policy ------------------------------------------------------------------------------

// Sends `shown` (the face, with or without a time) as the policy decides, the controller then
// asleep, and records it. `windows_only`: a partial update needs to send the windows alone; a
// partial update of the whole face is the first of a run, when the glass may show another
// program's picture.
epd::refresh::Outcome show(epd::refresh::Policy& policy, const uint8_t* shown, bool windows_only) {
  epd::refresh::Update update;
  update.frame = shown;
  if (windows_only) {
    update.box =
        epd::refresh::Box{static_cast<uint16_t>(kWindowLeft), static_cast<uint16_t>(kWindowTop),
                          static_cast<uint16_t>(kWindowLeft + kWindows * kWindowWidth),
                          static_cast<uint16_t>(kWindowTop + kWindowHeight)};
  }
  const epd::refresh::Outcome outcome = policy.update(update);
  static bool said = false;
  if (!outcome.unstored.empty() && !said) {
    std::fprintf(stderr, "epd_clock: %s\n", outcome.unstored.c_str());
    said = true;
  }
  return outcome;
}

// Whether an update met a failure; says which when it did.
bool panel_failed(const epd::refresh::Outcome& outcome) {
  if (outcome.failure == EPD_FAILURE_NONE) return false;
  std::fprintf(stderr, "epd_clock: %s; stopping\n", EPD_Failure_Text(outcome.failure));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const epd::clock::Parse parsed =
      epd::clock::parse(argc - 1, argv + 1, std::getenv("EPD_CLOCK_UPDATES"),
                        std::getenv("EPD_CLOCK_START"), std::getenv("EPD_CLOCK_FULL_EVERY"));
  if (!parsed.settings) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    return 2;
  }
  const epd::clock::Settings& settings = *parsed.settings;
  std::string error;
  std::optional<epd::refresh::Limits> limits = epd::refresh::limits_from_environment(error);
  if (!limits) {
    std::fprintf(stderr, "epd_clock: %s\n", error.c_str());
    return 2;
  }
  if (std::getenv("EPD_CLOCK_FULL_EVERY") != nullptr)
    limits->partials = static_cast<uint32_t>(settings.full_refresh_every);
  epd::catch_stop_signals();

  std::string held;
  std::optional<epd::refresh::Policy> policy =
      epd::refresh::Policy::open(*limits, epd::refresh::SetUp::unless_done, &held);
  if (!policy) {
    if (!held.empty()) {
      std::fprintf(stderr, "epd_clock: %s\n", held.c_str());
    } else {
      std::fprintf(stderr,
                   "epd_clock: the GPIO library could not be set up; no panel to draw on\n");
    }
    return 1;
  }
  TimeSource source = time_source(settings);
  if (panel_failed(show(*policy, gImage_basemap, false))) return 1;

  for (long shown = 0; !epd::stop_requested() && (!settings.updates || shown < *settings.updates);
       shown++) {
    if (shown > 0) sleep_to_next_minute(source);
    if (epd::stop_requested()) break;
    const ClockTime time = time_of(now_ms(source));
    draw_face(time);
    const epd::refresh::Outcome outcome = show(*policy, frame, true);
    if (panel_failed(outcome)) return 1;
    const bool full = outcome.sent && outcome.sent->kind == epd::refresh::Kind::full;
    std::printf("%02d:%02d %s\r\n", time.hour, time.minute, full ? "full" : "partial");
    if (shown == 0 && (!settings.updates || *settings.updates > 1)) {
      std::fprintf(stderr,
                   "epd_clock: showing the time at every minute, the controller asleep between "
                   "updates; %s ends it\n",
                   settings.updates ? "the count, SIGTERM or SIGINT (Ctrl-C)"
                                    : "SIGTERM or SIGINT (Ctrl-C)");
    }
  }
  if (epd::stop_requested())
    std::fprintf(stderr, "epd_clock: stopped, the controller in deep sleep\n");
  return 0;
}
