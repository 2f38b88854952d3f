#include "expected_sequences.h"

namespace epd::testing::expected {

using namespace epd::testing::wire_steps;

namespace {

Steps full_setup(bool with_update_options) {
  Steps s = reset_pulse() + busy_wait() + command(0x12) + busy_wait() +
            // Driver output control: 250 gate lines, with a busy-loop delay after each of the
            // first three bytes.
            command(0x01) + busy_loop(10) + data_bytes({0xF9}) + busy_loop(10) +
            data_bytes({0x00}) + busy_loop(10) + data_bytes({0x00}) + command(0x11, {0x01}) +
            command(0x44, {0x00, 0x0F}) + command(0x45, {0xF9, 0x00, 0x00, 0x00}) +
            command(0x3C, {0x05});
  if (with_update_options) s = s + command(0x21, {0x00, 0x80});
  return s + command(0x18, {0x80}) + command(0x4E, {0x00}) + command(0x4F, {0xF9, 0x00}) +
         busy_wait();
}

}  // namespace

Steps hw_init() {
  return full_setup(true);
}
Steps hw_init_gui() {
  return full_setup(false);
}

Steps hw_init_fast() {
  return reset_pulse() + command(0x12) + busy_wait() +
         // The data entry mode, window and counters of the full set-ups, so that frames show the
         // same way round on both paths.
         command(0x11, {0x01}) + command(0x44, {0x00, 0x0F}) +
         command(0x45, {0xF9, 0x00, 0x00, 0x00}) + command(0x4E, {0x00}) +
         command(0x4F, {0xF9, 0x00}) + command(0x18, {0x80}) + command(0x22, {0xB1}) +
         command(0x20) + busy_wait() + command(0x1A, {0x64, 0x00}) + command(0x22, {0x91}) +
         command(0x20) + busy_wait();
}

Steps update(uint8_t option) {
  return command(0x22, {option}) + command(0x20) + busy_wait();
}

Steps frame_write(uint8_t ram_command, const std::vector<uint8_t>& frame) {
  return command(ram_command) + data_bytes(frame);
}

Steps white_frame() {
  return command(0x24) + data_bytes(std::vector<uint8_t>(4000, 0xFF));
}

Steps deep_sleep() {
  return command(0x10, {0x01}) + busy_loop(100);
}

}  // namespace epd::testing::expected
