// The monitor windows as the main window opens them, against a simulated network camera on a
// loopback address of the test's own network, on the program's stepped clock: the report and
// chart windows show the latest record of each period once, the report window clears for a record
// while its connection is down, snaps to its grid only in the normal state and resets the
// camera's statistics through its own control step; the network overview narrows to its list only
// when wider; each control fills its window and each window keeps its placement when it unloads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QToolButton>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/core/gridmodel.h"
#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/gridview.h"
#include "forms/screen.h"
#include "forms/toolbar.h"
#include "imageview/TimePlot.h"
#include "kit/cameras.h"
#include "kit/eventadaptor.h"
#include "kit/reportchart.h"
#include "kit/reportgrid.h"
#include "kit/terminal.h"
#include "programs/zelkova/base/controlpassword.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/mainwindow/monitors.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvConnection.h"
#include "tamsyn/IDvReportConnection.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;
using nvforms::PromptKind;

constexpr const char* kCameraAddress = "127.0.0.2";
constexpr const char* kCameraName = "CAM-A";

camsim::CameraConfig networkCamera() {
    camsim::CameraConfig cfg;
    cfg.address = kCameraAddress;
    cfg.name = kCameraName;
    cfg.announceIntervalMs = 0;
    return cfg;
}

bool flag(HRESULT (_ReportConnection::*get)(VARIANT_BOOL*), _ReportConnection* conn) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return conn && SUCCEEDED((conn->*get)(&v)) && v != VARIANT_FALSE;
}

// Runs the events already posted (resizes, layout), without waiting for anything more.
void drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

template <class T>
T& child(QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

// Counts the records a window's connection raises. It sinks the connection after the window, so
// a counted record has been handled by the window.
class RecordProbe {
public:
    void advise(_ReportConnection* conn) {
        ASSERT_EQ(m_events.advise(conn, IID___ReportConnection), S_OK);
        QObject::connect(&m_events, &zelkit::EventAdaptor::event, [this](int id, const QVariantList&) {
            if (id == zelkit::DISPID_OnNewRecord) ++m_count;
        });
    }
    void unadvise() { m_events.unadvise(); }
    int count() const { return m_count; }

private:
    zelkit::EventAdaptor m_events;
    int m_count = 0;
};

// The cycle counts a report grid showed, in order: every record the test sends has a count of
// its own, and the grid writes a whole record with its redraw off, so each record shown is one
// entry.
class ShownCycles {
public:
    explicit ShownCycles(zelkit::ReportGrid& grid) : m_model(grid.Grid().model()) {
        m_id = m_model.subscribe([this] {
            const std::string now = m_model.TextMatrix(1, 2);
            if (now != m_last && !now.empty()) m_shown.push_back(now);
            m_last = now;
        });
    }
    ~ShownCycles() { m_model.unsubscribe(m_id); }
    const std::vector<std::string>& shown() const { return m_shown; }

private:
    nvforms::GridModel& m_model;
    nvforms::GridModel::SubscriptionId m_id{};
    std::string m_last;
    std::vector<std::string> m_shown;
};

class MonitorWindows : public ::testing::Test {
protected:
    void start() {
        ASSERT_TRUE(registerServers());
        setMachineValue("ZkSplashEnabled", "0");
        m_program.start();
        ASSERT_TRUE(zelkova::g_MainForm);
        m_cam = std::make_unique<camsim::Camera>(networkCamera());
        ASSERT_TRUE(m_cam->start());
    }
    void TearDown() override {
        m_probe.unadvise();
        m_program.close();
    }

    // The program's one instance of the window, shown as the view toolbar shows it.
    template <class T>
    T& open(const char* name) {
        nvforms::Form* f = m_program.main().GetWindowByName(QString::fromLatin1(name));
        T* window = dynamic_cast<T*>(f);
        EXPECT_NE(window, nullptr) << name;
        zelkova::ShowChildWindow(f, true);
        return *window;
    }
    // The camera focused; the window's connection follows it, and the probe counts its records.
    void focusCamera(zelkova::RecordMonitor& window) {
        _ReportConnection* conn = window.reportConnection();
        ASSERT_NE(conn, nullptr);
        m_probe.advise(conn);
        ASSERT_EQ(m_program.main().coordinator()->DeviceFocusSet(nvcom::Bstr(kCameraAddress), nvcom::Bstr(""),
                                                                 nvcom::Bstr("")),
                  S_OK);
        ASSERT_TRUE(
            windowtest::qtPumpUntil([&] { return flag(&_ReportConnection::get_IsConnected, conn); }, kBudgetMs));
        // The link is open on this side once the camera's system took the connection; the camera
        // sends records on it only once it has taken it on (a busy machine shows the difference).
        ASSERT_TRUE(m_cam->waitFor([&] { return m_cam->connections(camsim::Link::Report) >= 1; }, kBudgetMs));
    }
    // One record of the camera (the template, or with this cycle count and as many milliseconds of
    // cycle time), handled by the window.
    void record(std::optional<int> cycle = std::nullopt) {
        const int before = m_probe.count();
        if (cycle) {
            camsim::CycleRecord rec = m_cam->record();
            rec.CountCycle = *cycle;
            rec.TimeCycle = *cycle;
            m_cam->pushRecord(rec);
        } else {
            m_cam->trigger();
        }
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return m_probe.count() > before; }, kBudgetMs));
    }
    // The commands the camera received since `from`.
    std::vector<std::string> sentSince(size_t from) const {
        std::vector<std::string> log = m_cam->commandLog();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())));
        return log;
    }
    void shot(QWidget& window, const char* file) {
        if (const char* dir = std::getenv("NORVALE_TEST_SHOTS"))
            window.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(file));
    }

    CleanRegistry m_registry;
    Program m_program;
    std::unique_ptr<camsim::Camera> m_cam;
    RecordProbe m_probe;
};

