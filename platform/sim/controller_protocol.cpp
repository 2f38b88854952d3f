// Look-ups and names of the controller's protocol, and the one place a data byte sets a register.
#include "controller_protocol.h"

#include <cstdio>

namespace epd::sim {
namespace {

// The register of `field` as a number; nullptr for the update option, which is kept apart.
int* field_of(ControllerRegisters& r, Field field) {
  // The switch has no default, so a compiler that warns about unhandled enumerators points here
  // when a Field is added.
  switch (field) {
    case Field::last_gate_line:
      return &r.last_gate_line;
    case Field::gate_option:
      return &r.gate_option;
    case Field::deep_sleep_mode:
      return &r.deep_sleep_mode;
    case Field::data_entry_mode:
      return &r.data_entry_mode;
    case Field::temperature_sensor:
      return &r.temperature_sensor;
    case Field::temperature:
      return &r.temperature;
    case Field::update_control_1:
      return &r.update_control_1;
    // The update option is a std::optional<uint8_t>, so no int* can refer to it. The nullptr this
    // leads to is the sign apply_data_byte waits for.
    case Field::update_option:
      break;
    case Field::border:
      return &r.border;
    case Field::x_window_start:
      return &r.x_window_start;
    case Field::x_window_end:
      return &r.x_window_end;
    case Field::y_window_start:
      return &r.y_window_start;
    case Field::y_window_end:
      return &r.y_window_end;
    case Field::x_counter:
      return &r.x_counter;
    case Field::y_counter:
      return &r.y_counter;
  }
  return nullptr;
}

}  // namespace

const CommandEntry* find_command(uint8_t code) {
  // The pointer returned leads into the constant table, so it stays valid for the whole program
  // and nobody frees it.
  for (const CommandEntry& command : kCommands) {
    if (command.code == code) return &command;
  }
  return nullptr;
}

std::string command_name(uint8_t code) {
  if (const CommandEntry* command = find_command(code)) return command->name;
  // Ten characters of text, two hex digits and the end mark make 13, so 16 are enough for any
  // code.
  char text[16];
  std::snprintf(text, sizeof text, "unknown 0x%02X", code);
  return text;
}

void apply_data_byte(ControllerRegisters& registers, DataByte data, uint8_t byte) {
  int* field = field_of(registers, data.field);
  if (field == nullptr) {
    // Stored whole, whatever data.bits says. The assignment also gives the optional a value, so an
    // option of 0x00 differs from none sent since the reset.
    registers.update_option = byte;
    return;
  }
  int& value = *field;
  switch (data.bits) {
    case Bits::whole:
      value = byte;
      break;
    case Bits::low_3:
      value = byte & 0x07;
      break;
    case Bits::low_6:
      value = byte & 0x3F;
      break;
    case Bits::low_byte:
      // A row number comes in two bytes, each keeping what the other set: from 0x000, the byte
      // 0x27 gives 0x027, then 0x01 through bit_8 gives 0x127, row 295.
      value = (value & ~0xFF) | byte;
      break;
    case Bits::bit_8:
      value = (value & 0xFF) | ((byte & 0x01) << 8);
      break;
    case Bits::high_byte:
      value = (value & 0xFF) | (byte << 8);
      break;
  }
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

std::string update_steps_text(uint8_t option) {
  std::string text;
  for (const UpdateStepInfo& info : kUpdateSteps) {
    // The table runs from the top bit down, so the names come in running order: 0xC7 gives "enable
    // clock, enable analog, display, disable analog, disable clock".
    if ((option & info.step) == 0) continue;
    if (!text.empty()) text += ", ";
    text += info.name;
  }
  return text.empty() ? "no step" : text;
}

std::string loads_text(uint8_t option) {
  const bool temperature = (option & step_load_temperature) != 0;
  const bool waveform = (option & step_load_waveform) != 0;
  if (temperature && waveform) return "the temperature and the waveform";
  if (temperature) return "the temperature";
  if (waveform) return "the waveform";
  return "nothing";
}

}  // namespace epd::sim
