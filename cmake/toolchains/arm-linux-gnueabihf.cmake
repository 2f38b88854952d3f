# Cross-compiling for 32-bit Raspberry Pi OS with Debian's cross compiler arm-linux-gnueabihf-g++
# (package g++-arm-linux-gnueabihf). Debian's armhf is ARMv7 with its C and C++ libraries: the
# programs run on a Pi 2, 3, 4, 5 or Zero 2 W with the 32-bit system, not on the ARMv6 boards (Pi 1,
# Zero, Zero W), which need a build on the board itself. Programs built here run on this machine
# under qemu's user mode (qemu-arm, package qemu-user), which is how the tests of such a build run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)
