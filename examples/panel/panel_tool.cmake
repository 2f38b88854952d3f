# The pieces of epd_panel (examples/panel/) other than its entry point, for the program, its tests,
# the benchmark and the fuzz target. Included from each of those folders; sets
#   EPD_PANEL_TOOL_DIR        this folder
#   EPD_PANEL_PICTURE_SOURCES the picture readers, the scaling and the dithering (libpng, libjpeg
#                             and the standard library only)
#   EPD_PANEL_TOOL_SOURCES    all the pieces' sources
# and, when libpng and libjpeg are found, defines (once) the object library epd_panel_core. The
# pieces call the canvas and the fonts; whoever links them brings the system (epd213, or the tests'
# traced copy).
set(EPD_PANEL_TOOL_DIR ${CMAKE_CURRENT_LIST_DIR})
set(EPD_PANEL_PICTURE_SOURCES
    luminance.cpp
    image_readers.cpp
    png_reader.cpp
    jpeg_reader.cpp
    pnm_reader.cpp
    scaling.cpp
    dithering.cpp)
list(TRANSFORM EPD_PANEL_PICTURE_SOURCES PREPEND ${EPD_PANEL_TOOL_DIR}/)
set(EPD_PANEL_TOOL_SOURCES frame.cpp text_layout.cpp glass_picture.cpp command_line.cpp)
list(TRANSFORM EPD_PANEL_TOOL_SOURCES PREPEND ${EPD_PANEL_TOOL_DIR}/)
list(PREPEND EPD_PANEL_TOOL_SOURCES ${EPD_PANEL_PICTURE_SOURCES})

find_package(PNG QUIET)
find_package(JPEG QUIET)
if(PNG_FOUND AND JPEG_FOUND AND NOT TARGET epd_panel_core)
  add_library(epd_panel_core OBJECT ${EPD_PANEL_TOOL_SOURCES})
  target_include_directories(epd_panel_core PUBLIC ${EPD_PANEL_TOOL_DIR} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(epd_panel_core PUBLIC PNG::PNG JPEG::JPEG epd_platform_headers)
  if(TARGET epd_png_io)
    target_link_libraries(epd_panel_core PUBLIC epd_png_io)
  else()
    # A Raspberry Pi build without the simulator and the generators has no PNG library target:
    # the tool compiles the project's PNG reader and writer itself.
    target_sources(epd_panel_core PRIVATE ${PROJECT_SOURCE_DIR}/platform/sim/png_io.cpp)
    target_include_directories(epd_panel_core PUBLIC ${PROJECT_SOURCE_DIR}/platform/sim)
  endif()
endif()
