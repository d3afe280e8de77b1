# Stand-in of the neural-network runtime liborna.so, and a second build of it
# that lacks one of the functions the adapter resolves (for the loader's
# failure path).
foreach(variant orna orna_missing)
  add_library(${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/orna_standin.cpp)
  target_include_directories(${variant}
    PUBLIC ${CMAKE_CURRENT_LIST_DIR}
    PRIVATE ${CMAKE_SOURCE_DIR}/src/network)
  target_link_libraries(${variant} PRIVATE Threads::Threads)
endforeach()
target_compile_definitions(orna_missing PRIVATE ORNA_STANDIN_WITHOUT_ION_DESCRIPTOR)
