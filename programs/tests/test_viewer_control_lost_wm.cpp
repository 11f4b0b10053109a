// The part-queue viewer beside the main program on one desktop, as a user runs them: the main
// program holds control of the simulated camera SIMCAM (in a network of the test's own), the user
// chooses the camera in the viewer and uploads its part queue, which takes control on the viewer's
// link and gives it up at the end; the main program then tells that its control is gone. Under
// openbox on a display of the test's own, driven through the window system by xdotool, the windows'
// order is read from the window manager's stacking and its active window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "testsupport/desktop.h"
#include "testsupport/privatenet.h"
#include "testsupport/process.h"
#include "testsupport/testsupport.h"

namespace viewercontrol {

using testsupport::Desktop;

// Every wait is bounded far beyond what a loaded machine needs.
constexpr long kBudgetMs = 60000;
// Readings in a row that must agree before an order counts as the one the user sees: the window
// manager restacks and hands the keyboard on in steps.
constexpr int kSteadyReadings = 10;
// How many polls a click is given to show what it does before the user clicks again: a program
// busy starting or waiting for its camera may let a click go by.
constexpr int kClickPolls = 100;
// How long a user looks at a box before answering it.
constexpr std::chrono::milliseconds kReadingTime{1500};

// Where the main window's client area holds the camera toolbar's first button (the program's one
// camera) and its "Take Control" button.
constexpr int kCameraButtonX = 40, kCameraButtonY = 35;
constexpr int kControlButtonX = 200, kControlButtonY = 35;
// Where the viewer's client area holds its camera list's arrow and its "Upload" button.
constexpr int kListArrowX = 192, kListArrowY = 19;
constexpr int kUploadButtonX = 253, kUploadButtonY = 13;
// The opened list (entries 13 pixels high, 2 of border) is taller than this once it holds a camera
// below its static-address entry.
constexpr int kOneEntryHigh = 20;
// The last entry is clicked this far above the list's bottom: the middle of the entry.
constexpr int kHalfEntry = 7;
// Where the OK button of a box with one button lies, from the box's bottom right corner.
constexpr int kOkFromRight = 48, kOkFromBottom = 24;

constexpr const char* kCamera = "SIMCAM";
constexpr const char* kCameraAddress = "127.0.0.2";

// The window id as xprop writes it (0x40000a), from any of the tools' ways of writing it.
std::string shortId(const std::string& id) {
    std::stringstream s;
    s << "0x" << std::hex << std::stoul(id, nullptr, 16);
    return s.str();
}

// How often the camera's log holds the text.
int occurrences(const std::string& log, const std::string& text) {
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}
// How many command lines the camera received whole as given.
int received(const std::string& log, const std::string& command) {
    return occurrences(log, "command link: received \"" + command + "\"");
}
// How many answers the camera sent that begin with the line given.
int sent(const std::string& log, const std::string& line) { return occurrences(log, "command link: sent \"" + line); }

class ViewerBesideTheMainProgram : public ::testing::Test {
protected:
    void TearDown() override {
        for (pid_t* pid : {&m_viewer, &m_zelkova, &m_camera}) testsupport::stopProgram(*pid);
    }

