# Call-stack library of the memory manager's reports, opened with dlopen.
add_library(zentu.qel.pstack SHARED ${CMAKE_CURRENT_LIST_DIR}/pstack.cpp)
set_target_properties(zentu.qel.pstack PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/platform)
# Host builds open the stand-in in the build tree unless a path was chosen.
if(ZENTU_PSTACK_PATH STREQUAL "libzentu.qel.pstack.so")
  set(ZENTU_PSTACK_PATH "${CMAKE_BINARY_DIR}/platform/libzentu.qel.pstack.so" PARENT_SCOPE)
endif()
