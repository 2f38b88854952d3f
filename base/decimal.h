// Whole numbers read strictly from text: decimal digits only, no sign, no space, no base prefix.
// The one number reader of the simulator's settings, the clock's settings, epd_panel's command
// line, the refresh policy's limits and its history's file. Needs nothing but the standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace epd {

// The number `text` spells when it is one or more decimal digits (leading zeros allowed) and lies
// from `low` to `high`; nothing otherwise (empty, any other character, out of range, or too large
// for 64 bits). `low` is at least 0.
std::optional<int64_t> whole_number(std::string_view text, int64_t low, int64_t high);

}  // namespace epd
