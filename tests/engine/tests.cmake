# Engine tests that run in a process of their own.
target_link_libraries(lumora_exception_test PRIVATE orna)
target_compile_definitions(lumora_exception_test PRIVATE
  ZENTU_TEST_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
target_link_libraries(lumora_exit_test PRIVATE orna)
target_compile_definitions(lumora_exit_test PRIVATE
  ZENTU_TEST_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
