// The main window's life: what its load sets up (toolbars, timers, the values it reads), the
// start-up splash held at least three seconds, the windows it reopens with their placements, and
// the windows it finds by name.
#include <gtest/gtest.h>

#include <QImage>
#include <QToolButton>

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/labels.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/mainwindow/monitors.h"
#include "programs/zelkova/tests/zelkova_testing.h"

namespace {

using namespace zelkovatest;

template <class T>
T& child(const char* name) {
    T* found = zelkova::g_MainForm->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

std::vector<std::string> buttonKeys(nvforms::Toolbar& bar) {
    std::vector<std::string> keys;
    for (int i = 1; i <= bar.Buttons().Count(); ++i) keys.push_back(bar.Buttons(i)->Key().toStdString());
    return keys;
}

// How long the load of the reopened terminal window takes on the program's stepped clock.
int g_terminalLoadMs = 0;

// The terminal window as reopened, with a load that takes g_terminalLoadMs. It stands in for the
// program's own terminal window while a SlowTerminalInPlace lives; a later test of the same process
// gets the real one back.
class SlowTerminal final : public nvforms::Form {
public:
    SlowTerminal() { setCaption(QStringLiteral("- BasicTerminal")); }

protected:
    void Form_Load() override {
        if (auto* stepped = dynamic_cast<nvforms::ManualClock*>(&nvforms::clock())) stepped->advance(g_terminalLoadMs);
    }
};

struct SlowTerminalInPlace {
    SlowTerminalInPlace() { nvforms::Forms::Register<SlowTerminal>(QStringLiteral("BasicTerminal")); }
    ~SlowTerminalInPlace() { nvforms::Forms::Register<zelkova::BasicTerminal>(QStringLiteral("BasicTerminal")); }
    SlowTerminalInPlace(const SlowTerminalInPlace&) = delete;
    SlowTerminalInPlace& operator=(const SlowTerminalInPlace&) = delete;
};

bool splashLoaded() {
    for (const std::string& n : loadedNames())
        if (n == "frmAbout") return true;
    return false;
}

TEST(MainWindow, LoadBuildsTheToolbarsAndReadsTheMachineValues) {
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    setMachineValue("ZelkovaPassword", "$y$j9T$salt$hash");
    Program program;
    program.start();
    ASSERT_TRUE(zelkova::g_MainForm);
    zelkova::BasicInterface& main = program.main();
    EXPECT_EQ(main.Name().toStdString(), "BasicInterface");
    EXPECT_EQ(main.Caption().toStdString(), "- Zelkova\u2122");
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(zelkova::g_ControlPassword, "$y$j9T$salt$hash");

    auto& cam = child<nvforms::Toolbar>("CamToolbar");
    auto& view = child<nvforms::Toolbar>("ViewToolbar");
    auto& control = child<nvforms::Toolbar>("ControlToolbar");
    EXPECT_EQ(buttonKeys(cam), (std::vector<std::string>{"addcamera", "control"}));
    EXPECT_EQ(buttonKeys(view), (std::vector<std::string>{"terminal", "reports", "tune", "chart", "filmstrip", "network"}));
    EXPECT_FALSE(control.isVisible());
    for (const char* key : {"addcamera", "control"}) {
        EXPECT_EQ(cam.Buttons(key)->Image().key().toStdString(), key);
        EXPECT_FALSE(cam.Buttons(key)->widget()->icon().isNull()) << key;
    }
    for (const char* key : {"terminal", "reports", "tune", "chart", "filmstrip", "network"})
        EXPECT_FALSE(view.Buttons(key)->widget()->icon().isNull()) << key;
    // The camera toolbar's buttons, picture and caption, fit its designed height.
    EXPECT_LE(cam.ButtonHeight(), nvforms::PixelsToTwipsY(cam.height()));
    EXPECT_EQ(cam.ImageList()->objectName().toStdString(), "LargeButtonImages");
    EXPECT_EQ(cam.DisabledImageList()->objectName().toStdString(), "LargeButtonImagesDisabled");
    EXPECT_EQ(view.ImageList()->objectName().toStdString(), "ImageList1");

    // The status bar's place spans the bottom; the view toolbar stands between it and the top bars.
    auto& status = child<QWidget>("ZkStatusBar1");
    EXPECT_EQ(nvforms::PixelsToTwipsY(status.height()), 915);
    EXPECT_EQ(status.y() + status.height(), main.clientArea()->height());
    EXPECT_EQ(view.y(), cam.y() + cam.height());
    EXPECT_EQ(view.y() + view.height(), status.y());
    EXPECT_EQ(child<QWidget>("ImageCtl").x() + child<QWidget>("ImageCtl").width() + 2, view.x());

    // Timers as the load leaves them; the splash timer stays off without a splash.
    EXPECT_EQ(child<nvforms::TimerControl>("UpdateTimer").Interval(), 500);
    EXPECT_TRUE(child<nvforms::TimerControl>("UpdateTimer").Enabled());
    EXPECT_TRUE(child<nvforms::TimerControl>("SerialHook").Enabled());
    EXPECT_FALSE(child<nvforms::TimerControl>("ClearInfoTimer").Enabled());
    EXPECT_FALSE(child<nvforms::TimerControl>("SplashTimer").Enabled());
    EXPECT_FALSE(child<nvforms::TimerControl>("TriggerTimer").Enabled());
    EXPECT_EQ(child<nvforms::TimerControl>("tmrExternalUpdateScheduled").Interval(), 100);

    // For a look at the window as a user sees it.
    if (const char* shots = std::getenv("NORVALE_TEST_SHOTS"))
        main.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/zelkova_main.png"));
}

TEST(MainWindow, SerialPollingIntervalIsTheMachineValueInMilliseconds) {
    ASSERT_TRUE(registerServers());
    // A value that is no whole number of milliseconds, or a negative one, is the default.
    const std::pair<const char*, int> cases[] = {
        {nullptr, 2000}, {"", 2000},     {"500", 500},   {"0", 0},          {"-250", 2000},   {"750.5", 750},
        {"1e12", 2000},  {"fast", 2000}, {"1E400", 2000}, {"2147483647", INT_MAX}, {"99999999999", 2000}};
    for (const auto& [value, interval] : cases) {
        SCOPED_TRACE(value ? value : "(absent)");
        CleanRegistry registry;
        setMachineValue("ZkSplashEnabled", "0");
        if (value) setMachineValue("ZkSerialTimerInterval", value);
        Program program;
        program.start();
        EXPECT_EQ(child<nvforms::TimerControl>("SerialHook").Interval(), interval);
    }
}

// The splash shows from the start of the load and goes 3000 ms after it was shown at the earliest;
// the 32-bit tick count may wrap meanwhile.
TEST(MainWindow, SplashIsHeldThreeSecondsFromItsShowing) {
    ASSERT_TRUE(registerServers());
    SlowTerminalInPlace slowTerminal;
    struct Case {
        const char* name;
        const char* enabled;  // "ZkSplashEnabled"; nullptr: absent
        std::int64_t clockStart;
        int loadMs;            // the reopened window's load
        bool shown;            // a splash at all
        int closesAfterLoadMs;  // 0: gone at the end of the load
    };
    const std::int64_t nearWrap = (std::int64_t{1} << 32) - 400;
    const Case cases[] = {
        {"switched off", "0", 0, 1000, false, 0},
        {"absent, quick load", nullptr, 0, 1000, true, 2000},
        {"empty value", "", 0, 0, true, 3000},
        {"another text", "no", 5000, 2999, true, 1},
        {"slow load", "1", 0, 3000, true, 0},
        {"tick count wraps", "1", nearWrap, 1000, true, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanRegistry registry;
        if (c.enabled) setMachineValue("ZkSplashEnabled", c.enabled);
        storeValues("Window Metrics", {{"UpWindows", "BasicInterface;BasicTerminal"}});
        Program program(c.clockStart);
        g_terminalLoadMs = c.loadMs;
        program.start();
        g_terminalLoadMs = 0;
        ASSERT_TRUE(zelkova::g_MainForm);
        EXPECT_TRUE(nvforms::Forms::find(QStringLiteral("BasicTerminal")));
        if (!c.shown) {
            EXPECT_EQ(program.main().splash(), nullptr);
            EXPECT_FALSE(splashLoaded());
            continue;
        }
        if (c.closesAfterLoadMs == 0) {
            EXPECT_EQ(program.main().splash(), nullptr);
            EXPECT_FALSE(splashLoaded());
            continue;
        }
        ASSERT_NE(program.main().splash(), nullptr);
        EXPECT_TRUE(program.main().splash()->isVisible());
        program.clock().advance(c.closesAfterLoadMs - 1);
        EXPECT_TRUE(splashLoaded());
        program.clock().advance(1);
        EXPECT_FALSE(splashLoaded());
        EXPECT_EQ(program.main().splash(), nullptr);
        EXPECT_FALSE(child<nvforms::TimerControl>("SplashTimer").Enabled());
    }
}

TEST(MainWindow, ReopensTheKnownWindowsOfTheLastRunWithTheirPlacements) {
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    storeValues("Window Metrics", {{"UpWindows", "BasicInterface;BasicTerminal;frmOptions;;BasicChart"},
                                   {"BasicTerminal Left", "1200"},
                                   {"BasicTerminal Top", "900"},
                                   {"BasicTerminal Width", "6000"},
                                   {"BasicTerminal Height", "4500"},
                                   {"BasicChart Left", "2400"},
                                   {"BasicChart Top", "1500"},
                                   {"BasicChart Width", "5400"},
                                   {"BasicChart Height", "3900"}});
    Program program;
    program.start();
    // The terminal's console keeps its user-button editor loaded, hidden, from its making; the
    // preferences window is loaded by the load itself (hidden, for its getters), not reopened.
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"BasicInterface", "UserBtnsForm", "BasicTerminal", "BasicChart",
                                                       "frmOptions"}));
    for (nvforms::Form* f : nvforms::Forms::loaded()) {
        if (f->Name() == "frmOptions") {
            EXPECT_TRUE(f->isHidden());
        }
    }
    struct Expected {
        const char* name;
        const char* caption;
        int left, top;
    };
    for (const Expected& e :
         {Expected{"BasicTerminal", "- Terminal", 1200, 900}, Expected{"BasicChart", "- Chart", 2400, 1500}}) {
        nvforms::Form* f = nvforms::Forms::find(QString::fromLatin1(e.name));
        ASSERT_NE(f, nullptr) << e.name;
        EXPECT_TRUE(f->isVisible()) << e.name;
        EXPECT_EQ(f->Caption().toStdString(), e.caption);
        EXPECT_EQ(f->Left(), e.left) << e.name;
        EXPECT_EQ(f->Top(), e.top) << e.name;
        EXPECT_EQ(f->parentWidget(), &program.main()) << "owned by the main window";
    }
}

