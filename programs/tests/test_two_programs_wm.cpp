// Two main programs side by side on one desktop, as a user runs them: each a process of its own
// with its own settings and its own simulated camera (CAM-A and CAM-B, in a network of the test's
// own), under openbox on a display of the test's own, driven through the window system by xdotool
// at a user's pace. A box one program raises while the user works in the other shows without
// taking the keyboard: every key goes where the user typed it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "testsupport/desktop.h"
#include "testsupport/privatenet.h"
#include "testsupport/process.h"
#include "testsupport/testsupport.h"

namespace twoprograms {

using testsupport::Desktop;

// Every wait is bounded far beyond what a loaded machine needs.
constexpr long kBudgetMs = 60000;
// Clicks on a camera's button until it connects: each told click waits for the next announcement.
constexpr int kChooseAttempts = 10;
// A click that brought nothing for this long is taken as lost and made again.
constexpr long kQuietClickMs = 15000;
// The user's pace: a key every 150 ms.
constexpr int kKeyDelayMs = 150;
// The camera's command port on its own address.
constexpr int kCommandPort = 49095;

// Where the main window's client area holds the camera toolbar's first button (the program's only
// camera), its "Add Camera" and its "Take Control" button.
constexpr int kCameraButtonX = 40, kCameraButtonY = 35;
constexpr int kAddCameraButtonX = 117, kAddCameraButtonY = 35;
constexpr int kControlButtonX = 200, kControlButtonY = 35;
// Where the "Add Camera" dialog's client area holds its list's first entry (a camera by its
// address) and the box the address is typed into.
constexpr int kAddressEntryX = 60, kAddressEntryY = 36;
constexpr int kAddressBoxX = 150, kAddressBoxY = 187;

constexpr const char* kCamerasKey = "SOFTWARE\\Norvale\\Zelkova\\Cameras";

// How long a user looks at a box before answering it.
constexpr std::chrono::milliseconds kReadingTime{1500};

// The lines the user types into CAM-A's Terminal; the camera answers each with its OK.
const std::vector<std::string>& typedLines() {
    static const std::vector<std::string> lines = {"ALPHA ?", "BRAVO ?", "CHARLIE ?", "DELTA ?",
                                                   "ECHO ?",  "FOXTROT ?", "GOLF ?"};
    return lines;
}

// The command lines a camera's log says it received, in order.
std::vector<std::string> linesReceived(const std::string& log) {
    std::vector<std::string> out;
    static const std::regex received("command link: received \"([^\"]*)\"");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), received); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

// Those of the lines typed, in the order the camera got them.
std::vector<std::string> typedLinesReceived(const std::string& log) {
    std::vector<std::string> out;
    for (const std::string& line : linesReceived(log))
        for (const std::string& typed : typedLines())
            if (line == typed) out.push_back(line);
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "\"" + l + "\" ";
    return out;
}

bool ended(pid_t pid) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    return got == pid || (got < 0 && errno == ECHILD);
}

// Another client of a camera: a command link of its own from an address of its own, as a program
// on another computer has.
class OtherClient {
public:
    ~OtherClient() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool connect(const std::string& from, const std::string& camera) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &a.sin_addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        a.sin_port = htons(kCommandPort);
        ::inet_pton(AF_INET, camera.c_str(), &a.sin_addr);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // Sends the command and waits for the camera's answer to it.
    bool command(const std::string& word) {
        const std::string line = word + "\r\n";
        if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return false;
        std::string got;
        return Desktop::waitFor(
            [&] {
                char buf[256];
                const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) got.append(buf, static_cast<std::size_t>(n));
                return got.find("!" + word + " OK") != std::string::npos;
            },
            kBudgetMs);
    }

private:
    int m_fd = -1;
};

// One main program and its camera.
struct Program {
    std::string name;     // the camera's name
    std::string address;  // the camera's address
    std::vector<std::string> cameraOptions;
    pid_t camera = -1, zelkova = -1;
    std::string cameraLog, programLog, main, registry;
};

class TwoProgramsUnderWindowManager : public ::testing::Test {
protected:
    void TearDown() override {
        for (Program* p : {&m_a, &m_b}) {
            testsupport::stopProgram(p->zelkova);
            testsupport::stopProgram(p->camera);
        }
    }