std::string cycleShown(zelkit::ReportGrid& grid) { return grid.Grid().model().TextMatrix(1, 2); }

TEST_F(MonitorWindows, ReportShowsTheLatestRecordOfEachPeriodOnceAndClearsWhileDisconnected) {
    TEST_PRIVATE_NETWORK();
    start();
    auto& report = open<zelkova::BasicReport>("BasicReport");
    EXPECT_EQ(report.Caption().toStdString(), "- Camera Report");
    focusCamera(report);
    auto& grid = child<zelkit::ReportGrid>(report, "Grid");
    ShownCycles cycles(grid);

    // Five records within the period: nothing shown until it ends, then the fifth, once.
    for (int i = 1; i <= 5; ++i) {
        record(100 + i);
        if (i < 5) m_program.clock().advance(2);
    }
    EXPECT_EQ(cycleShown(grid), "");
    m_program.clock().advance(zelkova::BasicReport::kUpdateMs - 8 - 1);
    EXPECT_EQ(cycleShown(grid), "") << "the period runs from the first record";
    m_program.clock().advance(1);
    EXPECT_EQ(cycles.shown(), std::vector<std::string>{"105"});
    EXPECT_EQ(cycleShown(grid), "105");
    m_program.clock().advance(100);
    EXPECT_EQ(cycles.shown(), std::vector<std::string>{"105"}) << "no record, nothing more";
    shot(report, "zelkova_basicreport.png");

    // The report link closed by hand (no drop, so the focus stays): a record that comes on the
    // command link then finds the window's connection down, clears the grid and is not shown.
    nvcom::ComPtr<IDvReportConnection> link;
    ASSERT_EQ(report.reportConnection()->get_ReportConnection(link.put()), S_OK);
    ASSERT_TRUE(link);
    ASSERT_EQ(link.as<IDvConnection>()->Disconnect(), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] { return !flag(&_ReportConnection::get_IsConnected, report.reportConnection()); }, kBudgetMs));
    const int before = m_probe.count();
    ASSERT_EQ(report.reportConnection()->CommandSend(nvcom::Bstr("IMGREQ"), 5000), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return m_probe.count() > before; }, kBudgetMs));
    EXPECT_EQ(cycleShown(grid), "");
    m_program.clock().advance(100);
    EXPECT_EQ(cycleShown(grid), "") << "the record was dropped";
}

