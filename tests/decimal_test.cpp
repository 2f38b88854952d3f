// The strict decimal numbers of base/decimal.h at the edges the settings' own tests do not reach:
// the widest ranges, where the sum could overflow, and ranges that exclude every single digit.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "decimal.h"

namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

TEST(WholeNumber, TheWidestRangeTakesTheLargestNumberAndRefusesOneMore) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"9223372036854775807", kLargest},
      {"09223372036854775807", kLargest},
      {"9223372036854775808", {}},
      {"9223372036854775810", {}},
      {"99999999999999999999", {}},
      {"18446744073709551621", {}},  // 2^64 + 5: wraps to 5 in 64 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(epd::whole_number(c.text, 0, kLargest), c.value) << "'" << c.text << "'";
}

TEST(WholeNumber, ANumberAboveTheRangeIsRefusedWhateverItsDigits) {
  struct Case {
    const char* text;
    int64_t low, high;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"7", 0, 5, {}},  {"5", 0, 5, 5},    {"0", 0, 0, 0},     {"1", 0, 0, {}},
      {"10", 0, 9, {}}, {"99", 0, 99, 99}, {"100", 0, 99, {}}, {"3", 4, 9, {}},
      {"000", 0, 0, 0}, {"60", 0, 59, {}}, {"59", 0, 59, 59},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(epd::whole_number(c.text, c.low, c.high), c.value)
        << "'" << c.text << "' in " << c.low << " to " << c.high;
  }
}

}  // namespace
