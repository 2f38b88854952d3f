/*
 * Turns the clock's one argument and three environment strings into a Settings value or a single
 * error line. parse settles the update count first, then the start time, then the full-refresh
 * interval, and returns at the first one that does not read, so a later mistake is told only once
 * the earlier one is gone. The two readers hand back an empty optional for bad text; in Settings
 * the same emptiness means that nothing was asked for, so parse tests for a null string before it
 * calls a reader.
 */
#include "clock_settings.h"

#include <string>
#include <string_view>

#include "decimal.h"

namespace epd::clock {

namespace {

constexpr long kLargestCount = 1'000'000'000;

}  // namespace

std::optional<int> minute_of_day(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view time = text;
  // Fixing the length at five keeps time[2] and both substr calls inside the text; "7:30" has four
  // characters and is refused.
  if (time.size() != 5 || time[2] != ':') return std::nullopt;
  const std::optional<int64_t> hour = epd::whole_number(time.substr(0, 2), 0, 23);
  const std::optional<int64_t> minute = epd::whole_number(time.substr(3, 2), 0, 59);
  if (!hour || !minute) return std::nullopt;
  // "07:30" gives 7 * 60 + 30 = 450, and "23:59" gives 1439, the largest result.
  return static_cast<int>(*hour * 60 + *minute);
}

std::optional<long> positive_count(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::optional<int64_t> count = epd::whole_number(text, 1, kLargestCount);
  if (!count) return std::nullopt;
  // The cast loses nothing, since kLargestCount fits even a 32-bit long.
  return static_cast<long>(*count);
}

Parse parse(int argumentCount, const char* const* arguments, const char* updatesVariable,
            const char* startVariable, const char* fullEveryVariable) {
  Settings settings;
  if (argumentCount > 1) {
    return {std::nullopt, "usage: epd_clock [UPDATES]  (one argument at most)"};
  }
  // A variable that is set is read even when the argument wins over it: a mistake in it is
  // told, not left to show the day the argument is dropped.
  if (argumentCount == 1 && updatesVariable != nullptr && !positive_count(updatesVariable)) {
    return {std::nullopt, "epd_clock: EPD_CLOCK_UPDATES must be a count of updates from 1 to " +
                              std::to_string(kLargestCount) + " in decimal digits"};
  }
  const char* updates = argumentCount == 1 ? arguments[0] : updatesVariable;
  if (updates != nullptr) {
    settings.updates = positive_count(updates);
    if (!settings.updates) {
      return {std::nullopt,
              "usage: epd_clock [UPDATES]  (UPDATES, or EPD_CLOCK_UPDATES: how many times to show "
              "the time, in decimal digits, from 1 to " +
                  std::to_string(kLargestCount) + "; none runs until SIGTERM, SIGINT or SIGHUP)"};
    }
  }
  if (startVariable != nullptr) {
    settings.start_minute = minute_of_day(startVariable);
    if (!settings.start_minute) {
      return {std::nullopt, "epd_clock: EPD_CLOCK_START must be HH:MM (00:00 to 23:59)"};
    }
  }
  if (fullEveryVariable != nullptr) {
    const std::optional<long> every = positive_count(fullEveryVariable);
    if (!every) {
      return {std::nullopt,
              "epd_clock: EPD_CLOCK_FULL_EVERY must be a count of updates from 1 to " +
                  std::to_string(kLargestCount)};
    }
    settings.full_refresh_every = *every;
  }
  return {settings, ""};
}

}  // namespace epd::clock