    // The desktop, both cameras and both programs, each program with its camera's button pressed.
    void startBoth() {
        std::string why;
        // No key is held down on purpose here, and two programs and their cameras load the machine
        // more than one does: a typed key repeats only after the longest hold the server takes.
        ASSERT_TRUE(m_desktop.start(why, "1280x1024", Desktop::kNoRepeatMs)) << why;
        m_a = {"CAM-A", "127.0.0.2", {}};
        for (const std::string& line : typedLines()) m_a.cameraOptions.push_back("--reply=" + line + "|OK");
        m_b = {"CAM-B", "127.0.0.3", {}};
        for (Program* p : {&m_a, &m_b}) ASSERT_NO_FATAL_FAILURE(start(*p));
        for (Program* p : {&m_a, &m_b}) ASSERT_NO_FATAL_FAILURE(chooseCamera(*p));
    }

    // The user clicks the camera's button as soon as the window shows. A camera the program has
    // not heard announce itself yet is told in a box (or, for a click the program held while it
    // was busy starting, in a telling that the click did nothing): the user reads it, answers a
    // box and clicks again. The click connects, or says why not: it never does nothing untold.
    // (A window just shown on a loaded machine may still be settling where the click lands: a
    // click that brought nothing for a long while is made again. The rule itself is checked
    // offscreen, where every click lands.)
    void chooseCamera(Program& p) {
        std::string box;
        int quietClicks = 0;
        for (int attempt = 0; attempt < kChooseAttempts && !focused(p); ++attempt) {
            const std::size_t toldBefore = tellingsOf(p);
            m_desktop.activate(p.main);
            Desktop::waitFor([&] { return testsupport::sameWindow(m_desktop.activeWindow(), p.main); }, kBudgetMs);
            m_desktop.clickAt(p.main, kCameraButtonX, kCameraButtonY);
            const bool answered = Desktop::waitFor(
                [&] {
                    box = boxOf(p);
                    return focused(p) || !box.empty() || tellingsOf(p) > toldBefore;
                },
                kQuietClickMs);
            if (!answered) ++quietClicks;
            if (box.empty()) continue;
            ASSERT_NO_FATAL_FAILURE(answerBoxOf(p));
            ASSERT_TRUE(Desktop::waitFor([&] { return boxOf(p).empty(); }, kBudgetMs))
                << "the box did not go: " << joined(titlesOf(p));
        }
        ASSERT_TRUE(focused(p)) << "no camera in focus after " << quietClicks
                                << " clicks on its button that neither connected nor told: " << m_desktop.titleOf(p.main)
                                << "\n" << testsupport::readFile(p.programLog);
    }

