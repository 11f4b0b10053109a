// Windows stay put under a window manager: each program is started on a display of its own (Xvfb)
// that openbox manages, as a user's desktop is, its window is found and measured as the window
// system has it on the screen (frame included), then closed with the window manager's close
// (as the title bar's close box does), and the program started again: three starts each. The
// placement it stores and the place and size on the screen must be the same at every start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "testsupport/desktop.h"
#include "testsupport/privatenet.h"
#include "testsupport/process.h"
#include "testsupport/testsupport.h"

namespace {

// Every wait is bounded far beyond what a loaded machine needs.
constexpr long kStartBudgetMs = 60000;
constexpr long kSettleBudgetMs = 30000;
// Readings that must agree in a row before a window that nothing is expected of counts as placed.
constexpr int kSteadyReadings = 10;
constexpr int kStarts = 3;

using testsupport::Desktop;
using Rect = testsupport::ScreenRect;

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra, const std::string& log) {
    return testsupport::spawnProgram(argv, extra, log);
}
void stop(pid_t& pid) { testsupport::stopProgram(pid); }

// One window of a program: its title, and the lines of the registry that hold its placement.
struct Window {
    std::regex title;
    std::regex stored;  // matched against the lines of dumpTree under SOFTWARE\Norvale
};

struct ProgramCase {
    std::string program;
    std::vector<Window> windows;                // the first one is closed to end the program
    std::function<void()> beforeStart = [] {};  // what every start finds in the registry
};

// What one start showed and left.
struct Start {
    std::vector<Rect> frames;                  // per window
    std::vector<std::vector<std::string>> stored;  // per window, after the program ended
};

std::vector<std::string> storedLines(const std::regex& which) {
    std::vector<std::string> out;
    for (const std::string& line : nvreg::dumpTree(HKEY_CURRENT_USER, "SOFTWARE\\Norvale"))
        if (std::regex_search(line, which)) out.push_back(line);
    return out;
}

void seedStringValue(const std::string& key, const std::string& name, const std::string& value, HKEY root) {
    ASSERT_EQ(nvreg::setString(root, key, name, value), ERROR_SUCCESS) << key << "\\" << name;
}

class PlacementUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = Desktop::missing();
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/setup.sh installs it)";
        std::string why;
        ASSERT_TRUE(m_desktop.start(why, m_screen)) << why;
        testsupport::useFreeDiscoveryPort();
        for (const char* module : {"libtamsyn.so", "libzktalreghelper.so", "libtamsynui.so", "libnorvalezklightctl.so"})
            ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/" + module, "DllRegisterServer"), S_OK) << module;
    }

    // Starts the program, waits until each window is on the screen where it belongs (where the
    // first start had it, for the later starts), measures it, closes the first window and waits
    // until the program has ended.
    Start runOnce(const ProgramCase& c, const Start* first) {
        Start s;
        c.beforeStart();
        const std::string log = m_logs.file(c.program + ".log");
        pid_t pid = startProgram(c.program, log);
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < c.windows.size(); ++i) {
            std::string id;
            const bool shown = Desktop::waitFor(
                [&] {
                    id = m_desktop.windowOf(pid, c.windows[i].title);
                    return !id.empty() && m_desktop.frameOf(id).has_value();
                },
                kStartBudgetMs);
            if (!shown) {
                ADD_FAILURE() << c.program << ": window " << i << " never shown; " << testsupport::readFile(log);
                stop(pid);
                return s;
            }
            ids.push_back(id);
            s.frames.push_back(settledFrame(id, first ? std::optional<Rect>(first->frames[i]) : std::nullopt));
        }
        // The first start sets what the others must meet: each window is read again once all are
        // on the screen, so a window that one of the later ones moved counts where it stays.
        for (std::size_t i = 0; !first && i < ids.size(); ++i) s.frames[i] = settledFrame(ids[i], std::nullopt);
        if (!first) keepScreen(c.program);
        m_desktop.x("wmctrl -i -c " + ids.front());
        const int status = testsupport::waitChild(pid, kStartBudgetMs);
        EXPECT_EQ(status, 0) << c.program << " did not end as closed: " << testsupport::readFile(log);
        for (const Window& w : c.windows) s.stored.push_back(storedLines(w.stored));
        return s;
    }

    // A program of the build on this test's desktop, its output into log.
    pid_t startProgram(const std::string& program, const std::string& log) {
        return spawn({testsupport::binDir() + "/" + program},
                     {"DISPLAY=" + m_desktop.display(), "QT_QPA_PLATFORM=xcb", "NORVALE_DISCOVERY_ADDRESS=127.0.0.1",
                      "NORVALE_LOCAL_ADDRESSES=127.0.0.1", "LSAN_OPTIONS=suppressions=" + leakSuppressions()},
                     log);
    }

    // On a desktop Qt's window system plugin asks the session bus for its services, and the bus
    // library keeps a block it never frees (the offscreen platform never asks): the leak checker
    // of a checked build leaves that library's blocks out, and still checks everything else.
    std::string leakSuppressions() {
        const std::string file = m_logs.file("lsan.supp");
        if (testsupport::readFile(file).empty()) testsupport::writeFile(file, "leak:libdbus-1.so\n");
        return file;
    }

    // A picture of the whole screen, the window manager's frames included, for a person to look
    // at: only when NORVALE_TEST_SHOTS names a folder.
    void keepScreen(const std::string& program) {
        const char* folder = std::getenv("NORVALE_TEST_SHOTS");
        if (!folder || !*folder || !testsupport::haveProgram("import")) return;
        m_desktop.x("import -window root '" + std::string(folder) + "/desktop_" + program + ".png'");
    }

    // Where the window stays: with an expectation, once it is there (or the last place it had
    // when the bound runs out); without one, once several readings in a row agree.
    // The main program started with the terminal open at its last end (reopened at start, owned by
    // the main window), on a registry without placements; both windows on the screen. pid 0: they
    // never came (the failure is added).
    struct MainAndTerminal {
        pid_t pid = 0;
        std::string main, terminal;
    };
    MainAndTerminal startWithTerminal(const std::string& log) {
        seedStringValue("SOFTWARE\\Norvale", "ZkSplashEnabled", "0", HKEY_LOCAL_MACHINE);
        seedStringValue("SOFTWARE\\Norvale\\Zelkova\\Window Metrics", "UpWindows", "BasicInterface;BasicTerminal",
                        HKEY_CURRENT_USER);
        MainAndTerminal w;
        w.pid = startProgram("zelkova", log);
        const bool shown = Desktop::waitFor(
            [&] {
                w.main = m_desktop.windowOf(w.pid, std::regex("- Zelkova"));
                w.terminal = m_desktop.windowOf(w.pid, std::regex("- Terminal$"));
                return !w.main.empty() && !w.terminal.empty() && m_desktop.frameOf(w.main) && m_desktop.frameOf(w.terminal);
            },
            kStartBudgetMs);
        if (!shown) {
            ADD_FAILURE() << "the main window and the terminal never both shown; " << testsupport::readFile(log);
            stop(w.pid);
            w.pid = 0;
        }
        return w;
    }

    Rect settledFrame(const std::string& id, std::optional<Rect> expected) {
        Rect last;
        int same = 0;
        Desktop::waitFor(
            [&] {
                const std::optional<Rect> now = m_desktop.frameOf(id);
                if (!now) return false;
                same = *now == last ? same + 1 : 0;
                last = *now;
                return expected ? last == *expected : same >= kSteadyReadings;
            },
            kSettleBudgetMs);
        return last;
    }

    void expectStaysPut(const ProgramCase& c, bool storesPlacement = true) {
        const Start first = runOnce(c, nullptr);
        ASSERT_EQ(first.frames.size(), c.windows.size());
        for (std::size_t i = 0; i < c.windows.size(); ++i) {
            SCOPED_TRACE("window " + std::to_string(i));
            EXPECT_GT(first.frames[i].w, 0);
            if (storesPlacement) {
                EXPECT_FALSE(first.stored[i].empty()) << "nothing stored";
            }
        }
        for (int n = 2; n <= kStarts; ++n) {
            SCOPED_TRACE("start " + std::to_string(n));
            const Start again = runOnce(c, &first);
            ASSERT_EQ(again.frames.size(), c.windows.size());
            for (std::size_t i = 0; i < c.windows.size(); ++i) {
                EXPECT_EQ(again.frames[i], first.frames[i]) << "window " << i << " on the screen";
                EXPECT_EQ(again.stored[i], first.stored[i]) << "window " << i << " stored";
            }
        }
    }

    std::string m_screen = "1280x1024";
    Desktop m_desktop;
    testsupport::TempDir m_logs;
};

