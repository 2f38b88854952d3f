// The probe behind epd_probe: checks what a Raspberry Pi owner most often gets wrong before the
// panel can work (SPI enabled, the SPI device and the header's GPIO chip present and permitted,
// the panel's lines free, chip select owned by the kernel's SPI driver), then asks the panel
// itself: a reset pulse and a software reset, timing the busy line going high and low from the
// kernel's edge time stamps. Calls the backend's pieces beside it over the kernel seam.
#pragma once

#include <optional>
#include <ostream>

#include "backend.h"
#include "kernel_calls.h"
#include "pin_map.h"

namespace epd::linux_backend {

// What the panel's busy line did after the software reset.
struct PanelAnswer {
  double rise_ms = 0;  // from the software reset to busy going high
  double high_ms = 0;  // how long busy stayed high
};

// The verdict, as the exit status tells it.
enum class ProbeVerdict {
  panel_answers,    // set-up sound, busy went high and low again after the software reset
  set_up_problem,   // SPI, the chip, permissions or a line: see the lines marked [!!]
  busy_stuck_high,  // busy high after the reset pulse and does not fall
  busy_never_rose,  // no busy pulse after the software reset: the command did not arrive
  busy_never_fell,  // busy rose after the software reset and stayed high
};

struct ProbeResult {
  ProbeVerdict verdict = ProbeVerdict::set_up_problem;
  std::optional<PanelAnswer> answer;
};

// Runs every check with `settings` (EPD_SPI_DEVICE, EPD_GPIO_CHIP, as the backend takes them),
// writing one line per check to `out`, then the verdict: "the panel answers" with the figures, or
// a checklist of what to look at. The panel's lines and the wiring advice follow `pins`, the pin
// map's unless another wiring is given.
ProbeResult run_probe(const BackendSettings& settings, KernelCalls& kernel, std::ostream& out,
                      const PanelPins& pins = {});

// The exit status for `verdict`: 0 only when the panel answered.
int probe_exit_status(ProbeVerdict verdict);

}  // namespace epd::linux_backend
