# Run by CTest: installs the build into a fresh prefix, checks that exactly
# the library, its headers and its package files went there, then builds the
# consumer program against the prefix twice (find_package, pkg-config) and
# runs each build.
cmake_minimum_required(VERSION 3.18)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(lib ${prefix}/${LIBDIR}/libzentu.lumora.so)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run("cmake --install" ${CMAKE_COMMAND} -E env --unset=DESTDIR
    ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What went into the prefix: the library under its own name, every public
# header, the CMake package and the pkg-config file; nothing else.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
file(GLOB headers RELATIVE ${HEADERS_DIR} ${HEADERS_DIR}/*.h)
set(expected ${LIBDIR}/libzentu.lumora.so ${LIBDIR}/pkgconfig/zentu_lumora.pc
    ${LIBDIR}/cmake/zentu_lumora/zentu_lumoraConfig.cmake
    ${LIBDIR}/cmake/zentu_lumora/zentu_lumoraConfigVersion.cmake
    ${LIBDIR}/cmake/zentu_lumora/zentu_lumoraTargets.cmake)
foreach(h ${headers})
  list(APPEND expected ${INCLUDEDIR}/zentu/${h})
endforeach()
foreach(f ${expected})
  if(NOT f IN_LIST installed)
    message(FATAL_ERROR "not installed: ${f}\ninstalled: ${installed}")
  endif()
endforeach()
foreach(f ${installed})
  if(NOT f IN_LIST expected AND NOT f MATCHES "^${LIBDIR}/cmake/zentu_lumora/zentu_lumoraTargets-[a-z]+\\.cmake$")
    message(FATAL_ERROR "installed but not part of the library: ${f}")
  endif()
endforeach()
if(IS_SYMLINK ${lib})
  message(FATAL_ERROR "${lib} is a symbolic link; the camera loads the file by that name")
endif()
# The build tree's run path is not carried into the prefix.
file(READ_ELF ${lib} RPATH rpath RUNPATH runpath)
if(rpath OR runpath)
  message(FATAL_ERROR "${lib} keeps the run path '${rpath}${runpath}'")
endif()

# How both builds of the consumer compile, link and run like the library's
# own build: same compiler, flags and sanitizers; the stand-ins are found
# through -rpath-link when linking and LD_LIBRARY_PATH when running.
set(cflags ${C_FLAGS})
set(ldflags "${LINKER_FLAGS} -Wl,-rpath-link,${STANDINS}")
if(SANITIZE)
  string(APPEND cflags " -fsanitize=${SANITIZE}")
  string(APPEND ldflags " -fsanitize=${SANITIZE}")
  # clang links the C++ parts of its sanitizer runtimes, which the library's
  # checks call, into a C program only when asked, and they need the C++
  # runtime library.
  if(C_COMPILER_ID MATCHES "Clang")
    string(APPEND ldflags " -fsanitize-link-c++-runtime -lstdc++")
  endif()
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(run_env ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${prefix}/${LIBDIR}:${STANDINS}")

function(check_consumer how exe)
  run("the consumer built through ${how}" ${run_env} ${emulator} ${exe})
  if(NOT run_out MATCHES "\nlibrary ${lib}\n")
    message(FATAL_ERROR "the consumer built through ${how} did not run on ${lib}:\n${run_out}")
  endif()
  message(STATUS "${how}: ${run_out}")
endfunction()

# 1. find_package, in a CMake project of its own.
set(toolchain "")
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run("configuring the find_package consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake
    -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} ${toolchain} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix} -DZENTU_WANT_VERSION=${VERSION}
    "-DCMAKE_C_FLAGS=${cflags}" "-DCMAKE_EXE_LINKER_FLAGS=${ldflags}")
file(STRINGS ${WORK_DIR}/cmake/CMakeCache.txt found REGEX "^zentu_lumora_DIR:")
if(NOT found STREQUAL "zentu_lumora_DIR:PATH=${prefix}/${LIBDIR}/cmake/zentu_lumora")
  message(FATAL_ERROR "find_package did not take the installed package: ${found}")
endif()
run("building the find_package consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)
check_consumer(find_package ${WORK_DIR}/cmake/consumer)

# 2. pkg-config, with the compiler called by hand.
set(pc_env ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_SYSROOT_DIR
    PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config --modversion" ${pc_env} ${PKG_CONFIG} --modversion zentu_lumora)
string(STRIP "${run_out}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config gives version '${pc_version}', the build is ${VERSION}")
endif()
run("pkg-config --cflags --libs" ${pc_env} ${PKG_CONFIG} --cflags --libs zentu_lumora)
separate_arguments(pc_flags UNIX_COMMAND "${run_out}")
separate_arguments(cc_flags UNIX_COMMAND "${cflags} ${ldflags}")
if(C_COMPILER_TARGET AND C_COMPILER_ID MATCHES "Clang")
  list(APPEND cc_flags --target=${C_COMPILER_TARGET})
endif()
if(SYSROOT)
  list(APPEND cc_flags --sysroot=${SYSROOT})
endif()
run("building the pkg-config consumer" ${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${cc_flags}
    ${CONSUMER_DIR}/main.c -o ${WORK_DIR}/consumer-pkg-config ${pc_flags})
check_consumer(pkg-config ${WORK_DIR}/consumer-pkg-config)
