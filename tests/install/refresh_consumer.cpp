// A program of a user of the installed refresh policy: shows a white frame the way the policy
// decides, as epd_panel and the clock do, and prints the refresh it used ("refresh full" or
// "refresh partial", with the policy's reason), so that two runs on one panel show that the
// history outlived the first.
#include <2in13_epd.h>
#include <refresh_policy.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

static uint8_t frame[PANEL_FRAME_BYTES];

int main() {
  epd::refresh::Policy policy;  // before the set-up, which marks the glass unknown
  EPD_GPIO_Init();
  if (!EPD_GPIO_Init_Succeeded()) {
    std::fprintf(stderr, "refresh_consumer: no panel\n");
    return 1;
  }
  std::memset(frame, 0xFF, sizeof frame);
  const epd::refresh::Decision decision = policy.decide();
  epd::refresh::Policy::send(frame, decision.kind);
  EPD_DeepSleep();
  if (EPD_Failure() != EPD_FAILURE_NONE) {
    std::fprintf(stderr, "refresh_consumer: %s\n", EPD_Failure_Text(EPD_Failure()));
    return 1;
  }
  std::string error;
  if (!policy.record(decision.kind, error)) {
    std::fprintf(stderr, "refresh_consumer: %s\n", error.c_str());
    return 1;
  }
  std::printf("refresh %s (%s)\n", decision.kind == epd::refresh::Kind::full ? "full" : "partial",
              decision.reason.c_str());
  return 0;
}
