// Test entry point: every test process is a machine of its own, with its own folders and its own
// camera discovery port (testmain_folders.h).
#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/testmain_folders.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::TestFolders folders;
    testsupport::useOwnDiscoveryPortByDefault();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return RUN_ALL_TESTS();
}
