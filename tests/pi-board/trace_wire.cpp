// The bytes on a bit-banged SPI bus, read from the kernel's trace of its GPIO lines: the
// gpio_value events (tracefs, events/gpio/gpio_value) of the clock, data-out, chip-select and
// data/command lines, as spi-gpio and the backend set them. Each byte clocked in mode 0 (sampled
// on the clock's rising edge, most significant bit first) while chip select 0 is low goes to
// standard output as "byte XX dc L", with the data/command level of its eighth clock edge, the
// form tests/vm/sim_demo_bytes.sh gives the simulator's wire log. Standard error gets, at the end,
// "frames N" (chip-select-0 frames that carried at least one byte) and "partial N" (frames that
// ended inside a byte).
//
//   trace_wire BASE <trace_pipe      BASE: the global number of the header chip's line 0
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned kChipSelect0 = 8;
constexpr unsigned kDataOut = 10;
constexpr unsigned kClock = 11;
constexpr unsigned kDataCommand = 25;

struct Bus {
  int clock = 0, chip_select = 1, data_out = 0, data_command = 0;
  unsigned bits = 0, value = 0;
  bool frame_carried = false;
  unsigned long frames = 0, partial = 0;

  void set(unsigned line, int level) {
    if (line == kChipSelect0) {
      if (level == 1 && chip_select == 0) end_frame();
      chip_select = level;
    } else if (line == kDataOut) {
      data_out = level;
    } else if (line == kDataCommand) {
      data_command = level;
    } else if (line == kClock) {
      if (level == 1 && clock == 0 && chip_select == 0) clock_in();
      clock = level;
    }
  }

  void clock_in() {
    value = (value << 1) | static_cast<unsigned>(data_out);
    if (++bits == 8) {
      std::printf("byte %02X dc %d\n", value & 0xff, data_command);
      bits = value = 0;
      frame_carried = true;
    }
  }

  void end_frame() {
    if (bits != 0) ++partial;
    if (frame_carried) ++frames;
    bits = value = 0;
    frame_carried = false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trace_wire BASE <trace_pipe\n");
    return 2;
  }
  const unsigned long base = std::strtoul(argv[1], nullptr, 10);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Bus bus;
  char line[512];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    if (std::strstr(line, "tracing_mark_write: epd-trace-end") != nullptr) break;
    // "... gpio_value: 468 set 1"; reads ("get") are not levels this program sets.
    const char* event = std::strstr(line, "gpio_value: ");
    if (event == nullptr) continue;
    unsigned long gpio = 0;
    char what[4] = {};
    int level = 0;
    if (std::sscanf(event + 12, "%lu %3s %d", &gpio, what, &level) != 3) continue;
    if (std::strcmp(what, "set") != 0 || gpio < base) continue;
    bus.set(static_cast<unsigned>(gpio - base), level != 0);
  }
  bus.end_frame();
  std::fprintf(stderr, "frames %lu\npartial %lu\n", bus.frames, bus.partial);
  return 0;
}
