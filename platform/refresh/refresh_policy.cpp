// The policy over the backend's store. Calls the panel driver, its region update, the canvas
// record and epd_refresh.h.
#include "refresh_policy.h"

#include <cstdlib>

#include "decimal.h"
#include "epd_gui.h"
#include "epd_region.h"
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

std::optional<Policy> Policy::open(Limits limits, SetUp set_up) {
  std::optional<Policy> policy(std::in_place, limits);
  if (set_up == SetUp::again || !EPD_GPIO_Init_Succeeded()) EPD_GPIO_Init();
  if (!EPD_GPIO_Init_Succeeded()) policy.reset();
  return policy;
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

Outcome Policy::update(const Update& update) {
  Outcome outcome;
  if (update.frame != nullptr) {
    const Decision decision = decide(update.forced);
    bool sent = true;
    if (decision.kind == Kind::full || !update.box) {
      send(update.frame, decision.kind);
    } else {
      std::unique_lock<std::mutex> canvas;
      if (update.canvas != nullptr) canvas = std::unique_lock(*update.canvas);
      const GuiImage drawn_on = Image;
      // The region update reads the frame through the canvas record, and only reads it.
      Image_Init(const_cast<uint8_t*>(update.frame), PANEL_ROW_BYTES * 8, PANEL_ROWS, 90,
                 PIXEL_WHITE);
      const Box& box = *update.box;
      sent = EPD_Display_Region(box.x0, box.y0, box.x1, box.y1);
      Image = drawn_on;
    }
    if (sent) outcome.sent = decision;
  }
  EPD_DeepSleep();
  outcome.failure = EPD_Failure();
  if (outcome.reached_glass() && !record(outcome.sent->kind, outcome.unstored) &&
      outcome.unstored.empty()) {
    outcome.unstored = "the refresh history could not be stored";
  }
  return outcome;
}

bool Policy::record(Kind kind, std::string& error) {
  EPD_Refresh_Note(&history_, kind == Kind::full ? 1 : 0, store::now_second());
  return store::save(history_, error);
}

bool Policy::keep(std::string& error) {
  return store::save(history_, error);
}

}  // namespace epd::refresh
