# Shared helpers for the build.

# vx_add_test(<name> SOURCES <files...> [LIBS <targets...>] [WIDGETS])
# One GoogleTest executable per area, registered with ctest.
function(vx_add_test name)
  cmake_parse_arguments(T "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_WIDGETS)
    target_link_libraries(${name} PRIVATE vxTestMainWidgets Qt5::Widgets)
  else()
    target_link_libraries(${name} PRIVATE vxTestMain)
  endif()
  target_link_libraries(${name} PRIVATE vxTestSupport ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 600)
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
