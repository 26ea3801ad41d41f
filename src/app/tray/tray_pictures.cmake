# The status-icon pictures, compiled into horvant_core from the PNGs in
# data/tray (drawn by data/tray/draw_tray_pictures.py).
set(HORVANT_TRAY_PICTURES_DIR ${CMAKE_SOURCE_DIR}/data/tray)
foreach(name idle running paused)
  set(png ${HORVANT_TRAY_PICTURES_DIR}/tray-${name}.png)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${png})
  file(READ ${png} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(TOUPPER ${name} upper)
  set(HORVANT_TRAY_${upper}_BYTES "${bytes}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tray_pictures.cpp.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/tray_pictures.cpp @ONLY)
target_sources(horvant_core PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/tray_pictures.cpp)

# The symbolic icons, in the build folder as they are installed, so that
# build/horvant finds them beside itself (build/share/icons/...).
set(HORVANT_SYMBOLIC_ICONS_DIR ${CMAKE_BINARY_DIR}/share/icons/hicolor/scalable/status)
file(MAKE_DIRECTORY ${HORVANT_SYMBOLIC_ICONS_DIR})
foreach(name idle running paused)
  set(svg ${HORVANT_TRAY_PICTURES_DIR}/horvant-tray-${name}-symbolic.svg)
  configure_file(${svg} ${HORVANT_SYMBOLIC_ICONS_DIR}/horvant-tray-${name}-symbolic.svg COPYONLY)
  list(APPEND HORVANT_SYMBOLIC_ICONS ${svg})
endforeach()
