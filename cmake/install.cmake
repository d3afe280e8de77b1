# What `cmake --install` puts into the prefix: the shared library under its
# own name (the camera loads libzentu.lumora.so, so no versioned file names),
# the public headers under include/zentu/, a CMake package configuration with
# the imported target zentu_lumora::zentu_lumora and a pkg-config file.
# Nothing else is installed: the platform stand-ins, tests, tools and
# benchmarks stay in the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZENTU_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zentu_lumora)

install(TARGETS zentu_lumora EXPORT zentu_lumoraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/zentu DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT zentu_lumoraTargets NAMESPACE zentu_lumora:: DESTINATION ${ZENTU_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zentu_lumoraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/zentu_lumoraConfig.cmake INSTALL_DESTINATION ${ZENTU_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zentu_lumoraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zentu_lumoraConfig.cmake ${CMAKE_BINARY_DIR}/zentu_lumoraConfigVersion.cmake
  DESTINATION ${ZENTU_CMAKE_DIR})

# The pkg-config file is written when installing, so that it names the prefix
# actually installed to (`cmake --install DIR --prefix P`).
install(CODE "
  set(ZENTU_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(ZENTU_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(ZENTU_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(ZENTU_PC_VERSION \"${PROJECT_VERSION}\")
  foreach(v LIBDIR INCLUDEDIR)
    if(NOT IS_ABSOLUTE \"\${ZENTU_PC_\${v}}\")
      set(ZENTU_PC_\${v} \"\\\${prefix}/\${ZENTU_PC_\${v}}\")
    endif()
  endforeach()
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/zentu_lumora.pc.in\"
    \"${CMAKE_BINARY_DIR}/pkgconfig/zentu_lumora.pc\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/zentu_lumora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
