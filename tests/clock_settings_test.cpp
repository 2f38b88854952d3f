// The clock's settings read strictly: start times, counts, and which source wins.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "clock_settings.h"

namespace {

using epd::clock::minute_of_day;
using epd::clock::parse;
using epd::clock::positive_count;

// Each row pairs a text with the minute of the day it stands for, hours times 60 plus minutes:
// "23:59" gives 23 * 60 + 59 = 1439.
TEST(ClockSettings, StartTimeIsExactlyTwoDigitsColonTwoDigitsOfARealTime) {
  struct Case {
    const char* text;
    // Empty when the text must be refused.
    std::optional<int> minute;
  };
  // The refused rows cover hour 24, minute 60, missing digits, signs, spaces on either side, a
  // seconds part, a wrong or absent colon, letters, the empty text and a null pointer.
  const Case cases[] = {
      {"00:00", 0},   {"23:59", 1439}, {"12:05", 725},   {"09:30", 570}, {"24:00", {}},
      {"12:60", {}},  {"12:5", {}},    {"1:00", {}},     {"+1:+5", {}},  {"-0:-0", {}},
      {" 12:00", {}}, {"12:00 ", {}},  {"12:00:00", {}}, {"12-00", {}},  {"1200", {}},
      {"", {}},       {"ab:cd", {}},   {"12:0x", {}},    {"12:0", {}},   {nullptr, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(minute_of_day(c.text), c.minute) << (c.text ? c.text : "null");
  }
}

TEST(ClockSettings, CountIsDecimalDigitsFromOneToABillion) {
  struct Case {
    const char* text;
    std::optional<long> count;
  };
  // Leading zeros don't make a number octal or invalid, so "007" is 7, but "000" is still zero and
  // refused. 1000000000 is the last value accepted; the long row of nines exceeds even a 64-bit
  // integer, so overflow has to end in a refusal, not a wrapped count.
  const Case cases[] = {
      {"1", 1},      {"60", 60},
      {"007", 7},    {"1000000000", 1000000000},
      {"0", {}},     {"000", {}},
      {"", {}},      {"-1", {}},
      {"+1", {}},    {" 1", {}},
      {"1 ", {}},    {"1000000001", {}},
      {"3x", {}},    {"99999999999999999999999", {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(positive_count(c.text), c.count) << (c.text ? c.text : "null");
  }
}

TEST(ClockSettings, ArgumentWinsOverTheVariableAndEverySetVariableMustBeValid) {
  const char* one[] = {"5"};
  const char* two[] = {"5", "6"};
  const char* empty[] = {""};
  struct Case {
    const char* what;
    // Counts the entries of `arguments` alone, with no program name in front.
    int count;
    const char* const* arguments;
    // A null pointer means the variable is unset and the default holds; an empty string means it
    // is set, and is refused.
    const char *updates, *start, *every;
    bool accepted;
    // The wanted values are compared in accepted rows only; refused rows just fill them with empty
    // or 0.
    std::optional<long> want_updates;
    std::optional<int> want_start;
    long want_every;
  };
  // "07:15" becomes 7 * 60 + 15 = 435. A valid argument doesn't excuse a bad variable: "5" beside
  // "5x" is refused.
  const Case cases[] = {
      {"nothing given: for ever, wall clock, hourly",
       0,
       nullptr,
       nullptr,
       nullptr,
       nullptr,
       true,
       {},
       {},
       60},
      {"the argument", 1, one, nullptr, nullptr, nullptr, true, 5, {}, 60},
      {"the argument over the variable", 1, one, "9", nullptr, nullptr, true, 5, {}, 60},
      {"the variable", 0, nullptr, "9", "07:15", "10", true, 9, 435, 10},
      {"two arguments", 2, two, nullptr, nullptr, nullptr, false, {}, {}, 0},
      {"an empty argument", 1, empty, nullptr, nullptr, nullptr, false, {}, {}, 0},
      {"an empty count variable", 0, nullptr, "", nullptr, nullptr, false, {}, {}, 0},
      {"an empty start variable", 0, nullptr, nullptr, "", nullptr, false, {}, {}, 0},
      {"a full-refresh interval of 0", 0, nullptr, nullptr, nullptr, "0", false, {}, {}, 0},
      {"the argument with a malformed variable", 1, one, "5x", nullptr, nullptr, false, {}, {}, 0},
      {"the argument with an empty variable", 1, one, "", nullptr, nullptr, false, {}, {}, 0},
  };
  for (const Case& c : cases) {
    const epd::clock::Parse got = parse(c.count, c.arguments, c.updates, c.start, c.every);
    // Ends the test on a mismatch, so the settings read below are known to be there.
    ASSERT_EQ(got.settings.has_value(), c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_FALSE(got.error.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(got.settings->updates, c.want_updates) << c.what;
    EXPECT_EQ(got.settings->start_minute, c.want_start) << c.what;
    EXPECT_EQ(got.settings->full_refresh_every, c.want_every) << c.what;
  }
}

TEST(ClockSettings, ACountRefusedSaysTheRangeAndNamesWhatWasWrong) {
  const char* zero[] = {"0"};
  const char* one[] = {"1"};
  struct Case {
    const char* what;
    int count;
    const char* const* arguments;
    const char *updates, *every;
    const char* names;
  };
  const Case cases[] = {
      {"an argument of 0", 1, zero, nullptr, nullptr, "UPDATES"},
      {"a variable of 0", 0, nullptr, "0", nullptr, "EPD_CLOCK_UPDATES"},
      {"a malformed variable beside the argument", 1, one, "ten", nullptr, "EPD_CLOCK_UPDATES"},
      {"a full-refresh interval too large", 0, nullptr, nullptr, "1000000001",
       "EPD_CLOCK_FULL_EVERY"},
  };
  for (const Case& c : cases) {
    // The start time stays null, so that a refusal can come only from one of the counts.
    const epd::clock::Parse got = parse(c.count, c.arguments, c.updates, nullptr, c.every);
    ASSERT_FALSE(got.settings.has_value()) << c.what;
    EXPECT_NE(got.error.find("from 1 to 1000000000"), std::string::npos)
        << c.what << ": " << got.error;
    EXPECT_NE(got.error.find(c.names), std::string::npos) << c.what << ": " << got.error;
    // The message has to fit on one line and carry no line end of its own.
    EXPECT_EQ(got.error.find('\n'), std::string::npos) << c.what;
  }
}

}  // namespace
