// The refresh policy's decision: plain arithmetic over the history, nothing else.
#include "epd_refresh.h"

namespace {

constexpr uint64_t kSecondsPerMinute = 60;

}  // namespace

uint32_t EPD_Refresh_Choose(const EPD_RefreshHistory* history, uint64_t nowSecond,
                            uint32_t partialLimit, uint32_t minuteLimit) {
  // The clock test also guards the unsigned subtraction below, which would wrap to a huge age if
  // nowSecond were behind lastFullSecond.
  if (history == nullptr || history->glassKnown != 1 || partialLimit == 0 || minuteLimit == 0 ||
      nowSecond < history->lastFullSecond) {
    return EPD_REFRESH_FULL_GLASS_UNKNOWN;
  }
  // Tested before the age, so this reason is reported when both limits are reached; with a limit
  // of 60, the 61st update is full.
  if (history->partialsSinceFull >= partialLimit) return EPD_REFRESH_FULL_PARTIALS;
  // Widened before multiplying, since 32 bits would overflow from 71582789 minutes. A limit of 60
  // gives 3600: an age of 3599 seconds stays partial.
  if (nowSecond - history->lastFullSecond >= static_cast<uint64_t>(minuteLimit) * kSecondsPerMinute)
    return EPD_REFRESH_FULL_MINUTES;
  return EPD_REFRESH_PARTIAL;
}

const char* EPD_Refresh_Choice_Text(uint32_t choice) {
  switch (choice) {
    case EPD_REFRESH_PARTIAL:
      return "partial: the glass matches the base memory";
    case EPD_REFRESH_FULL_GLASS_UNKNOWN:
      return "full: the glass is not known to match the base memory";
    case EPD_REFRESH_FULL_PARTIALS:
      return "full: the partial updates since the last full refresh reached the limit";
    case EPD_REFRESH_FULL_MINUTES:
      return "full: the last full refresh is older than the limit";
    default:
      return "unknown choice";
  }
}

void EPD_Refresh_Note(EPD_RefreshHistory* history, uint32_t full, uint64_t nowSecond) {
  if (history == nullptr) return;
  history->glassKnown = 1;
  if (full != 0) {
    history->partialsSinceFull = 0;
    history->lastFullSecond = nowSecond;
  } else if (history->partialsSinceFull < UINT32_MAX) {
    // Stops at UINT32_MAX, as wrapping to 0 would look like a fresh full refresh; lastFullSecond
    // stays, so the age keeps growing.
    history->partialsSinceFull++;
  }
}
