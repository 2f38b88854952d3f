// The tests' delay_xms: records the busy-loop delay in the simulator instead of spending it.
#include <cstdint>

#include "simulator.h"

void delay_xms(uint32_t xms) {
  epd::sim::simulator().wire().note_busy_loop_delay(xms);
}
