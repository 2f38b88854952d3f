// What each whole-screen operation of the panel driver must put on the wire, step by step, with
// the controller's busy line low (every busy wait then ends at its first read).
#pragma once

#include <cstdint>
#include <vector>

#include "wire_steps.h"

namespace epd::testing::expected {

using epd::testing::wire_steps::Steps;

Steps hw_init();       // full set-up with the update options
Steps hw_init_gui();   // the same without them
Steps hw_init_fast();  // reset, software reset, geometry, two activations
Steps update(uint8_t option);
Steps frame_write(uint8_t ram_command, const std::vector<uint8_t>& frame);
Steps white_frame();  // CMD_WRITE_RAM_BW and 4000 bytes of 0xFF
Steps deep_sleep();

}  // namespace epd::testing::expected
