# Call-stack library of the memory manager's reports, opened with dlopen.
# Host builds point ZENTU_PSTACK_PATH here.
add_library(zentu.qel.pstack SHARED ${CMAKE_CURRENT_LIST_DIR}/pstack.cpp)
