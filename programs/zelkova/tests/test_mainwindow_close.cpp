// Closing the main window while it holds control of a simulated network camera: the setup dialogs
// are closed first, then control is given up, then the monitor windows go; every placement is
// saved and the list of the windows still open is written without the closed dialogs.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/bstr.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

bool connectionFlag(HRESULT (_ImageConnection::*get)(VARIANT_BOOL*), _ImageConnection* conn) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return conn && SUCCEEDED((conn->*get)(&v)) && v != VARIANT_FALSE;
}

bool holds(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

TEST(MainWindowClose, SetupDialogsCloseBeforeControlIsReleasedAndMonitorsAfter) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.2";
    cfg.name = "CAM-A";
    cfg.announceIntervalMs = 0;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());

    Program program;
    program.start();
    zelkova::BasicInterface& main = program.main();
    _ImageConnection* iconn = main.imageConnection();
    ASSERT_TRUE(iconn);
    ASSERT_EQ(main.coordinator()->DeviceFocusSet(nvcom::Bstr("127.0.0.2"), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return connectionFlag(&_ImageConnection::get_IsConnected, iconn); },
                                        kBudgetMs));
    ASSERT_EQ(iconn->CommandSend(nvcom::Bstr("CONTROL"), 500), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return connectionFlag(&_ImageConnection::get_HaveControl, iconn); },
                                        kBudgetMs));

    // A setup dialog and a monitor window open, each noting whether control was given up when it went.
    nvforms::Forms::Register<nvforms::Form>(QStringLiteral("frmMatch"));
    nvforms::Form* dialog = nvforms::Forms::get(QStringLiteral("frmMatch"));
    nvforms::Form* monitor = main.GetWindowByName(QStringLiteral("VerificationReport"));
    ASSERT_TRUE(dialog && monitor);
    zelkova::ShowChildWindow(dialog, true);
    zelkova::ShowChildWindow(monitor, true);
    dialog->Move(1500, 1200);
    monitor->Move(2100, 1800, 6000, 4500);  // a size that fits the tests' screen, where it stays
    std::vector<std::pair<std::string, bool>> unloads;  // window, "RELEASE" sent before it went
    for (nvforms::Form* f : {dialog, monitor}) {
        const std::string name = f->Name().toStdString();
        QObject::connect(f, &nvforms::Form::QueryUnload, [&unloads, &cam, name](int&, int) {
            unloads.emplace_back(name, holds(cam.commandLog(), "RELEASE"));
        });
    }

    program.close();
    ASSERT_FALSE(zelkova::g_MainForm);
    EXPECT_EQ(unloads, (std::vector<std::pair<std::string, bool>>{{"frmMatch", false}, {"VerificationReport", true}}));
    EXPECT_TRUE(holds(cam.commandLog(), "RELEASE"));
    EXPECT_TRUE(nvforms::Forms::loaded().empty());

    zelkova::ReleaseProgramState();  // the store writes what it keeps
    // The preferences window is kept loaded for the program's life; the next start skips its name.
    EXPECT_EQ(storedValue("Window Metrics", "UpWindows"), "BasicInterface;frmOptions;VerificationReport");
    EXPECT_EQ(storedValue("Window Metrics", "frmMatch Left"), "1500");
    EXPECT_EQ(storedValue("Window Metrics", "VerificationReport Left"), "2100");
    EXPECT_EQ(storedValue("Window Metrics", "BasicInterface State"), "0");
    EXPECT_NE(storedValue("Window Metrics", "BasicInterface Width"), "");
}

}  // namespace
