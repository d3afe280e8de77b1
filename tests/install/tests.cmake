# The library as an integrator meets it: installed into a prefix of its own,
# then used by a small C program built through find_package and through
# pkg-config, with the source and build trees hidden. Host builds install the
# platform stand-ins beside the library; the program runs on those.
if(TARGET zentulog)
  find_program(ZENTU_PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
  find_program(ZENTU_UNSHARE unshare)
  string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  # A relative toolchain file is taken against the build tree, then the
  # source tree, as CMake does.
  set(toolchain "")
  if(CMAKE_TOOLCHAIN_FILE)
    set(toolchain ${CMAKE_TOOLCHAIN_FILE})
    if(NOT IS_ABSOLUTE ${toolchain})
      if(EXISTS ${CMAKE_BINARY_DIR}/${toolchain})
        set(toolchain ${CMAKE_BINARY_DIR}/${toolchain})
      else()
        set(toolchain ${CMAKE_SOURCE_DIR}/${toolchain})
      endif()
    endif()
  endif()
  add_test(NAME installed_package
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
      -DCONSUMER_DIR=${CMAKE_CURRENT_LIST_DIR}/consumer
      -DHEADERS_DIR=${CMAKE_SOURCE_DIR}/include/zentu
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
      -DDATADIR=${CMAKE_INSTALL_DATADIR}
      -DVERSION=${PROJECT_VERSION}
      -DGENERATOR=${CMAKE_GENERATOR}
      -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
      -DTOOLCHAIN=${toolchain}
      -DC_COMPILER=${CMAKE_C_COMPILER}
      -DC_COMPILER_ID=${CMAKE_C_COMPILER_ID}
      -DC_COMPILER_TARGET=${CMAKE_C_COMPILER_TARGET}
      -DSYSROOT=${CMAKE_SYSROOT}
      "-DC_FLAGS=${CMAKE_C_FLAGS}"
      "-DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
      -DSANITIZE=${ZENTU_SANITIZE}
      -DEMULATOR=${emulator}
      -DPKG_CONFIG=${ZENTU_PKG_CONFIG}
      -DUNSHARE=${ZENTU_UNSHARE}
      -P ${CMAKE_CURRENT_LIST_DIR}/installed_package.cmake)
  set_tests_properties(installed_package PROPERTIES TIMEOUT 600)
endif()
