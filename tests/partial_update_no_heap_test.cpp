// The ghost-free partial updates and the region update allocate nothing on the heap, on the
// simulated panel (without the controller model, whose own records allocate).
#include <gtest/gtest.h>

#include <cstdint>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "epd_region.h"
#include "heap_counter.h"
#include "simulator.h"
#include "test_panel.h"

using namespace epd::testing;

namespace {

TEST(NoHeap, NoGhostFreeOrRegionUpdateAllocates) {
  // Events are not kept, so that the simulator's own record does not grow during the count.
  epd::sim::SimSettings settings;
  settings.wire.keep_events = false;
  test_panel::fresh(settings);
  static uint8_t frame[PANEL_FRAME_BYTES] = {};
  Image_Init(frame, 128, 250, 90, PIXEL_WHITE);
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(frame);
  const std::size_t events = epd::sim::simulator().wire().event_count();
  const std::size_t seen = heap_counter::allocations_during([] {
    EPD_Display_Partial(frame);
    EPD_Display_Partial_Window(frame, 3, 17, 5, 40);
    EPD_Display_Partial_Window(nullptr, 0, 0, 16, 250);
    EPD_Display_Region(0, 0, 250, 128);
    EPD_Display_Region(13, 3, 27, 21);
    EPD_Display_Region(5, 5, 5, 5);
    EPD_DeepSleep();
  });
  EXPECT_EQ(seen, 0u);
  // Four windows of bytes went out: the updates really ran.
  EXPECT_GT(epd::sim::simulator().wire().event_count(), events + 4 * 5 * 2 * 40);
}

}  // namespace
