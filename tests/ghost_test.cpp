// Ghosts, as the simulated glass counts them: the partial windows used as a clock once used
// them leave old ink behind; the ghost-free updates, the clock's own run among them, leave none.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "2in13_epd.h"
#include "child_process.h"
#include "controller_model.h"
#include "controller_panel.h"
#include "demo_bitmaps.h"
#include "epd_gui.h"
#include "epd_region.h"
#include "fonts.h"
#include "simulator.h"
#include "test_panel.h"
#include "wire_steps.h"
#include "wiringPi.h"

using namespace epd::testing;

namespace {

namespace fs = std::filesystem;
using epd::sim::ControllerEvent;

// The ghost count and the glass after every refresh the controller ends, in order.
class RefreshRecorder : public epd::sim::ControllerObserver {
 public:
  void on_controller_event(const ControllerEvent& event) override {
    const auto* ends = std::get_if<epd::sim::controller_events::RefreshEnds>(&event.what);
    if (ends == nullptr) return;
    ghosts.push_back(ends->refresh.ghost_pixels);
    glasses.push_back(epd::sim::simulator().controller()->glass());
  }
  std::vector<int> ghosts;
  std::vector<epd::sim::ImageMemory> glasses;
};

epd::sim::ControllerModel& fresh_controller(RefreshRecorder& recorder) {
  test_panel::fresh(controller_panel::with_controller());
  epd::sim::ControllerModel& controller = *epd::sim::simulator().controller();
  controller.add_observer(&recorder);
  return controller;
}

struct Time {
  int hour, minute;
};

Time minutes_after(Time start, int minutes) {
  const int total = (start.hour * 60 + start.minute + minutes) % (24 * 60);
  return {total / 60, total % 60};
}

TEST(Ghosts, PartWindowsUsedAsTheOldClockUsedThemLeaveGhostsThatBuildUp) {
  RefreshRecorder recorder;
  epd::sim::ControllerModel& controller = fresh_controller(recorder);
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(gImage_basemap);
  // Twelve minutes from 23:55 in the face's five windows, one call each, the base memory left
  // holding the face.
  for (int update = 0; update < 12; update++) {
    const Time t = minutes_after({23, 55}, update);
    const uint8_t* digit[4] = {Num + 256 * (t.hour / 10), Num + 256 * (t.hour % 10),
                               Num + 256 * (t.minute / 10), Num + 256 * (t.minute % 10)};
    EPD_Dis_Part_myself(32, 174, digit[0], 32, 142, digit[1], 32, 110, gImage_numdot, 32, 78,
                        digit[2], 32, 46, digit[3], 32, 64);
    EPD_DeepSleep();
  }
  ASSERT_EQ(recorder.ghosts.size(), 13u);
  EXPECT_EQ(recorder.ghosts[0], 0) << "the face's full refresh";
  EXPECT_EQ(recorder.ghosts[1], 0) << "the first time: every inked pixel differs from the face";
  for (std::size_t refresh = 2; refresh < recorder.ghosts.size(); refresh++) {
    EXPECT_GT(recorder.ghosts[refresh], 0) << "refresh " << refresh + 1;
  }
  // Old ink stays where a later digit is white: the ghosts build up.
  EXPECT_GT(recorder.ghosts.back(), recorder.ghosts[2]);
  EXPECT_NE(controller.glass(), controller.picture_memory());
}

// The demo's landscape canvas, over a frame.
uint8_t canvas[PANEL_FRAME_BYTES];

TEST(Ghosts, RegionUpdatesOverSixtyClockUpdatesLeaveNone) {
  RefreshRecorder recorder;
  epd::sim::ControllerModel& controller = fresh_controller(recorder);
  Image_Init(canvas, 128, 250, 90, PIXEL_WHITE);
  Gui_DrawBitMap(gImage_basemap);
  EPD_HW_Init();
  EPD_SetRAMValue_BaseMap(canvas);
  for (int update = 0; update < 60; update++) {
    const Time t = minutes_after({9, 58}, update);
    char text[6];
    std::snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minute);
    Gui_ClearWindows(45, 32, 205, 96, PIXEL_WHITE);
    Gui_Draw_Str(60, 52, text, &Font24, PIXEL_WHITE, PIXEL_BLACK);
    ASSERT_TRUE(EPD_Display_Region(45, 32, 205, 96));
    EPD_DeepSleep();
    ASSERT_EQ(recorder.ghosts.size(), static_cast<std::size_t>(update + 2));
    EXPECT_EQ(recorder.ghosts.back(), 0) << "update " << update + 1 << " at " << text;
  }
  EXPECT_EQ(controller.glass(), controller.picture_memory());
  EXPECT_EQ(controller.base_memory(), controller.picture_memory());
}

