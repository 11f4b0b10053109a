// The Symbology window as a user meets it: opened from the main window's menu while this computer
// controls a simulated camera, edited through its widgets found by name, and applied; and its
// calibration after "Yes" to applying first, while the main window reads the camera again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/menus.h"
#include "forms/timer.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "programs/zelkova/verification/dlgcalibrate.h"
#include "sim/camera.h"
#include "tamsyn/IDvCoordinator.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

bool imageFlag(HRESULT (_ImageConnection::*get)(VARIANT_BOOL*), _ImageConnection* conn) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return conn && SUCCEEDED((conn->*get)(&v)) && v != VARIANT_FALSE;
}

void shot(QWidget& window, const char* file) {
    if (const char* dir = std::getenv("NORVALE_TEST_SHOTS"))
        window.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(file));
}

TEST(SymbologyFromMenu, PickTypesDpmAndAGradeThenApply) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.2";
    cfg.name = "CAM-S";
    cfg.announceIntervalMs = 0;
    cfg.level = 4;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    cam.setSetting("BARCODE ENABLE", "0x0");
    Program program;
    program.start();
    ASSERT_TRUE(zelkova::g_MainForm);
    zelkova::BasicInterface& main = program.main();
    _ImageConnection* iconn = main.imageConnection();
    ASSERT_EQ(main.coordinator()->DeviceFocusSet(nvcom::Bstr("127.0.0.2"), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return imageFlag(&_ImageConnection::get_IsConnected, iconn); }, kBudgetMs));
    ASSERT_EQ(iconn->CommandSend(nvcom::Bstr("CONTROL"), 500), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return imageFlag(&_ImageConnection::get_HaveControl, iconn); }, kBudgetMs));
    zelkova::g_FirmwareLevel = 4;
    main.EnableCameraMenus(true);

    main.menu("SymbologyMenu")->action()->trigger();
    nvforms::Form* window = nvforms::Forms::find(QStringLiteral("Symbology"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Caption().toStdString(), "- Symbology / Verification");
    auto find = [&](const char* name) {
        QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    };
    // The first read is over once the list shows the camera's (empty) mask and the range.
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return find("QualityRangeFrame")->isVisible(); }, kBudgetMs));

    QListWidget* list = find("Barcodes")->findChild<QListWidget*>();
    ASSERT_EQ(list->count(), 18);
    EXPECT_EQ(list->item(17)->text().toStdString(), "QR Code/Micro QR Code");
    for (int i : {1, 17}) list->item(i)->setSelected(true);
    find("Verification(4)")->findChild<QAbstractButton*>()->click();
    EXPECT_TRUE(find("DPMFrame")->isVisible());
    // B of the fifth parameter: "B D" becomes "A D".
    find("GradeCommand(26)")->findChild<QAbstractButton*>()->click();
    find("VerenableCheck(9)")->findChild<QAbstractButton*>()->click();
    shot(*window, "symbology_dpm.png");

    const size_t from = cam.commandLog().size();
    find("Apply")->findChild<QAbstractButton*>()->click();
    std::vector<std::string> log = cam.commandLog();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(from));
    for (const char* line : {"BARCODE ENABLE 0x20002", "VERIFY QELS", "VERSTATUS B D", "VERENABLE BM Y A D",
                             "VERENABLE AD N B D", "VERENABLE CS Y B D"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;

    // Opened again while open: the same window comes forward, nothing is read again.
    const size_t before = cam.commandLog().size();
    main.menu("SymbologyMenu")->action()->trigger();
    EXPECT_EQ(nvforms::Forms::find(QStringLiteral("Symbology")), window);
    EXPECT_EQ(cam.commandLog().size(), before);
    window->Unload();
}

// "Yes" to applying the window's changes before calibrating, with the main window open: the
// write's broadcasts make the main window read the camera again (on its scheduled update), and the
// calibration dialog still loads whole: its targets are shown and its light scan runs, no error box.
TEST(SymbologyFromMenu, YesToApplyingBeforeCalibratingStillLoadsTheWholeDialog) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.2";
    cfg.name = "CAM-S";
    cfg.announceIntervalMs = 0;
    cfg.level = 9;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    for (const auto& [word, value] : std::vector<std::pair<std::string, std::string>>{
             {"XLIGHTCHANNELS", "0"}, {"TRIG", "T"}, {"VERIFY", "AIM"}, {"NUMBC", "0"}, {"NUMDM", "1"},
             {"TARGET_CALIB_CONTRAST", "64"}, {"TARGET_CALIB_REFLECTANCE", "81"}})
        cam.setSetting(word, value);
    Program program;
    program.start();
    ASSERT_TRUE(zelkova::g_MainForm);
    zelkova::BasicInterface& main = program.main();
    _ImageConnection* iconn = main.imageConnection();
    ASSERT_EQ(main.coordinator()->DeviceFocusSet(nvcom::Bstr("127.0.0.2"), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return imageFlag(&_ImageConnection::get_IsConnected, iconn); }, kBudgetMs));
    ASSERT_EQ(iconn->CommandSend(nvcom::Bstr("CONTROL"), 500), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return imageFlag(&_ImageConnection::get_HaveControl, iconn); }, kBudgetMs));
    ASSERT_EQ(zelkova::g_FirmwareLevel, 9);
    main.EnableCameraMenus(true);
    main.menu("SymbologyMenu")->action()->trigger();
    nvforms::Form* window = nvforms::Forms::find(QStringLiteral("Symbology"));
    ASSERT_NE(window, nullptr);
    auto find = [&](nvforms::Form* form, const char* name) {
        QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    };
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return find(window, "QualityRangeFrame")->isVisible(); }, kBudgetMs));
    find(window, "EnableBarcodes")->findChild<QAbstractButton*>()->click();

    // The program's clock goes on once the main window's scheduled update waits and the dialog has
    // sent its first target query, so the update is due while that query waits for its reply.
    auto* scheduled = main.findChild<nvforms::TimerControl*>(QStringLiteral("tmrExternalUpdateScheduled"));
    ASSERT_NE(scheduled, nullptr);
    QTimer watcher;
    watcher.setInterval(1);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!scheduled->Enabled()) return;
        const std::vector<std::string> sent = cam.commandLog();
        if (std::find(sent.begin(), sent.end(), "TARGET_CALIB_CONTRAST ?") != sent.end())
            program.clock().advance(200);
    });
    watcher.start();
    std::string contrast, reflectance;
    int cellUnit = 0;
    nvforms::onModal(
        QStringLiteral("dlgCalibrate"),
        [&](nvforms::Form& dlg) {
            contrast = dlg.findChild<nvforms::TextBox*>(QStringLiteral("txtCalTargetContrast"))->Text().toStdString();
            reflectance =
                dlg.findChild<nvforms::TextBox*>(QStringLiteral("txtCalTargetReflectanceMax"))->Text().toStdString();
            cellUnit = zelkova::g_CalTable[0].cellUnit;
            shot(dlg, "dlgcalibrate_after_apply.png");
            dlg.findChild<nvforms::CommandButton*>(QStringLiteral("CloseButton"))->press();
        },
        60000, [](const QString&) { ADD_FAILURE() << "the calibration dialog stayed open"; });
    program.prompts()
        .expectMessage(nvforms::vbYes)
        .text("Do you wish to apply the current changes before calibrating?\nNote: Uncommitted changes may be lost!")
        .style(nvforms::vbYesNo | nvforms::vbQuestion);
    zelkova::g_CalTable[0].cellUnit = 0;
    const size_t from = cam.commandLog().size();
    find(window, "CalibrateButton")->findChild<QAbstractButton*>()->click();
    program.prompts().checkAllAsked();
    EXPECT_EQ(contrast, "64");
    EXPECT_EQ(reflectance, "81");
    EXPECT_GT(cellUnit, 0) << "the light scan ran";
    std::vector<std::string> log = cam.commandLog();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(from));
    EXPECT_NE(std::find(log.begin(), log.end(), "ILLUM ON"), log.end());
    // The main window's update was put off, not dropped: it reads once nothing waits any more.
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !scheduled->Enabled(); }, kBudgetMs));
    watcher.stop();
    window->Unload();
}

}  // namespace
