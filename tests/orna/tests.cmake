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
