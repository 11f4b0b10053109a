// Image files uploaded to a serial camera while its reports come over the same line, as a user does
// it: the main program on a display of the test's own under openbox, the simulated camera behind a
// pseudo-terminal offered as COM2, the upload chosen with Ctrl+I, the file's name typed into
// "Select Images" and taken with Enter, again and again a little after each upload ends. A report
// on the line as an upload starts may delay it; it never ends it.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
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

    // The camera on its serial line alone, the line's end offered as COM2.
    void startCamera() {
        const std::string line = m_dir.file("ttyCAM");
        m_camera = testsupport::spawnProgram({testsupport::binDir() + "/camsim", "--serial", line, "--serial-only",
                                              "--image", "64x48", "-v"},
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

    // A picture of the screen for a person to look at: only when NORVALE_TEST_SHOTS names a folder.
    void keepScreen(const std::string& name) const {
        const char* folder = std::getenv("NORVALE_TEST_SHOTS");
        if (!folder || !*folder || !testsupport::haveProgram("import")) return;
        m_desktop.x("import -window root '" + std::string(folder) + "/serial_uploads_" + name + ".png'");
    }

    testsupport::TempDir m_dir;
    int m_returnsAgain = 0, m_retyped = 0;
    std::string m_cameraLog = m_dir.file("camsim.log"), m_programLog = m_dir.file("zelkova.log");
    Desktop m_desktop;
    pid_t m_camera = -1, m_zelkova = -1;
    std::string m_main;
};

// 20 uploads in a row, each chosen 0.5-2 s after the last one ended, while the camera's reports
// come every 2 s or so: every one is stored, none ends before its blocks go.
TEST_F(SerialUploadsUnderWindowManager, EveryUploadStartedWhileReportsComeIsStored) {
    testsupport::writeFile(m_dir.file("s.bmp"), smallBitmap());
    ASSERT_NO_FATAL_FAILURE(startCamera());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // The camera in focus; a serial camera's reports are polled from then on.
    m_desktop.clickAt(m_main, kCameraButtonX, kCameraButtonY);
    ASSERT_TRUE(Desktop::waitFor([&] { return cameraReceived("REPORTREQ"); }, kStartBudgetMs)) << cameraLog();

    const std::string stored = "serial link: stored ", notStored = " not stored: ";
    for (int n = 0; n < kUploads; ++n) {
        SCOPED_TRACE("upload " + std::to_string(n + 1));
        const std::string before = cameraLog();
        const int storedBefore = countOf(before, stored), failedBefore = countOf(before, notStored);
        const int capturesBefore = countOf(before, "received \"CAPTURE FILES");
        m_desktop.activate(m_main);
        m_desktop.key("ctrl+i");
        // The first upload asks to take control of the camera; Yes is its default.
        std::string dialog;
        ASSERT_TRUE(Desktop::waitFor(
            [&] {
                if (const std::string question = box(); !question.empty() && n == 0 && !cameraReceived("CONTROL")) {
                    m_desktop.activate(question);
                    m_desktop.key("Return");
                    Desktop::waitFor([&] { return cameraReceived("CONTROL"); }, kStartBudgetMs / 2);
                }
                // Typed into the dialog once it has the keyboard.
                dialog = m_desktop.windowOf(m_zelkova, std::regex("^Select Images$"));
                return testsupport::sameWindow(m_desktop.activeWindow(), dialog);
            },
            kStartBudgetMs))
            << "no file dialog; " << testsupport::readFile(m_programLog);
        m_desktop.type("s.bmp");
        m_desktop.key("Return");
        // A Return that the name's completion list takes only closes the list: while the dialog
        // stays open with the keyboard, Return again each second, as the user presses it again. A
        // name that lost a key on its way (the dialog's own box, under its title, says no such
        // file) is typed again once the box is answered.
        int polls = 0;
        bool retype = false;
        ASSERT_TRUE(Desktop::waitFor(
            [&] {
                const std::vector<std::string> open = m_desktop.windowsOf(m_zelkova, std::regex("^Select Images$"));
                if (open.empty()) return true;
                const std::string active = m_desktop.activeWindow();
                const bool second = ++polls % (1000 / Desktop::kPollMs) == 0;
                if (open.size() > 1) {
                    if (!retype) keepScreen("upload" + std::to_string(n + 1) + "_retyped" + std::to_string(++m_retyped));
                    retype = true;
                    if (second) m_desktop.key("Return");
                    return false;
                }
                if (!testsupport::sameWindow(active, open.front())) return false;
                if (retype) {
                    m_desktop.key("ctrl+a");
                    m_desktop.type("s.bmp");
                    m_desktop.key("Return");
                    retype = false;
                    polls = 0;
                } else if (second) {
                    keepScreen("upload" + std::to_string(n + 1) + "_again" + std::to_string(++m_returnsAgain));
                    m_desktop.key("Return");
                }
                return false;
            },
            kUploadBudgetMs))
            << "the file dialog stays open; the keyboard is with \"" << m_desktop.titleOf(m_desktop.activeWindow())
            << "\"" << (keepScreen("upload" + std::to_string(n + 1) + "_dialog_open"), "");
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
        // 0.5 to 2 s before the next, spread over that range.
        std::this_thread::sleep_for(std::chrono::milliseconds(500 + (n * 617) % 1501));
    }
    std::cout << "Return pressed again in the file dialog: " << m_returnsAgain << " times; the name typed again: "
              << m_retyped << " times\n";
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
