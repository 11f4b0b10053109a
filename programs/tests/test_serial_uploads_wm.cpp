// Image files uploaded to a serial camera while its reports come over the same line, as a user does
// it: the main program on a display of the test's own under openbox, the simulated camera behind a
// pseudo-terminal offered as COM2, the upload chosen with Ctrl+I once the main window has the
// keyboard, the picture's whole path typed into "Select Images" at a user's pace and taken with one
// Enter, again and again a little after each upload ends. A report on the line as an upload starts
// may delay it; it never ends it, and no key typed meanwhile is lost.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "platform/serial/portnames.h"
#include "testsupport/desktop.h"
#include "testsupport/process.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::Desktop;

// Every wait is bounded far beyond what a loaded machine needs.
constexpr long kStartBudgetMs = 60000;
constexpr long kUploadBudgetMs = 60000;
constexpr int kUploads = 20;
// A user's typing pace.
constexpr int kKeyMs = 20;
// What the program tells on its standard error of input that reached nothing.
constexpr const char* kDidNothing = "did nothing";

// Where the camera toolbar's first button, the first camera's (left of "Add Camera" and "Take
// Control"), lies in the main window's client area.
constexpr int kCameraButtonX = 40;
constexpr int kCameraButtonY = 35;

// An 8x8 picture of 24-bit pixels as a BMP file.
std::string smallBitmap() {
    constexpr int kSide = 8, kRow = kSide * 3, kPixels = kRow * kSide, kHeader = 54;
    std::string b(kHeader + kPixels, '\0');
    auto put = [&b](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, kHeader + kPixels, 4);
    put(10, kHeader, 4);
    put(14, 40, 4);
    put(18, kSide, 4);
    put(22, kSide, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, kPixels, 4);
    for (int i = 0; i < kPixels; ++i) b[kHeader + std::size_t(i)] = char(i * 7);
    return b;
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The last lines of a log.
std::string tail(const std::string& log, std::size_t lines = 40) {
    std::size_t at = log.size();
    for (std::size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = log.rfind('\n', at - 1);
    return at == std::string::npos ? log : log.substr(at + 1);
}

class SerialUploadsUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = Desktop::missing();
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/setup.sh installs it)";
        std::string why;
        ASSERT_TRUE(m_desktop.start(why)) << why;
        for (const char* module : {"libtamsyn.so", "libzktalreghelper.so", "libtamsynui.so", "libnorvalezklightctl.so"})
            ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/" + module, "DllRegisterServer"), S_OK) << module;
    }
    void TearDown() override {
        testsupport::stopProgram(m_zelkova);
        testsupport::stopProgram(m_camera);
    }

    // The camera on its serial line alone, the line's end offered as COM2. Its pictures are big
    // enough that each report's transfer keeps the line busy for a good part of a second, so keys
    // typed into the file dialog come while the program waits on the line.
    void startCamera() {
        const std::string line = m_dir.file("ttyCAM");
        m_camera = testsupport::spawnProgram({testsupport::binDir() + "/camsim", "--serial", line, "--serial-only",
                                              "--image", "320x240", "-v"},
                                             {}, m_cameraLog);
        ASSERT_TRUE(Desktop::waitFor([&] { return ::access(line.c_str(), F_OK) == 0; }, kStartBudgetMs))
            << testsupport::readFile(m_cameraLog);
        ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, nvserial::kPortMapKey, line, "COM2"), ERROR_SUCCESS);
    }

    // The main program with COM2: on its camera toolbar; its file dialogs open in the test's folder.
    void startProgram() {
        ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "ZkSplashEnabled", "0"), ERROR_SUCCESS);
        ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "SOFTWARE\\Norvale\\Zelkova\\Cameras", "NumCameras", "1"),
                  ERROR_SUCCESS);
        ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "SOFTWARE\\Norvale\\Zelkova\\Cameras", "1", "COM2:"),
                  ERROR_SUCCESS);
        testsupport::writeFile(m_dir.file("lsan.supp"), "leak:libdbus-1.so\n");
        m_zelkova = testsupport::spawnProgram(
            {testsupport::binDir() + "/zelkova"},
            {"DISPLAY=" + m_desktop.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + m_dir.path(),
             "XDG_CONFIG_HOME=" + m_dir.file("config"), "LSAN_OPTIONS=suppressions=" + m_dir.file("lsan.supp")},
            m_programLog);
        ASSERT_TRUE(Desktop::waitFor(
            [&] {
                m_main = m_desktop.windowOf(m_zelkova, std::regex("- Zelkova"));
                return !m_main.empty() && m_desktop.frameOf(m_main).has_value();
            },
            kStartBudgetMs))
            << testsupport::readFile(m_programLog);
    }

    std::string cameraLog() const { return testsupport::readFile(m_cameraLog); }
    bool cameraReceived(const std::string& line, int times = 1) const {
        return countOf(cameraLog(), "received \"" + line) >= times;
    }
    // A window of the program other than the main window and the file dialog: a box.
    std::string box() const {
        for (const std::string& id : m_desktop.windowsOf(m_zelkova, std::regex(".*")))
            if (!testsupport::sameWindow(id, m_main) && m_desktop.titleOf(id) != "Select Images") return id;
        return {};
    }

    // The first upload asks to take control of the camera. The user turns to the question (a click
    // on its margin, away from its buttons) once it has the keyboard and takes Yes, its default,
    // with Return. Later uploads ask nothing.
    void answerControlQuestion(bool first) {
        if (!first) return;
        std::string question;
        ASSERT_TRUE(Desktop::waitFor(
            [&] {
                question = box();
                return !question.empty() && testsupport::sameWindow(m_desktop.activeWindow(), question);
            },
            kStartBudgetMs))
            << "no question with the keyboard; " << tail(testsupport::readFile(m_programLog))
            << (keepScreen("question_missing"), "");
        m_desktop.clickAt(question, 2, 2);
        m_desktop.key("Return");
        ASSERT_TRUE(Desktop::waitFor([&] { return cameraReceived("CONTROL"); }, kStartBudgetMs))
            << cameraLog() << (keepScreen("question_unanswered"), "");
    }

    // A picture of the screen for a person to look at: only when NORVALE_TEST_SHOTS names a folder.
    void keepScreen(const std::string& name) const {
        const char* folder = std::getenv("NORVALE_TEST_SHOTS");
        if (!folder || !*folder || !testsupport::haveProgram("import")) return;
        m_desktop.x("import -window root '" + std::string(folder) + "/serial_uploads_" + name + ".png'");
    }

    testsupport::TempDir m_dir;
    std::string m_cameraLog = m_dir.file("camsim.log"), m_programLog = m_dir.file("zelkova.log");
    Desktop m_desktop;
    pid_t m_camera = -1, m_zelkova = -1;
    std::string m_main;
};

