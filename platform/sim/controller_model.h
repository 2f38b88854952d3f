// Controller model: the second layer of the panel simulator. It listens to the pins-and-bytes
// layer (wire.h) and behaves as the panel's display controller does: it takes command and data
// bytes, keeps the registers, the two image memories, the RAM windows and address counters, runs
// the reset pulse, software reset, deep sleep and update activation, and drives the busy line.
// It tells what happens inside it to its observers (trace, checker, glass output), and knows
// nothing of them, nor of the panel driver's own tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controller_protocol.h"
#include "wire.h"

namespace panel_sim {

constexpr int kMemoryRowBytes = 16;  // X addresses: bytes of 8 pixels per memory row
constexpr int kMemoryRows = 250;     // Y addresses: memory rows, one per gate line
constexpr int kMemoryBytes = kMemoryRowBytes * kMemoryRows;

// One image memory (or the glass): row after row, 16 bytes a row, most significant bit leftmost,
// bit 1 white.
using ImageMemory = std::array<uint8_t, kMemoryBytes>;

// How long the controller keeps the busy line high. Adjustable by settings (settings.h).
struct ControllerTimings {
  uint64_t full_refresh_ns = 2'000'000'000;   // a full refresh, e.g. update option 0xF7
  uint64_t fast_refresh_ns = 1'500'000'000;   // a fast refresh, e.g. update option 0xC7
  uint64_t partial_refresh_ns = 300'000'000;  // a partial refresh, e.g. update option 0xFF
  uint64_t load_ns = 5'000'000;            // an option with no display step, e.g. 0xB1: loads only
  uint64_t software_reset_ns = 2'000'000;  // CMD_SW_RESET
};

// A command the controller knows: its byte, its name and how many data bytes it takes
// (-1: any number, the RAM writes).
struct CommandInfo {
  uint8_t code;
  const char* name;
  int data_length;
};

// Visible pixels (kMemoryRows rows of the first kGlassColumns bit columns) where `glass` and
// `picture` differ.
int ghost_pixels(const ImageMemory& glass, const ImageMemory& picture);

// The controller's command set; nullptr for a byte it does not know.
const CommandInfo* find_command(uint8_t code);
// The command's name ("CMD_SW_RESET"), or "unknown 0x5A".
std::string command_name(uint8_t code);

enum class ControllerState : uint8_t { idle, busy, asleep, in_reset };
const char* state_name(ControllerState state);

// The glass shows 250 gate rows of the first 122 bit columns of each memory row.
constexpr int kGlassColumns = 122;

struct Refresh {
  int sequence = 0;  // 1 for the first refresh of the run
  uint8_t option = 0;
  RefreshKind kind = RefreshKind::full;
  std::size_t index = 0;  // wire event of the activation command
  uint64_t start_ns = 0;
  uint64_t end_ns = 0;
  // After the refresh: visible glass pixels that differ from the picture memory. A partial refresh
  // drives only the pixels whose picture and base bits differ; the others keep their old state.
  int ghost_pixels = 0;