TEST(MainWindow, FindsWindowsByTheirExactNameAPerUseInstanceFirst) {
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    Program program;
    program.start();
    zelkova::BasicInterface& main = program.main();
    nvforms::Form* perUse = nvforms::Forms::LoadNew<nvforms::Form>(QStringLiteral("BasicTune"));
    EXPECT_EQ(main.GetWindowByName(QStringLiteral("BasicTune")), perUse);
    EXPECT_TRUE(zelkova::BasicInterface::IsWindowLoaded(perUse));

    // Every name of the table gives its window, loaded and not shown; other names give nothing.
    for (const char* name : {"BasicChart", "BasicOutput", "BeepControl", "BasicPhotometry", "BasicReport",
                             "BasicTerminal", "FilmstripRecorder", "NetworkOverview", "VerificationReport"}) {
        nvforms::Form* f = main.GetWindowByName(QString::fromLatin1(name));
        ASSERT_NE(f, nullptr) << name;
        EXPECT_TRUE(zelkova::BasicInterface::IsWindowLoaded(f)) << name;
        EXPECT_FALSE(f->isVisible()) << name;
        EXPECT_EQ(main.GetWindowByName(QString::fromLatin1(name)), f) << "the one instance";
    }
    for (const char* name : {"basicchart", "frmOptions", "BasicInterface", "", "frmAbout"})
        EXPECT_EQ(main.GetWindowByName(QString::fromLatin1(name)), nullptr) << name;
    perUse->Unload();
    EXPECT_FALSE(zelkova::BasicInterface::IsWindowLoaded(perUse));
}