// Puts `steps` on the wire again through the driver's transport.
void replay(const wire_steps::Steps& steps) {
  using wire_steps::Kind;
  for (const wire_steps::Step& step : steps) {
    switch (step.kind) {
      case Kind::command:
        Epaper_Write_Command(static_cast<uint8_t>(step.value));
        break;
      case Kind::data:
        Epaper_Write_Data(static_cast<uint8_t>(step.value));
        break;
      case Kind::reset_level:
        digitalWrite(PIN_RST, step.value);
        break;
      case Kind::busy_wait:
        Epaper_READBUSY();
        break;
      case Kind::delay_ms:
        delay(static_cast<unsigned int>(step.value));
        break;
      default:
        break;
    }
  }
}

// Runs `program` with `arguments` on the simulated panel in fast virtual time with its wire log
// kept, and replays the log into `recorder`'s controller; false when the program failed.
bool replayed_run(const std::string& program, const std::vector<std::string>& arguments,
                  RefreshRecorder& recorder) {
  const fs::path log = fs::temp_directory_path() / ("epd_ghost_run_" + std::to_string(getpid()));
  const child_process::Finished finished = child_process::run(program, arguments,
                                                              {{"EPD_SIM_SPEED", "fast"},
                                                               {"EPD_SIM_OUT", ""},
                                                               {"EPD_SIM_PANEL", "none"},
                                                               {"EPD_CLOCK_START", "23:30"},
                                                               {"EPD_SIM_WIRE_LOG", log.string()}});
  std::string text;
  if (std::FILE* file = std::fopen(log.c_str(), "rb")) {
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      text.append(buffer, got);
    }
    std::fclose(file);
  }
  fs::remove(log);
  fresh_controller(recorder);
  replay(wire_steps::decode_log(text));
  return finished.exit_code == 0;
}

TEST(Ghosts, ClockRunOfSixtyUpdatesLeavesNone) {
#ifndef EPD_CLOCK_PROGRAM
  GTEST_SKIP() << "the examples are not built (EPD_BUILD_EXAMPLES)";
#else
  RefreshRecorder recorder;
  ASSERT_TRUE(replayed_run(EPD_CLOCK_PROGRAM, {"60"}, recorder));
  ASSERT_EQ(recorder.ghosts.size(), 61u) << "the face and sixty updates";
  for (std::size_t refresh = 0; refresh < recorder.ghosts.size(); refresh++) {
    EXPECT_EQ(recorder.ghosts[refresh], 0) << "refresh " << refresh + 1;
  }
  const epd::sim::ControllerModel& controller = *epd::sim::simulator().controller();
  EXPECT_EQ(controller.glass(), controller.picture_memory());
#endif
}

TEST(Ghosts, RegionUpdatePageProgramUpdatesItsRegionAloneAndLeavesNone) {
  RefreshRecorder recorder;
  ASSERT_TRUE(replayed_run(EPD_DOCS_REGION_PROGRAM, {}, recorder));
  ASSERT_EQ(recorder.ghosts.size(), 2u) << "the full refresh and the region's partial one";
  EXPECT_EQ(recorder.ghosts[0], 0);
  EXPECT_EQ(recorder.ghosts[1], 0);
  // The region, columns 10 to 118 and lines 42 to 78 of the landscape canvas, is frame rows 10
  // to 118, bytes 5 to 9: memory rows 131 to 239.
  int changed_inside = 0, changed_outside = 0;
  for (int row = 0; row < 250; row++) {
    for (int byte = 0; byte < 16; byte++) {
      const std::size_t i = static_cast<std::size_t>(row * 16 + byte);
      const bool inside = row >= 131 && row <= 239 && byte >= 5 && byte <= 9;
      if (recorder.glasses[0][i] != recorder.glasses[1][i])
        ++(inside ? changed_inside : changed_outside);
    }
  }
  EXPECT_GT(changed_inside, 0) << "the new reading shows";
  EXPECT_EQ(changed_outside, 0);
  const epd::sim::ControllerModel& controller = *epd::sim::simulator().controller();
  EXPECT_EQ(controller.glass(), controller.picture_memory());
  EXPECT_EQ(controller.state(), epd::sim::ControllerState::asleep);
}

}  // namespace
