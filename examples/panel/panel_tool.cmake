# epd_panel's pieces other than its entry point (frame composition, text layout, the glass's
# picture, the command line), for the program, its tests, the benchmark and the fuzz target.
# Included from each of those folders; sets EPD_PANEL_TOOL_DIR (this folder) and defines (once,
# when the picture library epd_picture is there, that is libpng and libjpeg are found, and text
# in outline fonts, epd_outline_text, that is FreeType is found) the object
# library epd_panel_core. The pieces call the canvas and the fonts; whoever links them brings the
# system (epd213, or the tests' traced copy).
set(EPD_PANEL_TOOL_DIR ${CMAKE_CURRENT_LIST_DIR})
if(TARGET epd_picture AND TARGET epd_outline_text AND NOT TARGET epd_panel_core)
  add_library(epd_panel_core OBJECT
      ${EPD_PANEL_TOOL_DIR}/frame.cpp
      ${EPD_PANEL_TOOL_DIR}/text_layout.cpp
      ${EPD_PANEL_TOOL_DIR}/glass_picture.cpp
      ${EPD_PANEL_TOOL_DIR}/command_line.cpp
      ${EPD_PANEL_TOOL_DIR}/layout.cpp)
  target_include_directories(epd_panel_core PUBLIC ${EPD_PANEL_TOOL_DIR} ${EPD_SYSTEM_INCLUDE_DIRS})
  target_link_libraries(epd_panel_core PUBLIC epd_picture epd_base epd_platform_headers
                                              epd_outline_text)
  set_target_properties(epd_panel_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