TEST_F(MonitorWindows, ReportSnapsToItsGridInTheNormalStateOnly) {
    TEST_PRIVATE_NETWORK();
    start();
    auto& report = open<zelkova::BasicReport>("BasicReport");
    focusCamera(report);
    auto& grid = child<zelkit::ReportGrid>(report, "Grid");
    auto& toolbar = child<nvforms::Toolbar>(report, "Toolbar1");
    // The size the rule gives, as the screen's whole pixels give it back.
    const auto onScreen = [](int twips, bool across) {
        return across ? nvforms::PixelsToTwipsX(nvforms::TwipsToPixelsX(twips))
                      : nvforms::PixelsToTwipsY(nvforms::TwipsToPixelsY(twips));
    };
    const int snappedWidth = onScreen(grid.GridWidth() + 178, true);
    const int snappedHeight = onScreen(nvforms::PixelsToTwipsY(toolbar.height()) + grid.GridHeight() + 548 + 20, false);

    const auto snapped = [&] { return report.Width() == snappedWidth && report.Height() == snappedHeight; };
    const auto expectSnapped = [&] {
        windowtest::qtPumpUntil(snapped, kBudgetMs);
        EXPECT_EQ(report.Width(), snappedWidth);
        EXPECT_EQ(report.Height(), snappedHeight);
    };

    report.Move(600, 600, 3000, 2000);
    drain();
    record();
    expectSnapped();

    const int normalWidth = report.frameGeometry().width();
    report.setWindowState(nvforms::vbMaximized);
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] { return report.WindowState() == nvforms::vbMaximized && report.frameGeometry().width() > normalWidth; },
        kBudgetMs));
    drain();
    const QRect maximised = report.frameGeometry();
    record();
    drain();
    EXPECT_EQ(report.frameGeometry(), maximised) << "a maximised window keeps its size";

    report.setWindowState(nvforms::vbNormal);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return report.WindowState() == nvforms::vbNormal; }, kBudgetMs));
    report.Move(600, 600, 9000, 9000);
    drain();
    record();
    expectSnapped();
    // The grid fills the client area under the toolbar.
    const auto fills = [&] {
        return grid.geometry() == QRect(0, toolbar.height(), report.clientArea()->width(),
                                        report.clientArea()->height() - toolbar.height());
    };
    windowtest::qtPumpUntil(fills, kBudgetMs);
    EXPECT_TRUE(fills()) << grid.geometry().width() << "x" << grid.geometry().height() << " in "
                         << report.clientArea()->width() << "x" << report.clientArea()->height();
}

// The report window's title names the camera, and "[CTRL]" once control is taken: a record snaps
// the window to its grid, never narrower than the whole title, before and after Take Control.
TEST_F(MonitorWindows, ReportTitleStaysWholeAfterTakeControl) {
    TEST_PRIVATE_NETWORK();
    start();
    auto& report = open<zelkova::BasicReport>("BasicReport");
    focusCamera(report);
    _ReportConnection* conn = report.reportConnection();
    for (const bool control : {false, true}) {
        SCOPED_TRACE(control ? "control taken" : "no control");
        if (control) ASSERT_EQ(conn->CommandSend(nvcom::Bstr("CONTROL"), 5000), S_OK);
        const std::string title = std::string(kCameraName) + (control ? " [CTRL]" : "") + " - Camera Report";
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] { return flag(&_ReportConnection::get_HaveControl, conn) == control; }, kBudgetMs));
        // The main window's refresh writes the titles.
        m_program.clock().advance(500);
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return report.Caption().toStdString() == title; }, kBudgetMs))
            << report.Caption().toStdString();
        record();
        drain();
        EXPECT_GE(report.Width(), nvforms::PixelsToTwipsX(nvforms::TitleBarWidth(report.Caption())))
            << "the title is cut at " << report.width() << " px";
        shot(report, control ? "report_title_control.png" : "report_title.png");
    }
}

