# Cross-compiling for 32-bit Raspberry Pi OS with Debian's arm-linux-gnueabihf-g++, the tests run
# under qemu-arm. Debian's armhf is ARMv7 with its C and C++ libraries: the programs run on a Pi 2,
# 3, 4, 5 or Zero 2 W with the 32-bit system, not on the ARMv6 boards (Pi 1, Zero, Zero W), which
# need a build on the board itself.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(EPD_CROSS_TRIPLE arm-linux-gnueabihf)
set(EPD_CROSS_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
