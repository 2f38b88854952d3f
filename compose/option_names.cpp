// The value names of pictures and text, from tables: one place for the names that epd_panel's
// command line, the layout files and the Python module accept.
#include "option_names.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "decimal.h"

namespace epd::compose {

using picture::Dither;
using picture::DitherLight;
using picture::Fit;
using picture::ToneMode;
using picture::Turn;

namespace {

// Stores `value` / 100 in `fraction` when it is a whole number from -100 to 100 (a leading minus
// allowed); false else.
bool percent_of(std::string_view value, double& fraction) {
  const bool negative = !value.empty() && value.front() == '-';
  const std::optional<int64_t> parsed = epd::whole_number(value.substr(negative ? 1 : 0), 0, 100);
  if (!parsed) return false;
  fraction = static_cast<double>(negative ? -*parsed : *parsed) / 100.0;
  return true;
}

// Stores `value` in `number` when it is a decimal number (digits, at most one point, at most two
// digits after it) from 0.1 to 10; false else.
bool gamma_of(std::string_view value, double& number) {
  const std::size_t point = value.find('.');
  const std::string_view whole = value.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? "" : value.substr(point + 1);
  if (whole.empty() || part.size() > 2 || (point != std::string_view::npos && part.empty()))
    return false;
  const std::optional<int64_t> units = epd::whole_number(whole, 0, 10);
  const std::optional<int64_t> hundredths =
      part.empty() ? std::optional<int64_t>(0) : epd::whole_number(part, 0, 99);
  if (!units || !hundredths) return false;
  const double parsed = static_cast<double>(*units) +
                        static_cast<double>(*hundredths) / (part.size() == 1 ? 10 : 100);
  if (parsed < 0.1 || parsed > 10.0) return false;
  number = parsed;
  return true;
}

const std::pair<std::string_view, Fit> kFits[] = {
    {"fit", Fit::fit}, {"fill", Fit::fill}, {"none", Fit::none}};
const std::pair<std::string_view, Turn> kTurns[] = {{"0", Turn::none},
                                                    {"90", Turn::quarter},
                                                    {"180", Turn::half},
                                                    {"270", Turn::three_quarters},
                                                    {"auto", Turn::automatic}};
const std::pair<std::string_view, Dither> kDithers[] = {
    {"floyd-steinberg", Dither::floyd_steinberg},
    {"atkinson", Dither::atkinson},
    {"bayer", Dither::bayer},
    {"threshold", Dither::threshold}};
const std::pair<std::string_view, DitherLight> kLights[] = {{"linear", DitherLight::linear},
                                                            {"srgb", DitherLight::srgb}};
const std::pair<std::string_view, ToneMode> kToneModes[] = {{"auto", ToneMode::automatic},
                                                            {"faithful", ToneMode::faithful}};
const std::pair<std::string_view, Align> kAligns[] = {{"left", Align::left},
                                                      {"centre", Align::centre},
                                                      {"center", Align::centre},
                                                      {"right", Align::right}};
const std::pair<std::string_view, VerticalAlign> kVerticals[] = {{"top", VerticalAlign::top},
                                                                 {"middle", VerticalAlign::middle},
                                                                 {"bottom", VerticalAlign::bottom}};

}  // namespace

const std::tuple<NameTable<Fit>, NameTable<Turn>, NameTable<Dither>, NameTable<DitherLight>,
                 NameTable<ToneMode>, NameTable<Align>, NameTable<VerticalAlign>>
    kNameTables{kFits, kTurns, kDithers, kLights, kToneModes, kAligns, kVerticals};

bool percent(std::string_view value, double& fraction) {
  return percent_of(value, fraction);
}
bool gamma_value(std::string_view value, double& gamma) {
  return gamma_of(value, gamma);
}

}  // namespace epd::compose