// One statistics reset as the user answers it, and what reaches the camera.
struct ResetCase {
    const char* what;
    bool controlHeld;                 // control taken before the click
    std::string password;             // the stored control password ("" none, or a hash)
    std::vector<std::string> script;  // the answers: "yes", "no", "ok", or "type:<text>"
    std::vector<std::string> prompts;  // the texts asked, in order
    std::vector<std::string> commands;  // what the camera received
    const char* refused = nullptr;      // a command the camera refuses
};

void expectAnswers(nvforms::ScriptedPrompter& prompts, const std::vector<std::string>& script) {
    const std::string title = nvforms::programTitle();
    for (const std::string& answer : script) {
        if (answer == "yes") prompts.expectMessage(nvforms::vbYes).style(nvforms::vbYesNo).title(title);
        else if (answer == "no") prompts.expectMessage(nvforms::vbNo).style(nvforms::vbYesNo).title(title);
        else if (answer == "ok") prompts.expectMessage(nvforms::vbOK).style(nvforms::vbOKOnly).title(title);
        else prompts.expectInput(answer.substr(5)).title("ZelkovaPassword");
    }
}

std::vector<std::string> askedTexts(const nvforms::ScriptedPrompter& prompts) {
    std::vector<std::string> out;
    for (const nvforms::AskedPrompt& p : prompts.asked()) out.push_back(p.text);
    return out;
}

TEST_F(MonitorWindows, StatisticsResetTakesControlFirstAndTellsWhatFailed) {
    TEST_PRIVATE_NETWORK();
    start();
    auto& report = open<zelkova::BasicReport>("BasicReport");
    focusCamera(report);
    _ReportConnection* conn = report.reportConnection();
    auto& toolbar = child<nvforms::Toolbar>(report, "Toolbar1");
    nvforms::Button* reset = toolbar.Buttons(QStringLiteral("clearcounters"));
    ASSERT_NE(reset, nullptr);
    const std::optional<std::string> hash = zelkova::HashControlPassword("gate 42");
    ASSERT_TRUE(hash);

    const std::string question = "Do you wish to control the camera " + std::string(kCameraName) + "?";
    const std::string sure = "Are you sure you want to reset the camera statistics?";
    const ResetCase cases[] = {
        {"control held", true, *hash, {"yes"}, {sure}, {"STATS RESET"}},
        {"control held, reset declined", true, "", {"no"}, {sure}, {}},
        {"control declined", false, *hash, {"no", "ok"}, {question, "Cannot clear statistics without control..."}, {}},
        {"no password", false, "", {"yes", "yes"}, {question, sure}, {"CONTROL", "STATS RESET"}},
        {"wrong password", false, *hash, {"yes", "type:gate 24", "ok"},
         {question, "Enter Password", "Invalid Password"}, {}},
        {"right password", false, *hash, {"yes", "type:gate 42", "yes"},
         {question, "Enter Password", sure}, {"CONTROL", "STATS RESET"}},
        {"camera refuses control", false, "", {"yes", "ok"}, {question, "The camera refused CONTROL: !CONTROL ERROR"},
         {"CONTROL"}, "CONTROL"},
        {"camera refuses the reset", true, "", {"yes", "ok"}, {sure, "The camera refused STATS RESET: !STATS ERROR"},
         {"STATS RESET"}, "STATS"},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.what);
        zelkova::g_ControlPassword = c.password;
        m_cam->clearScriptedReplies();
        ASSERT_EQ(conn->CommandSend(nvcom::Bstr(c.controlHeld ? "CONTROL" : "RELEASE"), 5000), S_OK);
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] { return flag(&_ReportConnection::get_HaveControl, conn) == c.controlHeld; }, kBudgetMs));
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return reset->Enabled() == c.controlHeld; }, kBudgetMs))
            << "the button is offered exactly while control is held";
        if (c.refused) m_cam->setScriptedReply(c.refused, {.lines = {}, .status = "ERROR"});

        nvforms::ScriptedPrompter prompts;
        expectAnswers(prompts, c.script);
        const size_t mark = m_cam->commandLog().size();
        // Without control the button is off; its event stands for a click made just before
        // control went.
        if (c.controlHeld) reset->widget()->click();
        else emit toolbar.ButtonClick(reset);
        prompts.checkAllAsked();
        EXPECT_EQ(askedTexts(prompts), c.prompts);
        EXPECT_EQ(sentSince(mark), c.commands);
        for (const nvforms::AskedPrompt& p : prompts.asked()) {
            if (p.kind != PromptKind::Message) continue;
            EXPECT_EQ(p.icon, 0) << p.text;
            EXPECT_EQ(p.title, nvforms::programTitle()) << p.text;
        }
    }
}

