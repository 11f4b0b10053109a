// The utility's main window offscreen without a camera: the command line, the first start, the
// stored settings (the results log, a light order the light control refuses, the window's place),
// the lighting options dialog, the error window, the histogram panel's paints and the search area
// dragged on the image view. Pictures are kept when NORVALE_TEST_SHOTS names a folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "forms/app.h"
#include "forms/program.h"
#include "forms/qtcolor.h"
#include "forms/tests/forms_testing.h"
#include "imageview/DvImageView.h"
#include "lightctl/ctlZkLightControl.h"
#include "programs/normalize/searcharea.h"
#include "programs/normalize/tests/normalize_testing.h"

namespace {

using namespace normalize;
using normtest::qname;
using normtest::setting;
using normtest::store;

constexpr int kModalLimitMs = 20000;

class NormalizeStartTest : public normtest::NormalizeWindowTest {
protected:
    void SetUp() override {
        NormalizeWindowTest::SetUp();
        m_cwd = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
    }
    void TearDown() override {
        NormalizeWindowTest::TearDown();
        std::filesystem::current_path(m_cwd);
    }
    std::string logText() const {
        std::ifstream in(m_dir.file(kLogFileName), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    testsupport::TempDir m_dir;
    std::filesystem::path m_cwd;
};

TEST(NormalizeProgram, CommandLine) {
    const std::string program = testsupport::binDir() + "/corvanenormalization";
    const std::pair<const char*, int> table[] = {{"--help", 0}, {"--version", 0}, {"--bogus", 2}, {"extra", 2}};
    for (const auto& [args, code] : table) {
        std::string out;
        EXPECT_EQ(testsupport::run(program + " " + args + " 2>&1", &out), code) << args << ": " << out;
        if (std::string(args) == "--version") {
            EXPECT_NE(out.find("corvanenormalization"), std::string::npos) << out;
        }
    }
}

TEST_F(NormalizeStartTest, FirstStartWithoutSettings) {
    frmMain* f = load();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Caption().toStdString(), kCaptionPrefix + nvforms::ProgramFileVersion());
    EXPECT_FALSE(ctl<nvforms::CheckBox>(f, "chkContinuous")->Visible());
    EXPECT_FALSE(ctl<nvforms::CommandButton>(f, "cmdConfigureLighting")->Visible());
    EXPECT_FALSE(ctl<nvforms::CommandButton>(f, "cmdCalibrate")->Enabled());
    EXPECT_EQ(ctl<nvforms::TextBox>(f, "txtCurrentStep")->Text(), "Select Camera to Normalize");
    EXPECT_TRUE(ctl<nvforms::OptionButton>(f, "optLightingHardwareSelected(0)")->Value());
    const ModuleState& m = Module();
    EXPECT_FALSE(m.LogResults);
    EXPECT_EQ(m.LightSelected, 0);
    EXPECT_EQ(m.LightsEnabled, 1023);
    for (int i = 0; i < kLightCount; ++i) EXPECT_EQ(m.LightOrder[i], i);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file(kLogFileName)));
    EXPECT_EQ(setting(kFormValueSection, "LightOrder0"), "<none>") << "an accepted order is not written back";
    ASSERT_TRUE(windowtest::showActive(f));
    formstest::shot(f, "normalize_frmmain.png");
    // The panel's three plots show the button face while no image has been measured.
    const QImage histo = formstest::shot(ctl<nvforms::PictureBox>(f, "picHisto"));
    EXPECT_TRUE(formstest::near(histo.pixelColor(histo.width() / 2, histo.height() / 2),
                                nvforms::ToQColor(0x8000000F)));
    EXPECT_FALSE(formstest::anyPixelNear(histo, histo.rect(), QColor(0, 255, 0))) << "no grid without a histogram";
}

