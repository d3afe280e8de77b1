# Every public header compiles on its own, twice in one file (its include
# guard), and all of them together in both orders: the C headers as C99 and
# as C++11, the C++ header as C++11, with -pedantic -Wall -Wextra -Werror.
# A C compiler that meets the C++ header stops at its one #error. The
# compiles run at test time with this build's own compilers and the
# toolchain's target, sysroot and flags, one CTest test each.
file(GLOB ZENTU_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/zentu/*.h)
list(SORT ZENTU_PUBLIC_HEADERS)
set(ZENTU_CXX_ONLY_HEADERS zentu_thread_pool.h)
set(hdr_dir ${CMAKE_CURRENT_BINARY_DIR}/headers)
set(hdr_warnings -pedantic -Wall -Wextra -Werror)

# The compiler of lang with what the toolchain adds to every compile.
function(zentu_header_compiler lang out)
  set(cmd ${CMAKE_${lang}_COMPILER})
  if(CMAKE_${lang}_COMPILER_TARGET AND CMAKE_${lang}_COMPILE_OPTIONS_TARGET)
    list(APPEND cmd "${CMAKE_${lang}_COMPILE_OPTIONS_TARGET}${CMAKE_${lang}_COMPILER_TARGET}")
  endif()
  if(CMAKE_${lang}_COMPILER_EXTERNAL_TOOLCHAIN AND CMAKE_${lang}_COMPILE_OPTIONS_EXTERNAL_TOOLCHAIN)
    list(APPEND cmd
      "${CMAKE_${lang}_COMPILE_OPTIONS_EXTERNAL_TOOLCHAIN}${CMAKE_${lang}_COMPILER_EXTERNAL_TOOLCHAIN}")
  endif()
  set(sysroot ${CMAKE_SYSROOT})
  if(CMAKE_SYSROOT_COMPILE)
    set(sysroot ${CMAKE_SYSROOT_COMPILE})
  endif()
  if(sysroot AND CMAKE_${lang}_COMPILE_OPTIONS_SYSROOT)
    list(APPEND cmd "${CMAKE_${lang}_COMPILE_OPTIONS_SYSROOT}${sysroot}")
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_${lang}_FLAGS} ${CMAKE_${lang}_FLAGS_${config}}")
  list(APPEND cmd ${flags} -I${PROJECT_SOURCE_DIR}/include)
  set(${out} ${cmd} PARENT_SCOPE)
endfunction()
zentu_header_compiler(C hdr_cc)
zentu_header_compiler(CXX hdr_cxx)

# A source file of the given #include lines, compiled into an object.
function(zentu_header_test name ext)
  set(lines ${ARGN})
  list(TRANSFORM lines PREPEND "#include \"zentu/")
  list(TRANSFORM lines APPEND "\"")
  string(JOIN "\n" includes ${lines})
  file(CONFIGURE OUTPUT ${hdr_dir}/${name}.${ext} CONTENT "${includes}\n" @ONLY)
  if(ext STREQUAL "c")
    set(cmd ${hdr_cc} -std=c99)
  else()
    set(cmd ${hdr_cxx} -std=c++11)
  endif()
  add_test(NAME ${name} COMMAND ${cmd} ${hdr_warnings} -c ${hdr_dir}/${name}.${ext} -o ${hdr_dir}/${name}.o)
endfunction()

set(c_headers "")
set(all_headers "")
foreach(path ${ZENTU_PUBLIC_HEADERS})
  get_filename_component(header ${path} NAME)
  get_filename_component(stem ${path} NAME_WE)
  list(APPEND all_headers ${header})
  if(header IN_LIST ZENTU_CXX_ONLY_HEADERS)
    zentu_header_test(header_cxx11_${stem} cpp ${header} ${header})
  else()
    list(APPEND c_headers ${header})
    zentu_header_test(header_c99_${stem} c ${header} ${header})
    zentu_header_test(header_cxx11_${stem} cpp ${header} ${header})
  endif()
endforeach()

set(c_reversed ${c_headers})
list(REVERSE c_reversed)
set(all_reversed ${all_headers})
list(REVERSE all_reversed)
zentu_header_test(headers_together_c99 c ${c_headers})
zentu_header_test(headers_together_c99_reversed c ${c_reversed})
zentu_header_test(headers_together_cxx11 cpp ${all_headers})
zentu_header_test(headers_together_cxx11_reversed cpp ${all_reversed})

# The C++ header in C and in C++98: exactly one error, the header's own
# (a syntax check: a compile that should fail leaves no object behind).
foreach(header ${ZENTU_CXX_ONLY_HEADERS})
  get_filename_component(stem ${header} NAME_WE)
  # The declaration keeps the unit from being empty, an error of its own.
  file(CONFIGURE OUTPUT ${hdr_dir}/header_c_refuses_${stem}.c
    CONTENT "#include \"zentu/${header}\"\ntypedef int header_c_refuses_unit;\n" @ONLY)
  add_test(NAME header_c_refuses_${stem}
    COMMAND ${CMAKE_COMMAND} "-DEXPECT=${header} is a C++ header" -P ${CMAKE_CURRENT_LIST_DIR}/expect_one_error.cmake
      -- ${hdr_cc} -std=c99 ${hdr_warnings} -fsyntax-only ${hdr_dir}/header_c_refuses_${stem}.c)
  file(CONFIGURE OUTPUT ${hdr_dir}/header_cxx98_refuses_${stem}.cpp CONTENT "#include \"zentu/${header}\"\n" @ONLY)
  add_test(NAME header_cxx98_refuses_${stem}
    COMMAND ${CMAKE_COMMAND} "-DEXPECT=${header} needs C++11" -P ${CMAKE_CURRENT_LIST_DIR}/expect_one_error.cmake
      -- ${hdr_cxx} -std=c++98 ${hdr_warnings} -fsyntax-only ${hdr_dir}/header_cxx98_refuses_${stem}.cpp)
endforeach()
