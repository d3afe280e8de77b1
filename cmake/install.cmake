# What `cmake --install` puts into the prefix, in two components:
#   library   the shared library under its own name (the camera loads
#             libzentu.lumora.so, so no versioned file names), the public
#             headers under include/zentu/, a CMake package configuration
#             with the imported target zentu_lumora::zentu_lumora and a
#             pkg-config file;
#   standins  host builds only: the platform stand-ins the library links and
#             opens, beside it in the library directory, and the sample
#             configuration with its models under share/zentu_lumora/samples/,
#             so that a program on a development machine runs from the
#             prefix alone.
# A plain `cmake --install` installs both; `--component library` the library
# alone (where the platform provides the rest). Tests, tools and benchmarks
# stay in the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZENTU_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zentu_lumora)

install(TARGETS zentu_lumora EXPORT zentu_lumoraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/zentu DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT library FILES_MATCHING PATTERN "*.h")
install(EXPORT zentu_lumoraTargets NAMESPACE zentu_lumora:: DESTINATION ${ZENTU_CMAKE_DIR}
  COMPONENT library)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zentu_lumoraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/zentu_lumoraConfig.cmake INSTALL_DESTINATION ${ZENTU_CMAKE_DIR})
# A 0.x version promises nothing between releases (any of them may change
# the interface), so a request is met only by the very version it names.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zentu_lumoraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY ExactVersion)
install(FILES ${CMAKE_BINARY_DIR}/zentu_lumoraConfig.cmake ${CMAKE_BINARY_DIR}/zentu_lumoraConfigVersion.cmake
  DESTINATION ${ZENTU_CMAKE_DIR} COMPONENT library)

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
" COMPONENT library)
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/zentu_lumora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT library)

if(NOT ZENTU_DEVICE_BUILD)
  # The library finds these through its run path ($ORIGIN) and opens the
  # runtime, profiling and call-stack stand-ins by "$ORIGIN/" settings: both
  # mean the directory it lies in.
  install(TARGETS ${ZENTU_STANDIN_LIBS} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT standins)
  file(GLOB ZENTU_SAMPLE_MODELS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/*.orna)
  install(FILES ${CMAKE_SOURCE_DIR}/samples/lumora_config.json ${ZENTU_SAMPLE_MODELS}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zentu_lumora/samples COMPONENT standins)
endif()
