// Fuzz target: the simulator's EPD_SIM_ settings with arbitrary values. The input is split at
// newlines into the values of the variables, in the order below (a missing one is not set). Every
// outcome must be one the simulator can run with: times within their range, a scale from 1 to
// 16, at most one line on the error stream per variable (the faults' list: per entry), and a
// whole number accepted only when it is written as decimal digits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "decimal.h"
#include "settings.h"

namespace {

constexpr const char* kVariables[] = {"EPD_SIM_SPEED",   "EPD_SIM_WIRE_LOG",   "EPD_SIM_FAULTS",
                                      "EPD_SIM_OUT",     "EPD_SIM_VIEW",       "EPD_SIM_SCALE",
                                      "EPD_SIM_FULL_MS", "EPD_SIM_FAST_MS",    "EPD_SIM_PARTIAL_MS",
                                      "EPD_SIM_LOAD_MS", "EPD_SIM_SW_RESET_MS"};
constexpr std::size_t kCount = sizeof kVariables / sizeof kVariables[0];

void require(bool holds) {
  if (!holds) __builtin_trap();
}

// What whole_number may accept: digits only, and the number they spell.
void check_whole_number(const std::string& text) {
  const std::optional<int64_t> value = epd::whole_number(text, 0, epd::sim::kLongestBusyMs);
  if (!value) return;
  require(!text.empty() && *value >= 0 && *value <= epd::sim::kLongestBusyMs);
  std::size_t first = 0;
  for (char c : text)
    require(c >= '0' && c <= '9');
  while (first + 1 < text.size() && text[first] == '0')
    ++first;
  require(text.substr(first) == std::to_string(*value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> values;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; values.size() < kCount && start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    values.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // A value is a C string: it ends at its first zero byte, as in the environment.
  for (std::string& value : values)
    value = value.c_str();

  std::ostringstream errors;
  const epd::sim::SimSettings settings = epd::sim::settings_from(
      [&](const char* name) -> const char* {
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (std::string(name) == kVariables[i]) return values[i].c_str();
        }
        return nullptr;
      },
      errors);

  constexpr uint64_t kLongestNs = static_cast<uint64_t>(epd::sim::kLongestBusyMs) * 1'000'000;
  const epd::sim::ControllerTimings& t = settings.timings;
  for (uint64_t ns : {t.full_refresh_ns, t.fast_refresh_ns, t.partial_refresh_ns, t.load_ns,
                      t.software_reset_ns}) {
    require(ns <= kLongestNs && ns % 1'000'000 == 0);
  }
  require(settings.scale >= 1 && settings.scale <= 16);
  require(settings.controller && !settings.output_folder.empty());
  const std::string said = errors.str();
  std::size_t lines = 0;
  for (char c : said)
    lines += c == '\n' ? 1 : 0;
  const std::size_t fault_entries =
      values.size() > 2
          ? static_cast<std::size_t>(std::count(values[2].begin(), values[2].end(), ',')) + 1
          : 0;
  require(lines <= kCount + fault_entries);
  require(said.empty() || said.back() == '\n');
  for (const std::string& value : values)
    check_whole_number(value);
  return 0;
}
