// The controller's protocol, stated once: the update option's steps. The controller model, the
// checker, the trace and the tests read it from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace panel_sim {

// The update option (the data byte of CMD_UPDATE_CTRL2) is a set of steps, one bit each, run from
// the top bit down when CMD_MASTER_ACTIVATE comes.
enum UpdateStep : uint8_t {
  step_enable_clock = 0x80,
  step_enable_analog = 0x40,
  step_load_temperature = 0x20,
  step_load_waveform = 0x10,
  step_display_mode_2 = 0x08,  // with the display step: drive only where picture and base differ
  step_display = 0x04,
  step_disable_analog = 0x02,
  step_disable_clock = 0x01,
};

// The steps in the order they run, with their names as the trace gives them.
struct UpdateStepInfo {
  UpdateStep step;
  const char* name;
};
inline constexpr UpdateStepInfo kUpdateSteps[] = {
    {step_enable_clock, "enable clock"},         {step_enable_analog, "enable analog"},
    {step_load_temperature, "load temperature"}, {step_load_waveform, "load waveform"},
    {step_display_mode_2, "display mode 2"},     {step_display, "display"},
    {step_disable_analog, "disable analog"},     {step_disable_clock, "disable clock"},
};

// What an activation does, from its option's steps.
//  - display step with the mode 2 bit: partial (only pixels whose picture and base bits differ);
//  - display step without it: full when the waveform is loaded first, fast when the display runs
//    on the waveform an earlier activation loaded;
//  - no display step: nothing is shown; the steps load what their bits say.
enum class RefreshKind : uint8_t { full, fast, partial };

// The refresh `option` makes; none when it has no display step.
constexpr std::optional<RefreshKind> refresh_kind(uint8_t option) {
  if ((option & step_display) == 0) return std::nullopt;
  if ((option & step_display_mode_2) != 0) return RefreshKind::partial;
  return (option & step_load_waveform) != 0 ? RefreshKind::full : RefreshKind::fast;
}

// "full", "fast" or "partial".
const char* refresh_kind_name(RefreshKind kind);

// The steps of `option` by name, in the order they run: "enable clock, load temperature, ...";
// "no step" for 0x00.
std::string update_steps_text(uint8_t option);

}  // namespace panel_sim
