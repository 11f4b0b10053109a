// Every registered window built offscreen from its table: each row's name resolves to a control of
// that name, every caption fits its control, and the listing names every converted window. Pictures
// of each window are kept when NORVALE_TEST_SHOTS names a folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "forms/core/twips.h"
#include "forms/eventloop.h"
#include "forms/fontmap.h"
#include "forms/formbuilder.h"
#include "forms/linecontrol.h"
#include "forms/testing/textfit.h"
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
        // On the screen at its design size, as the user first sees it (its resize rules have run).
        window->show();
        QApplication::processEvents();
        formstest::shot(window.get(), (f.module + "_" + std::string(f.spec->name) + ".png").c_str());
        window->hide();
        built.insert(label);
    }
    for (const char* expected :
         {"zelkit/Login", "zelkit/SliderForm", "zelkit/UserBtnsForm", "cv_flasher/frmMain", "cv_flasher/dlgProgress",
          "cv_flasher/StaticIpDialog", "cv_qview/frmMain", "zelkova/dlgAIMDPMCompliance", "zelkova/dlgCalibrate",
          "zelkova_controls/EditFormatString", "zelkova/frmBeep", "corvanenormalization/frmMain"})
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
        // A line is placed by its two points: the rectangle's corners.
        if (auto* line = qobject_cast<nvforms::Line*>(made)) {
            EXPECT_EQ((std::vector<int>{line->X1(), line->Y1(), line->X2(), line->Y2()}),
                      (std::vector<int>{150, 300, 1650, 900}));
        } else if (auto* w = qobject_cast<QWidget*>(made); w && kind != "ImageList") {
            EXPECT_EQ(w->geometry().topLeft(), QPoint(nvforms::TwipsToPixelsX(150), nvforms::TwipsToPixelsY(300)))
                << kind;
        }
    }
}

// Every caption of a label, button, check box, option button and frame, and every entry of a list
// or drop-down list, of every registered window is whole in its control, in the face the window draws it with (the Liberation faces, which have
// the widths of the faces the designs were drawn for), with each window at its design size.
TEST_F(AllForms, EveryCaptionFitsItsControl) {
    const QFontInfo face(nvforms::MapFont(QStringLiteral("MS Sans Serif"), 8.25));
    ASSERT_EQ(face.family(), QStringLiteral("Liberation Sans")) << "fonts-liberation2 is needed (scripts/setup.sh)";
    const std::set<std::string_view> captioned = {"Label",   "CommandButton", "CheckBox",
                                                       "OptionButton", "Frame", "ComboBox", "ListBox"};
    int checked = 0;
    for (const nvforms::RegisteredForm& f : nvforms::RegisteredFormSpecs()) {
        const std::string label = f.module + "/" + std::string(f.spec->name);
        std::unique_ptr<QWidget> window(f.make());
        ASSERT_NE(window, nullptr) << label;
        window->show();
        QApplication::processEvents();
        for (const nvforms::ControlRow& row : f.spec->rows) {
            if (!captioned.count(row.kind)) continue;
            const QString name = QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size()));
            for (QObject* found : nvforms::FindRowObjects(window.get(), name)) {
                auto* control = qobject_cast<nvforms::Control*>(found);
                if (!control) continue;
                EXPECT_TRUE(formstest::CaptionFits(*control)) << label << ": " << row.name;
                ++checked;
            }
        }
        window->hide();
    }
    EXPECT_GT(checked, 0);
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
