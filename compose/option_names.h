// The names of the values that pictures and text take, shared by epd_panel's command line, the
// layout files and the Python module: each reader stores the meaning of `value` and returns true,
// or returns false when `value` is not one of the names.
#pragma once

#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "dithering.h"
#include "scaling.h"
#include "text_layout.h"
#include "tone.h"

namespace epd::compose {

// The names of one kind of value and what each means, in the order a reader tries them.
template <typename Kind>
using NameTable = std::span<const std::pair<std::string_view, Kind>>;

// The table of each kind (option_names.cpp).
extern const std::tuple<NameTable<picture::Fit>, NameTable<picture::Turn>,
                        NameTable<picture::Dither>, NameTable<picture::DitherLight>,
                        NameTable<picture::ToneMode>, NameTable<Align>, NameTable<VerticalAlign>>
    kNameTables;

// The reader of a kind's names.
template <typename Kind>
bool read_name(std::string_view value, Kind& meaning) {
  for (const auto& [name, kind] : std::get<NameTable<Kind>>(kNameTables)) {
    if (value == name) {
      meaning = kind;
      return true;
    }
  }
  return false;
}

// The names a kind's reader takes, in the order of its table (for messages and for the Python
// module, which passes a name on for the reader to look up).
template <typename Kind>
std::vector<std::string_view> names_of() {
  std::vector<std::string_view> listed;
  for (const auto& entry : std::get<NameTable<Kind>>(kNameTables))
    listed.push_back(entry.first);
  return listed;
}

inline constexpr auto& fit_named = read_name<picture::Fit>;
inline constexpr auto& turn_named = read_name<picture::Turn>;
inline constexpr auto& dither_named = read_name<picture::Dither>;
inline constexpr auto& light_named = read_name<picture::DitherLight>;
inline constexpr auto& tone_named = read_name<picture::ToneMode>;
inline constexpr auto& align_named = read_name<Align>;
inline constexpr auto& vertical_named = read_name<VerticalAlign>;

inline constexpr auto& align_names = names_of<Align>;
inline constexpr auto& vertical_names = names_of<VerticalAlign>;
inline constexpr auto& fit_names = names_of<picture::Fit>;
inline constexpr auto& turn_names = names_of<picture::Turn>;
inline constexpr auto& dither_names = names_of<picture::Dither>;
inline constexpr auto& tone_names = names_of<picture::ToneMode>;

// -100 to 100, as a fraction of 100.
bool percent(std::string_view value, double& fraction);
// 0.1 to 10, at most two decimals.
bool gamma_value(std::string_view value, double& gamma);

}  // namespace epd::compose
