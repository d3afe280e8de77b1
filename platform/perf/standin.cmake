# The optional profiling library; host builds point ZENTU_PERF_PATH here.
add_library(perf_utils SHARED ${CMAKE_CURRENT_LIST_DIR}/perf_utils.cpp)
target_link_libraries(perf_utils PRIVATE Threads::Threads)
