// Names of the controller's protocol, for the trace and the tests.
#include "controller_protocol.h"

namespace panel_sim {

std::string update_steps_text(uint8_t option) {
  std::string text;
  for (const UpdateStepInfo& info : kUpdateSteps) {
    if ((option & info.step) == 0) continue;
    if (!text.empty()) text += ", ";
    text += info.name;
  }
  return text.empty() ? "no step" : text;
}

const char* refresh_kind_name(RefreshKind kind) {
  switch (kind) {
    case RefreshKind::full:
      return "full";
    case RefreshKind::fast:
      return "fast";
    case RefreshKind::partial:
      return "partial";
  }
  return "?";
}

}  // namespace panel_sim
