// The controller's protocol, stated once: the commands this controller family takes (code, name,
// data length, what each data byte sets, what the command does to the memories, the busy line and
// sleep), the registers they set with their reset defaults, and the update option's steps. The
// controller model, the checker, the trace, the page and the tests read it from here. It is
// written from how such a controller behaves, not from any driver's tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "epd_wiring.h"

namespace epd::sim {

constexpr int kMemoryRowBytes = PANEL_ROW_BYTES;  // X addresses: bytes of 8 pixels per memory row
constexpr int kMemoryRows = PANEL_ROWS;           // Y addresses: memory rows, one per gate line
constexpr int kMemoryBytes = kMemoryRowBytes * kMemoryRows;
// The glass shows the gate rows of the first bit columns of each memory row.
constexpr int kGlassColumns = PANEL_GLASS_COLUMNS;

// The registers the commands set, as the controller holds them; the values here are those a reset
// (pulse or CMD_SW_RESET) gives them.
struct ControllerRegisters {
  int last_gate_line = kMemoryRows - 1;  // CMD_DRIVER_OUTPUT: gate lines less one, 9 bits
  int gate_option = 0x00;
  int deep_sleep_mode = 0x00;
  // CMD_DATA_ENTRY_MODE: bit 0 X rises (else falls), bit 1 Y rises (else falls), bit 2 the
  // Y counter moves first (else X first).
  int data_entry_mode = 0x03;
  int temperature_sensor = 0x48;         // CMD_TEMP_SENSOR
  int temperature = 0x0000;              // CMD_TEMP_WRITE, first byte high
  int update_control_1 = 0x0000;         // CMD_UPDATE_CTRL1, first byte high
  std::optional<uint8_t> update_option;  // CMD_UPDATE_CTRL2; none after a reset
  int border = 0xC0;                     // CMD_BORDER
  int x_window_start = 0, x_window_end = kMemoryRowBytes - 1;  // CMD_RAM_X_WINDOW, X bytes
  int y_window_start = 0, y_window_end = kMemoryRows - 1;      // CMD_RAM_Y_WINDOW, rows
  int x_counter = 0, y_counter = 0;  // CMD_RAM_X_COUNTER, CMD_RAM_Y_COUNTER
};

// A register a data byte sets.
enum class Field : uint8_t {
  last_gate_line,
  gate_option,
  deep_sleep_mode,
  data_entry_mode,
  temperature_sensor,
  temperature,
  update_control_1,
  update_option,
  border,
  x_window_start,
  x_window_end,
  y_window_start,
  y_window_end,
  x_counter,
  y_counter,
};

// Which bits of the register a data byte sets.
enum class Bits : uint8_t {
  whole,      // the register is the byte
  low_3,      // the register is the byte's low 3 bits
  low_6,      // the register is the byte's low 6 bits (an X address)
  low_byte,   // bits 0 to 7 of the register, the rest kept
  bit_8,      // bit 8 of the register from the byte's bit 0, bits 0 to 7 kept (a row number)
  high_byte,  // bits 8 to 15 of the register, bits 0 to 7 kept
};

struct DataByte {
  Field field;
  Bits bits;
};

// What a command does besides setting registers from its data bytes.
enum class Effect : uint8_t {
  registers_only,
  deep_sleep,      // once its data byte is in: asleep when the mode's low 2 bits are not 0
  software_reset,  // registers to their defaults, busy for the software reset time
  activation,      // runs the update option's steps; busy while they run
  write_picture,   // its data bytes go into the picture memory at the counters
  write_base,      // its data bytes go into the base memory at the counters
};

constexpr int kAnyLength = -1;  // the memory writes take any number of data bytes

struct CommandEntry {
  uint8_t code;
  const char* name;
  int data_length;  // kAnyLength for the memory writes
  Effect effect;
  // Writes the picture or base memory or sets up or starts a refresh: a sleeping controller loses
  // what the sender meant to show.
  bool shows;
  DataByte data[4];  // what data byte 0, 1, ... sets (the first data_length entries)
};

// clang-format off
inline constexpr CommandEntry kCommands[] = {
    {0x01, "CMD_DRIVER_OUTPUT", 3, Effect::registers_only, false,
     {{Field::last_gate_line, Bits::low_byte}, {Field::last_gate_line, Bits::bit_8},
      {Field::gate_option, Bits::whole}}},
    {0x10, "CMD_DEEP_SLEEP", 1, Effect::deep_sleep, false,
     {{Field::deep_sleep_mode, Bits::whole}}},
    {0x11, "CMD_DATA_ENTRY_MODE", 1, Effect::registers_only, false,
     {{Field::data_entry_mode, Bits::low_3}}},
    {0x12, "CMD_SW_RESET", 0, Effect::software_reset, false, {}},
    {0x18, "CMD_TEMP_SENSOR", 1, Effect::registers_only, false,
     {{Field::temperature_sensor, Bits::whole}}},
    {0x1A, "CMD_TEMP_WRITE", 2, Effect::registers_only, false,
     {{Field::temperature, Bits::high_byte}, {Field::temperature, Bits::low_byte}}},
    {0x20, "CMD_MASTER_ACTIVATE", 0, Effect::activation, true, {}},
    {0x21, "CMD_UPDATE_CTRL1", 2, Effect::registers_only, false,
     {{Field::update_control_1, Bits::high_byte}, {Field::update_control_1, Bits::low_byte}}},
    {0x22, "CMD_UPDATE_CTRL2", 1, Effect::registers_only, true,
     {{Field::update_option, Bits::whole}}},
    {0x24, "CMD_WRITE_RAM_BW", kAnyLength, Effect::write_picture, true, {}},
    {0x26, "CMD_WRITE_RAM_BASE", kAnyLength, Effect::write_base, true, {}},
    {0x3C, "CMD_BORDER", 1, Effect::registers_only, false, {{Field::border, Bits::whole}}},
    {0x44, "CMD_RAM_X_WINDOW", 2, Effect::registers_only, false,
     {{Field::x_window_start, Bits::low_6}, {Field::x_window_end, Bits::low_6}}},
    {0x45, "CMD_RAM_Y_WINDOW", 4, Effect::registers_only, false,
     {{Field::y_window_start, Bits::low_byte}, {Field::y_window_start, Bits::bit_8},
      {Field::y_window_end, Bits::low_byte}, {Field::y_window_end, Bits::bit_8}}},
    {0x4E, "CMD_RAM_X_COUNTER", 1, Effect::registers_only, false,
     {{Field::x_counter, Bits::low_6}}},
    {0x4F, "CMD_RAM_Y_COUNTER", 2, Effect::registers_only, false,
     {{Field::y_counter, Bits::low_byte}, {Field::y_counter, Bits::bit_8}}},
};
// clang-format on

// The command of `code`; nullptr for a byte the controller does not know.
const CommandEntry* find_command(uint8_t code);
// The command's name ("CMD_SW_RESET"), or "unknown 0x5A".
std::string command_name(uint8_t code);
// Sets the register `data.field` from `byte` as `data.bits` says.
void apply_data_byte(ControllerRegisters& registers, DataByte data, uint8_t byte);
inline bool is_memory_write(const CommandEntry& command) {
  return command.effect == Effect::write_picture || command.effect == Effect::write_base;
}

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

// What an activation shows, from its option's steps:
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
// What the load steps of `option` load: "the temperature and the waveform", "the waveform",
// "nothing".
std::string loads_text(uint8_t option);

}  // namespace epd::sim
