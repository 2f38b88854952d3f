// The policy over the backend's store. Calls the panel driver and epd_refresh.h.
#include "refresh_policy.h"

#include <cstdlib>

#include "2in13_epd.h"
#include "decimal.h"
#include "refresh_store.h"

namespace epd::refresh {

std::optional<Limits> limits_from(const char* partials, const char* minutes, std::string& error) {
  Limits limits;
  const struct {
    const char* name;
    const char* value;
    uint32_t* into;
  } settings[] = {{"EPD_REFRESH_PARTIALS", partials, &limits.partials},
                  {"EPD_REFRESH_MINUTES", minutes, &limits.minutes}};
  for (const auto& setting : settings) {
    if (setting.value == nullptr) continue;
    const std::optional<int64_t> value = whole_number(setting.value, 1, kLargestLimit);
    if (!value) {
      error = std::string(setting.name) + " is '" + setting.value +
              "', not a whole number from 1 to " + std::to_string(kLargestLimit);
      return std::nullopt;
    }
    *setting.into = static_cast<uint32_t>(*value);
  }
  return limits;
}

std::optional<Limits> limits_from_environment(std::string& error) {
  return limits_from(std::getenv("EPD_REFRESH_PARTIALS"), std::getenv("EPD_REFRESH_MINUTES"),
                     error);
}

Policy::Policy(Limits limits) : limits_(limits) {
  history_ = store::load(where_);
}

Decision Policy::decide(std::optional<Kind> forced) const {
  Decision decision;
  decision.choice =
      EPD_Refresh_Choose(&history_, store::now_second(), limits_.partials, limits_.minutes);
  decision.kind = decision.choice == EPD_REFRESH_PARTIAL ? Kind::partial : Kind::full;
  decision.reason = EPD_Refresh_Choice_Text(decision.choice);
  if (forced && *forced != decision.kind) {
    decision.kind = *forced;
    decision.reason = *forced == Kind::full
                          ? "full: asked for"
                          : std::string("partial: asked for, although the policy says ") +
                                EPD_Refresh_Choice_Text(decision.choice);
  }
  return decision;
}

void Policy::send(const uint8_t* frame, Kind kind) {
  if (kind == Kind::full) {
    EPD_HW_Init();
    EPD_SetRAMValue_BaseMap(frame);
  } else {
    EPD_Display_Partial(frame);
  }
}

bool Policy::record(Kind kind, std::string& error) {
  EPD_Refresh_Note(&history_, kind == Kind::full ? 1 : 0, store::now_second());
  return store::save(history_, error);
}

bool Policy::keep(std::string& error) {
  return store::save(history_, error);
}

}  // namespace epd::refresh
