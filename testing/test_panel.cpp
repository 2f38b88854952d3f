/*
 * Because wire_of goes through fresh first, the steps it decodes come from the operation alone,
 * not from the set-up or from an earlier test's simulator.
 */
#include "test_panel.h"

#include <gtest/gtest.h>

#include "2in13_epd.h"
#include "simulator.h"

namespace epd::testing::test_panel {

void fresh(const epd::sim::SimSettings& settings) {
  epd::sim::reset_simulator(settings);
  ::testing::internal::CaptureStdout();
  EPD_GPIO_Init();
  ::testing::internal::GetCapturedStdout();
  // Cleared last, since EPD_GPIO_Init has just left its own calls in the record.
  epd::sim::simulator().wire().clear_events();
}

epd::testing::wire_steps::Steps wire_of(const std::function<void()>& operation,
                                        const epd::sim::SimSettings& settings) {
  fresh(settings);
  operation();
  return epd::testing::wire_steps::decode(epd::sim::simulator().wire().events());
}

}  // namespace epd::testing::test_panel
