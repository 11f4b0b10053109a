// Values a person edited by hand in the settings store: every number the program reads at its start
// and when its windows are first used, set to a text that is no number, one beyond every range, a
// negative one or nothing. The program starts, its main window is shown on the screen, and the
// chart window opens; a value it cannot use is taken as its default.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <string>

#include "forms/core/twips.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "platform/registry/registry.h"
#include "programs/zelkova/tests/zelkova_testing.h"

namespace {

using namespace zelkovatest;

constexpr const char* kChartKey = "SOFTWARE\\Norvale\\ZelkovaKit\\ReportChart";
const char* const kHandEdits[] = {"1E400", "abc", "99999999999", "-1", ""};

struct StoredSetting {
    const char* what;
    std::function<void(const std::string&)> store;
};

void storeChartZoom(const std::string& value) {
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kChartKey, "ZoomTime", value), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kChartKey, "ZoomRate", value), ERROR_SUCCESS);
}

const StoredSetting kSettings[] = {
    {"camera count", [](const std::string& v) { storeValues("Cameras", {{"NumCameras", v}, {"1", "CAM-1"}}); }},
    {"serial polling interval", [](const std::string& v) { setMachineValue("ZkSerialTimerInterval", v); }},
    {"main window left",
     [](const std::string& v) {
         storeValues("Window Metrics", {{"BasicInterface Left", v},
                                        {"BasicInterface Top", "600"},
                                        {"BasicInterface Width", "9000"},
                                        {"BasicInterface Height", "6000"}});
     }},
    {"main window size",
     [](const std::string& v) {
         storeValues("Window Metrics", {{"BasicInterface Left", "600"},
                                        {"BasicInterface Top", "600"},
                                        {"BasicInterface Width", v},
                                        {"BasicInterface Height", v}});
     }},
    {"main window state", [](const std::string& v) { storeValues("Window Metrics", {{"BasicInterface State", v}}); }},
    {"chart zoom", storeChartZoom},
    {"chart zoom, chart reopened",
     [](const std::string& v) {
         storeChartZoom(v);
         storeValues("Window Metrics", {{"UpWindows", "BasicInterface;BasicChart"}, {"BasicChart Left", v}});
     }},
};

// The window lies on the primary screen's work area, in pixels.
void expectOnScreen(const QWidget& w, const std::string& what) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = w.frameGeometry();
    EXPECT_GE(frame.left(), area.left()) << what;
    EXPECT_GE(frame.top(), area.top()) << what;
    EXPECT_LE(frame.left(), area.right()) << what;
    EXPECT_LE(frame.top(), area.bottom()) << what;
}

TEST(StoredValues, AValueThatDoesNotConvertNeverStopsTheProgram) {
    ASSERT_TRUE(registerServers());
    for (const StoredSetting& s : kSettings) {
        for (const char* value : kHandEdits) {
            const std::string what = std::string(s.what) + " = \"" + value + "\"";
            SCOPED_TRACE(what);
            CleanRegistry registry;
            setMachineValue("ZkSplashEnabled", "0");
            s.store(value);
            Program program;
            program.start();
            ASSERT_TRUE(zelkova::g_MainForm);
            zelkova::BasicInterface& main = program.main();
            EXPECT_TRUE(main.isVisible());
            expectOnScreen(main, what);
            EXPECT_EQ(main.findChild<nvforms::TimerControl*>(QStringLiteral("SerialHook"))->Interval(), 2000);
            // The chart window reads its zoom levels when it is first shown.
            auto* view = main.findChild<nvforms::Toolbar*>(QStringLiteral("ViewToolbar"));
            ASSERT_NE(view, nullptr);
            if (!nvforms::Forms::find(QStringLiteral("BasicChart"))) view->Buttons("chart")->widget()->click();
            nvforms::Form* chart = nvforms::Forms::find(QStringLiteral("BasicChart"));
            ASSERT_NE(chart, nullptr);
            EXPECT_TRUE(chart->isVisible());
            expectOnScreen(*chart, what + ", chart");
        }
    }
}

}  // namespace