    // The camera, and the program with its own home, settings and registry, the camera its one button.
    void start(Program& p) {
        p.cameraLog = m_dir.file(p.name + ".log");
        p.programLog = m_dir.file(p.name + "-zelkova.log");
        std::vector<std::string> argv = {testsupport::binDir() + "/camsim", "--address", p.address, "--name", p.name,
                                         "--image",  "64x48", "--rate", "0", "--announce-interval", "500", "-v"};
        argv.insert(argv.end(), p.cameraOptions.begin(), p.cameraOptions.end());
        p.camera = testsupport::spawnProgram(argv, {}, p.cameraLog);
        const std::string home = m_dir.file("home-" + p.name);
        p.registry = m_dir.file("registry-" + p.name);
        for (const std::string& dir : {home, p.registry}) ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0) << dir;
        ASSERT_NO_FATAL_FAILURE(seedRegistry(p.registry, p.name));
        testsupport::writeFile(m_dir.file("lsan.supp"), "leak:libdbus-1.so\n");
        p.zelkova = testsupport::spawnProgram(
            {testsupport::binDir() + "/zelkova"},
            {"DISPLAY=" + m_desktop.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + home,
             "XDG_CONFIG_HOME=" + home + "/config", "NORVALE_REGISTRY_DIR=" + p.registry,
             "LSAN_OPTIONS=suppressions=" + m_dir.file("lsan.supp")},
            p.programLog);
        ASSERT_TRUE(Desktop::waitFor(
            [&] {
                p.main = m_desktop.windowOf(p.zelkova, std::regex("- Zelkova"));
                return !p.main.empty() && m_desktop.frameOf(p.main).has_value();
            },
            kBudgetMs))
            << testsupport::readFile(p.programLog);
    }

    // While one lives, this process reads and writes the registry of the program that has it.
    class InRegistryOf {
    public:
        explicit InRegistryOf(const std::string& registry) {
            if (const char* own = std::getenv("NORVALE_REGISTRY_DIR")) m_own = own;
            ::setenv("NORVALE_REGISTRY_DIR", registry.c_str(), 1);
        }
        ~InRegistryOf() {
            if (m_own) ::setenv("NORVALE_REGISTRY_DIR", m_own->c_str(), 1);
            else ::unsetenv("NORVALE_REGISTRY_DIR");
        }
        InRegistryOf(const InRegistryOf&) = delete;
        InRegistryOf& operator=(const InRegistryOf&) = delete;

    private:
        std::optional<std::string> m_own;
    };

    // The program's registry: the libraries registered, no splash, its camera on its one button.
    static void seedRegistry(const std::string& registry, const std::string& camera) {
        const InRegistryOf its(registry);
        for (const char* module : {"libtamsyn.so", "libzktalreghelper.so", "libtamsynui.so", "libnorvalezklightctl.so"})
            EXPECT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/" + module, "DllRegisterServer"), S_OK) << module;
        EXPECT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "ZkSplashEnabled", "0"), ERROR_SUCCESS);
        EXPECT_EQ(nvreg::setString(HKEY_CURRENT_USER, kCamerasKey, "NumCameras", "1"), ERROR_SUCCESS);
        EXPECT_EQ(nvreg::setString(HKEY_CURRENT_USER, kCamerasKey, "1", camera), ERROR_SUCCESS);
    }
    // The cameras the program stored on its buttons, in their order.
    static std::vector<std::string> storedCameras(const Program& p) {
        const InRegistryOf its(p.registry);
        std::vector<std::string> out;
        const int count = std::atoi(nvreg::getString(HKEY_CURRENT_USER, kCamerasKey, "NumCameras").value_or("0").c_str());
        for (int i = 1; i <= count; ++i)
            out.push_back(nvreg::getString(HKEY_CURRENT_USER, kCamerasKey, std::to_string(i)).value_or(""));
        return out;
    }

    // The program shows its camera in focus (its name leads the main window's title).
    bool focused(const Program& p) const { return m_desktop.titleOf(p.main).rfind(p.name, 0) == 0; }

    // B takes control of its camera as the user does: Take Control, and Yes to the question.
    void takeControlInB() {
        m_desktop.activate(m_b.main);
        m_desktop.clickAt(m_b.main, kControlButtonX, kControlButtonY);
        // Yes is the question's default.
        ASSERT_NO_FATAL_FAILURE(answerBoxOf(m_b));
        ASSERT_TRUE(Desktop::waitFor(
            [&] {
                return m_desktop.titleOf(m_b.main).find("[CTRL]") != std::string::npos;
            },
            kBudgetMs))
            << "B did not take control: " << m_desktop.titleOf(m_b.main) << "\n" << testsupport::readFile(m_b.programLog);
    }

    // How many times the program has told the user that input did nothing (each telling also
    // goes to its log).
    std::size_t tellingsOf(const Program& p) const {
        const std::string log = testsupport::readFile(p.programLog);
        std::size_t count = 0;
        for (std::size_t at = log.find(" did nothing: "); at != std::string::npos; at = log.find(" did nothing: ", at + 1))
            ++count;
        return count;
    }

    // The program's box has the keyboard: Return answers it with its default button, once the
    // user has read it a moment.
    void answerBoxOf(const Program& p) {
        std::optional<std::chrono::steady_clock::time_point> seen;
        bool answered = false;
        ASSERT_TRUE(Desktop::waitFor(
            [&] {
                const std::string box = boxOf(p);
                if (box.empty() || !testsupport::sameWindow(m_desktop.activeWindow(), box)) return false;
                if (!seen) seen = std::chrono::steady_clock::now();
                if (!answered && std::chrono::steady_clock::now() - *seen >= kReadingTime) {
                    m_desktop.key("Return");
                    answered = true;
                }
                return answered;
            },
            kBudgetMs))
            << "no box with the keyboard: " << joined(titlesOf(p));
    }

    // A window of the program other than its main window, or "".
    std::string boxOf(const Program& p) const {
        for (const std::string& id : m_desktop.windowsOf(p.zelkova, std::regex(".*")))
            if (!testsupport::sameWindow(id, p.main)) return id;
        return {};
    }
    std::vector<std::string> titlesOf(const Program& p) const {
        std::vector<std::string> out;
        for (const std::string& id : m_desktop.windowsOf(p.zelkova, std::regex(".*"))) out.push_back(m_desktop.titleOf(id));
        return out;
    }
    bool ownedBy(const Program& p, const std::string& window) const {
        for (const std::string& id : m_desktop.windowsOf(p.zelkova, std::regex(".*")))
            if (testsupport::sameWindow(id, window)) return true;
        return false;
    }

    // A's Terminal, opened with Ctrl+T, active with the keyboard in its command box.
    std::string openTerminalInA() {
        m_desktop.activate(m_a.main);
        m_desktop.key("ctrl+t");
        std::string terminal;
        Desktop::waitFor(
            [&] {
                terminal = m_desktop.windowOf(m_a.zelkova, std::regex("Terminal"));
                return !terminal.empty() && testsupport::sameWindow(m_desktop.activeWindow(), terminal);
            },
            kBudgetMs);
        return terminal;
    }

    // Another client takes CAM-B's control from B and gives it back at once, from another computer.
    void controlOfBTakenAndGivenBackElsewhere() {
        OtherClient other;
        ASSERT_TRUE(other.connect("127.0.0.9", m_b.address));
        ASSERT_TRUE(other.command("CONTROL"));
        ASSERT_TRUE(other.command("RELEASE"));
    }
    // Notes the window that has the keyboard when it is one of B's.
    void noteWhenBIsActive() {
        if (const std::string active = m_desktop.activeWindow(); ownedBy(m_b, active))
            m_bActive.push_back(active + " \"" + m_desktop.titleOf(active) + "\"");
    }
    // B's "Control Lost" never had the keyboard, is marked for the user's attention, and is still
    // up, unanswered: no key pressed anything of B (no "Add Camera", no second box).
    void expectBoxOfBUnansweredAndPassedBy(const std::string& lost) {
        EXPECT_TRUE(m_bActive.empty()) << "B took the keyboard: " << joined(m_bActive);
        EXPECT_NE(m_desktop.x("xprop -id " + lost + " _NET_WM_STATE").find("_NET_WM_STATE_DEMANDS_ATTENTION"),
                  std::string::npos)
            << m_desktop.x("xprop -id " + lost);
        EXPECT_EQ(titlesOf(m_b).size(), 2u) << joined(titlesOf(m_b));
        EXPECT_FALSE(m_desktop.windowOf(m_b.zelkova, std::regex("^Control Lost$")).empty()) << joined(titlesOf(m_b));
        EXPECT_TRUE(ownedBy(m_a, m_desktop.activeWindow())) << m_desktop.titleOf(m_desktop.activeWindow());
    }

    testsupport::TempDir m_dir;
    Desktop m_desktop;
    Program m_a, m_b;
    std::vector<std::string> m_bActive;  // B's windows seen with the keyboard
};