// The results log: created with its header on the first start that asks for it, appended to on
// the next, never a second header.
TEST_F(NormalizeStartTest, ResultsLogHeaderOnce) {
    store(kFormValueSection, "LogResults", "True");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        frmMain* f = load();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(Module().LogResults);
        EXPECT_FALSE(ctl<nvforms::CheckBox>(f, "chkContinuous")->isHidden());
        unload();
        EXPECT_EQ(logText(), std::string(kLogHeader) + "\n");
    }
    struct stat st {};
    ASSERT_EQ(::stat(m_dir.file(kLogFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's own";
}

// A link put at the log's name is never followed: neither a dangling one (whose target would be
// created) nor one to another file (which would be written to). The load reports the file error.
TEST_F(NormalizeStartTest, ResultsLogNeverFollowsALink) {
    store(kFormValueSection, "LogResults", "True");
    const std::string other = m_dir.file("other.txt");
    for (const bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "a dangling link" : "a link to another file");
        std::filesystem::remove(m_dir.file(kLogFileName));
        std::filesystem::remove(other);
        if (!dangling) std::ofstream(other) << "someone's file\n";
        std::filesystem::create_symlink(other, m_dir.file(kLogFileName));
        load();
        auto* errors = dynamic_cast<frmErrorMessages*>(nvforms::Forms::find(qname(frmErrorMessages::kSpec.name)));
        ASSERT_NE(errors, nullptr);
        EXPECT_EQ(errors->text().toStdString(), "Error in frmMain Form_Load\nError # 75:Path/File access error\n");
        unload();
        if (dangling) {
            EXPECT_FALSE(std::filesystem::exists(other)) << "the link's target was created";
        } else {
            std::ifstream in(other);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str(), "someone's file\n");
        }
    }
}

// A stored order the light control refuses (a light twice, a light out of range) is replaced by
// the default order, stored under all ten keys; a stored text that is no number ends the load
// with a report in the error window.
TEST_F(NormalizeStartTest, RejectedLightOrderIsRepaired) {
    const std::pair<int, const char*> rejected[] = {{1, "0"}, {3, "12"}};
    for (const auto& [position, value] : rejected) {
        SCOPED_TRACE(value);
        for (int i = 0; i < kLightCount; ++i) store(kFormValueSection, "LightOrder" + std::to_string(i), std::to_string(9 - i));
        store(kFormValueSection, "LightOrder" + std::to_string(position), value);
        load();
        for (int i = 0; i < kLightCount; ++i) {
            EXPECT_EQ(Module().LightOrder[i], i);
            EXPECT_EQ(setting(kFormValueSection, "LightOrder" + std::to_string(i)), std::to_string(i));
        }
        unload();
    }
}

TEST_F(NormalizeStartTest, UnreadableSettingIsReported) {
    store(kFormValueSection, "LightsEnabled", "many");
    frmMain* f = load();
    ASSERT_NE(f, nullptr);
    auto* errors = dynamic_cast<frmErrorMessages*>(nvforms::Forms::find(qname(frmErrorMessages::kSpec.name)));
    ASSERT_NE(errors, nullptr);
    EXPECT_TRUE(errors->isVisible());
    // The text box keeps its line breaks as single characters.
    EXPECT_EQ(errors->text().toStdString(), "Error in frmMain Form_Load\nError # 13:Type mismatch\n");
    EXPECT_EQ(m_prompts.beeps(), 1);
}

// The stored place is kept on the screen at the first activation; later activations (back from
// the lighting options dialog) leave the window where the user put it.
TEST_F(NormalizeStartTest, PlacementOnTheScreenAtFirstActivation) {
    int areaLeft = 0, areaTop = 0, screenWidth = 0, screenHeight = 0;
    nvforms::Screen::GetWorkArea(areaLeft, areaTop, screenWidth, screenHeight);
    store(kWindowStateSection, "Left", std::to_string(screenWidth + 5000));
    store(kWindowStateSection, "Top", "-600");
    frmMain* f = load();
    ASSERT_TRUE(windowtest::showActive(f));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return f->Top() == 0; }, 5000));
    EXPECT_EQ(f->Left(), std::max(0, screenWidth - f->Width()));
    f->Move(300, 450);
    nvforms::onModal(qname(frmLightingOptions::kSpec.name), [](nvforms::Form& d) { d.Hide(); }, kModalLimitMs);
    auto* options = nvforms::Forms::get<frmLightingOptions>(qname(frmLightingOptions::kSpec.name));
    options->Show(nvforms::vbModal, f);
    ASSERT_TRUE(windowtest::showActive(f));
    EXPECT_EQ(f->Left(), 300);
    EXPECT_EQ(f->Top(), 450);
    unload();
    EXPECT_EQ(setting(kWindowStateSection, "Left"), "300");
    EXPECT_EQ(setting(kWindowStateSection, "Top"), "450");
    EXPECT_EQ(setting(kWindowStateSection, "Width"), "<none>") << "a fixed border keeps its size out of the settings";
}

