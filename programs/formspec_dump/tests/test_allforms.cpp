// Every registered window built offscreen from its table: each row's name resolves to a control of
// that name, and the listing names every converted window. Pictures of each window are kept when
// NORVALE_TEST_SHOTS names a folder.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "forms/core/twips.h"
#include "forms/eventloop.h"
#include "forms/formbuilder.h"
#include "forms/tests/forms_testing.h"
#include "platform/com/cocreate.h"
#include "programs/formspec_dump/allforms.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"

namespace {

class AllForms : public ::testing::Test {
protected:
    void SetUp() override {
        // The programs' coordinators keep their discovery off the machine's own port.
        if (!std::getenv("NORVALE_DISCOVERY_PORT")) testsupport::useFreeDiscoveryPort();
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libzktalreghelper.so", "DllRegisterServer"), S_OK);
        nvforms::InstallEventLoopBridge();
        formspecall::RegisterAllForms();
    }
    void TearDown() override { nvforms::RemoveEventLoopBridge(); }
};

TEST_F(AllForms, EveryRegisteredWindowBuildsAndEveryRowNameResolves) {
    std::set<std::string> built;
    for (const nvforms::RegisteredForm& f : nvforms::RegisteredFormSpecs()) {
        const std::string label = f.module + "/" + std::string(f.spec->name);
        std::unique_ptr<QWidget> window;
        try {
            window.reset(f.make());
        } catch (const nvforms::FormSpecError& e) {
            ADD_FAILURE() << label << ": " << e.what();
            continue;
        }
        ASSERT_NE(window, nullptr) << label;
        for (const nvforms::ControlRow& row : f.spec->rows) {
            const QString name = QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size()));
            const QList<QObject*> found = nvforms::FindRowObjects(window.get(), name);
            EXPECT_EQ(found.size(), 1) << label << ": row " << row.name;
        }
        QApplication::processEvents();
        formstest::shot(window.get(), (f.module + "_" + std::string(f.spec->name) + ".png").c_str());
        built.insert(label);
    }
    for (const char* expected : {"zelkit/Login", "zelkit/SliderForm", "zelkit/UserBtnsForm", "cv_flasher/frmMain",
                                 "cv_flasher/dlgProgress", "cv_flasher/StaticIpDialog", "cv_qview/frmMain"})
        EXPECT_TRUE(built.count(expected)) << expected;
}

// Each registered kind, the libraries' as well as the runtime's, made as the one row of a table on a
// plain host: named as its row, placed in twips.
TEST_F(AllForms, EveryRegisteredKindBuildsOnAHost) {
    const std::vector<std::string> kinds = nvforms::RegisteredKinds();
    for (const char* library :
         {"CameraDropdown", "ReportGrid", "Terminal", "DvImageView", "TimePlot", "ctlZkLightControl"})
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), library), kinds.end()) << library;
    for (const std::string& kind : kinds) {
        const nvforms::FormSpec spec{.name = "kindProbe",
                                     .rows = {{.name = "probe", .kind = kind, .rect = {150, 300, 1500, 600}}}};
        QWidget host;
        struct Owner : QObject {
        } owner;
        nvforms::BuildControls(owner, host, spec);
        QObject* made = host.findChild<QObject*>(QStringLiteral("probe"));
        if (!made) made = owner.findChild<QObject*>(QStringLiteral("probe"));  // a timer belongs to its owner
        ASSERT_NE(made, nullptr) << kind;
        if (auto* w = qobject_cast<QWidget*>(made); w && kind != "ImageList") {
            EXPECT_EQ(w->geometry().topLeft(), QPoint(nvforms::TwipsToPixelsX(150), nvforms::TwipsToPixelsY(300)))
                << kind;
        }
    }
}

TEST_F(AllForms, TheListingGivesEveryRowOfEveryConvertedWindow) {
    const std::string listing = formspecall::DumpAllForms();
    const char* lines[] = {
        "form\tname\tkind\tstring id\ttext\tleft\ttop\twidth\theight\tfrom\tcontainer\n",
        "zelkit/Login\tCommand1\tCommandButton\t\tLogin\t1320\t1680\t1200\t375\tours\t\n",
        "zelkit/SliderForm\tTimer1\tTimer\t\t\t\t\t\t\t\t\n",
        "zelkit/UserBtnsForm\tCommands(4)\tTextBox\t\t\t600\t2100\t2520\t315\tours\t\n",
        "cv_flasher/frmMain\tbtnBrowseReg\tCommandButton\t\t...\t5820\t600\t420\t315\tours\tframeAdvanced\n",
        "cv_flasher/StaticIpDialog\ttxtIP\tTextBox\t\t\t1140\t120\t2100\t315\tours\t\n",
        "cv_flasher/dlgProgress\tprog\tProgressBar\t\t\t120\t480\t5520\t300\tours\t\n",
        "cv_qview/frmMain\tcamList\tCameraDropdown\t\t\t60\t60\t3000\t315\tours\ttbMain\n",
    };
    for (const char* line : lines) EXPECT_NE(listing.find(line), std::string::npos) << line;
    // One line per row, and the header.
    std::size_t rows = 1;
    for (const nvforms::RegisteredForm& f : nvforms::RegisteredFormSpecs()) rows += f.spec->rows.size();
    EXPECT_EQ(static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')), rows);
}

}  // namespace
