# Run by ctest (see CMakeLists.txt): installs the build, checks what was installed, builds and runs a consumer
# against it both ways, then moves the prefix and runs the installed programs from there.
cmake_minimum_required(VERSION 3.25)

function(run)
  cmake_parse_arguments(R "" "EXPECT;OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${R_COMMAND}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT DEFINED R_EXPECT)
    set(R_EXPECT 0)
  endif()
  if(NOT code STREQUAL R_EXPECT)
    message(FATAL_ERROR "${R_COMMAND}\nended with ${code}, not ${R_EXPECT}\n${out}\n${err}")
  endif()
  if(R_OUTPUT)
    set(${R_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_exists)
  foreach(path ${ARGN})
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "not installed: ${path}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE "${WORK}")
set(PREFIX "${WORK}/prefix")
# The programs keep what they write below the work folder.
set(ENV{VEXO_PLATFORM_ROOT} "${WORK}/root")
run(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")

# The programs and nothing else in bin/ (test hosts stay in the build), the plug-in beside them.
file(GLOB programs RELATIVE "${PREFIX}/${BINDIR}" "${PREFIX}/${BINDIR}/*")
list(SORT programs)
if(NOT programs STREQUAL "plugins;vexoTools;vexoUpdate;vexoUpload;vexoservice;vxBubble")
  message(FATAL_ERROR "bin/ holds ${programs}")
endif()
set(LIB "${PREFIX}/${LIBDIR}")
set(INC "${PREFIX}/${INCLUDEDIR}/vexo")
string(REGEX MATCH "^[0-9]+" MAJOR "${PROJECT_VERSION}")
expect_exists("${PREFIX}/${BINDIR}/plugins/libvxvip.so"
  "${LIB}/libvxCommon.so.${PROJECT_VERSION}" "${LIB}/libvxCommon.so.${MAJOR}" "${LIB}/libvxCommon.so"
  "${LIB}/libVXAbr.so.1.0.3" "${LIB}/libVXAbr.so.1" "${LIB}/libVXAbr.so"
  "${INC}/framework/base/Log.h" "${INC}/framework/vxCommonGlobal.h" "${INC}/atl/cstringt.h" "${INC}/win/types.h"
  "${INC}/VXABR/VXAbr.h" "${INC}/VXABR/Define/VXAbrDefine.h"
  "${LIB}/cmake/vexo/vexoConfig.cmake" "${LIB}/cmake/vexo/vexoConfigVersion.cmake"
  "${LIB}/pkgconfig/vxCommon.pc" "${LIB}/pkgconfig/VXAbr.pc")

# The libraries' names carry their major version; no file's run path leads into the build tree.
foreach(pair "libvxCommon.so.${PROJECT_VERSION}=libvxCommon.so.${MAJOR}" "libVXAbr.so.1.0.3=libVXAbr.so.1")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 soname)
  run(COMMAND readelf -d "${LIB}/${file}" OUTPUT dynamic)
  if(NOT dynamic MATCHES "Library soname: \\[${soname}\\]")
    message(FATAL_ERROR "${file}: no soname ${soname}\n${dynamic}")
  endif()
endforeach()
file(GLOB_RECURSE elves "${PREFIX}/${BINDIR}/*" "${LIB}/*.so.*" "${LIB}/libkiwa2d.so" "${LIB}/libQCefView.so")
foreach(elf ${elves})
  if(IS_SYMLINK "${elf}")
    continue()
  endif()
  run(COMMAND readelf -d "${elf}" OUTPUT dynamic)
  string(REGEX MATCH "R(UN)?PATH[^\n]*" runpath "${dynamic}")
  if(runpath MATCHES "${BUILD_DIR}" OR (runpath AND NOT runpath MATCHES "\\[\\$ORIGIN[^:]*\\]"))
    message(FATAL_ERROR "${elf}: run path ${runpath}")
  endif()
endforeach()

# DESTDIR: a staged install below another folder.
run(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${WORK}/stage" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /opt/vexo)
expect_exists("${WORK}/stage/opt/vexo/${BINDIR}/vexoTools" "${WORK}/stage/opt/vexo/${LIBDIR}/libvxCommon.so.${MAJOR}")

# A consumer by find_package.
run(COMMAND ${CMAKE_COMMAND} -S "${CONSUMER}" -B "${WORK}/consumer" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
            "-DCMAKE_CXX_COMPILER=${CXX}")
run(COMMAND ${CMAKE_COMMAND} --build "${WORK}/consumer")
run(COMMAND "${WORK}/consumer/consumer" OUTPUT out)
if(NOT out STREQUAL "VXAbr 1.0.3.20251219111402, vxCommon 4\n")
  message(FATAL_ERROR "the consumer (find_package) printed: ${out}")
endif()

# The same consumer by pkg-config, linked with the prefix as its run path.
set(ENV{PKG_CONFIG_PATH} "${LIB}/pkgconfig")
run(COMMAND pkg-config --cflags --libs vxCommon VXAbr OUTPUT flags)
string(STRIP "${flags}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(COMMAND "${CXX}" -std=c++17 -fPIC "${CONSUMER}/main.cpp" -o "${WORK}/consumer-pc" ${flags} "-Wl,-rpath,${LIB}")
run(COMMAND "${WORK}/consumer-pc" OUTPUT out)
if(NOT out STREQUAL "VXAbr 1.0.3.20251219111402, vxCommon 4\n")
  message(FATAL_ERROR "the consumer (pkg-config) printed: ${out}")
endif()
run(COMMAND pkg-config --modversion vxCommon VXAbr OUTPUT versions)
if(NOT versions STREQUAL "${PROJECT_VERSION}\n1.0.3\n")
  message(FATAL_ERROR "pkg-config versions: ${versions}")
endif()

# The prefix moved elsewhere: the programs find their libraries through their run paths, and pkg-config answers
# with the new place.
set(MOVED "${WORK}/moved/elsewhere")
file(MAKE_DIRECTORY "${WORK}/moved")
file(RENAME "${PREFIX}" "${MOVED}")
foreach(program vexoTools vexoUpdate vexoUpload vxBubble vexoservice)
  run(COMMAND "${MOVED}/${BINDIR}/${program}" --version OUTPUT out)
  if(NOT out MATCHES "^${program} ${VERSION}")
    message(FATAL_ERROR "${program} --version from the moved prefix printed: ${out}")
  endif()
endforeach()
run(COMMAND ldd "${MOVED}/${BINDIR}/plugins/libvxvip.so" OUTPUT linked)
string(REGEX MATCH "libvxCommon.so.${MAJOR} => [^\n]*" common "${linked}")
string(FIND "${common}" "${MOVED}/" inMoved)
if(linked MATCHES "not found" OR inMoved EQUAL -1)
  message(FATAL_ERROR "the plug-in from the moved prefix links:\n${linked}")
endif()
set(ENV{PKG_CONFIG_PATH} "${MOVED}/${LIBDIR}/pkgconfig")
run(COMMAND pkg-config --variable=libdir vxCommon OUTPUT libdir)
string(STRIP "${libdir}" libdir)
get_filename_component(libdir "${libdir}" REALPATH)
if(NOT libdir STREQUAL "${MOVED}/${LIBDIR}")
  message(FATAL_ERROR "pkg-config's libdir after the move: ${libdir}")
endif()
file(REMOVE_RECURSE "${WORK}")