TEST_F(MonitorWindows, CountersAreZeroInTheRecordAfterTheReset) {
    TEST_PRIVATE_NETWORK();
    start();
    auto& report = open<zelkova::BasicReport>("BasicReport");
    focusCamera(report);
    auto& grid = child<zelkit::ReportGrid>(report, "Grid");
    const auto show = [&] {
        record();
        m_program.clock().advance(zelkova::BasicReport::kUpdateMs);
        return cycleShown(grid);
    };
    show();
    show();
    EXPECT_EQ(show(), "3");
    ASSERT_EQ(report.reportConnection()->CommandSend(nvcom::Bstr("CONTROL"), 5000), S_OK);
    nvforms::Button* reset = child<nvforms::Toolbar>(report, "Toolbar1").Buttons(QStringLiteral("clearcounters"));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return reset->Enabled(); }, kBudgetMs));
    shot(report, "zelkova_basicreport_control.png");
    nvforms::ScriptedPrompter prompts;
    prompts.expectMessage(nvforms::vbYes);
    reset->widget()->click();
    prompts.checkAllAsked();
    EXPECT_EQ(show(), "1");
}

TEST_F(MonitorWindows, ChartShowsTheLatestRecordOfEachThirtyMilliseconds) {
    TEST_PRIVATE_NETWORK();
    start();
    auto& chart = open<zelkova::BasicChart>("BasicChart");
    EXPECT_EQ(chart.Caption().toStdString(), "- Chart");
    focusCamera(chart);
    // The time chart takes a column from every record it is given.
    const auto& history = child<tamsynui::TimePlot>(chart, "Plot(1)").model().history();
    const size_t start = history.size();
    for (int i = 1; i <= 5; ++i) {
        record(200 + i);
        if (i < 5) m_program.clock().advance(7);
    }
    m_program.clock().advance(zelkova::BasicChart::kUpdateMs - 28 - 1);
    EXPECT_EQ(history.size(), start);
    m_program.clock().advance(1);
    ASSERT_EQ(history.size(), start + 1);
    // The newest column, its first sample the cycle time: the fifth record's.
    ASSERT_FALSE(history.front().empty());
    EXPECT_EQ(history.front().front().value, 205);
    m_program.clock().advance(200);
    EXPECT_EQ(history.size(), start + 1);
    shot(chart, "zelkova_basicchart.png");
}

