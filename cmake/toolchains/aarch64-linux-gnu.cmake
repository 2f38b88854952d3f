# Cross-compiling for 64-bit Raspberry Pi OS (Pi 3, 4, 5, Zero 2 W) with Debian's
# aarch64-linux-gnu-g++, the tests run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(EPD_CROSS_TRIPLE aarch64-linux-gnu)
set(EPD_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