TEST(MainWindow, TheProgramsWindowTablesBuildWithEveryRow) {
    ASSERT_TRUE(registerServers());
    nvforms::InstallEventLoopBridge();
    zelkova::RegisterMainWindowForms();
    // The windows with captions of their own; the others show their name so far.
    const std::map<std::string, std::string> captions = {{"BasicInterface", "- Zelkova\u2122"},
                                                         {"BasicTerminal", "- Terminal"},
                                                         {"BasicReport", "- Camera Report"},
                                                         {"BasicChart", "- Chart"},
                                                         {"NetworkOverview", "- Network Overview"},
                                                         {"FilmstripRecorder", "- Filmstrip Recorder"},
                                                         {"frmHisto", "Histogram And Statistics"}};
    std::set<std::string> built;
    for (const nvforms::RegisteredForm& f : nvforms::RegisteredFormSpecs()) {
        if (f.module != "zelkova") continue;
        const std::string name(f.spec->name);
        SCOPED_TRACE(name);
        EXPECT_EQ(nvforms::checkSpec(*f.spec), std::vector<std::string>{});
        std::unique_ptr<QWidget> window(f.make());
        ASSERT_NE(window, nullptr);
        for (const nvforms::ControlRow& row : f.spec->rows)
            EXPECT_EQ(nvforms::FindRowObjects(window.get(), QString::fromUtf8(row.name.data(), row.name.size())).size(), 1)
                << row.name;
        EXPECT_EQ(window->windowTitle().toStdString(), captions.contains(name) ? captions.at(name) : "- " + name);
        built.insert(name);
    }
    EXPECT_EQ(built, (std::set<std::string>{"BasicInterface", "BasicTerminal", "BasicReport", "BasicChart",
                                            "FilmstripRecorder", "NetworkOverview", "frmHisto"}));
    EXPECT_TRUE(nvforms::Forms::loaded().empty()) << "no splash left behind";
    nvforms::RemoveEventLoopBridge();
}

}  // namespace
