// The refresh policy for programs (epd_panel, the clock, the Python module): the decision of
// epd_refresh.h over the history the last program left for the panel, kept outside the library
// (refresh_store.h): on the simulated panel in its state file, on a Raspberry Pi in a small file
// under /run, and the one update path over it (Policy::open, Policy::update). An addition beside
// the driver's operations; what they send is unchanged.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "2in13_epd.h"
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

// A box of the glass as the programs draw on it (the landscape canvas, Image_Init(frame,
// PANEL_ROW_BYTES * 8, PANEL_ROWS, 90, ...)): the columns x0 to x1 - 1 of the lines y0 to y1 - 1.
struct Box {
  uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One update of the panel.
struct Update {
  // The whole frame (PANEL_FRAME_BYTES), or nullptr for none: the controller is only put to sleep.
  const uint8_t* frame = nullptr;
  // Only this box of the frame changed: a partial refresh sends it alone (EPD_Display_Region),
  // and nothing when it is empty or reaches past the landscape canvas (PANEL_ROWS wide,
  // PANEL_ROW_BYTES * 8 high; the glass shows the top PANEL_GLASS_COLUMNS lines of it). A full
  // refresh sends the whole frame whatever the box.
  std::optional<Box> box;
  // --full, --partial: wins over the policy.
  std::optional<Kind> forced;
  // Held while the canvas record points at the frame, for a program that draws in other threads.
  std::mutex* canvas = nullptr;
};

// What an update did.
struct Outcome {
  // The refresh sent; nothing when there was no frame, or a box off the canvas.
  std::optional<Decision> sent;
  // EPD_Failure() after the deep sleep: EPD_FAILURE_NONE when the update reached the glass.
  uint32_t failure = EPD_FAILURE_NONE;
  // One line when the update reached the glass and its history could not be stored.
  std::string unstored;

  bool reached_glass() const { return sent && failure == EPD_FAILURE_NONE; }
};

// Whether Policy::open sets the GPIO library up when this process has it set up already: `again`
// after the panel was let go (refresh_store.h's let_go), so that the next program of the process
// claims it anew.
enum class SetUp : uint8_t { unless_done, again };

class Policy {
 public:
  // A program's panel: the history read first, then the GPIO library set up (unless this process
  // has it set up already and `set_up` is unless_done, for a program that opens the panel again);
  // nothing when the set-up failed, EPD_Failure() then saying how. Nothing either, before the
  // history is read or a line is touched, while a service of another process holds the panel
  // (Owner): `held` (when given) then says by whom and how to send to it.
  static std::optional<Policy> open(Limits limits = {}, SetUp set_up = SetUp::unless_done,
                                    std::string* held = nullptr);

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

  // The one update path: decides (`forced` winning), sends the frame or its box, puts the
  // controller in deep sleep and reads the driver's failure state. An update that reached the
  // glass is recorded; one that met a failure is not, so the next finds the glass unknown and is
  // full (after a failure the driver sends nothing more, this deep sleep included, until the next
  // set-up). With no frame nothing is stored: keep() says, at the end of a run that sent none,
  // that the glass is as it was. The canvas record is left as it was found. One update at a time:
  // the driver's state is the process's, so a program that updates from several threads holds a
  // lock of its own around this.
  Outcome update(const Update& update);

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

// The panel's owner record, for a service that holds the panel for all its run (epd_serve): a
// file beside the refresh history, locked while the service lives, that says its process and
// where to send to it. Policy::open refuses every other process while it is held.
class Owner {
 public:
  // Takes the record for this process. Nothing, with the line of Policy::open's refusal in
  // `error`, when another process holds it. An Owner that holds nothing, with one line in
  // `error`, when the record cannot be kept (no folder for it, or not a plain file there); on a
  // simulated panel that does not last, one that holds nothing and says nothing.
  static std::optional<Owner> take(std::string& error);
  // Says where the service is reached (an http:// or https:// address), for the refusals.
  bool announce(const std::string& address, std::string& error);

  bool held() const { return file_ >= 0; }

  Owner() = default;
  Owner(Owner&& other) noexcept : file_(other.file_) { other.file_ = -1; }
  Owner& operator=(Owner&& other) noexcept;
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner();

 private:
  bool write_record(const std::string& address, std::string& error);
  int file_ = -1;
};

// The line that refuses this program while another process holds the owner record: "the panel
// is held by epd_serve (pid N) at ADDRESS: send to it (docs/service.md)"; empty when none does.
std::string held_elsewhere();

}  // namespace epd::refresh
