# The library as an integrator meets it: installed into a prefix of its own,
# then used by a small C program built through find_package and through
# pkg-config. Host builds link the platform stand-ins, which are not
# installed: the program finds them in this build tree.
if(TARGET zentulog)
  find_program(ZENTU_PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
  set(standin_dirs "")
  foreach(lib ${ZENTU_PLATFORM_LIBS})
    list(APPEND standin_dirs "$<TARGET_FILE_DIR:${lib}>")
  endforeach()
  string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  add_test(NAME installed_package
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/installed_package
      -DCONSUMER_DIR=${CMAKE_CURRENT_LIST_DIR}/consumer
      -DHEADERS_DIR=${CMAKE_SOURCE_DIR}/include/zentu
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
      -DVERSION=${PROJECT_VERSION}
      -DGENERATOR=${CMAKE_GENERATOR}
      -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
      -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
      -DC_COMPILER=${CMAKE_C_COMPILER}
      -DC_COMPILER_ID=${CMAKE_C_COMPILER_ID}
      -DC_COMPILER_TARGET=${CMAKE_C_COMPILER_TARGET}
      -DSYSROOT=${CMAKE_SYSROOT}
      "-DC_FLAGS=${CMAKE_C_FLAGS}"
      "-DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
      -DSANITIZE=${ZENTU_SANITIZE}
      -DEMULATOR=${emulator}
      "-DSTANDINS=$<JOIN:$<REMOVE_DUPLICATES:${standin_dirs}>,:>"
      -DPKG_CONFIG=${ZENTU_PKG_CONFIG}
      -P ${CMAKE_CURRENT_LIST_DIR}/installed_package.cmake)
  set_tests_properties(installed_package PROPERTIES TIMEOUT 600)
endif()
