// Controller model: the second layer of the panel simulator. It listens to the pins-and-bytes
// layer (wire.h) and behaves as the panel's display controller does: it takes command and data
// bytes as the protocol table (controller_protocol.h) says, keeps the registers, the two image
// memories, the RAM windows and address counters, runs the reset pulse, software reset, deep sleep
// and update activation, drives the glass and the busy line. It tells what happens inside it to
// its observers (trace, checker, glass output), and knows nothing of them, nor of the panel
// driver's own tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "controller_protocol.h"
#include "wire.h"

namespace epd::sim {

// The picture or the base memory (or the glass): row after row, 16 bytes a row, most significant
// bit leftmost, bit 1 white.
using ImageMemory = std::array<uint8_t, kMemoryBytes>;

// Per memory pixel (row after row, kMemoryRowBytes * 8 bit columns a row): how many partial
// refreshes drove it since the last full or fast refresh drove them all.
inline constexpr int kMemoryPixels = kMemoryBytes * 8;
using WearCounts = std::array<uint16_t, kMemoryPixels>;
// The highest count among the pixels the glass shows.
int highest_wear(const WearCounts& wear);

// How long the controller keeps the busy line high. Adjustable by settings (settings.h).
struct ControllerTimings {
  uint64_t full_refresh_ns = 2'000'000'000;   // a full refresh, e.g. update option 0xF7
  uint64_t fast_refresh_ns = 1'500'000'000;   // a fast refresh, e.g. update option 0xC7
  uint64_t partial_refresh_ns = 300'000'000;  // a partial refresh, e.g. update option 0xFF
  uint64_t load_ns = 5'000'000;            // an option with no display step, e.g. 0xB1: loads only
  uint64_t software_reset_ns = 2'000'000;  // CMD_SW_RESET
};

// Visible pixels (kMemoryRows rows of the first kGlassColumns bit columns) where `glass` and
// `picture` differ.
int ghost_pixels(const ImageMemory& glass, const ImageMemory& picture);

enum class ControllerState : uint8_t { idle, busy, asleep, in_reset };
const char* state_name(ControllerState state);

struct Refresh {
  int sequence = 0;  // 1 for the first refresh the panel's film strip holds
  uint8_t option = 0;
  RefreshKind kind = RefreshKind::full;
  std::size_t index = 0;  // wire event of the activation command
  uint64_t start_ns = 0;
  uint64_t end_ns = 0;
  // After the refresh: visible glass pixels that differ from the picture memory. A partial refresh
  // drives only the pixels whose picture and base bits differ; the others keep their old state.
  int ghost_pixels = 0;
  // After the refresh: the most partial drives any visible pixel has had since the last full
  // refresh (0 after a full or fast one).
  int wear_max = 0;

  // "full", "fast" or "partial".
  std::string label() const { return refresh_kind_name(kind); }
};

// One memory write command, summarised: how many bytes went where.
struct RamWrite {
  uint8_t command = 0;  // CMD_WRITE_RAM_BW or CMD_WRITE_RAM_BASE
  int bytes = 0;
  int first_x = 0, first_y = 0;  // address of the first byte
  int last_x = 0, last_y = 0;    // address of the last byte
  int min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  int window_x0 = 0, window_x1 = 0, window_y0 = 0, window_y1 = 0;  // window as it stood
  bool wrapped = false;  // bytes went on past the window's end, back at its start
};

// Why a byte did not reach the controller's logic.
enum class IgnoredBecause : uint8_t { asleep, busy, in_reset };

// What the controller did or could not do, one type each.
namespace controller_events {
// A command with its data is complete; a memory write when it begins, with no data.
struct CommandTaken {
  uint8_t code = 0;
  std::vector<uint8_t> data;
};
struct MemoryWriteEnded {
  RamWrite ram;
};
struct ResetPulse {};  // RST went low and high again: registers to defaults, sleep left
struct SoftwareReset {
  uint64_t busy_ns = 0;
};
struct DeepSleepEntered {};  // every byte ignored until a reset pulse
struct RefreshBegins {
  Refresh refresh;
  uint64_t busy_ns = 0;
};
struct RefreshEnds {  // the display step has driven the glass
  Refresh refresh;
};
struct RefreshCutShort {  // a reset pulse came during the refresh: the glass is unchanged
  Refresh refresh;
};
struct LoadBegins {  // an option with no display step runs its other steps
  uint8_t option = 0;
  uint64_t busy_ns = 0;
};
struct BusyEnds {};  // the busy line fell after a software reset or a load
struct ByteIgnored {
  uint8_t byte = 0;
  bool is_data = false;
  IgnoredBecause because = IgnoredBecause::asleep;
};
struct DataWithoutCommand {  // a data byte before any command since the reset
  uint8_t byte = 0;
};
struct UnknownCommand {
  uint8_t code = 0;
};
struct WrongDataLength {  // `data`: what the command got, the first byte too many included
  uint8_t code = 0;
  std::vector<uint8_t> data;
  int expected_length = 0;
};
struct MemoryWriteWrapped {  // a memory write went past the window's end
  RamWrite ram;
};
struct ActivationWithoutOption {};  // CMD_MASTER_ACTIVATE with no update option set
}  // namespace controller_events

using ControllerHappening =
    std::variant<controller_events::CommandTaken, controller_events::MemoryWriteEnded,
                 controller_events::ResetPulse, controller_events::SoftwareReset,
                 controller_events::DeepSleepEntered, controller_events::RefreshBegins,
                 controller_events::RefreshEnds, controller_events::RefreshCutShort,
                 controller_events::LoadBegins, controller_events::BusyEnds,
                 controller_events::ByteIgnored, controller_events::DataWithoutCommand,
                 controller_events::UnknownCommand, controller_events::WrongDataLength,
                 controller_events::MemoryWriteWrapped, controller_events::ActivationWithoutOption>;

struct ControllerEvent {
  std::size_t index = 0;  // wire event where it happened
  uint64_t time_ns = 0;
  ControllerHappening what;
};

class ControllerObserver {
 public:
  virtual ~ControllerObserver() = default;
  virtual void on_controller_event(const ControllerEvent& event) = 0;
};

// The controller. Attach it to a Wire as listener and busy driver; it starts as after power-up:
// registers at their defaults, both memories and the glass white, not asleep.
class ControllerModel : public WireListener, public BusyDriver {
 public:
  explicit ControllerModel(ControllerTimings timings = {}, PanelWiring wiring = {});