// 20 uploads in a row, each chosen 0.5-2 s after the last one ended, while the camera's reports
// come every 2 s or so: each path typed arrives whole (its one Return takes the dialog, and no key
// of it is told as doing nothing), every upload is stored, none ends before its blocks go.
TEST_F(SerialUploadsUnderWindowManager, EveryUploadStartedWhileReportsComeIsStored) {
    testsupport::writeFile(m_dir.file("s.bmp"), smallBitmap());
    ASSERT_NO_FATAL_FAILURE(startCamera());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // The camera in focus; a serial camera's reports are polled from then on.
    m_desktop.clickAt(m_main, kCameraButtonX, kCameraButtonY);
    ASSERT_TRUE(Desktop::waitFor([&] { return cameraReceived("REPORTREQ"); }, kStartBudgetMs)) << cameraLog();

    const std::string stored = "serial link: stored ", notStored = " not stored: ";
    const std::string picture = m_dir.file("s.bmp");
    for (int n = 0; n < kUploads; ++n) {
        SCOPED_TRACE("upload " + std::to_string(n + 1));
        const std::string shot = "upload" + std::to_string(n + 1);
        const std::string before = cameraLog();
        const int storedBefore = countOf(before, stored), failedBefore = countOf(before, notStored);
        const int capturesBefore = countOf(before, "received \"CAPTURE FILES");
        const int toldBefore = countOf(testsupport::readFile(m_programLog), kDidNothing);
        // Ctrl+I once the main window has the keyboard (the last upload's dialog gave it back).
        ASSERT_TRUE(Desktop::waitFor([&] { return testsupport::sameWindow(m_desktop.activeWindow(), m_main); },
                                     kStartBudgetMs))
            << "the keyboard is with \"" << m_desktop.titleOf(m_desktop.activeWindow()) << "\", not the main window"
            << (keepScreen(shot + "_main_inactive"), "");
        m_desktop.key("ctrl+i");
        ASSERT_NO_FATAL_FAILURE(answerControlQuestion(n == 0));
        std::string dialog;
        ASSERT_TRUE(Desktop::waitFor(
            [&] {
                dialog = m_desktop.windowOf(m_zelkova, std::regex("^Select Images$"));
                return !dialog.empty() && testsupport::sameWindow(m_desktop.activeWindow(), dialog);
            },
            kStartBudgetMs))
            << "no file dialog with the keyboard; " << tail(testsupport::readFile(m_programLog))
            << (keepScreen(shot + "_no_dialog"), "");
        // The whole path at a user's pace: past "/t" the name's completion list comes up and
        // follows the typing. Then one Return, as the user presses it.
        m_desktop.type(picture, kKeyMs);
        m_desktop.key("Return");
        ASSERT_TRUE(Desktop::waitFor(
            [&] { return m_desktop.windowsOf(m_zelkova, std::regex("^Select Images$")).empty(); },
            kUploadBudgetMs))
            << "the file dialog stays open after its one Return; the keyboard is with \""
            << m_desktop.titleOf(m_desktop.activeWindow()) << "\"; the program's last lines:\n"
            << tail(testsupport::readFile(m_programLog)) << (keepScreen(shot + "_dialog_open"), "");
        // The upload's end: its file stored and the camera told to take its pictures from the
        // files, or the file not stored.
        ASSERT_TRUE(Desktop::waitFor(
            [&] {
                const std::string now = cameraLog();
                return countOf(now, notStored) > failedBefore ||
                       (countOf(now, stored) > storedBefore && countOf(now, "received \"CAPTURE FILES") > capturesBefore);
            },
            kUploadBudgetMs))
            << "the upload never ended; the camera's last lines:\n" << tail(cameraLog()) << "\nthe program's:\n"
            << tail(testsupport::readFile(m_programLog));
        EXPECT_EQ(countOf(testsupport::readFile(m_programLog), kDidNothing), toldBefore)
            << "keys of the path were told as doing nothing:\n" << tail(testsupport::readFile(m_programLog));
        // 0.5 to 2 s before the next, spread over that range.
        std::this_thread::sleep_for(std::chrono::milliseconds(500 + (n * 617) % 1501));
    }
    // What the camera made of each upload, in order.
    std::string outcomes;
    const std::string log = cameraLog();
    const std::regex outcome("serial link: (stored |/.* not stored: ).*");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), outcome); it != std::sregex_iterator(); ++it)
        outcomes += it->str() + "\n";
    EXPECT_EQ(countOf(log, stored), kUploads) << outcomes;
    EXPECT_EQ(countOf(log, notStored), 0) << outcomes;

    m_desktop.close(m_main);
    EXPECT_EQ(testsupport::waitChild(m_zelkova, kStartBudgetMs), 0) << testsupport::readFile(m_programLog);
    m_zelkova = -1;
}

}  // namespace
