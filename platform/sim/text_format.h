// Small text helpers shared by the simulator's trace, checker and page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace epd::sim {

// `byte` as "0xAB".
inline std::string hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

}  // namespace epd::sim
