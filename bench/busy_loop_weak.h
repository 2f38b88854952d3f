// Force-included into the driver for epd_bench_without_busy_loop: makes the driver's delay_xms a
// weak definition, which the counting one of busy_loop_counter.cpp replaces.
#pragma once

#include <cstdint>

__attribute__((weak)) void delay_xms(uint32_t xms);