  void add_observer(ControllerObserver* observer) { observers_.push_back(observer); }

  void on_event(const WireEvent& event, std::size_t index) override;
  int busy_level(uint64_t time_ns) override;
  uint64_t level_holds_until(uint64_t time_ns) override;

  // Ends a refresh whose time is over by `time_ns` (the display step drives the glass), and
  // closes a command still taking data. Called at the end of a run.
  void finish(uint64_t time_ns, std::size_t index);

  const ImageMemory& picture_memory() const { return picture_; }
  const ImageMemory& base_memory() const { return base_; }
  const ImageMemory& glass() const { return glass_; }
  const WearCounts& wear() const { return wear_; }
  // Puts the controller in the state an earlier program left the panel in (the panel keeps its
  // memories, glass and sleep while it has power): registers as after a reset pulse. This run's
  // refreshes are numbered on from `refreshes_before`.
  void restore(const ImageMemory& picture, const ImageMemory& base, const ImageMemory& glass,
               const WearCounts& wear, bool asleep, int refreshes_before);
  const ControllerRegisters& registers() const { return registers_; }
  ControllerState state() const;
  const ControllerTimings& timings() const { return timings_; }
  // Refreshes of this run (the sequence numbers go on from the refreshes before it).
  int refresh_count() const { return refresh_count_; }
  // The latest refresh, ended or under way (all zero before the first).
  const Refresh& last_refresh() const { return refresh_; }

 private:
  // What keeps the busy line high.
  enum class BusyWith : uint8_t { software_reset, load, refresh };
  struct Idle {};
  struct Busy {
    uint64_t until_ns;
    BusyWith with;
  };
  struct Asleep {};
  struct InReset {};
  // The command taking data.
  struct OpenCommand {
    uint8_t code = 0;
    const CommandEntry* entry = nullptr;  // nullptr for an unknown command
    std::size_t index = 0;
    uint64_t time_ns = 0;
    int bytes = 0;
    std::vector<uint8_t> data;  // kept for commands of fixed length only
    bool too_many_reported = false;
  };

  // How the address counters step through the window during a memory write.
  struct Stepping {
    bool x_rises = true, y_rises = true, y_first = false;
    int x_low = 0, x_high = 0, y_low = 0, y_high = 0;
  };

  void emit(std::size_t index, uint64_t time_ns, ControllerHappening what);
  void ignore(const WireEvent& event, std::size_t index);
  void settle(uint64_t time_ns, std::size_t index);
  void on_reset_line(int level, std::size_t index, uint64_t time_ns);
  void take_command(uint8_t code, std::size_t index, uint64_t time_ns);
  void take_data(uint8_t byte, std::size_t index, uint64_t time_ns);
  void complete(const CommandEntry& entry, std::size_t index, uint64_t time_ns);
  void close_command(std::size_t index, uint64_t time_ns);
  void write_ram(uint8_t byte, std::size_t index, uint64_t time_ns);
  void step_counters();
  void reset_registers();
  void activate(std::size_t index, uint64_t time_ns);
  void drive_glass(RefreshKind kind);

  ControllerTimings timings_;
  PanelWiring wiring_;
  std::vector<ControllerObserver*> observers_;

  ImageMemory picture_{};
  ImageMemory base_{};
  ImageMemory glass_{};
  WearCounts wear_{};
  int wear_max_ = 0;        // highest_wear(wear_), kept as the counts grow
  bool wear_clear_ = true;  // every count 0: a full refresh has nothing to clear
  ControllerRegisters registers_;
  // The one record of what the controller is doing.
  std::variant<Idle, Busy, Asleep, InReset> phase_ = Idle{};

  std::optional<OpenCommand> open_;
  // While a memory write takes data: the memory it writes and how its counters step.
  ImageMemory* memory_ = nullptr;
  Stepping stepping_;
  RamWrite ram_;
  bool window_full_ = false;  // the counters went past the window's last address

  Refresh refresh_;
  int refresh_count_ = 0;
  int refreshes_before_ = 0;
};

}  // namespace epd::sim
