# Shared helpers for the build.

# Runs AUTOMOC on a target only when one of its sources declares a Qt meta-object: the step costs every
# target that has it, and most test programs have none.
function(vx_automoc_if_needed target)
  set(needed OFF)
  foreach(src ${ARGN})
    get_filename_component(path ${src} ABSOLUTE)
    if(EXISTS ${path})
      file(STRINGS ${path} declares REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
      if(declares)
        set(needed ON)
        break()
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC ${needed})
endfunction()

# Screen of the X server that XVFB tests run on (width x height x depth).
set(VX_XVFB_SCREEN "1280x800x24")

# vx_add_test(<name> SOURCES <files...> [LIBS <targets...>] [WIDGETS] [XVFB] [LABELS <labels...>] [ARGS <args...>])
# One GoogleTest executable per area, registered with ctest. WIDGETS tests get a QApplication on
# the offscreen platform; XVFB tests (widgets too) run on a real X server (see vx_register_test).
function(vx_add_test name)
  cmake_parse_arguments(T "WIDGETS;XVFB" "" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vx_automoc_if_needed(${name} ${T_SOURCES})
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
  vx_register_test(${name} ${name} ${_vx_xvfb} LABELS ${T_LABELS} ARGS ${T_ARGS})
endfunction()

# vx_report_skips(<test names...>)
# A test program of the shared test main ends with VX_SKIPPED_EXIT_CODE when its tests passed but some were
# skipped: ctest reports it as skipped, not as passed.
set(VX_SKIPPED_EXIT_CODE 77)
function(vx_report_skips)
  set_tests_properties(${ARGN} PROPERTIES SKIP_RETURN_CODE ${VX_SKIPPED_EXIT_CODE})
endfunction()

# vx_register_test(<test name> <executable target> [XVFB] [LABELS <labels...>] [ARGS <args...>])
# Registers a test executable with ctest, run with the arguments. Widget tests write their screenshots into
# build/screenshots. XVFB runs it on an X server started by `xvfb-run -a`, one such test at a time.
function(vx_register_test name target)
  cmake_parse_arguments(R "XVFB" "" "LABELS;ARGS" ${ARGN})
  set(_vx_env "VX_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")
  # Under AddressSanitizer a run whose leak check itself crashed is run once more.
  set(_vx_launch "")
  if(VX_SANITIZE MATCHES "address")
    set(_vx_launch ${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan-crash-retry)
  endif()
  if(R_XVFB)
    add_test(NAME ${name} COMMAND ${_vx_launch} xvfb-run -a -s "-screen 0 ${VX_XVFB_SCREEN}" $<TARGET_FILE:${target}>
                                  ${R_ARGS})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb;${_vx_env}" RESOURCE_LOCK xvfb)
  else()
    add_test(NAME ${name} COMMAND ${_vx_launch} $<TARGET_FILE:${target}> ${R_ARGS})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${_vx_env}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  vx_report_skips(${name})
  if(R_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${R_LABELS}")
  endif()
endfunction()

# vx_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
function(vx_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  vx_automoc_if_needed(${name} ${B_SOURCES})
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

# vx_add_fuzz(<name> [SOURCES <more files...>] [LIBS <targets...>])
# A fuzz target: <name>.cpp of the current folder (LLVMFuzzerTestOneInput and vxfuzz::seeds(), see
# tests/fuzz/FuzzTarget.h) with the shared fuzz main. Its seed corpus is written at build time into
# <build>/fuzz/seeds/<name>/; the inputs kept in tests/fuzz/regressions/<name>/ are replayed. With VX_FUZZ it
# is a libFuzzer program that scripts/fuzz runs; otherwise a ctest test replays its seeds and regressions.
function(vx_add_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${name}.cpp ${F_SOURCES})
  vx_automoc_if_needed(${name} ${name}.cpp ${F_SOURCES})
  target_link_libraries(${name} PRIVATE vxFuzzMain ${F_LIBS})
  set(seeds ${CMAKE_BINARY_DIR}/fuzz/seeds/${name})
  set(regressions ${PROJECT_SOURCE_DIR}/tests/fuzz/regressions/${name})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:${name}> -vx_seeds=${seeds}
    COMMENT "Seed corpus of ${name}" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY VX_FUZZ_TARGETS ${name})
  set_property(GLOBAL APPEND PROPERTY VX_FUZZ_LIST "${name}\t$<TARGET_FILE:${name}>\t${seeds}\t${regressions}")
  if(NOT VX_FUZZ)
    add_test(NAME ${name} COMMAND ${name} ${seeds} ${regressions})
  endif()
endfunction()

# After every folder is added: the target vx_fuzz builds all fuzz targets, and <build>/fuzz/targets.txt lists
# them for scripts/fuzz (name, program, seed folder, regression folder).
function(vx_finish_fuzz)
  get_property(targets GLOBAL PROPERTY VX_FUZZ_TARGETS)
  get_property(list GLOBAL PROPERTY VX_FUZZ_LIST)
  add_custom_target(vx_fuzz)
  if(targets)
    add_dependencies(vx_fuzz ${targets})
  endif()
  list(JOIN list "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets.txt CONTENT "${content}\n")
endfunction()

# vx_split_every_time_test(<test program>)
# The program's tests named *EveryTime* run a program a thousand times and check every run ends cleanly: they take
# minutes on a busy machine, so they run as a test of their own, <test program minus _tests>_EveryTime, with a time
# limit to match. A sanitized run takes many times as long: 150 runs there; the plain build makes all 1000.
function(vx_split_every_time_test program)
  string(REGEX REPLACE "_tests$" "" base ${program})
  set(name ${base}_EveryTime)
  set_property(TEST ${program} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-*EveryTime*")
  add_test(NAME ${name} COMMAND ${program} --gtest_filter=*EveryTime*)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 3000)
  vx_report_skips(${name})
  if(VX_SANITIZE)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "VX_PARALLEL_RUNS=150")
  endif()
endfunction()

# The version of the build (VX_VERSION) as <build>/generated/vx_version.h, for what prints it.
configure_file(${PROJECT_SOURCE_DIR}/cmake/vx_version.h.in ${CMAKE_BINARY_DIR}/generated/vx_version.h @ONLY)
add_library(vxVersion INTERFACE)
target_include_directories(vxVersion INTERFACE ${CMAKE_BINARY_DIR}/generated)
