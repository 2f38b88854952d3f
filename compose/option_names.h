// The names of the values that pictures and text take, shared by epd_panel's command line, the
// layout files and the Python module: each reader stores the meaning of `value` and returns true,
// or returns false when `value` is not one of the names.
#pragma once

#include <string_view>
#include <vector>

#include "dithering.h"
#include "scaling.h"
#include "text_layout.h"
#include "tone.h"

namespace epd::compose {

bool fit_named(std::string_view value, picture::Fit& fit);
bool turn_named(std::string_view value, picture::Turn& turn);
bool dither_named(std::string_view value, picture::Dither& dither);
bool light_named(std::string_view value, picture::DitherLight& light);
bool tone_named(std::string_view value, picture::ToneMode& mode);
bool align_named(std::string_view value, Align& align);
bool vertical_named(std::string_view value, VerticalAlign& vertical);
// The names each of those readers takes, in the order of its table (for messages and for the
// Python module, which passes a name on for the reader to look up).
std::vector<std::string_view> fit_names();
std::vector<std::string_view> turn_names();
std::vector<std::string_view> dither_names();
std::vector<std::string_view> tone_names();
std::vector<std::string_view> align_names();
std::vector<std::string_view> vertical_names();

// -100 to 100, as a fraction of 100.
bool percent(std::string_view value, double& fraction);
// 0.1 to 10, at most two decimals.
bool gamma_value(std::string_view value, double& gamma);

}  // namespace epd::compose
