# Shared helpers for the build.

# Screen of the X server that XVFB tests run on (width x height x depth).
set(VX_XVFB_SCREEN "1280x800x24")

# vx_add_test(<name> SOURCES <files...> [LIBS <targets...>] [WIDGETS] [XVFB] [LABELS <labels...>])
# One GoogleTest executable per area, registered with ctest. WIDGETS tests get a QApplication on
# the offscreen platform; XVFB tests (widgets too) run on a real X server (see vx_register_test).
function(vx_add_test name)
  cmake_parse_arguments(T "WIDGETS;XVFB" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_WIDGETS OR T_XVFB)
    target_link_libraries(${name} PRIVATE vxTestMainWidgets Qt5::Widgets)
  else()
    target_link_libraries(${name} PRIVATE vxTestMain)
  endif()
  target_link_libraries(${name} PRIVATE vxTestSupport ${T_LIBS})
  set(_vx_xvfb "")
  if(T_XVFB)
    set(_vx_xvfb XVFB)
  endif()
  vx_register_test(${name} ${name} ${_vx_xvfb} LABELS ${T_LABELS})
endfunction()

# vx_register_test(<test name> <executable target> [XVFB] [LABELS <labels...>])
# Registers a test executable with ctest. Widget tests write their screenshots into
# build/screenshots. XVFB runs it on an X server started by `xvfb-run -a`, one such test at a time.
function(vx_register_test name target)
  cmake_parse_arguments(R "XVFB" "" "LABELS" ${ARGN})
  set(_vx_env "VX_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")
  if(R_XVFB)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 ${VX_XVFB_SCREEN}" $<TARGET_FILE:${target}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb;${_vx_env}" RESOURCE_LOCK xvfb)
  else()
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${_vx_env}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  if(R_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${R_LABELS}")
  endif()
endfunction()

# vx_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
function(vx_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${B_LIBS})
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
macro(vx_add_subfolders)
  file(GLOB _vx_children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _vx_children)
  foreach(_vx_child ${_vx_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_vx_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_vx_child}/CMakeLists.txt)
      add_subdirectory(${_vx_child})
    endif()
  endforeach()
endmacro()