// Every stored value the window reads at its load and first activation, edited by hand into a text
// that is no number, one beyond every range, a negative one or nothing: the window is shown on the
// screen with that value's default, and a form value that does not convert is reported. The error
// list a report opens stays above the window once it is on the screen, and holds the focus.
TEST_F(NormalizeStartTest, HandEditedSettingsNeverStopTheStart) {
    int areaLeft = 0, areaTop = 0, screenWidth = 0, screenHeight = 0;
    nvforms::Screen::GetWorkArea(areaLeft, areaTop, screenWidth, screenHeight);
    struct Setting {
        const char* section;
        const char* key;
    };
    const Setting settings[] = {
        {kWindowStateSection, "Left"},          {kWindowStateSection, "Top"},     {kFormValueSection, "LogResults"},
        {kFormValueSection, "LightSelected"},   {kFormValueSection, "LightsEnabled"},
        {kFormValueSection, "LightOrder3"},
    };
    const char* const values[] = {"1E400", "abc", "99999999999", "-1", "", "2147483600"};
    for (const Setting& s : settings) {
        for (const char* value : values) {
            SCOPED_TRACE(std::string(s.key) + " = \"" + value + "\"");
            store(s.section, s.key, value);
            frmMain* f = load();
            ASSERT_NE(f, nullptr);
            QWidget* errors = nvforms::Forms::find(qname(frmErrorMessages::kSpec.name));
            QWidget* focus = errors && errors->isVisible() ? errors : f;
            f->show();
            ASSERT_TRUE(windowtest::qtPumpUntil([&] {
                return f->windowHandle() && f->windowHandle()->isExposed() && QApplication::activeWindow() == focus;
            }, 5000));
            auto onScreen = [&] {
                return f->Left() >= 0 && f->Top() >= 0 && f->Left() <= std::max(0, screenWidth - f->Width()) &&
                       f->Top() <= std::max(0, screenHeight - f->Height());
            };
            windowtest::qtPumpUntil(onScreen, 5000);
            EXPECT_TRUE(f->isVisible());
            EXPECT_TRUE(onScreen()) << f->Left() << "," << f->Top();
            EXPECT_GE(Module().LightSelected, 0);
            EXPECT_LT(Module().LightSelected, kLightCount);
            for (int i = 0; i < kLightCount; ++i) EXPECT_EQ(Module().LightOrder[i], i);
            unload();
            nvforms::DeleteSetting(kProgramName, s.section);
            std::filesystem::remove(m_dir.file(kLogFileName));
        }
    }
}

// The dialog shows the stored choice; OK stores the ten order keys and the mask, Cancel nothing.
TEST_F(NormalizeStartTest, LightingOptionsOkAndCancel) {
    store(kFormValueSection, "LightsEnabled", "5");
    store(kFormValueSection, "LightSelected", "2");
    frmMain* f = load();
    ASSERT_NE(f, nullptr);
    const struct {
        const char* button;
        short tick;  // a light whose box is clicked before the button
        const char* storedMask;
    } table[] = {{"cmdCancel", 3, "5"}, {"cmdOK", -1, "5"}, {"cmdOK", 3, "13"}};
    for (const auto& c : table) {
        SCOPED_TRACE(std::string(c.button) + " after ticking " + std::to_string(c.tick));
        nvforms::DeleteSetting(kProgramName, kFormValueSection, std::string("LightOrder0"));
        nvforms::onModal(
            qname(frmLightingOptions::kSpec.name),
            [&](nvforms::Form& d) {
                auto* light = d.findChild<lightctl::ctlZkLightControl*>(QStringLiteral("ctlZkLightControl"));
                ASSERT_NE(light, nullptr);
                EXPECT_EQ(light->BehaviorMode(), 2);
                EXPECT_EQ(light->Caption(), "Lights Enabled");
                EXPECT_EQ(light->SelectedLight(), 2);
                EXPECT_EQ(light->LightsEnabled(), Module().LightsEnabled);
                EXPECT_FALSE(light->ReorderVisible());
                EXPECT_EQ(d.Caption(), "Lights to Normalize");
                if (c.tick >= 0) {
                    auto* box = light->findChild<nvforms::CheckBox*>(QString("chkLightEnabled(%1)").arg(c.tick));
                    ASSERT_NE(box, nullptr);
                    box->setValue(1);
                }
                d.findChild<nvforms::CommandButton*>(QString::fromLatin1(c.button))->press();
            },
            kModalLimitMs);
        ctl<nvforms::CommandButton>(f, "cmdConfigureLighting")->press();
        EXPECT_EQ(nvforms::pendingModalHandlers(), 0);
        EXPECT_EQ(setting(kFormValueSection, "LightsEnabled"), c.storedMask);
        const bool ok = std::string(c.button) == "cmdOK";
        EXPECT_EQ(setting(kFormValueSection, "LightOrder0"), ok ? "0" : "<none>");
        for (int i = 0; ok && i < kLightCount; ++i)
            EXPECT_EQ(setting(kFormValueSection, "LightOrder" + std::to_string(i)), std::to_string(i));
    }
}