  // "full", "fast" or "partial".
  std::string label() const { return refresh_kind_name(kind); }
};

// One RAM write command, summarised: how many bytes went where.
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

struct ControllerEvent {
  enum class Kind : uint8_t {
    command,                    // a command with its data is complete: command, data
    ram_write,                  // a RAM write ended: ram
    reset_pulse,                // RST went low and high again: registers to defaults, sleep left
    software_reset,             // CMD_SW_RESET: registers to defaults, busy for busy_ns
    deep_sleep,                 // deep sleep entered: every byte ignored until a reset pulse
    refresh_begins,             // refresh, busy_ns
    load_begins,                // an option with no display step: option, busy_ns
    refresh_ends,               // refresh; the display step has driven the glass
    refresh_cut_short,          // a reset pulse came during the refresh: the glass is unchanged
    busy_ends,                  // the busy line fell after a software reset or a load
    byte_ignored,               // byte, is_data, ignored_because
    data_without_command,       // byte: a data byte before any command since the reset
    unknown_command,            // command
    wrong_data_length,          // command, data (the bytes it got), expected_length
    ram_write_wrapped,          // command: a RAM write went past the window's end
    activation_without_option,  // CMD_MASTER_ACTIVATE with no update option set
  };
  Kind kind = Kind::command;
  std::size_t index = 0;  // wire event where it happened
  uint64_t time_ns = 0;
  uint8_t command = 0;
  std::vector<uint8_t> data;
  int expected_length = 0;
  uint8_t byte = 0;
  bool is_data = false;
  IgnoredBecause ignored_because = IgnoredBecause::asleep;
  RamWrite ram;
  Refresh refresh;
  uint64_t busy_ns = 0;
  uint8_t option = 0;
};

const char* kind_name(ControllerEvent::Kind kind);

class ControllerObserver {
 public:
  virtual ~ControllerObserver() = default;
  virtual void on_controller_event(const ControllerEvent& event) = 0;
};

// The registers the commands set, as the controller holds them.
struct ControllerRegisters {
  int gate_lines = kMemoryRows;  // CMD_DRIVER_OUTPUT: lines less one, plus one
  uint8_t gate_option = 0x00;
  // CMD_DATA_ENTRY_MODE: bit 0 X rises (else falls), bit 1 Y rises (else falls), bit 2 the
  // Y counter moves first (else X first).
  uint8_t data_entry_mode = 0x03;
  int x_window_start = 0, x_window_end = kMemoryRowBytes - 1;  // CMD_RAM_X_WINDOW, X bytes
  int y_window_start = 0, y_window_end = kMemoryRows - 1;      // CMD_RAM_Y_WINDOW, rows
  int x_counter = 0, y_counter = 0;
  uint8_t border = 0xC0;  // CMD_BORDER
  uint8_t update_control1[2] = {0x00, 0x00};
  std::optional<uint8_t> update_option;   // CMD_UPDATE_CTRL2; none after a reset
  uint8_t temperature_sensor = 0x48;      // CMD_TEMP_SENSOR
  uint8_t temperature[2] = {0x00, 0x00};  // CMD_TEMP_WRITE
  uint8_t deep_sleep_mode = 0x00;
};

// The controller. Attach it to a Wire as listener and busy driver; it starts as after power-up:
// registers at their defaults, both memories and the glass white, not asleep.
class ControllerModel : public WireListener, public BusyDriver {
 public:
  explicit ControllerModel(ControllerTimings timings = {}, PanelWiring wiring = {});

  void add_observer(ControllerObserver* observer) { observers_.push_back(observer); }

  void on_event(const WireEvent& event, std::size_t index) override;
  int busy_level(uint64_t time_ns) override;

  // Ends a refresh whose time is over by `time_ns` (the glass takes the picture memory), and
  // closes a command still taking data. Called at the end of a run.
  void finish(uint64_t time_ns, std::size_t index);

  const ImageMemory& picture_memory() const { return picture_; }
  const ImageMemory& base_memory() const { return base_; }
  const ImageMemory& glass() const { return glass_; }
  const ControllerRegisters& registers() const { return registers_; }
  ControllerState state() const { return state_; }
  const ControllerTimings& timings() const { return timings_; }
  int refresh_count() const { return refresh_count_; }
  // The latest refresh, ended or under way (all zero before the first).
  const Refresh& last_refresh() const { return refresh_; }

 private:
  void settle(uint64_t time_ns, std::size_t index);
  void emit(ControllerEvent event);
  void take_command(uint8_t code, std::size_t index, uint64_t time_ns);
  void take_data(uint8_t byte, std::size_t index, uint64_t time_ns);
  void close_command(std::size_t index, uint64_t time_ns);
  void apply_register_byte(uint8_t code, int position, uint8_t byte);
  void write_ram(uint8_t byte, std::size_t index, uint64_t time_ns);
  void step_counters();
  void reset_registers();
  void activate(std::size_t index, uint64_t time_ns);
  void drive_glass(RefreshKind kind);
  void set_state(ControllerState state) { state_ = state; }

  ControllerTimings timings_;
  PanelWiring wiring_;
  std::vector<ControllerObserver*> observers_;

  ImageMemory picture_{};
  ImageMemory base_{};
  ImageMemory glass_{};
  ControllerRegisters registers_;
  ControllerState state_ = ControllerState::idle;

  // The command taking data, if any.
  bool have_command_ = false;
  uint8_t command_ = 0;
  std::size_t command_index_ = 0;
  uint64_t command_time_ = 0;
  std::vector<uint8_t> command_data_;  // kept for commands of fixed length only
  int command_bytes_ = 0;
  bool too_many_reported_ = false;
  RamWrite ram_;
  bool window_full_ = false;  // the counters went past the window's last address

  bool rst_low_ = false;
  // Busy line: high until busy_until_ns_ while busy_.
  bool busy_ = false;
  uint64_t busy_until_ns_ = 0;
  bool refreshing_ = false;
  Refresh refresh_;
  int refresh_count_ = 0;
  bool asleep_ = false;
};

}  // namespace panel_sim
