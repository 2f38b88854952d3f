// The clock's settings as its command line and environment give them, read strictly: the count
// of updates, the start time and how often a full refresh replaces a partial one. No panel call
// and no output; a parse either gives every setting or one line saying what was wrong.
#pragma once

#include <optional>
#include <string>

namespace epd::clock {

// Updates between two full refreshes when nothing else is asked for: one full refresh an hour.
// The partial updates leave no ghost, so a full refresh is only there to drive every pixel once
// in a while (the partial waveform leaves a pixel it does not change alone for as long as it
// stays the same, and a long-kept picture slowly loses contrast); once an hour costs one
// flash of the panel an hour.
constexpr long kDefaultFullRefreshEvery = 60;

struct Settings {
  // How many updates before the program exits; none: until SIGTERM or SIGINT.
  std::optional<long> updates;
  // The minute of the day (0 to 1439) the clock starts at; none: the local wall-clock time.
  std::optional<int> start_minute;
  long full_refresh_every = kDefaultFullRefreshEvery;
};

struct Parse {
  std::optional<Settings> settings;  // none: `error` says why
  std::string error;
};

// "HH:MM", two digits each, 00:00 to 23:59, nothing before or after: the minute of the day.
std::optional<int> minute_of_day(const char* text);
// Decimal digits only, at least 1 and at most 1,000,000,000: the count.
std::optional<long> positive_count(const char* text);

// `arguments` are the program's arguments after its name (at most one: the count of updates);
// the other three are the environment variables EPD_CLOCK_UPDATES (used when there is no
// argument), EPD_CLOCK_START and EPD_CLOCK_FULL_EVERY, nullptr when unset. A variable that is set
// must hold a valid value, even an empty one.
Parse parse(int argumentCount, const char* const* arguments, const char* updatesVariable,
            const char* startVariable, const char* fullEveryVariable);

}  // namespace epd::clock
