// The main window's menus with a simulated network camera in focus and control held: the settings
// entries open their windows, and the connection preferences set the camera's transfer rates.
#include <gtest/gtest.h>

#include <QMenu>

#include <string>
#include <vector>

#include "forms/menus.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/setup/dlgpartqueuesetup.h"
#include "programs/zelkova/setup/frmpidcopy.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvCoordinator.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

bool connectionFlag(HRESULT (_ImageConnection::*get)(VARIANT_BOOL*), _ImageConnection* conn) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return conn && SUCCEEDED((conn->*get)(&v)) && v != VARIANT_FALSE;
}

camsim::CameraConfig networkCamera() {
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.2";
    cfg.name = "CAM-A";
    cfg.announceIntervalMs = 0;
    return cfg;
}

// The program with CAM-A in focus and, when asked, control taken through the window's connection.
void focusCamera(Program& program, bool takeControl) {
    zelkova::BasicInterface& main = program.main();
    _ImageConnection* iconn = main.imageConnection();
    ASSERT_TRUE(iconn);
    ASSERT_EQ(main.coordinator()->DeviceFocusSet(nvcom::Bstr("127.0.0.2"), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return connectionFlag(&_ImageConnection::get_IsConnected, iconn); },
                                        kBudgetMs));
    if (!takeControl) return;
    ASSERT_EQ(iconn->CommandSend(nvcom::Bstr("CONTROL"), 500), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return connectionFlag(&_ImageConnection::get_HaveControl, iconn); },
                                        kBudgetMs));
}

TEST(MainMenusWithCamera, SettingsEntriesOpenTheirWindowsWhileControlIsHeld) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    Program program;
    program.start();
    ASSERT_TRUE(zelkova::g_MainForm);
    focusCamera(program, true);
    zelkova::g_FirmwareLevel = 3;
    program.main().EnableCameraMenus(true);

    // Connected: the File menu offers the configuration files as it opens; no report came yet.
    emit program.main().menu("File")->subMenu()->aboutToShow();
    EXPECT_TRUE(program.main().menu("LoadFromFile")->Enabled());
    EXPECT_TRUE(program.main().menu("SaveToFile")->Enabled());
    EXPECT_FALSE(program.main().menu("SaveCurrentImage")->Enabled());

    // The simulated camera's software is 5.4: the current output window.
    const std::pair<const char*, const char*> modeless[] = {
        {"CamSettings", "BasicApplication"}, {"IOSettings", "frmIOSettings"}, {"SymbologyMenu", "Symbology"},
        {"Output", "frmOutput"},             {"menuBeepControl", "frmBeep"},  {"menuMatchMode", "frmMatch"},
        {"Photometry", "BasicPhotometry"},
    };
    for (const auto& [entry, window] : modeless) {
        SCOPED_TRACE(entry);
        program.main().menu(entry)->action()->trigger();
        nvforms::Form* opened = nvforms::Forms::find(QString::fromLatin1(window));
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->isVisible());
        EXPECT_FALSE(opened->IsModal());
    }

    // The copy window opens modally, told its direction; the part queue dialog is handed the camera.
    for (const auto& [entry, toPID] : {std::pair{"ToPID", true}, {"FromPID", false}}) {
        SCOPED_TRACE(entry);
        bool modal = false, direction = !toPID;
        nvforms::onModal(
            QStringLiteral("frmPIDCopy"),
            [&](nvforms::Form& copy) {
                modal = copy.IsModal();
                direction = static_cast<zelkova::frmPIDCopy&>(copy).ToPID();
                copy.Hide();
            },
            kBudgetMs, [](const QString& name) { ADD_FAILURE() << name.toStdString() << " stayed open"; });
        program.main().menu(entry)->action()->trigger();
        EXPECT_EQ(nvforms::pendingModalHandlers(), 0);
        EXPECT_TRUE(modal);
        EXPECT_EQ(direction, toPID);
    }
    bool handedCamera = false;
    nvforms::onModal(
        QStringLiteral("dlgPartQueueSetup"),
        [&](nvforms::Form& dialog) {
            handedCamera = static_cast<zelkova::dlgPartQueueSetup&>(dialog).Device() != nullptr;
            dialog.Unload();
        },
        kBudgetMs, [](const QString& name) { ADD_FAILURE() << name.toStdString() << " stayed open"; });
    program.main().menu("ConfigPartQueue")->action()->trigger();
    EXPECT_EQ(nvforms::pendingModalHandlers(), 0);
    EXPECT_TRUE(handedCamera);
}