// The main program with one of its setup dialogs, the beeper dialog, open: the main window reopens
// it at start from the list of windows open at the last end, which every start names again.
TEST_F(PlacementUnderWindowManager, MainWindowAndASetupDialog) {
    const ProgramCase c{
        "zelkova",
        {{std::regex("- Zelkova"), std::regex(R"(\|BasicInterface (Left|Top|Width|Height)=)")},
         {std::regex("^Beep Control$"), std::regex(R"(\|frmBeep (Left|Top|Width|Height)=)")}},
        [] {
            seedStringValue("SOFTWARE\\Norvale", "ZkSplashEnabled", "0", HKEY_LOCAL_MACHINE);
            seedStringValue("SOFTWARE\\Norvale\\Zelkova\\Window Metrics", "UpWindows", "BasicInterface;BeepControl",
                            HKEY_CURRENT_USER);
        }};
    expectStaysPut(c);
}

// The windows of the process in the window manager's stacking order, lowest first.
std::vector<std::string> stackingOf(const Desktop& d) {
    std::vector<std::string> out;
    const std::string list = d.x("xprop -root _NET_CLIENT_LIST_STACKING");
    const std::regex id(R"(0x[0-9a-f]+)");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), id); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

// The window id as wmctrl writes it (0x0040000a) as xprop writes it (0x40000a).
std::string shortId(const std::string& id) {
    std::stringstream s;
    s << "0x" << std::hex << std::stoul(id, nullptr, 16);
    return s.str();
}

// A monitor window open at the last end is opened again at start, owned by the main window: it
// stays above the main window when the user brings the main window to the front (as a click on it
// does), and so does one the user opens from the main window.
TEST_F(PlacementUnderWindowManager, AWindowReopenedAtStartStaysAboveTheMainWindow) {
    const std::string log = m_logs.file("zelkova.log");
    const MainAndTerminal w = startWithTerminal(log);
    if (w.pid == 0) return;
    pid_t pid = w.pid;
    const std::string &main = w.main, &terminal = w.terminal;
    settledFrame(terminal, std::nullopt);
    // Above the main window: the terminal comes after it in the stacking order.
    auto above = [&] {
        const std::vector<std::string> order = stackingOf(m_desktop);
        const auto m = std::find(order.begin(), order.end(), shortId(main));
        const auto t = std::find(order.begin(), order.end(), shortId(terminal));
        return m != order.end() && t != order.end() && t > m;
    };
    for (int click = 1; click <= 3; ++click) {
        SCOPED_TRACE("bringing the main window to the front, time " + std::to_string(click));
        m_desktop.x("wmctrl -i -a " + main);
        ASSERT_TRUE(Desktop::waitFor(
            [&] { return m_desktop.x("xprop -root _NET_ACTIVE_WINDOW").find(shortId(main)) != std::string::npos; },
            kSettleBudgetMs));
        // The window manager restacks as it activates; a few readings in a row must agree.
        int steady = 0;
        Desktop::waitFor([&] { return above() ? ++steady >= kSteadyReadings : (steady = 0, false); }, kSettleBudgetMs);
        EXPECT_TRUE(above()) << m_desktop.x("xprop -root _NET_CLIENT_LIST_STACKING");
    }
    keepScreen("zelkova_reopened_above");
    m_desktop.x("wmctrl -i -c " + main);
    EXPECT_EQ(testsupport::waitChild(pid, kStartBudgetMs), 0) << testsupport::readFile(log);
}