    // The desktop, the camera with five records in its part queue (the queue on), and this test's
    // machine with the libraries registered as run.sh registers them, no splash, the camera on the
    // main program's one button.
    void startDesktopAndCamera() {
        std::string why;
        ASSERT_TRUE(m_desktop.start(why, "1280x1024", Desktop::kNoRepeatMs)) << why;
        for (const char* module : {"libtamsyn.so", "libzktalreghelper.so", "libzelkit.so", "libtamsynui.so", "libzkmsgwnd.so"})
            ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/" + module, "DllRegisterServer"), S_OK) << module;
        ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "ZkSplashEnabled", "0"), ERROR_SUCCESS);
        const char* cameras = "SOFTWARE\\Norvale\\Zelkova\\Cameras";
        ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, cameras, "NumCameras", "1"), ERROR_SUCCESS);
        ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, cameras, "1", kCamera), ERROR_SUCCESS);
        m_home = m_dir.file("home");
        ASSERT_EQ(::mkdir(m_home.c_str(), 0700), 0);
        testsupport::writeFile(m_dir.file("lsan.supp"), "leak:libdbus-1.so\n");
        m_cameraLog = m_dir.file("camsim.log");
        m_camera = testsupport::spawnProgram({testsupport::binDir() + "/camsim", "--address", kCameraAddress, "--name",
                                              kCamera, "--image", "64x48", "--rate", "0", "--announce-interval", "500",
                                              "--part-queue", "5", "--reply", "PARTQ ?|OK|PARTQ Y ALL 100", "-v"},
                                             {}, m_cameraLog);
        ASSERT_TRUE(Desktop::waitFor([&] { return cameraLog().find(": command ") != std::string::npos; }, kBudgetMs))
            << cameraLog();
    }

    // A program of the build on the desktop, with the test's home folder; its first window whose
    // title matches, once the window manager has framed it.
    pid_t startProgram(const std::string& program, const std::regex& title, std::string& window) {
        const pid_t pid = testsupport::spawnProgram(
            {testsupport::binDir() + "/" + program},
            {"DISPLAY=" + m_desktop.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + m_home,
             "XDG_CONFIG_HOME=" + m_home + "/config", "LSAN_OPTIONS=suppressions=" + m_dir.file("lsan.supp")},
            m_dir.file(program + ".log"));
        Desktop::waitFor(
            [&] {
                window = m_desktop.windowOf(pid, title);
                return !window.empty() && m_desktop.frameOf(window).has_value();
            },
            kBudgetMs);
        return pid;
    }

    // Clicks at (x, y) in the window until done() holds, clicking again when a click showed nothing.
    bool clickUntil(const std::string& window, int x, int y, const std::function<bool()>& done) {
        int sinceClick = kClickPolls;
        return Desktop::waitFor(
            [&] {
                if (done()) return true;
                if (++sinceClick >= kClickPolls) {
                    m_desktop.clickAt(window, x, y);
                    sinceClick = 0;
                }
                return false;
            },
            kBudgetMs);
    }

    // The main program connected to the camera with control taken, as the user takes it: the
    // camera's button, "Take Control", and Yes (the question's default) once it has the keyboard.
    void mainProgramInControl() {
        m_zelkova = startProgram("zelkova", std::regex("- Zelkova"), m_main);
        ASSERT_FALSE(m_main.empty()) << log("zelkova");
        m_desktop.activate(m_main);
        ASSERT_TRUE(clickUntil(m_main, kCameraButtonX, kCameraButtonY,
                               [&] { return m_desktop.titleOf(m_main).rfind(kCamera, 0) == 0; }))
            << m_desktop.titleOf(m_main) << "\n" << log("zelkova");
        const auto question = [&] {
            const std::string active = m_desktop.activeWindow();
            return !active.empty() && !testsupport::sameWindow(active, m_main) && ownedBy(m_zelkova, active);
        };
        ASSERT_TRUE(clickUntil(m_main, kControlButtonX, kControlButtonY, question))
            << "no question: " << desktopState();
        // Return, once the user has read the question a moment.
        std::optional<std::chrono::steady_clock::time_point> seen;
        bool answered = false;
        ASSERT_TRUE(Desktop::waitFor(
            [&] {
                if (!question()) return answered;
                if (!seen) seen = std::chrono::steady_clock::now();
                if (!answered && std::chrono::steady_clock::now() - *seen >= kReadingTime) {
                    m_desktop.key("Return");
                    answered = true;
                }
                return answered;
            },
            kBudgetMs))
            << "no question: " << m_desktop.titleOf(m_desktop.activeWindow());
        ASSERT_TRUE(Desktop::waitFor([&] { return inControl(); }, kBudgetMs))
            << m_desktop.titleOf(m_main) << "\n" << log("zelkova");
    }

    // The viewer on the camera, as the user chooses it: the list opened with its arrow, and its last
    // entry clicked once the camera is in it (below the static-address entry). A list still
    // without the camera is closed and opened again; an arrow click that opened nothing is made
    // again. True once the viewer has read the camera's queue.
    bool viewerOnTheCamera() {
        const int readBefore = sent(cameraLog(), "PARTQCOUNT 5");
        m_viewer = startProgram("cv_qview", std::regex("ZavudEzed"), m_qview);
        if (m_qview.empty()) return false;
        int sinceArrow = -1;  // polls since the arrow was clicked; -1: not clicked
        const bool chosen = Desktop::waitFor(
            [&] {
                const std::string list = openListOf(m_viewer);
                if (list.empty()) {
                    if (sinceArrow < 0 || sinceArrow >= kClickPolls) {
                        m_desktop.clickAt(m_qview, kListArrowX, kListArrowY);
                        m_choosing += " arrow clicked;";
                        sinceArrow = 0;
                    } else {
                        ++sinceArrow;
                    }
                    return false;
                }
                const std::optional<testsupport::ScreenRect> r = m_desktop.clientOf(list);
                if (!r) return false;
                m_choosing += " list " + std::to_string(r->w) + "x" + std::to_string(r->h) + ";";
                if (r->h <= kOneEntryHigh) {
                    m_desktop.key("Escape");
                    sinceArrow = -1;
                    return false;
                }
                m_desktop.clickAt(list, r->w / 2, r->h - kHalfEntry);
                return true;
            },
            kBudgetMs);
        return chosen && Desktop::waitFor([&] { return sent(cameraLog(), "PARTQCOUNT 5") > readBefore; }, kBudgetMs);
    }

    // The visible override-redirect window of the process (an open drop-down list), or "".
    std::string openListOf(pid_t pid) const {
        std::istringstream ids(m_desktop.x("xdotool search --onlyvisible --pid " + std::to_string(pid)));
        for (std::string id; ids >> id;) {
            if (id.empty() || !std::isdigit(static_cast<unsigned char>(id[0]))) continue;
            std::ostringstream hex;
            hex << "0x" << std::hex << std::stoul(id);
            if (m_desktop.x("xwininfo -id " + hex.str()).find("Override Redirect State: yes") != std::string::npos)
                return hex.str();
        }
        return {};
    }

    // The windows in the window manager's stacking order, lowest first.
    std::vector<std::string> stacking() const {
        std::vector<std::string> out;
        const std::string list = m_desktop.x("xprop -root _NET_CLIENT_LIST_STACKING");
        const std::regex id(R"(0x[0-9a-f]+)");
        for (auto it = std::sregex_iterator(list.begin(), list.end(), id); it != std::sregex_iterator(); ++it)
            out.push_back(it->str());
        return out;
    }
    // The place of the window in the stacking order, lowest first; -1 when it is not there.
    int placeOf(const std::string& window) const {
        const std::vector<std::string> order = stacking();
        const auto at = std::find(order.begin(), order.end(), shortId(window));
        return at == order.end() ? -1 : static_cast<int>(at - order.begin());
    }
    // The stacking with titles and the active window, for a failure to show.
    std::string desktopState() const {
        std::string out = "stacking, lowest first:";
        for (const std::string& id : stacking()) out += " " + id + " \"" + m_desktop.titleOf(id) + "\"";
        return out + "; active: " + m_desktop.activeWindow() + " \"" + m_desktop.titleOf(m_desktop.activeWindow()) + "\"";
    }

    // Waits until ready() holds kSteadyReadings times in a row; false when the bound ran out first.
    static bool steady(const std::function<bool()>& ready) {
        int inRow = 0;
        return Desktop::waitFor([&] { return ready() ? ++inRow >= kSteadyReadings : (inRow = 0, false); }, kBudgetMs);
    }

    bool ownedBy(pid_t pid, const std::string& window) const {
        for (const std::string& id : m_desktop.windowsOf(pid, std::regex(".*")))
            if (testsupport::sameWindow(id, window)) return true;
        return false;
    }
    bool inControl() const { return m_desktop.titleOf(m_main).find("[CTRL]") != std::string::npos; }
    bool viewerActive() const { return testsupport::sameWindow(m_desktop.activeWindow(), m_qview); }
    std::string cameraLog() const { return testsupport::readFile(m_cameraLog); }
    std::string log(const std::string& program) const { return testsupport::readFile(m_dir.file(program + ".log")); }

    // A picture of the whole screen for a person to look at: only when NORVALE_TEST_SHOTS names a folder.
    void keepScreen(const std::string& name) const {
        const char* folder = std::getenv("NORVALE_TEST_SHOTS");
        if (!folder || !*folder || !testsupport::haveProgram("import")) return;
        m_desktop.x("import -window root '" + std::string(folder) + "/" + name + ".png'");
    }

    testsupport::TempDir m_dir;
    Desktop m_desktop;
    std::string m_home, m_cameraLog, m_main, m_qview;
    std::string m_choosing;  // what choosing the camera in the viewer saw and did
    pid_t m_camera = -1, m_zelkova = -1, m_viewer = -1;
};

