# What `cmake --install` puts below the prefix (GNUInstallDirs): the programs in bin/, the two libraries with
# their version in the file name, their headers below include/vexo/, a CMake package (find_package(vexo):
# vexo::vxCommon, vexo::VXAbr) and a pkg-config file for each. Test programs and hosts are not installed.
include(CMakePackageConfigHelpers)

set(VX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vexo)
set(VX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexo)
set(VX_INSTALL_PLUGINDIR ${CMAKE_INSTALL_BINDIR}/plugins)
set(VXABR_VERSION 1.0.3)

# The build tree has the layout of the prefix: programs in bin/, the plug-in in bin/plugins/, the shared libraries
# in lib/; each installed file is linked with the run path it keeps when installed, relative to itself, so
# nothing is rewritten at install time.
set(VX_SHARED_LIBRARIES vxCommon VXAbr QCefView kiwa2d)
set(VX_PROGRAMS vexoTools vexoUpdate vexoUpload vxBubble vexoservice)
file(RELATIVE_PATH _vx_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH _vx_plugin_to_lib /${VX_INSTALL_PLUGINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(${VX_SHARED_LIBRARIES} PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR} INSTALL_RPATH "$ORIGIN")
set_target_properties(${VX_PROGRAMS} PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_BINDIR} INSTALL_RPATH "$ORIGIN/${_vx_bin_to_lib}")
set_target_properties(vxvip PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${VX_INSTALL_PLUGINDIR} INSTALL_RPATH "$ORIGIN/${_vx_plugin_to_lib}")
set_target_properties(${VX_SHARED_LIBRARIES} ${VX_PROGRAMS} vxvip PROPERTIES BUILD_WITH_INSTALL_RPATH ON)

set_target_properties(vxCommon PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
string(REGEX MATCH "^[0-9]+" VXABR_VERSION_MAJOR ${VXABR_VERSION})
set_target_properties(VXAbr PROPERTIES VERSION ${VXABR_VERSION} SOVERSION ${VXABR_VERSION_MAJOR})

install(TARGETS ${VX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(TARGETS vxCommon VXAbr EXPORT vexoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${VX_INSTALL_INCLUDEDIR})
# The stand-ins of the browser and the window library that the plug-in loads.
install(TARGETS QCefView kiwa2d LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The membership plug-in where the player looks for it: plugins/ beside the programs.
install(TARGETS vxvip LIBRARY DESTINATION ${VX_INSTALL_PLUGINDIR})

# Headers: the framework's, the platform layer's that they include, and VXAbr's interface.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/framework DESTINATION ${VX_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/ DESTINATION ${VX_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/abr/Src/VXABR/VXAbr.h DESTINATION ${VX_INSTALL_INCLUDEDIR}/VXABR)
install(FILES ${PROJECT_SOURCE_DIR}/abr/Src/VXABR/Define/VXAbrDefine.h DESTINATION ${VX_INSTALL_INCLUDEDIR}/VXABR/Define)

# The CMake package.
install(EXPORT vexoTargets NAMESPACE vexo:: DESTINATION ${VX_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/vexoConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/vexoConfig.cmake INSTALL_DESTINATION ${VX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/vexoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/vexoConfig.cmake ${CMAKE_BINARY_DIR}/install/vexoConfigVersion.cmake
        DESTINATION ${VX_INSTALL_CMAKEDIR})

# pkg-config files, found relative to themselves (${pcfiledir}) so that a moved prefix still answers.
file(RELATIVE_PATH VX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" VX_PC_TO_PREFIX "${VX_PC_TO_PREFIX}")
foreach(pc vxCommon VXAbr)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/${pc}.pc.in ${CMAKE_BINARY_DIR}/install/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
