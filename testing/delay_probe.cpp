// Spends the busy-loop units given as its one argument with the real delay_xms, for counting
// its instructions under valgrind.
#include <cstdlib>

#include "2in13_epd.h"

int main(int argc, char** argv) {
  delay_xms(argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 0);
  return 0;
}