// The main program holds control when the viewer uploads: its control is gone once the upload
// gives control up, its title says so, and its "Control Lost" box comes above the viewer, marked
// for the user's attention and without the keyboard. The viewer stays in front of the main
// window with the keyboard, showing the upload, until the user clicks the box's OK: the answered
// box gives the keyboard back to the window it is about, the main window.
TEST_F(ViewerBesideTheMainProgram, ControlLostComesOverTheViewerWhichStaysInFrontUntilItsOK) {
    TEST_PRIVATE_NETWORK();
    const std::string missing = Desktop::missing();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/setup.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(startDesktopAndCamera());
    ASSERT_NO_FATAL_FAILURE(mainProgramInControl());
    ASSERT_TRUE(viewerOnTheCamera()) << "the viewer did not read the camera's queue:" << m_choosing << " "
                                     << desktopState() << "\n"
                                     << cameraLog() << log("cv_qview");
    const int requestsBefore = received(cameraLog(), "PARTQREQ");
    ASSERT_TRUE(clickUntil(m_qview, kUploadButtonX, kUploadButtonY,
                           [&] { return received(cameraLog(), "PARTQREQ") > requestsBefore; }))
        << "no upload: " << desktopState();

    std::string lost;
    ASSERT_TRUE(Desktop::waitFor(
        [&] {
            lost = m_desktop.windowOf(m_zelkova, std::regex("^Control Lost$"));
            return !lost.empty();
        },
        kBudgetMs))
        << "the main program raised no \"Control Lost\": " << desktopState() << "\n" << log("zelkova");
    const auto boxOverViewerOverMain = [&] {
        const int main = placeOf(m_main), viewer = placeOf(m_qview), box = placeOf(lost);
        return main >= 0 && main < viewer && viewer < box && viewerActive();
    };
    EXPECT_TRUE(steady(boxOverViewerOverMain)) << desktopState();
    keepScreen("viewer_control_lost");
    EXPECT_NE(m_desktop.x("xprop -id " + lost + " _NET_WM_STATE").find("_NET_WM_STATE_DEMANDS_ATTENTION"),
              std::string::npos)
        << m_desktop.x("xprop -id " + lost);
    EXPECT_FALSE(inControl()) << m_desktop.titleOf(m_main);
    EXPECT_NE(m_desktop.titleOf(m_qview).find("5 records from SIMCAM"), std::string::npos) << m_desktop.titleOf(m_qview);

    // The user clicks the box's OK.
    const std::optional<testsupport::ScreenRect> box = m_desktop.clientOf(lost);
    ASSERT_TRUE(box.has_value());
    m_desktop.clickAt(lost, box->w - kOkFromRight, box->h - kOkFromBottom);
    ASSERT_TRUE(Desktop::waitFor([&] { return !ownedBy(m_zelkova, lost); }, kBudgetMs))
        << "the box stays: " << desktopState();
    // The box answered gives the keyboard back to the window it is about: the main window.
    EXPECT_TRUE(steady([&] {
        return placeOf(m_qview) >= 0 && placeOf(m_qview) < placeOf(m_main) &&
               testsupport::sameWindow(m_desktop.activeWindow(), m_main);
    })) << desktopState();
    keepScreen("viewer_after_control_lost");
}

}  // namespace viewercontrol
