# The runtime stand-in's test hooks, its sample models and fixtures.
target_link_libraries(zentu_tests PRIVATE orna)
target_compile_definitions(zentu_tests PRIVATE
  ZENTU_TEST_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples"
  ZENTU_TEST_ORNA_DIR="${CMAKE_CURRENT_LIST_DIR}")
# The loader's failure path runs against the build that lacks one name.
add_dependencies(orna_missing_test orna_missing)
target_compile_definitions(orna_missing_test PRIVATE
  ZENTU_TEST_ORNA_MISSING_PATH="$<TARGET_FILE:orna_missing>"
  ZENTU_TEST_ORNA_DIR="${CMAKE_CURRENT_LIST_DIR}")
# Frame after frame on the stand-ins, with and without their records, in a
# process of its own (the profiling library, once loaded, stays). glibc's
# per-thread caches hold freed blocks that its statistics count as in use,
# and fill over hundreds of frames: the heap is measured without them.
add_executable(standin_records_test ${CMAKE_CURRENT_LIST_DIR}/standin_records_test.cpp)
target_link_libraries(standin_records_test PRIVATE zentu_test_support orna)
target_compile_definitions(standin_records_test PRIVATE
  ZENTU_TEST_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
gtest_discover_tests(standin_records_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 600 ENVIRONMENT "GLIBC_TUNABLES=glibc.malloc.tcache_count=0")
