// Entry point of the user-interface tests: the same fresh folders as every test process
// (test_main.cpp) and its own discovery port, and a QApplication on the offscreen platform, so
// widgets are built, shown, driven and rendered without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "testsupport/testmain_folders.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::TestFolders folders;
    testsupport::useOwnDiscoveryPortByDefault();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The same fonts on every machine: the family the scripts install.
    setenv("QT_QPA_FONTDIR", "/usr/share/fonts/truetype/dejavu", 0);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
