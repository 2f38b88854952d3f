# Shared by the toolchain files beside it: Debian's cross compiler for EPD_CROSS_TRIPLE (package
# g++-EPD_CROSS_TRIPLE, its libraries in /usr/EPD_CROSS_TRIPLE), looking for libraries and
# packages there only, and qemu's user mode (EPD_CROSS_EMULATOR, package qemu-user) to run what it
# builds here, which is how the tests of such a build run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${EPD_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${EPD_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${EPD_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${EPD_CROSS_EMULATOR} -L /usr/${EPD_CROSS_TRIPLE})