// Seven lines typed into CAM-A's Terminal at a user's pace while another client takes control of
// CAM-B from the program beside it and gives it back: B's "Control Lost" comes while A is the
// active program. It shows marked for attention, never takes the keyboard, and no key answers it
// or presses anything of B; CAM-A gets all seven lines whole and in order.
TEST_F(TwoProgramsUnderWindowManager, AnotherProgramsBoxTakesNoneOfTheLinesTypedIntoTheTerminal) {
    TEST_PRIVATE_NETWORK();
    const std::string missing = Desktop::missing();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/setup.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(startBoth());
    ASSERT_NO_FATAL_FAILURE(takeControlInB());
    const std::string terminal = openTerminalInA();
    ASSERT_FALSE(terminal.empty()) << "no Terminal active: " << joined(titlesOf(m_a));

    pid_t typing = m_desktop.startTyping(typedLines(), kKeyDelayMs);
    // The user is under way when the other client takes CAM-B's control, from another computer.
    ASSERT_TRUE(Desktop::waitFor([&] { return !typedLinesReceived(testsupport::readFile(m_a.cameraLog)).empty(); },
                                 kBudgetMs))
        << testsupport::readFile(m_a.programLog);
    ASSERT_NO_FATAL_FAILURE(controlOfBTakenAndGivenBackElsewhere());
    std::string lost;
    const bool typed = Desktop::waitFor(
        [&] {
            if (lost.empty()) lost = m_desktop.windowOf(m_b.zelkova, std::regex("^Control Lost$"));
            noteWhenBIsActive();
            return ended(typing);
        },
        kBudgetMs);
    if (!typed) testsupport::stopProgram(typing);
    ASSERT_TRUE(typed) << "the typing did not end";
    ASSERT_FALSE(lost.empty()) << "B raised no \"Control Lost\" while the user typed: " << joined(titlesOf(m_b));

    // Every line reaches CAM-A whole, in order.
    Desktop::waitFor([&] { return typedLinesReceived(testsupport::readFile(m_a.cameraLog)).size() >= typedLines().size(); },
                     kBudgetMs / 4);
    EXPECT_EQ(typedLinesReceived(testsupport::readFile(m_a.cameraLog)), typedLines())
        << "CAM-A got: " << joined(linesReceived(testsupport::readFile(m_a.cameraLog)));
    expectBoxOfBUnansweredAndPassedBy(lost);
}

