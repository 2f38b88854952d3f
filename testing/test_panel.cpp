#include "test_panel.h"

#include <gtest/gtest.h>

#include "2in13_epd.h"
#include "simulator.h"

namespace test_panel {

void fresh(const panel_sim::SimSettings& settings) {
  panel_sim::reset_simulator(settings);
  testing::internal::CaptureStdout();
  EPD_GPIO_Init();
  testing::internal::GetCapturedStdout();
  panel_sim::simulator().wire().clear_events();
}

wire_steps::Steps wire_of(const std::function<void()>& operation,
                          const panel_sim::SimSettings& settings) {
  fresh(settings);
  operation();
  return wire_steps::decode(panel_sim::simulator().wire().events());
}

}  // namespace test_panel
