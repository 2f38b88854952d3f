// The refresh policy for programs (epd_panel, the clock, the Python module): the decision of
// epd_refresh.h over the history the last program left for the panel, kept outside the library
// (refresh_store.h): on the simulated panel in its state file, on a Raspberry Pi in a small file
// under /run. An addition beside the driver's operations; what they send is unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "epd_refresh.h"

namespace epd::refresh {

enum class Kind : uint8_t { full, partial };

struct Limits {
  uint32_t partials = EPD_REFRESH_PARTIALS_DEFAULT;  // EPD_REFRESH_PARTIALS
  uint32_t minutes = EPD_REFRESH_MINUTES_DEFAULT;    // EPD_REFRESH_MINUTES
};

// The largest value either limit takes.
inline constexpr uint32_t kLargestLimit = 1'000'000;

// The limits from the values of EPD_REFRESH_PARTIALS and EPD_REFRESH_MINUTES (nullptr: not set):
// decimal digits only, 1 to kLargestLimit. Nothing, with one line in `error`, when one is set
// and is not such a number.
std::optional<Limits> limits_from(const char* partials, const char* minutes, std::string& error);
// The same from the environment.
std::optional<Limits> limits_from_environment(std::string& error);

struct Decision {
  Kind kind = Kind::full;
  uint32_t choice = EPD_REFRESH_FULL_GLASS_UNKNOWN;  // EPD_REFRESH_* of epd_refresh.h
  std::string reason;  // one line: EPD_Refresh_Choice_Text, or why it was forced
};

class Policy {
 public:
  // Reads the history the last program left for the panel. Construct it before EPD_GPIO_Init:
  // setting the GPIO library up marks the glass unknown in the stored history, so that a program
  // that does not use the policy makes the next update full. On the simulated panel this also
  // claims the panel for this program.
  explicit Policy(Limits limits = {});

  // The refresh the next update should use; `forced` (--full, --partial) wins, and a forced
  // partial refresh of unknown glass says so in its reason.
  Decision decide(std::optional<Kind> forced = std::nullopt) const;

  // Sends the whole `frame` (PANEL_FRAME_BYTES) the way `kind` says, both ways keeping the base
  // memory equal to the glass: full, EPD_HW_Init and EPD_SetRAMValue_BaseMap; partial,
  // EPD_Display_Partial. Neither sleeps the controller nor records.
  static void send(const uint8_t* frame, Kind kind);

  // After an update of `kind` that reached the glass (EPD_Failure() said none): notes it and
  // stores the history. False with one line in `error` when it cannot be stored (the next
  // program then finds the glass unknown and refreshes fully).
  bool record(Kind kind, std::string& error);
  // After a run that did not touch the memories (deep sleep only): stores the history as read.
  bool keep(std::string& error);

  const EPD_RefreshHistory& history() const { return history_; }
  const Limits& limits() const { return limits_; }
  // Where the history is kept, for messages.
  const std::string& where() const { return where_; }

 private:
  Limits limits_;
  EPD_RefreshHistory history_{};
  std::string where_;
};

}  // namespace epd::refresh
