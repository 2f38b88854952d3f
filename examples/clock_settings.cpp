/*
 * Reads the clock's settings from plain C strings, character by character, and gathers them in one
 * Settings value or one error line. parse calls the two readers only for strings that are not
 * null, so an empty optional from a reader there means bad text, while a setting left empty means
 * it was not given. The first bad value ends the parse.
 */
#include "clock_settings.h"

#include <cstring>

namespace clock_settings {

namespace {

constexpr long kLargestCount = 1'000'000'000;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Needs two characters that is_digit has accepted; "07" gives 0 * 10 + 7 = 7.
int two_digits(const char* text) {
  return (text[0] - '0') * 10 + (text[1] - '0');
}

}  // namespace

std::optional<int> minute_of_day(const char* text) {
  // The length test comes before any indexing, so text[0] to text[4] exist and nothing can follow
  // the minutes.
  if (text == nullptr || std::strlen(text) != 5) return std::nullopt;
  if (!is_digit(text[0]) || !is_digit(text[1]) || text[2] != ':' || !is_digit(text[3]) ||
      !is_digit(text[4])) {
    return std::nullopt;
  }
  const int hour = two_digits(text);
  const int minute = two_digits(text + 3);
  // Two digits cannot be negative, so only the upper bounds need a test.
  if (hour > 23 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

std::optional<long> positive_count(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (!is_digit(*c)) return std::nullopt;
    value = value * 10 + (*c - '0');
    if (value > kLargestCount) return std::nullopt;
  }
  // Digits alone can still spell zero, as in "0" or "000"; "007" passes as 7.
  if (value < 1) return std::nullopt;
  return value;
}

Parse parse(int argumentCount, const char* const* arguments, const char* updatesVariable,
            const char* startVariable, const char* fullEveryVariable) {
  Settings settings;
  if (argumentCount > 1) {
    return {std::nullopt, "usage: epd_clock [UPDATES]  (one argument at most)"};
  }
  // An argument wins, and updatesVariable is then not read.
  const char* updates = argumentCount == 1 ? arguments[0] : updatesVariable;
  if (updates != nullptr) {
    settings.updates = positive_count(updates);
    if (!settings.updates) {
      return {std::nullopt,
              "usage: epd_clock [UPDATES]  (UPDATES, or EPD_CLOCK_UPDATES: how many times to show "
              "the time, in decimal digits, at least 1; none runs until SIGTERM or SIGINT)"};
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
              "epd_clock: EPD_CLOCK_FULL_EVERY must be a count of updates, at least 1"};
    }
    settings.full_refresh_every = *every;
  }
  return {settings, ""};
}

}  // namespace clock_settings
