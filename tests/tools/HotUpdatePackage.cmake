# Packs a resource tree with `vexoTools -p` and unpacks the package with `vexoTools -e`, as a hot update
# does; every listed file must come back byte for byte. Run by ctest:
#   cmake -DVX_TOOLS=<vexoTools> -DWORK=<scratch folder> -P HotUpdatePackage.cmake
file(REMOVE_RECURSE "${WORK}")
set(ENV{VEXO_PLATFORM_ROOT} "${WORK}/platform")
file(MAKE_DIRECTORY "${WORK}/platform")

set(RES "${WORK}/res")
file(WRITE "${RES}/skin/main.qss" "QWidget { color: #fff; }\n")
file(WRITE "${RES}/skin/img/logo.svg" "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n")
file(WRITE "${RES}/lang/zh_CN.json" "{\"title\": \"首页\"}\n")
file(WRITE "${RES}/upgradeConfig.json" "{\"version\": \"3.1.0.57\"}\n")
string(REPEAT "0123456789abcdef" 8192 BIG)
file(WRITE "${RES}/skin/big.dat" "${BIG}")
file(WRITE "${WORK}/packet.xml" [=[<?xml version="1.0" encoding="UTF-8"?>
<packet>
  <app ver="1.0.0" />
  <res ver="1.0.0" />
  <pid pid="0" />
  <file>
    <item path="skin" fileflag="4" />
    <item path="lang" fileflag="4" />
    <item path="upgradeConfig.json" />
  </file>
</packet>
]=])

function(run_tools expected)
  execute_process(COMMAND "${VX_TOOLS}" ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code STREQUAL "${expected}")
    message(FATAL_ERROR "vexoTools ${ARGN} exited with ${code}, not ${expected}\n${out}\n${err}")
  endif()
endfunction()

run_tools(1 -p --op "${WORK}/hot.7z" --rp "${RES}/" --xp "${WORK}/packet.xml" --av 6.8.2.1001)
run_tools(1 -e --ip "${WORK}/hot.7z" --op "${WORK}/unpacked")

foreach(name skin/main.qss skin/img/logo.svg skin/big.dat lang/zh_CN.json upgradeConfig.json)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${RES}/${name}" "${WORK}/unpacked/${name}"
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${name} did not come back as it was packed")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/packet.xml" "${WORK}/unpacked/packet.xml"
                RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the package does not carry the manifest")
endif()
file(READ "${WORK}/unpacked/packet.xml" manifest)
if(NOT manifest MATCHES "<res ver=\"6.8.2\"")
  message(FATAL_ERROR "the manifest does not carry the resource version: ${manifest}")
endif()
if(EXISTS "${WORK}/unpacked/res" OR EXISTS "${RES}/packet.xml")
  message(FATAL_ERROR "something not listed was packed, or the manifest's copy was left behind")
endif()
# A package that is not there fails.
run_tools(0 -e --ip "${WORK}/missing.7z" --op "${WORK}/unpacked2")
file(REMOVE_RECURSE "${WORK}")
