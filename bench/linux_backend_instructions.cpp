// Runs one frame through the driver and the Linux backend over a quiet stand-in kernel a given
// number of times, for callgrind.sh to count the backend's user-space instructions:
// `epd_linux_backend_instructions PIECE TIMES`, PIECE one of frame_gathered, frame_byte (one
// EPD_Display, its refresh over at once) and writer_gathered, writer_byte (the write-RAM command
// and the frame's 4000 data bytes alone). The stand-in kernel takes each SPI message without
// recording its bytes, so that the count is the driver's and the backend's work, not the
// stand-in's. Only the calls of epd::bench::counted_* are counted (callgrind's --toggle-collect).
#include <linux/spi/spidev.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "2in13_epd.h"
#include "backend.h"
#include "stand_in_kernel.h"

namespace {

// The tests' stand-in kernel, but an SPI message is only counted: no byte recorded.
class QuietKernel final : public epd::testing::FakeKernel {
 public:
  explicit QuietKernel(epd::testing::FakeKernel kernel) : FakeKernel(std::move(kernel)) {}
  int ioctl(int fd, unsigned long request, void* argument) override {
    if (request == SPI_IOC_MESSAGE(1)) {
      ++messages;
      return static_cast<int>(static_cast<spi_ioc_transfer*>(argument)->len);
    }
    return FakeKernel::ioctl(fd, request, argument);
  }

  long messages = 0;
};

uint8_t frame[PANEL_FRAME_BYTES];

}  // namespace

namespace epd::bench {

// noinline: each is the unit that callgrind counts, so it must stay a function of its own.
[[gnu::noinline]] void counted_frame() {
  EPD_Display(frame);
}

[[gnu::noinline]] void counted_writer() {
  Epaper_Write_Command(CMD_WRITE_RAM_BW);
  for (uint32_t i = 0; i < PANEL_FRAME_BYTES; ++i)
    Epaper_Write_Data(frame[i]);
}

}  // namespace epd::bench

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "";
  const long times = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
  struct Piece {
    const char* name;
    void (*run)();
    const char* framing;
  };
  const Piece pieces[] = {{"frame_gathered", epd::bench::counted_frame, "gathered"},
                          {"frame_byte", epd::bench::counted_frame, "byte"},
                          {"writer_gathered", epd::bench::counted_writer, "gathered"},
                          {"writer_byte", epd::bench::counted_writer, "byte"}};
  for (uint32_t i = 0; i < PANEL_FRAME_BYTES; ++i)
    frame[i] = static_cast<uint8_t>(i * 37);
  for (const Piece& piece : pieces) {
    if (std::strcmp(what, piece.name) != 0) continue;
    QuietKernel kernel(epd::testing::pi_kernel());
    kernel.input_levels[epd::testing::FakeKernel::kResetOffset] = true;
    epd::linux_backend::BackendSettings settings;
    settings.gpio_chip = epd::testing::chip_path;
    settings.spi_device = epd::testing::spi_path;
    settings.spi_framing = piece.framing;
    // No timer sending part of a frame: under callgrind a frame takes longer than a millisecond.
    settings.longest_byte_wait = std::chrono::minutes(10);
    std::ostringstream errors;
    epd::linux_backend::Backend backend(settings, kernel, errors);
    epd::linux_backend::serve_library_calls_with(backend);
    EPD_GPIO_Init();
    EPD_HW_Init();
    for (long i = 0; i < times; ++i) {
      piece.run();
      backend.flush();
    }
    if (!errors.str().empty()) {
      std::fprintf(stderr, "%s", errors.str().c_str());
      return 1;
    }
    std::printf("%ld SPI messages\n", kernel.messages);
    return 0;
  }
  std::fprintf(stderr, "usage: %s frame_gathered|frame_byte|writer_gathered|writer_byte TIMES\n",
               argv[0]);
  return 2;
}
