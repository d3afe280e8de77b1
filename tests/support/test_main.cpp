#include <gtest/gtest.h>

#include "zentu_standin.h"

int main(int argc, char **argv) {
    // Captured lines are what tests read; the copy on standard error is noise.
    zlogTestSetQuiet(1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