TEST(MainMenusWithCamera, OutputSettingsWindowFollowsTheCamerasSoftwareVersion) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    // The firmware level is the connection reset's reading of the version; the first release
    // (level 2) has the older settings the 1.0 window shows. A version 0 camera is a development
    // build of the newest software (level 99): it keeps every setting, the calibration status
    // the reset reads included.
    struct Case {
        const char* version;
        const char* window;
        int level;
    };
    const Case cases[] = {
        {"1.0.3", "BasicOutput", 2}, {"1.1.0", "frmOutput", 3}, {"2.0.1", "frmOutput", 3}, {"0.9.0", "frmOutput", 99}};
    for (const auto& [version, window, level] : cases) {
        SCOPED_TRACE(version);
        CleanRegistry registry;
        setMachineValue("ZkSplashEnabled", "0");
        camsim::CameraConfig cfg = networkCamera();
        cfg.version = version;
        cfg.level = level;
        camsim::Camera cam(cfg);
        ASSERT_TRUE(cam.start());
        Program program;
        program.start();
        ASSERT_TRUE(zelkova::g_MainForm);
        focusCamera(program, true);
        zelkova::g_FirmwareLevel = level;
        program.main().EnableCameraMenus(true);
        program.main().menu("Output")->action()->trigger();
        std::vector<std::string> outputs;
        for (const std::string& name : loadedNames())
            if (name == "BasicOutput" || name == "frmOutput") outputs.push_back(name);
        EXPECT_EQ(outputs, std::vector<std::string>{window});
    }
}

TEST(MainMenusWithCamera, ConnectionPreferencesSetTheTransferRates) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    struct Case {
        const char* maxInControl;
        bool control;
        const char* imageRateEntry;  // "3": none, frozen images
        int imageRate;  // -1: whatever the link had, frozen images leave the rate alone
        int freezeMode, reportRate;
    };
    // Stored report rate entry 2 is 2 per second; image rate entry 2 is 2 per second.
    const Case cases[] = {
        {"1", true, "2", 0, 0, 0},
        {"1", false, "2", 2, 0, 2},
        {"0", true, "2", 2, 0, 2},
        {"0", true, "3", -1, 2, 2},
        {"0", false, "3", -1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("max in control ") + c.maxInControl + (c.control ? ", control" : ", no control") +
                     ", image rate entry " + c.imageRateEntry);
        CleanRegistry registry;
        setMachineValue("ZkSplashEnabled", "0");
        storeValues("Connectivity",
                    {{"UseMaxInControl", c.maxInControl}, {"ImageRate", c.imageRateEntry}, {"ReportRate", "2"}});
        camsim::Camera cam(networkCamera());
        ASSERT_TRUE(cam.start());
        Program program;
        program.start();
        ASSERT_TRUE(zelkova::g_MainForm);
        focusCamera(program, c.control);
        program.main().ApplyConnectionPreferences();
        auto applied = [&] {
            const camsim::StreamState image = cam.streamState(camsim::Link::Image);
            const camsim::StreamState report = cam.streamState(camsim::Link::Report);
            return (c.imageRate == -1 || image.maxRate == c.imageRate) && image.freezeMode == c.freezeMode &&
                   report.maxRate == c.reportRate;
        };
        EXPECT_TRUE(windowtest::qtPumpUntil(applied, kBudgetMs));

    }
}

}  // namespace