// The user adds a camera by its address in A's "Add Camera" dialog at a user's pace and stops
// halfway through the address; meanwhile CAM-B's control is taken and given back elsewhere, and
// B's "Control Lost" comes while A is the active program. The rest of the address and its Enter
// go to A's dialog, which adds the camera as typed; B's box stays up unanswered. Once the dialog
// has gone, the keyboard is back in A's main window, not in B's box that came after the dialog.
TEST_F(TwoProgramsUnderWindowManager, AnotherProgramsBoxTakesNoneOfTheKeysTypedIntoADialog) {
    TEST_PRIVATE_NETWORK();
    const std::string missing = Desktop::missing();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/setup.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(startBoth());
    ASSERT_NO_FATAL_FAILURE(takeControlInB());
    m_desktop.activate(m_a.main);
    ASSERT_TRUE(Desktop::waitFor([&] { return testsupport::sameWindow(m_desktop.activeWindow(), m_a.main); }, kBudgetMs));
    m_desktop.clickAt(m_a.main, kAddCameraButtonX, kAddCameraButtonY);
    std::string dialog;
    ASSERT_TRUE(Desktop::waitFor(
        [&] {
            dialog = boxOf(m_a);
            return !dialog.empty() && testsupport::sameWindow(m_desktop.activeWindow(), dialog);
        },
        kBudgetMs))
        << "no dialog active: " << joined(titlesOf(m_a));
    const std::string title = m_desktop.titleOf(dialog);
    m_desktop.clickAt(dialog, kAddressEntryX, kAddressEntryY);
    m_desktop.clickAt(dialog, kAddressBoxX, kAddressBoxY);
    m_desktop.type("127.0", kKeyDelayMs);

    noteWhenBIsActive();
    ASSERT_NO_FATAL_FAILURE(controlOfBTakenAndGivenBackElsewhere());
    noteWhenBIsActive();
    std::string lost;
    ASSERT_TRUE(Desktop::waitFor(
        [&] {
            lost = m_desktop.windowOf(m_b.zelkova, std::regex("^Control Lost$"));
            noteWhenBIsActive();
            return !lost.empty();
        },
        kBudgetMs))
        << "B raised no \"Control Lost\": " << joined(titlesOf(m_b));
    pid_t typing = m_desktop.startTyping({".0.77"}, kKeyDelayMs);
    const bool typed = Desktop::waitFor(
        [&] {
            noteWhenBIsActive();
            return ended(typing);
        },
        kBudgetMs);
    if (!typed) testsupport::stopProgram(typing);
    ASSERT_TRUE(typed) << "the typing did not end";

    // The Enter took the address: the dialog is gone, and A keeps the camera on its buttons.
    EXPECT_TRUE(Desktop::waitFor([&] { return !ownedBy(m_a, dialog); }, kBudgetMs / 4))
        << "\"" << title << "\" stays open";
    expectBoxOfBUnansweredAndPassedBy(lost);
    m_desktop.close(m_a.main);
    EXPECT_EQ(testsupport::waitChild(m_a.zelkova, kBudgetMs), 0) << testsupport::readFile(m_a.programLog);
    m_a.zelkova = -1;
    EXPECT_EQ(storedCameras(m_a), (std::vector<std::string>{"CAM-A", "127.0.0.77"}));
}

}  // namespace twoprograms
