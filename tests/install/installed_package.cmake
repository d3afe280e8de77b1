# Run by CTest: installs the build into a fresh prefix outside the source and
# build trees, checks what went there (both install components, and the
# library component alone), that no installed file names either tree and
# which versions the package accepts; then, with both trees hidden, builds
# the consumer program against the prefix twice (find_package, pkg-config)
# and runs each build on the installed sample configuration.
#
# Hiding: each step that stands for the integrator runs in a mount namespace
# of its own (unshare) in which the source and build trees are covered by
# empty file systems. Nothing outside that one process changes, so a test
# that is killed leaves the trees as they were; renaming the build tree or
# taking its permissions away could leave it broken, and permissions do not
# stop root. The prefix is installed where it stays (a copied or moved prefix
# would not be the one its pkg-config file names), in a directory of its own
# under the temporary directory, which is removed when the test passes.
cmake_minimum_required(VERSION 3.18)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    WORKING_DIRECTORY ${WORK_DIR})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

function(files_under dir out)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(expect_files what dir)
  files_under(${dir} installed)
  set(want ${ARGN})
  list(SORT want)
  if(NOT installed STREQUAL want)
    set(missing ${want})
    set(extra ${installed})
    list(REMOVE_ITEM missing ${installed})
    list(REMOVE_ITEM extra ${want})
    message(FATAL_ERROR "${what}: not installed: ${missing}\ninstalled but not expected: ${extra}")
  endif()
endfunction()

function(regex_quote text out)
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" quoted "${text}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

# The work directory: outside both trees, one for each build tree.
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp /tmp)
endif()
get_filename_component(tmp "${tmp}" REALPATH)
get_filename_component(build_real "${BUILD_DIR}" REALPATH)
get_filename_component(source_real "${SOURCE_DIR}" REALPATH)
string(MD5 tag "${build_real}")
set(WORK_DIR ${tmp}/zentu_installed_package_${tag})
foreach(tree ${build_real} ${source_real})
  string(FIND "${WORK_DIR}/" "${tree}/" at)
  if(at EQUAL 0)
    message(FATAL_ERROR "the temporary directory ${tmp} lies inside ${tree}, which the test hides")
  endif()
endforeach()
set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})
set(lib ${libdir}/libzentu.lumora.so)
set(samples ${prefix}/${DATADIR}/zentu_lumora/samples)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
message(STATUS "prefix: ${prefix}")