// A request to end the program from outside (a script's SIGTERM, Ctrl-C's SIGINT, a closed
// terminal's SIGHUP) ends it as its close box does: it saves the same open windows and placements,
// and ends with the same status.
TEST_F(PlacementUnderWindowManager, ASignalEndsTheMainProgramAsItsCloseBoxDoes) {
    struct Ending {
        const char* what;
        int signal;  // 0: the close box
    };
    const Ending endings[] = {{"the close box", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    const std::regex stored(R"(Window Metrics\|(UpWindows|(BasicInterface|BasicTerminal) (Left|Top|Width|Height|State))=)");
    std::vector<std::string> byCloseBox;
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        // Every run starts from the same registry: the terminal open at the last end, no placement.
        const LONG cleared = RegDeleteTree(HKEY_CURRENT_USER, "SOFTWARE\\Norvale\\Zelkova");
        ASSERT_TRUE(cleared == ERROR_SUCCESS || cleared == ERROR_FILE_NOT_FOUND) << cleared;
        const std::string log = m_logs.file(std::string("zelkova_") + e.what + ".log");
        const MainAndTerminal w = startWithTerminal(log);
        if (w.pid == 0) return;
        pid_t pid = w.pid;
        const std::string &main = w.main, &terminal = w.terminal;
        settledFrame(main, std::nullopt);
        settledFrame(terminal, std::nullopt);
        if (e.signal == 0) m_desktop.x("wmctrl -i -c " + main);
        else ::kill(pid, e.signal);
        EXPECT_EQ(testsupport::waitChild(pid, kStartBudgetMs), 0) << testsupport::readFile(log);
        const std::vector<std::string> lines = storedLines(stored);
        if (e.signal == 0) {
            byCloseBox = lines;
            EXPECT_EQ(lines.size(), 11u) << "the open windows and both placements";
        } else {
            EXPECT_EQ(lines, byCloseBox);
        }
    }
}

TEST_F(PlacementUnderWindowManager, PartQueueViewer) {
    expectStaysPut({"cv_qview", {{std::regex("ZavudEzed"), std::regex(R"(\|PosMainForm=)")}}});
}

TEST_F(PlacementUnderWindowManager, DebugWindow) {
    expectStaysPut({"cv_debugwnd", {{std::regex("."), std::regex(R"(\|PosWnd=)")}}});
}

// The firmware update utility keeps no placement: the window manager places it, the same way at
// every start.
TEST_F(PlacementUnderWindowManager, FirmwareUpdateUtility) {
    expectStaysPut({"cv_flasher", {{std::regex("Radizov"), std::regex("^$")}}}, false);
}

TEST_F(PlacementUnderWindowManager, NormalizationUtility) {
    expectStaysPut({"corvanenormalization", {{std::regex("Normalization"), std::regex(R"(Window state frmMain\|(Left|Top)=)")}}});
}

// ---- where windows first open

// A window of a program's first start: its title, and whether it is a dialog (centred over the
// program's main window, a dialog to the window manager) or the main window (centred on the
// screen).
struct FirstWindow {
    std::regex title;
    bool dialog = false;
};

struct FirstStart {
    std::string program;
    std::vector<FirstWindow> windows;  // the main window first: it is closed to end the program
    bool centred = true;               // no stored place and no designed one: centred
    bool fixedBorder = false;
    std::function<void()> beforeStart = [] {};
};

// What the window manager allows the user to do with a window.
std::string allowedActions(const Desktop& d, const std::string& id) {
    return d.x("xprop -id " + id + " _NET_WM_ALLOWED_ACTIONS");
}

// The title bar buttons the window asks its window manager for (the Motif hints' decorations):
// whether it asks for a minimise or a maximise button. Without the hints a window has them all.
bool asksForMinOrMax(const Desktop& d, const std::string& id) {
    std::smatch m;
    const std::string hints = d.x("xprop -id " + id + " _MOTIF_WM_HINTS");
    if (!std::regex_search(hints, m, std::regex(R"(= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+))"))) return true;
    constexpr unsigned long kDecorationsGiven = 0x2, kMinimizeButton = 0x20, kMaximizeButton = 0x40, kAll = 0x1;
    const unsigned long flags = std::stoul(m[1], nullptr, 16), decorations = std::stoul(m[3], nullptr, 16);
    if (!(flags & kDecorationsGiven) || (decorations & kAll)) return true;
    return (decorations & (kMinimizeButton | kMaximizeButton)) != 0;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Rect screenOf(const std::string& size) {
    const std::size_t x = size.find('x');
    return {0, 0, std::stoi(size.substr(0, x)), std::stoi(size.substr(x + 1))};
}

bool inside(const Rect& outer, const Rect& r) {
    return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w && r.y + r.h <= outer.y + outer.h;
}

// Each program on a fresh configuration (a test case is a process of its own, with a registry of
// its own), on a small and a large screen: every frame lies on the screen; a main window that
// nothing places opens centred on it; each dialog that the main window opens without a stored
// place opens centred over it and is a dialog to the window manager (no minimise, no maximise);
// a window with a fixed border cannot be resized or maximised.
class FirstPlaceUnderWindowManager : public PlacementUnderWindowManager,
                                     public ::testing::WithParamInterface<const char*> {
protected:
    FirstPlaceUnderWindowManager() { m_screen = GetParam(); }

    void expectFirstPlaces(const FirstStart& c) {
        SCOPED_TRACE(c.program + " on " + m_screen);
        c.beforeStart();
        const std::string log = m_logs.file(c.program + ".log");
        pid_t pid = startProgram(c.program, log);
        const Rect screen = screenOf(m_screen);
        std::vector<std::string> ids;
        std::vector<Rect> frames;
        for (const FirstWindow& w : c.windows) {
            std::string id;
            if (!Desktop::waitFor(
                    [&] {
                        id = m_desktop.windowOf(pid, w.title);
                        return !id.empty() && m_desktop.frameOf(id).has_value();
                    },
                    kStartBudgetMs)) {
                ADD_FAILURE() << "window " << ids.size() << " never shown; " << testsupport::readFile(log);
                stop(pid);
                return;
            }
            ids.push_back(id);
            frames.push_back(settledFrame(id, std::nullopt));
        }
        keepScreen(c.program + "_first_" + m_screen);
        const Rect main = frames.front();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("window " + std::to_string(i));
            const Rect& f = frames[i];
            EXPECT_TRUE(inside(screen, f)) << f << " on " << screen;
            if (c.windows[i].dialog) {
                const int cx = f.x + f.w / 2, cy = f.y + f.h / 2;
                EXPECT_TRUE(cx >= main.x && cx < main.x + main.w && cy >= main.y && cy < main.y + main.h)
                    << "centre " << cx << "," << cy << " over the main window " << main;
                // Centred as nearly as the screen lets it: the centres meet unless the dialog was
                // kept on the screen.
                if (inside(screen, Rect{main.x + main.w / 2 - f.w / 2, main.y + main.h / 2 - f.h / 2, f.w, f.h})) {
                    EXPECT_LE(std::abs(cx - (main.x + main.w / 2)), f.w / 10 + 2) << f << " over " << main;
                    EXPECT_LE(std::abs(cy - (main.y + main.h / 2)), f.h / 10 + 2) << f << " over " << main;
                }
                EXPECT_TRUE(has(m_desktop.x("xprop -id " + ids[i] + " _NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG"));
                EXPECT_FALSE(asksForMinOrMax(m_desktop, ids[i])) << m_desktop.x("xprop -id " + ids[i] + " _MOTIF_WM_HINTS");
            } else if (c.centred) {
                EXPECT_LE(std::abs(f.x + f.w / 2 - screen.w / 2), 2 + f.w / 20) << f << " on " << screen;
                EXPECT_LE(std::abs(f.y + f.h / 2 - screen.h / 2), 40) << f << " on " << screen;
            }
        }
        if (c.fixedBorder) {
            const std::string actions = allowedActions(m_desktop, ids.front());
            EXPECT_FALSE(has(actions, "_NET_WM_ACTION_RESIZE")) << actions;
            EXPECT_FALSE(has(actions, "_NET_WM_ACTION_MAXIMIZE")) << actions;
            // Asked to size it as a user's drag would: the window keeps its size.
            m_desktop.x("wmctrl -i -r " + ids.front() + " -e 0,-1,-1," + std::to_string(main.w + 120) + "," +
                        std::to_string(main.h + 90));
            const Rect after = settledFrame(ids.front(), std::nullopt);
            EXPECT_EQ(after.w, main.w);
            EXPECT_EQ(after.h, main.h);
        }
        m_desktop.x("wmctrl -i -c " + ids.front());
        EXPECT_EQ(testsupport::waitChild(pid, kStartBudgetMs), 0) << c.program << ": " << testsupport::readFile(log);
    }
};

// The main program with the setup and monitor windows it reopens at start, none of which has a
// stored place yet.
TEST_P(FirstPlaceUnderWindowManager, MainProgramAndTheDialogsItOpens) {
    expectFirstPlaces({"zelkova",
                       {{std::regex("- Zelkova")},
                        {std::regex("^Beep Control$"), true},
                        {std::regex("^Configure Formatted Output$"), true},
                        {std::regex("- Terminal$"), true}},
                       true,
                       false,
                       [] {
                           seedStringValue("SOFTWARE\\Norvale", "ZkSplashEnabled", "0", HKEY_LOCAL_MACHINE);
                           seedStringValue("SOFTWARE\\Norvale\\Zelkova\\Window Metrics", "UpWindows",
                                           "BasicInterface;BeepControl;BasicOutput;BasicTerminal", HKEY_CURRENT_USER);
                       }});
}

TEST_P(FirstPlaceUnderWindowManager, PartQueueViewer) { expectFirstPlaces({"cv_qview", {{std::regex("ZavudEzed")}}}); }

TEST_P(FirstPlaceUnderWindowManager, DebugWindow) { expectFirstPlaces({"cv_debugwnd", {{std::regex(".")}}, false}); }

TEST_P(FirstPlaceUnderWindowManager, FirmwareUpdateUtility) {
    expectFirstPlaces({"cv_flasher", {{std::regex("Radizov")}}});
}

// Its stored place has a default of its own (where it was made); its border is fixed.
TEST_P(FirstPlaceUnderWindowManager, NormalizationUtility) {
    expectFirstPlaces({"corvanenormalization", {{std::regex("Normalization")}}, false, true});
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstPlaceUnderWindowManager, ::testing::Values("1280x800", "1600x1200"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Screen") + std::regex_replace(info.param, std::regex("x"), "by");
                         });

}  // namespace
