// The start of a window-system test program: only the process that runs a test (in its private
// network) has a desktop, Xvfb managed by openbox, on which the program's windows are made; the
// listing of the tests and a run outside a private network go offscreen.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "testsupport/desktop.h"
#include "testsupport/privatenet.h"
#include "testsupport/testmain_folders.h"

namespace zelkovatest {

// Runs every test of the program; desktop points at the desktop while they run, else stays null.
// Its server repeats a key held down after repeatDelayMs.
inline int runTestsOnADesktop(int argc, char** argv, testsupport::Desktop*& desktop,
                              int repeatDelayMs = testsupport::Desktop::kRepeatDelayMs) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::TestFolders folders;
    testsupport::useOwnDiscoveryPortByDefault();
    setenv("QT_QPA_FONTDIR", "/usr/share/fonts/truetype/dejavu", 0);
    std::unique_ptr<testsupport::Desktop> own;
    if (testsupport::inPrivateNetwork() && testsupport::Desktop::missing().empty()) {
        own = std::make_unique<testsupport::Desktop>();
        std::string why;
        if (!own->start(why, "1280x1024", repeatDelayMs)) {
            std::fprintf(stderr, "no desktop: %s\n", why.c_str());
            return 1;
        }
        setenv("DISPLAY", own->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        desktop = own.get();
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    desktop = nullptr;
    return result;
}

}  // namespace zelkovatest