# 1. What goes into the prefix. The library component: the library under its
# own name, every public header, the CMake package and the pkg-config file.
file(GLOB headers RELATIVE ${HEADERS_DIR} ${HEADERS_DIR}/*.h)
set(library_files ${LIBDIR}/libzentu.lumora.so ${LIBDIR}/pkgconfig/zentu_lumora.pc
    ${LIBDIR}/cmake/zentu_lumora/zentu_lumoraConfig.cmake
    ${LIBDIR}/cmake/zentu_lumora/zentu_lumoraConfigVersion.cmake
    ${LIBDIR}/cmake/zentu_lumora/zentu_lumoraTargets.cmake)
foreach(h ${headers})
  list(APPEND library_files ${INCLUDEDIR}/zentu/${h})
endforeach()
# The stand-ins component: the platform stand-ins beside the library, the
# sample configuration and its models.
set(standin_files)
foreach(f libzentulog.so libzentu_sysprop.so libzentu.mempool.so libzentu_platform_common.so
          liborna.so libperf_utils.so libzentu.qel.pstack.so)
  list(APPEND standin_files ${LIBDIR}/${f})
endforeach()
foreach(f lumora_config.json lumora_residual_256.orna lumora_residual_512.orna)
  list(APPEND standin_files ${DATADIR}/zentu_lumora/samples/${f})
endforeach()

set(install ${CMAKE_COMMAND} -E env --unset=DESTDIR ${CMAKE_COMMAND} --install ${BUILD_DIR})
run("cmake --install" ${install} --prefix ${prefix})
files_under(${prefix} all_files)
set(exported_config "")
foreach(f ${all_files})
  if(f MATCHES "^${LIBDIR}/cmake/zentu_lumora/zentu_lumoraTargets-[a-z]+\\.cmake$")
    set(exported_config ${f})
  endif()
endforeach()
if(NOT exported_config)
  message(FATAL_ERROR "no zentu_lumoraTargets-<config>.cmake installed: ${all_files}")
endif()
list(APPEND library_files ${exported_config})
expect_files("cmake --install" ${prefix} ${library_files} ${standin_files})
run("cmake --install --component library" ${install} --prefix ${WORK_DIR}/library-only --component library)
expect_files("cmake --install --component library" ${WORK_DIR}/library-only ${library_files})
file(REMOVE_RECURSE ${WORK_DIR}/library-only)

# 2. Files as the camera and the loader meet them: the library is a file of
# its own name; it finds the stand-ins beside it through its run path, and
# nothing else carries one.
if(IS_SYMLINK ${lib})
  message(FATAL_ERROR "${lib} is a symbolic link; the camera loads the file by that name")
endif()
foreach(f ${all_files})
  if(f MATCHES "\\.so$")
    unset(rpath)  # READ_ELF leaves a variable alone for an entry the file lacks
    unset(runpath)
    file(READ_ELF ${prefix}/${f} RPATH rpath RUNPATH runpath)
    set(want "")
    if(f STREQUAL "${LIBDIR}/libzentu.lumora.so")
      set(want "$ORIGIN")
    endif()
    if(NOT "${rpath}" STREQUAL "" OR NOT "${runpath}" STREQUAL "${want}")
      message(FATAL_ERROR "${f}: run path '${rpath}' / '${runpath}', expected none / '${want}'")
    endif()
  endif()
endforeach()

# 3. No installed file names the source or the build tree. Sanitizer builds
# keep the names of the source files in their reports' records (source
# locations, and clang's names of lambda types), which the compilers do not
# remap: there, and only there, names of the tree's source files are let
# through, and nothing else of either tree.
set(trees ${BUILD_DIR} ${SOURCE_DIR} ${build_real} ${source_real})
list(REMOVE_DUPLICATES trees)
set(tree_regex "")
foreach(t ${trees})
  regex_quote("${t}" q)
  list(APPEND tree_regex "${q}")
endforeach()
string(REPLACE ";" "|" tree_regex "${tree_regex}")
set(source_file_regex "")
if(SANITIZE)
  regex_quote("${SOURCE_DIR}" qs)
  regex_quote("${source_real}" qr)
  set(source_file_regex "(${qs}|${qr})/(src|platform|include)/[A-Za-z0-9_./-]+\\.(cpp|c|h)")
endif()
foreach(f ${all_files})
  file(STRINGS ${prefix}/${f} hits REGEX "${tree_regex}")
  foreach(h ${hits})
    set(rest "${h}")
    if(source_file_regex)
      string(REGEX REPLACE "${source_file_regex}" "" rest "${h}")
    endif()
    if(rest MATCHES "${tree_regex}")
      message(FATAL_ERROR "${f} names the source or build tree: '${h}'")
    endif()
  endforeach()
endforeach()

# 4. The package accepts the engine's version and no other: a 0.x version
# promises nothing between releases.
foreach(want ${VERSION} 0.0.15 0.0.17 0.0 0.1 0 1.0.0)
  set(PACKAGE_FIND_VERSION ${want})
  set(PACKAGE_FIND_VERSION_RANGE "")
  unset(PACKAGE_VERSION_COMPATIBLE)
  unset(PACKAGE_VERSION_EXACT)
  include(${libdir}/cmake/zentu_lumora/zentu_lumoraConfigVersion.cmake)
  if(want STREQUAL VERSION)
    if(NOT PACKAGE_VERSION_COMPATIBLE OR NOT PACKAGE_VERSION_EXACT)
      message(FATAL_ERROR "the package ${PACKAGE_VERSION} refuses the request ${want}")
    endif()
  elseif(PACKAGE_VERSION_COMPATIBLE)
    message(FATAL_ERROR "the package ${PACKAGE_VERSION} accepts the request ${want}")
  endif()
endforeach()

# 5. From here on, the integrator's side: the trees hidden.
set(hide_script ${WORK_DIR}/hide.sh)
file(WRITE ${hide_script} [[
# Covers each directory named before "--" with an empty read-only file
# system, then runs the command after it. Started by unshare in a mount
# namespace of its own: the covering is seen by this command alone and ends
# with it.
while [ "$1" != "--" ]; do
  mount -t tmpfs -o ro,size=4k zentu-hidden "$1" || exit 125
  shift
done
shift
exec "$@"
]])
# The deeper tree first: covering the outer one would hide its path.
set(hidden ${build_real} ${source_real})
list(REMOVE_DUPLICATES hidden)
string(FIND "${build_real}/" "${source_real}/" at)
if(NOT at EQUAL 0)
  list(REVERSE hidden)
endif()
if(NOT UNSHARE)
  message(FATAL_ERROR "cannot hide the build tree: unshare (util-linux) was not found")
endif()
set(hide "")
foreach(ns "--mount;--propagation;private" "--user;--map-root-user;--mount;--propagation;private")
  execute_process(COMMAND ${UNSHARE} ${ns} -- sh ${hide_script} ${hidden} -- sh -c "test ! -e '${build_real}/CMakeCache.txt'"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err WORKING_DIRECTORY ${WORK_DIR})
  if(rc EQUAL 0)
    set(hide ${UNSHARE} ${ns} -- sh ${hide_script} ${hidden} --)
    break()
  endif()
endforeach()
if(NOT hide)
  message(FATAL_ERROR "cannot hide the build tree: '${UNSHARE} --mount' is not allowed here (${err})")
endif()

# The consumer's sources and the toolchain file go with it.
file(COPY ${CONSUMER_DIR}/ DESTINATION ${WORK_DIR}/consumer-src)
set(toolchain "")
if(TOOLCHAIN)
  get_filename_component(toolchain_dir ${TOOLCHAIN} DIRECTORY)
  get_filename_component(toolchain_name ${TOOLCHAIN} NAME)
  file(GLOB toolchain_files ${toolchain_dir}/*.cmake)  # a toolchain file may include its neighbours
  file(COPY ${toolchain_files} DESTINATION ${WORK_DIR}/toolchain)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${WORK_DIR}/toolchain/${toolchain_name})
endif()

# Both builds of the consumer compile, link and run like the library's own
# build (same compiler, flags and sanitizers), with what the package gives
# and nothing else.
set(cflags ${C_FLAGS})
set(ldflags ${LINKER_FLAGS})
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

function(check_consumer how)
  if(NOT run_out MATCHES "\nlibrary ${lib}\n")
    message(FATAL_ERROR "the consumer built through ${how} did not run on ${lib}:\n${run_out}")
  endif()
  if(NOT run_out MATCHES "(^|\n)version ${VERSION} \\(lumora V${VERSION}_")
    message(FATAL_ERROR "the consumer built through ${how} did not report the version ${VERSION}:\n${run_out}")
  endif()
  # Every library of the package that the program loaded came from the
  # prefix: those the library links (the common platform library is empty,
  # and the linker drops it) and the three it opens.
  string(REGEX MATCHALL "loaded [^\n]+" loaded "${run_out}")
  set(from_prefix "")
  foreach(l ${loaded})
    string(REGEX REPLACE "^loaded " "" path "${l}")
    get_filename_component(name ${path} NAME)
    if(name MATCHES "^lib(zentu[^/]*|orna|perf_utils)\\.so$")
      if(NOT path STREQUAL "${libdir}/${name}")
        message(FATAL_ERROR "the consumer built through ${how} loaded ${path}, not the one in ${libdir}")
      endif()
      list(APPEND from_prefix ${name})
    endif()
  endforeach()
  foreach(name libzentu.lumora.so libzentulog.so libzentu_sysprop.so libzentu.mempool.so
               liborna.so libperf_utils.so libzentu.qel.pstack.so)
    if(NOT name IN_LIST from_prefix)
      message(FATAL_ERROR "the consumer built through ${how} did not load ${libdir}/${name}:\n${run_out}")
    endif()
  endforeach()
  message(STATUS "${how}:\n${run_out}")
endfunction()

# 5a. find_package, in a CMake project of its own; the program runs through
# the run path CMake gives it, with no library path set.
run("configuring the find_package consumer" ${hide} ${CMAKE_COMMAND} -S ${WORK_DIR}/consumer-src -B ${WORK_DIR}/cmake
    -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} ${toolchain} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix} -DZENTU_WANT_VERSION=${VERSION}
    "-DCMAKE_C_FLAGS=${cflags}" "-DCMAKE_EXE_LINKER_FLAGS=${ldflags}")
file(STRINGS ${WORK_DIR}/cmake/CMakeCache.txt found REGEX "^zentu_lumora_DIR:")
if(NOT found STREQUAL "zentu_lumora_DIR:PATH=${libdir}/cmake/zentu_lumora")
  message(FATAL_ERROR "find_package did not take the installed package: ${found}")
endif()
run("building the find_package consumer" ${hide} ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)
run("the consumer built through find_package" ${hide} ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    ${emulator} ${WORK_DIR}/cmake/consumer ${samples})
check_consumer(find_package)

# 5b. pkg-config, with the compiler called by hand; the program finds the
# library through LD_LIBRARY_PATH into the prefix, and the library finds the
# rest itself.
set(pc ${hide} ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_SYSROOT_DIR
    PKG_CONFIG_PATH=${libdir}/pkgconfig ${PKG_CONFIG})
run("pkg-config --modversion" ${pc} --modversion zentu_lumora)
string(STRIP "${run_out}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config gives version '${pc_version}', the build is ${VERSION}")
endif()
run("pkg-config --print-requires-private" ${pc} --print-requires-private zentu_lumora)
if(NOT run_out MATCHES "(^|\n)libcjson")
  message(FATAL_ERROR "the pkg-config file does not name cJSON (libcjson): '${run_out}'")
endif()
run("pkg-config --cflags --libs" ${pc} --cflags --libs zentu_lumora)
separate_arguments(pc_flags UNIX_COMMAND "${run_out}")
separate_arguments(cc_flags UNIX_COMMAND "${cflags} ${ldflags}")
if(C_COMPILER_TARGET AND C_COMPILER_ID MATCHES "Clang")
  list(APPEND cc_flags --target=${C_COMPILER_TARGET})
endif()
if(SYSROOT)
  list(APPEND cc_flags --sysroot=${SYSROOT})
endif()
run("building the pkg-config consumer" ${hide} ${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${cc_flags}
    ${WORK_DIR}/consumer-src/main.c -o ${WORK_DIR}/consumer-pkg-config ${pc_flags})
run("the consumer built through pkg-config" ${hide} ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir}
    ${emulator} ${WORK_DIR}/consumer-pkg-config ${samples})
check_consumer(pkg-config)

file(REMOVE_RECURSE ${WORK_DIR})
