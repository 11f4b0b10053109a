// The setup windows as the main window finds and opens them: each loads with its name and its
// caption, is listed for the all-windows test, keeps its placement when it unloads, and the lookup
// by name gives the program's one instance for exactly the names of the list of windows to reopen.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/formbuilder.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/mainwindow/setupwindows.h"
#include "programs/zelkova/setup/dlgcommsetup.h"
#include "programs/zelkova/setup/dlgpartqueuesetup.h"
#include "programs/zelkova/setup/learn.h"
#include "programs/zelkova/tests/zelkova_windows_testing.h"
#include "programs/zelkova/verification/symbology.h"
#include "programs/zelkova/verification/verificationreport.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/testsupport.h"

namespace {

using zelkovatest::WindowsTest;

class SetupWindows : public WindowsTest {
protected:
    void SetUp() override { zelkova::RegisterSetupWindows(); }
};

const char* const kSetupWindowNames[] = {
    "dlgCommSetup", "dlgPartQueueSetup", "frmPIDCopy", "frmIOSettings", "BasicApplication",
    "BasicPhotometry", "frmOutput", "BasicOutput", "frmBeep", "frmMatch",
    "BasicTune", "Learn", "Symbology", "VerificationReport", "frmSettings", "frmIOAssign",
};

// A window still in its first form is captioned "- " and its name; a finished one has its own.
const nvforms::RegisteredForm* registered(const std::string& name) {
    static std::vector<nvforms::RegisteredForm> all;
    all = nvforms::RegisteredFormSpecs();
    const auto it = std::find_if(all.begin(), all.end(), [&](const nvforms::RegisteredForm& f) {
        return f.module == "zelkova" && f.spec->name == name;
    });
    return it == all.end() ? nullptr : &*it;
}

// Windows built in full carry their own caption; the others still the placeholder's.
const std::pair<const char*, const char*> kOwnCaptions[] = {
    {"dlgCommSetup", "Communications Configuration"},
    {"Symbology", "- Symbology / Verification"},
    {"dlgPartQueueSetup", "Configure Part Queue"},
    {"frmPIDCopy", "PID Copy"},
    {"frmSettings", "Settings"},
    {"frmIOSettings", "- IO Settings"},
    {"frmIOAssign", "- IO Assignment"},
    {"BasicTune", "- Tune Camera"},
    {"frmBeep", "Beep Control"},
    {"frmMatch", "Match Mode Setup"},
    {"VerificationReport", "- Verification Report"},
    {"BasicApplication", "- Application"},
    {"BasicPhotometry", "- Photometry"},
    {"frmOutput", "Configure Formatted Output"},
    {"BasicOutput", "- Configure Formatted Output & Beeps"},
};

std::string expectedCaption(const std::string& name) {
    for (const auto& [window, caption] : kOwnCaptions)
        if (name == window) return caption;
    return "- " + name;
}

TEST_F(SetupWindows, EachIsListedAndLoadsWithItsNameAndCaption) {
    for (const char* name : kSetupWindowNames) {
        SCOPED_TRACE(name);
        const nvforms::RegisteredForm* form = registered(name);
        ASSERT_NE(form, nullptr);
        const auto make = form->make;
        nvforms::Form* window = nvforms::Forms::LoadNew(QString::fromLatin1(name), [make] {
            return dynamic_cast<nvforms::Form*>(make());
        });
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Name().toStdString(), name);
        EXPECT_EQ(window->Caption().toStdString(), expectedCaption(name));
        EXPECT_TRUE(window->IsLoaded());
        EXPECT_FALSE(window->isVisible());
        window->Show();
        formstest::shot(window, (std::string("zelkova_") + name + ".png").c_str());
        EXPECT_TRUE(window->Unload());
    }
}

TEST_F(SetupWindows, TheLookupByNameGivesTheOneInstanceOfTheReopenedWindows) {
    const std::pair<const char*, const char*> known[] = {
        {"BasicOutput", "frmOutput"},         {"BeepControl", "frmBeep"},   {"BasicPhotometry", "BasicPhotometry"},
        {"BasicTune", "BasicTune"},           {"VerificationReport", "VerificationReport"},
    };
    for (const auto& [name, window] : known) {
        SCOPED_TRACE(name);
        nvforms::Form* found = zelkova::SetupWindowByName(name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Name().toStdString(), window);
        EXPECT_TRUE(found->IsLoaded());
        EXPECT_FALSE(found->isVisible());
        EXPECT_EQ(zelkova::SetupWindowByName(name), found);
        EXPECT_EQ(nvforms::Forms::find(QString::fromLatin1(window)), found);
    }
    // Names compare exactly; the own names of the two windows that the list names otherwise, and
    // every other window, are not in it.
    for (const char* other : {"basictune", "BasicTune ", "", "frmOutput", "frmBeep", "BasicApplication",
                              "frmIOSettings", "Learn", "BasicChart", "BasicInterface", "frmAbout"}) {
        EXPECT_EQ(zelkova::SetupWindowByName(other), nullptr) << other;
    }
}

