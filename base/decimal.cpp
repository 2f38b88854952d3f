#include "decimal.h"

namespace epd {

std::optional<int64_t> whole_number(std::string_view text, int64_t low, int64_t high) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Refused as soon as it passes `high`, before the sum could overflow.
    if (value > high / 10) return std::nullopt;
    value *= 10;
    if (value > high - digit) return std::nullopt;
    value += digit;
  }
  if (value < low) return std::nullopt;
  return value;
}

}  // namespace epd
