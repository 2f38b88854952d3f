// Force-included into the test build of the panel driver: makes delay_xms a weak definition, so
// that the tests' own delay_xms (busy_loop_recorder.cpp) takes its place and every busy-loop delay
// shows in the simulator's record, with its count, at its place among the wire events.
#pragma once

#include <cstdint>

__attribute__((weak)) void delay_xms(uint32_t xms);