// The dialog shows all ten lights it asks its control for: each check box whole inside the
// control and inside the dialog's client area, above the buttons, so each can be seen and ticked.
TEST_F(NormalizeStartTest, LightingOptionsShowAllTenLights) {
    frmMain* f = load();
    ASSERT_NE(f, nullptr);
    int shown = 0;
    nvforms::onModal(
        qname(frmLightingOptions::kSpec.name),
        [&](nvforms::Form& d) {
            QApplication::processEvents();
            auto* light = d.findChild<lightctl::ctlZkLightControl*>(QStringLiteral("ctlZkLightControl"));
            ASSERT_NE(light, nullptr);
            EXPECT_EQ(light->NumberLightsShown(), kLightCount);
            const QRect client = d.rect();
            const QRect control(light->mapTo(&d, QPoint(0, 0)), light->size());
            const int buttonsTop = d.findChild<nvforms::CommandButton*>(QStringLiteral("cmdOK"))->mapTo(&d, QPoint(0, 0)).y();
            for (int n = 0; n < kLightCount; ++n) {
                SCOPED_TRACE(n);
                auto* box = light->findChild<nvforms::CheckBox*>(QString("chkLightEnabled(%1)").arg(n));
                ASSERT_NE(box, nullptr);
                ASSERT_TRUE(box->isVisibleTo(&d));
                const QRect r(box->mapTo(&d, QPoint(0, 0)), box->size());
                EXPECT_TRUE(client.contains(r)) << "outside the client area";
                EXPECT_TRUE(control.contains(r)) << "cut by the control";
                EXPECT_LE(r.bottom(), buttonsTop) << "under the buttons";
                ++shown;
            }
            formstest::shot(&d, "normalize_lightingoptions.png");
            d.findChild<nvforms::CommandButton*>(QStringLiteral("cmdCancel"))->press();
        },
        kModalLimitMs);
    ctl<nvforms::CommandButton>(f, "cmdConfigureLighting")->press();
    EXPECT_EQ(shown, kLightCount);
    EXPECT_EQ(nvforms::pendingModalHandlers(), 0);
}

// A stored mask the light control refuses (beyond ten lights): the dialog keeps the control's,
// and OK stores that.
TEST_F(NormalizeStartTest, LightingOptionsKeepTheControlsMaskWhenTheStoredOneIsRefused) {
    store(kFormValueSection, "LightsEnabled", "4096");
    frmMain* f = load();
    nvforms::onModal(
        qname(frmLightingOptions::kSpec.name),
        [](nvforms::Form& d) { d.findChild<nvforms::CommandButton*>(QStringLiteral("cmdOK"))->press(); },
        kModalLimitMs);
    ctl<nvforms::CommandButton>(f, "cmdConfigureLighting")->press();
    EXPECT_EQ(setting(kFormValueSection, "LightsEnabled"), "1023");
    EXPECT_EQ(Module().LightsEnabled, 1023);
}

TEST_F(NormalizeStartTest, ErrorWindowKeepsItsLast800Characters) {
    load();
    ReportError("first", 5, std::string(600, 'a'));
    ReportError("second", 6, std::string(600, 'b'));
    auto* errors = dynamic_cast<frmErrorMessages*>(nvforms::Forms::find(qname(frmErrorMessages::kSpec.name)));
    ASSERT_NE(errors, nullptr);
    const std::string text = errors->text().toStdString();
    EXPECT_EQ(text.size(), 800u);
    EXPECT_EQ(text.substr(text.size() - 601), std::string(600, 'b') + "\n");
    EXPECT_EQ(text.find("first"), std::string::npos) << "the older report goes first";
    EXPECT_EQ(m_prompts.beeps(), 2);
    formstest::shot(errors, "normalize_errors.png");
}

}  // namespace