TEST_F(MonitorWindows, NetworkOverviewNarrowsToItsListOnlyWhenWider) {
    TEST_PRIVATE_NETWORK();
    start();
    auto& overview = open<zelkova::NetworkOverview>("NetworkOverview");
    EXPECT_EQ(overview.Caption().toStdString(), "- Network Overview");
    auto& list = child<zelkit::Cameras>(overview, "ctl");
    const int fit = static_cast<int>(list.GridWidth()) + 498;
    const int fitOnScreen = nvforms::PixelsToTwipsX(nvforms::TwipsToPixelsX(fit));
    struct Case {
        const char* what;
        int width;
        int state;
        int expected;  // -1: unchanged
    } cases[] = {
        {"wider", fit + 3000, nvforms::vbNormal, fitOnScreen},
        {"narrower", fit - 3000, nvforms::vbNormal, -1},
        {"just as wide", fitOnScreen, nvforms::vbNormal, -1},
        {"maximised", fit + 3000, nvforms::vbMaximized, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        overview.setWindowState(nvforms::vbNormal);
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return overview.WindowState() == nvforms::vbNormal; }, kBudgetMs));
        overview.Move(300, 300, c.width, 3000);
        const int asked = nvforms::PixelsToTwipsX(nvforms::TwipsToPixelsX(c.width));
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return overview.Width() == asked; }, kBudgetMs));
        if (c.state == nvforms::vbMaximized) {
            overview.setWindowState(c.state);
            ASSERT_TRUE(windowtest::qtPumpUntil(
                [&] { return overview.WindowState() == c.state && overview.Width() != asked; }, kBudgetMs));
        }
        drain();
        const int before = overview.Width();
        const int expected = c.expected < 0 ? before : c.expected;
        // The list refills on its own refresh.
        m_program.clock().advance(zelkit::Cameras::kRefreshMs);
        drain();
        windowtest::qtPumpUntil([&] { return overview.Width() == expected; }, kBudgetMs);
        EXPECT_EQ(overview.Width(), expected);
    }
    // As the user meets it: opened wide, narrowed to its list.
    overview.setWindowState(nvforms::vbNormal);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return overview.WindowState() == nvforms::vbNormal; }, kBudgetMs));
    overview.Move(300, 300, fit + 3000, 3000);
    m_program.clock().advance(zelkit::Cameras::kRefreshMs);
    windowtest::qtPumpUntil([&] { return overview.Width() == fitOnScreen; }, kBudgetMs);
    shot(overview, "zelkova_networkoverview.png");
}

TEST_F(MonitorWindows, EachControlFillsItsWindowAndThePlacementIsKeptAtUnload) {
    TEST_PRIVATE_NETWORK();
    start();
    struct Case {
        const char* window;
        const char* control;
        const char* caption;
        bool underToolbar;
    } cases[] = {
        {"BasicTerminal", "ctl", "- Terminal", false},
        {"BasicReport", "Grid", "- Camera Report", true},
        {"BasicChart", "Chart", "- Chart", false},
        {"NetworkOverview", "ctl", "- Network Overview", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        nvforms::Form& window = open<nvforms::Form>(c.window);
        EXPECT_EQ(window.Caption().toStdString(), c.caption);
        window.Move(450, 750, 7500, 5250);
        // The control row of the window's own table (a kit control may name an inner part alike).
        QList<QObject*> rows = nvforms::FindRowObjects(&window, QString::fromLatin1(c.control));
        ASSERT_EQ(rows.size(), 1);
        auto* control = qobject_cast<QWidget*>(rows.front());
        ASSERT_NE(control, nullptr);
        const int top = c.underToolbar ? child<QWidget>(window, "Toolbar1").height() : 0;
        const auto fills = [&] {
            return control->geometry() ==
                   QRect(0, top, window.clientArea()->width(), window.clientArea()->height() - top);
        };
        windowtest::qtPumpUntil(fills, kBudgetMs);
        EXPECT_TRUE(fills()) << control->geometry().width() << "x" << control->geometry().height() << " in "
                             << window.clientArea()->width() << "x" << window.clientArea()->height();
        if (std::string(c.window) == "BasicTerminal") shot(window, "zelkova_basicterminal.png");

        window.Unload();
        EXPECT_FALSE(window.IsLoaded());
        nvcom::Bstr left;
        ASSERT_EQ(zelkova::g_RegHelper->QueryAppSetting(nvcom::Bstr(std::string(c.window) + " Left"), nvcom::Bstr(""),
                                                        nvcom::Bstr("Window Metrics"), left.put()),
                  S_OK);
        EXPECT_EQ(left.str(), "450");
    }
}

}  // namespace
