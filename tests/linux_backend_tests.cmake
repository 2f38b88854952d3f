# The tests of the kernel-interface backend for the Raspberry Pi: its pieces over a stand-in kernel
# and a made-up /dev and /sys tree, the driver and the demo over it, and the demo built on it run
# with no devices. Included by tests/CMakeLists.txt, and by the top level alone in a cross build
# (EPD_BUILD_BACKEND_TESTS), which needs neither the simulator nor the generators and builds
# GoogleTest from its sources (EPD_GOOGLETEST_SOURCE_DIR, /usr/src/googletest on Debian).
set(EPD_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)
set(EPD_TESTING_DIR ${PROJECT_SOURCE_DIR}/testing)
if(NOT TARGET GTest::gtest_main)
  if(NOT EXISTS ${EPD_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are missing from ${EPD_GOOGLETEST_SOURCE_DIR}: install "
                        "the Debian package libgtest-dev, which brings them in the package "
                        "googletest (apt-get install libgtest-dev), or set EPD_GOOGLETEST_SOURCE_DIR")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Recent GoogleTest defines the GTest:: names itself.
  add_subdirectory(${EPD_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
include(GoogleTest)
if(TARGET epd_platform_linux)
  add_executable(epd_demo_linux ${PROJECT_SOURCE_DIR}/examples/demo/main.cpp)
  target_link_libraries(epd_demo_linux PRIVATE epd213_objects epd_platform_linux epd_base)
  add_executable(linux_backend_test ${EPD_TESTS_DIR}/linux_backend_test.cpp)
  target_link_libraries(linux_backend_test PRIVATE epd_platform_linux epd_stand_in_kernel
                        epd_child_process GTest::gtest_main)
  add_dependencies(linux_backend_test epd_demo_linux)
  gtest_discover_tests(linux_backend_test DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "EPD_TEST_DEMO_LINUX=$<TARGET_FILE:epd_demo_linux>"
                 ${EPD_TEST_ENVIRONMENT})
  # The driver over the backend and the stand-in kernel, in the test process and in programs of
  # their own (the demo, and one that exits or dies by a signal with bytes pending).
  add_library(epd_stand_in_process STATIC ${EPD_TESTING_DIR}/stand_in_process.cpp)
  target_link_libraries(epd_stand_in_process PUBLIC epd_platform_linux epd_stand_in_kernel)
  add_executable(epd_demo_stand_in ${PROJECT_SOURCE_DIR}/examples/demo/main.cpp)
  target_link_libraries(epd_demo_stand_in PRIVATE epd213_objects epd_base
                        "$<LINK_LIBRARY:WHOLE_ARCHIVE,epd_stand_in_process>")
  add_executable(pending_bytes_program ${EPD_TESTING_DIR}/pending_bytes_program.cpp)
  target_link_libraries(pending_bytes_program PRIVATE
                        "$<LINK_LIBRARY:WHOLE_ARCHIVE,epd_stand_in_process>")
  add_executable(linux_backend_driver_test ${EPD_TESTS_DIR}/linux_backend_driver_test.cpp)
  target_link_libraries(linux_backend_driver_test PRIVATE epd213_objects epd_platform_linux
                        epd_stand_in_kernel epd_child_process GTest::gtest_main)
  add_dependencies(linux_backend_driver_test epd_demo_stand_in pending_bytes_program)
  target_compile_definitions(linux_backend_driver_test PRIVATE
      EPD_DEMO_STAND_IN="$<TARGET_FILE:epd_demo_stand_in>"
      EPD_PENDING_BYTES_PROGRAM="$<TARGET_FILE:pending_bytes_program>")
  gtest_discover_tests(linux_backend_driver_test DISCOVERY_TIMEOUT 60
                       PROPERTIES ${EPD_TEST_ENVIRONMENT})
endif()

# The probe's verdicts over the stand-in kernel.
if(TARGET epd_platform_linux)
  add_executable(probe_test ${EPD_TESTS_DIR}/probe_test.cpp)
  target_link_libraries(probe_test PRIVATE epd_probe_core epd_stand_in_kernel
                        GTest::gtest_main)
  gtest_discover_tests(probe_test DISCOVERY_TIMEOUT 60)
endif()
