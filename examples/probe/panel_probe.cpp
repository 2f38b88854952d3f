// epd_probe: checks a Raspberry Pi's set-up for the panel (SPI enabled, devices present and
// permitted, the panel's lines free, chip select owned by the kernel), then asks the panel for an
// answer and times it. Prints "the panel answers" with the figures, or a checklist of what to look
// at. Exit status 0 only when the panel answered; 1 when the panel did not; 2 for a set-up problem.
// Takes EPD_SPI_DEVICE and EPD_GPIO_CHIP as the demo does.
#include <iostream>

#include "kernel_calls.h"
#include "probe.h"

int main(int argc, char**) {
  if (argc > 1) {
    std::cerr << "usage: epd_probe  (EPD_SPI_DEVICE and EPD_GPIO_CHIP choose the devices)\n";
    return 2;
  }
  const epd::linux_backend::ProbeResult result =
      epd::linux_backend::run_probe(epd::linux_backend::settings_from_environment(),
                                    epd::linux_backend::real_kernel(), std::cout);
  return epd::linux_backend::probe_exit_status(result.verdict);
}