TEST_F(SetupWindows, AWindowClosedAgainOpensAsAFreshInstance) {
    nvforms::Form* first = zelkova::SetupWindowByName("BasicTune");
    ASSERT_NE(first, nullptr);
    QPointer<nvforms::Form> gone(first);
    ASSERT_TRUE(first->Unload());
    windowtest::qtPumpUntil([&] { return gone.isNull(); }, 5000);
    nvforms::Form* second = zelkova::SetupWindowByName("BasicTune");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsLoaded());
    EXPECT_TRUE(gone.isNull());
}

TEST_F(SetupWindows, UnloadingKeepsThePlacementThroughTheInstalledSaver) {
    struct Saved {
        std::string name;
        int left, top;
        bool loaded;
    };
    std::vector<Saved> saved;
    const zelkova::PlacementSaver before = zelkova::SetPlacementSaver([&saved](nvforms::Form& f) {
        saved.push_back({f.Name().toStdString(), f.Left(), f.Top(), f.IsLoaded()});
    });
    nvforms::Form* tune = zelkova::SetupWindowByName("BasicTune");
    nvforms::Form* report = zelkova::SetupWindowByName("VerificationReport");
    ASSERT_TRUE(tune && report);
    tune->Move(1200, 900);
    report->Move(2400, 600);
    report->Unload();
    tune->Unload();
    zelkova::SetPlacementSaver(before);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].name, "VerificationReport");
    EXPECT_EQ(saved[0].left, 2400);
    EXPECT_EQ(saved[0].top, 600);
    EXPECT_EQ(saved[1].name, "BasicTune");
    EXPECT_EQ(saved[1].left, 1200);
    EXPECT_EQ(saved[1].top, 900);
    // The window is still itself while its placement is taken.
    EXPECT_TRUE(saved[0].loaded && saved[1].loaded);

    // Without a saver nothing is kept, and unloading goes on.
    nvforms::Form* again = zelkova::SetupWindowByName("BasicTune");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Unload());
    EXPECT_EQ(saved.size(), 2u);
}

TEST_F(SetupWindows, TheVerificationReportShowsTheCalibrationStatusAtLoad) {
    // An empty status reads as not calibrated.
    const std::pair<const char*, const char*> cases[] = {{"", "Not Calibrated"},
                                                         {"Not Calibrated", "Not Calibrated"},
                                                         {"Calibrated : line 7 target", "Calibrated : line 7 target"}};
    for (const auto& [status, shown] : cases) {
        SCOPED_TRACE(status);
        zelkova::g_CalStatusText = status;
        nvforms::Form* report = zelkova::SetupWindowByName("VerificationReport");
        ASSERT_NE(report, nullptr);
        auto* label = report->control<nvforms::Label>(QStringLiteral("lblCalibrateStatus"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->Caption().toStdString(), shown);
        report->Show();
        formstest::shot(report, "zelkova_VerificationReport_status.png");
        report->Unload();
    }
}

TEST_F(SetupWindows, TheLearnWindowDeclaresItsRegionEventsWithoutArguments) {
    const QMetaObject& meta = zelkova::Learn::staticMetaObject;
    EXPECT_GE(meta.indexOfSignal("ShowROI()"), 0);
    EXPECT_GE(meta.indexOfSignal("HideROI()"), 0);
}

TEST_F(SetupWindows, ThePerUseDialogsEachKeepTheCameraTheyAreHanded) {
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    nvcom::ComPtr<IDvDevice> camera;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvDevice, &camera), S_OK);
    auto* comm = nvforms::Forms::LoadNew<zelkova::dlgCommSetup>(QStringLiteral("dlgCommSetup"));
    auto* commAgain = nvforms::Forms::LoadNew<zelkova::dlgCommSetup>(QStringLiteral("dlgCommSetup"));
    auto* queue = nvforms::Forms::LoadNew<zelkova::dlgPartQueueSetup>(QStringLiteral("dlgPartQueueSetup"));
    ASSERT_TRUE(comm && commAgain && queue);
    EXPECT_NE(comm, commAgain);
    // This camera's command link is not open: the communications dialog cannot read its settings,
    // says so and unloads before it could be shown.
    nvforms::ScriptedPrompter prompts;
    prompts.expectMessage(nvforms::vbOK).title("Communication Error").style(nvforms::vbCritical);
    const QPointer<zelkova::dlgCommSetup> failed(comm);
    comm->DeviceSet(camera.get());
    EXPECT_TRUE(!failed || !failed->IsLoaded());
    commAgain->DeviceSet(nullptr);  // no camera has the focus
    // Nor can the part queue dialog read its queue settings.
    prompts.expectMessage(nvforms::vbOK)
        .text("Error reading TCP and serial settings from device! 1Query Failed PARTQ")
        .title("Communication Error")
        .style(nvforms::vbCritical);
    const QPointer<zelkova::dlgPartQueueSetup> queueLeft(queue);
    queue->DeviceSet(camera.get());
    EXPECT_TRUE(!queueLeft || !queueLeft->IsLoaded());
    EXPECT_EQ(commAgain->Device(), nullptr);
    if (queueLeft) {
        EXPECT_EQ(queueLeft->Device(), camera.get());
    }
    // Neither is the instance a lookup by name finds.
    EXPECT_EQ(nvforms::Forms::find(QStringLiteral("dlgCommSetup")), nullptr);
}

}  // namespace
