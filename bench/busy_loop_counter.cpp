// The counting delay_xms of epd_bench_without_busy_loop; see busy_loop_counter.h.
#include "busy_loop_counter.h"

namespace {

uint64_t units = 0;

}  // namespace

namespace epd::bench {

uint64_t busy_loop_units() {
  return units;
}

}  // namespace epd::bench

void delay_xms(uint32_t xms) {
  units += xms;
}
