// Whole updates from the window through the object model to the simulated camera, on the camera's
// own ports in a network of the test's own: the pane's lines and colours, the commands the camera
// logged, the files it received byte for byte, and the version it runs afterwards. The run's own
// time is a stepped clock; the camera's reboot is real, so the clock's long wait (the one after the
// reset) lasts until the camera is back.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/cocreate.h"
#include "forms/core/manualclock.h"
#include "forms/eventloop.h"
#include "forms/program.h"
#include "forms/testing/userinput.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "forms/tests/window_testing.h"
#include "platform/net/udp.h"
#include "platform/win/messages.h"
#include "sim/camsim.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"
#include "platform/serial/portnames.h"
#include "programs/flasher/dialogs.h"
#include "forms/progressbar.h"
#include "local/ftptransfer.h"
#include "programs/flasher/frmmain.h"
#include "programs/flasher/iniutils.h"
#include "programs/flasher/tests/flasher_testing.h"

namespace {

using namespace cvflasher;
using flashertest::green;
using flashertest::Line;
using flashertest::red;
using flashertest::yellow;

constexpr int kCameraBudgetMs = 20000;

// A stepped clock whose waits of the reset's length also wait, in real time, for the camera to be
// back from its reboot.
class RebootAwareClock final : public nvforms::Clock {
public:
    explicit RebootAwareClock(const camsim::Camera& cam) : m_cam(cam) {}
    std::int64_t now() const override { return m_clock.now(); }
    TimerId startTimer(int intervalMs, bool singleShot, std::function<void()> fn) override {
        return m_clock.startTimer(intervalMs, singleShot, std::move(fn));
    }
    void stopTimer(TimerId id) override { m_clock.stopTimer(id); }
    void wait(int ms) override {
        if (beforeWait) beforeWait(ms);
        // Every file the drive held on the way (the reboot empties it).
        for (auto& [path, bytes] : m_cam.receivedFiles()) received[path] = bytes;
        if (nvforms::Form* progress = nvforms::Forms::find(QString::fromLatin1(kProgressFormName))) {
            progressDialogs.insert(progress);
            if (auto* bar = progress->findChild<nvforms::ProgressBar*>(QStringLiteral("prog")))
                progressSeen.push_back(static_cast<int>(bar->Value()));
        }
        if (ms >= kFirstTryMs / 2)
            m_cam.waitFor([&] { return m_cam.resets() > 0 && !m_cam.rebooting(); }, kCameraBudgetMs);
        m_clock.advance(ms);
    }

    std::function<void(int ms)> beforeWait;  // what the test does at each wait, before it passes
    std::map<std::string, std::vector<uint8_t>> received;
    std::set<void*> progressDialogs;  // the progress dialogs seen loaded
    std::vector<int> progressSeen;    // their bar's value at each wait

private:
    const camsim::Camera& m_cam;
    nvforms::ManualClock m_clock;
};

// What a whole update leaves on the machine, put back as it was when the scope ends, so the next
// case of the process starts from the same machine: the utility's settings (texts) and the
// variables that move the coordinator's discovery listener.
class MachineStateScope {
public:
    MachineStateScope() : m_settings(settings()) {
        for (const char* name : kVariables) {
            const char* v = std::getenv(name);
            m_variables.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
    }
    ~MachineStateScope() {
        try {
            for (const auto& [name, value] : settings())
                if (!m_settings.count(name)) SaveFlasherSetting(name, "");  // an empty text deletes the value
            for (const auto& [name, value] : m_settings) SaveFlasherSetting(name, value);
        } catch (const nvforms::RuntimeError& e) {
            ADD_FAILURE() << "the settings could not be put back: " << e.description();
        }
        for (const auto& [name, value] : m_variables) {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
        HKEY map = nullptr;
        if (m_ports.empty() || RegOpenKeyEx(HKEY_LOCAL_MACHINE, nvserial::kPortMapKey, 0, KEY_SET_VALUE, &map) != ERROR_SUCCESS)
            return;
        for (const std::string& device : m_ports) RegDeleteValue(map, device.c_str());
        RegCloseKey(map);
    }
    MachineStateScope(const MachineStateScope&) = delete;
    MachineStateScope& operator=(const MachineStateScope&) = delete;

    // Takes the port's registration out of the serial port map when the scope ends.
    void unregisterPortAtEnd(const std::string& device) { m_ports.push_back(device); }

private:
    static constexpr const char* kVariables[] = {"NORVALE_DISCOVERY_PORT", "NORVALE_DISCOVERY_ADDRESS"};
    static std::map<std::string, std::string> settings() {
        std::map<std::string, std::string> out;
        for (const std::string& name : nvreg::valueNames(HKEY_CURRENT_USER, kFlasherKey))
            if (auto v = nvreg::getString(HKEY_CURRENT_USER, kFlasherKey, name)) out[name] = *v;
        return out;
    }
    const std::map<std::string, std::string> m_settings;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_variables;
    std::vector<std::string> m_ports;
};

// Unloads the window and runs the events until it is deleted: until then it holds the object
// model's coordinator, whose discovery listener is the machine's one (the next case's coordinator
// would find it taken and never hear its camera).
void unloadAndWait(QPointer<frmMain>& f) {
    if (f) f->Unload();
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !f; }, kCameraBudgetMs)) << "the window is not deleted";
}

std::string bytesOf(const std::map<std::string, std::vector<uint8_t>>& files, const std::string& path) {
    auto it = files.find(path);
    return it == files.end() ? "<missing>" : std::string(it->second.begin(), it->second.end());
}

std::vector<Line> paneLines(frmMain* f) {
    auto* pane = f->findChild<nvforms::TerminalPane*>(QStringLiteral("msgs"));
    std::vector<Line> out;
    for (int i = 0; i < pane->LineCount(); ++i) out.push_back({pane->lineText(i).toStdString(), pane->lineColour(i)});
    return out;
}

// The commands the camera saw, without the queries the object model makes on its own.
std::vector<std::string> runCommands(const camsim::Camera& cam) {
    std::vector<std::string> out;
    for (const std::string& c : cam.commandLog())
        if (!c.empty() && c != "\x14") out.push_back(c);
    return out;
}

// Notes where the FTP upload's progress windows show (the connection's, then the transfer's) and
// which window each is kept above.
class FtpWindowWatch : public QObject {
public:
    FtpWindowWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~FtpWindowWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::vector<std::pair<QPoint, QWindow*>> shown;  // centre, window kept above

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (e->type() == QEvent::Show && !e->spontaneous() && w && w->isWindow() &&
            w->objectName() == "CFtpProgressDlg") {
            shown.push_back({w->geometry().center(), w->windowHandle() ? w->windowHandle()->transientParent() : nullptr});
        }
        return false;
    }
};

TEST(FlashEndToEnd, NetworkCameraFromTheButton) {
    TEST_PRIVATE_NETWORK();
    MachineStateScope machine;
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    camsim::CameraConfig cfg;
    cfg.ftpPort = 21;
    cfg.reportPort = cfg.imagePort = -1;
    cfg.announceIntervalMs = 0;
    cfg.rebootMs = 300;
    camsim::Camera cam(cfg);
    std::string err;
    ASSERT_TRUE(cam.start(&err)) << err;

    testsupport::TempDir dir;
    std::string reg = "SIMFW REG 6.0.0.1\r\n", kernel = "SIMFW KERNEL 6.0.0.1\r\n";
    for (int i = 0; i < 4000; ++i) reg.push_back(char(i * 31));
    for (int i = 0; i < 70000; ++i) kernel.push_back(char(i * 17 + (i >> 9)));
    testsupport::writeFile(dir.file("reg.bin"), reg);
    testsupport::writeFile(dir.file("kernel.bin"), kernel);
    SaveFlasherSetting("RegistryFile", dir.file("reg.bin"));
    SaveFlasherSetting("KernelFile", dir.file("kernel.bin"));
    SaveFlasherSetting("LoadBootloader", "0");

    nvforms::InstallEventLoopBridge();
    RebootAwareClock clock(cam);
    nvforms::setClock(&clock);
    nvforms::ScriptedPrompter prompts;
    {
        QPointer<frmMain> f = nvforms::Forms::get<frmMain>(QString::fromLatin1(kMainFormName));
        ASSERT_TRUE(f);
        f->control<nvforms::CheckBox>(QStringLiteral("chkLoadRegistry"))->setValue(1);
        f->AddStaticEntry(QString::fromStdString(cfg.address));
        auto* update = f->control<nvforms::CommandButton>(QStringLiteral("btnUpdate"));
        ASSERT_TRUE(update->Enabled());
        prompts.expectMessage(nvforms::vbYes)
            .title("Corvane\u2122 Radizov")
            .text("Update camera 127.0.0.2 with these files?\n" + dir.file("reg.bin") + "\n" + dir.file("kernel.bin"))
            .style(nvforms::vbYesNo + nvforms::vbQuestion);
        FtpWindowWatch ftpWindow;
        update->press();
        // The files' progress windows opened over the updater's window, not in a corner of the screen.
        EXPECT_EQ(ftpWindow.shown.size(), 2u);
        for (const auto& [centre, keptAbove] : ftpWindow.shown) {
            EXPECT_EQ(centre, f->geometry().center());
            EXPECT_EQ(keptAbove, f->windowHandle());
        }

        const std::vector<Line> want = {
            green("Update camera 127.0.0.2"),
            green("Connect to camera, take control, and take offline..."),
            green("Send files to the camera..."),
            green("Send command to update the flash..."),
            green("Flash update can take several minutes, please be patient..."),
            green("Initialize update task..."),
            green("Reading registry file to memory..."),
            green("Writing registry to flash..."),
            green("Reading kernel file to memory..."),
            green("Writing kernel to flash..."),
            green("Flash update complete"),
            green("Resetting the camera, please wait..."),
            green("Attempting to reconnect to camera..."),
            green("Camera is running version 6.0.0.1"),
            green("Done."),
        };
        EXPECT_EQ(paneLines(f), want);
        formstest::shot(f, "frmMain_after_run.png");
        const std::vector<std::string> commands = runCommands(cam);
        const std::vector<std::string> head(commands.begin(), commands.begin() + std::min<size_t>(4, commands.size()));
        EXPECT_EQ(head, (std::vector<std::string>{"CONTROL", "OFFLINE", "drivecreate bin " +
                                                      std::to_string(reg.size() + kernel.size() + 32768),
                                                  "FLASHUPDATE"}));
        // Two polls of each state from EFU_INIT to the kernel's writing, one of EFU_OK, then the reset.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "FLASHUPDATE ?"), 11);
        EXPECT_EQ(commands.back(), "RESET HARD");
        EXPECT_EQ(cam.resets(), 1);
        EXPECT_EQ(clock.received.size(), 2u);
        EXPECT_TRUE(bytesOf(clock.received, "/bind0/reg.bin") == reg);
        EXPECT_TRUE(bytesOf(clock.received, "/bind0/kernel.bin") == kernel);
        EXPECT_TRUE(f->control<nvforms::Frame>(QStringLiteral("MainFrame"))->isEnabled());
        // the camera used last is stored as its address, never as the static entry's placeholder
        EXPECT_EQ(GetFlasherSetting("LastCameraUsed", ""), cfg.address);
        unloadAndWait(f);
    }
    nvforms::setClock(nullptr);
    nvforms::RemoveEventLoopBridge();
}

// The reconnect after the reset keeps the window's events running: the camera keeps silent on
// UDP after its reboot, and a window timer looks, at each tick, whether the device's query is
// waiting for the camera (its local port 49093 is taken only while a query waits). The timer finds
// it so and lets the camera speak again: that query, or the next one, is answered.
TEST(FlashEndToEnd, ReconnectKeepsTheWindowsEventsRunning) {
    TEST_PRIVATE_NETWORK();
    MachineStateScope machine;
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    camsim::CameraConfig cfg;
    cfg.ftpPort = 21;
    cfg.reportPort = cfg.imagePort = -1;
    cfg.announceIntervalMs = 0;
    cfg.rebootMs = 300;
    camsim::Camera cam(cfg);
    std::string err;
    ASSERT_TRUE(cam.start(&err)) << err;
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("kernel.bin"), "SIMFW KERNEL 6.0.0.5\r\n0123456789");
    SaveFlasherSetting("KernelFile", dir.file("kernel.bin"));
    SaveFlasherSetting("LoadBootloader", "0");

    nvforms::InstallEventLoopBridge();
    RebootAwareClock clock(cam);
    nvforms::setClock(&clock);
    nvforms::ScriptedPrompter prompts;
    QTimer watch;
    bool seenWaiting = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        nvnet::UdpSocket probe;
        if (probe.open(inet_addr("127.0.0.1"), 49093) || probe.lastError() != EADDRINUSE) return;
        seenWaiting = true;
        watch.stop();
        cam.clearFault(camsim::Link::Udp);
    });
    clock.beforeWait = [&](int ms) {
        if (ms < kFirstTryMs / 2 || watch.isActive() || seenWaiting) return;
        camsim::Fault silent;
        silent.kind = camsim::FaultKind::Silence;
        silent.once = false;
        cam.setFault(camsim::Link::Udp, silent);
        watch.start(20);
    };
    {
        QPointer<frmMain> f = nvforms::Forms::get<frmMain>(QString::fromLatin1(kMainFormName));
        ASSERT_TRUE(f);
        f->AddStaticEntry(QString::fromStdString(cfg.address));
        prompts.expectMessage(nvforms::vbYes);
        f->control<nvforms::CommandButton>(QStringLiteral("btnUpdate"))->press();
        const std::vector<Line> lines = paneLines(f);
        EXPECT_TRUE(seenWaiting) << "no window event ran while the reconnect's query waited";
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), green("Done.")) << lines.back().text;
        EXPECT_EQ(cam.resets(), 1);
        unloadAndWait(f);
    }
    nvforms::setClock(nullptr);
    nvforms::RemoveEventLoopBridge();
}

// Unattended, on a machine that never saw the camera: "-CAM FLASHCAM -DOKERNEL -QUIT" waits for
// it, the camera starts announcing itself 3 s into the wait, is selected as it is listed, is
// updated, and the window closes with the exit status "done". With the camera refusing control,
// or a kernel file that cannot be sent, or a camera that acknowledges the reset but does not restart
// (it still runs its old kernel), the window closes too, with "failed" and the reason.
struct UnattendedCase {
    const char* name;
    bool controlRefused;
    bool emptyKernel;
    bool resetIgnored;
    int exitStatus;
    Line last;  // the pane's last line; its text is the line's beginning
    bool bootloaderAsked = false;  // -DOBTL too, with no camera selected as the program starts
    // -DOBTL too, with the camera used last listed as the program starts, which fails its flash update
    // after this state
    const char* flashErrorAt = nullptr;
};
camsim::ScriptedReply replyWith(const std::string& status);
void PrintTo(const UnattendedCase& c, std::ostream* os) { *os << c.name; }

class FlashUnattended : public ::testing::TestWithParam<UnattendedCase> {};

TEST_P(FlashUnattended, FindsTheAnnouncingCameraAndTellsTheOutcome) {
    TEST_PRIVATE_NETWORK();
    MachineStateScope machine;
    const UnattendedCase& c = GetParam();
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    camsim::CameraConfig cfg;
    cfg.name = "FLASHCAM";
    cfg.ftpPort = 21;
    cfg.reportPort = cfg.imagePort = -1;
    cfg.announceIntervalMs = 0;  // silent until the test says
    cfg.rebootMs = 300;
    cfg.resetIgnored = c.resetIgnored;
    if (c.flashErrorAt) cfg.flashErrorAt = c.flashErrorAt;
    camsim::Camera cam(cfg);
    std::string err;
    ASSERT_TRUE(cam.start(&err)) << err;
    if (c.controlRefused) cam.setScriptedReply("CONTROL", replyWith("ERROR"));

    testsupport::TempDir dir;
    std::string kernel = c.emptyKernel ? "" : "SIMFW KERNEL 6.0.0.4\r\n";
    for (int i = 0; !c.emptyKernel && i < 5000; ++i) kernel.push_back(char(i * 11));
    testsupport::writeFile(dir.file("kernel.bin"), kernel);
    SaveFlasherSetting("KernelFile", dir.file("kernel.bin"));
    SaveFlasherSetting("LoadBootloader", "0");
    testsupport::writeFile(dir.file("btl.bin"), "SIMFW BOOT 6.0.0.4\r\n0123456789");
    SaveFlasherSetting("BootloaderFile", dir.file("btl.bin"));
    SaveFlasherSetting("LastCameraUsed", c.flashErrorAt ? "FLASHCAM" : "");  // else a fresh machine
    SetProgramExitStatus(kExitDone);

    nvforms::InstallEventLoopBridge();
    RebootAwareClock clock(cam);
    nvforms::setClock(&clock);
    nvforms::ScriptedPrompter prompts;  // an unattended run asks nothing
    SetProgramCommandLine(c.bootloaderAsked || c.flashErrorAt ? "-CAM FLASHCAM -DOKERNEL -DOBTL -QUIT"
                                                               : "-CAM FLASHCAM -DOKERNEL -QUIT");
    {
        QPointer<frmMain> f = nvforms::Forms::get<frmMain>(QString::fromLatin1(kMainFormName));
        ASSERT_TRUE(f);
        auto* list = f->control<nvforms::ComboBox>(QStringLiteral("cmbDevice"));
        std::int64_t waitStart = -1;
        bool announced = false;
        if (c.flashErrorAt) {
            // The camera used last is listed (and selected) before the command line is read.
            announced = true;
            cam.announceNow();
            ASSERT_TRUE(windowtest::qtPumpUntil([&] { return list->ListIndex() >= 0; }, kCameraBudgetMs));
        }
        clock.beforeWait = [&](int ms) {
            if (ms != 250 || announced) return;
            if (waitStart < 0) waitStart = clock.now();
            if (clock.now() - waitStart < 3000) return;
            announced = true;
            cam.announceNow();
            // The announcement travels in real time: the clock's wait lasts until it is listed.
            windowtest::qtPumpUntil([&] { return list->ListIndex() >= 0; }, kCameraBudgetMs);
        };
        std::vector<Line> lines;
        QObject::connect(f.data(), &nvforms::Form::QueryUnload, [&](int&, int) { lines = paneLines(f); });
        ::testing::internal::CaptureStderr();
        f->ProcessCommandLine();
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        SetProgramCommandLine("");
        windowtest::qtPumpUntil([&] { return !f; }, kCameraBudgetMs);
        EXPECT_FALSE(f) << "the window closes after an unattended run";
        EXPECT_TRUE(announced);
        ASSERT_FALSE(lines.empty());
        // a run clears the pane as it starts; one that cannot start leaves the wait's line above
        if (c.emptyKernel) EXPECT_EQ(lines.front(), green("Waiting for camera FLASHCAM to announce itself..."));
        else EXPECT_EQ(lines.front(), green("Update camera " + cfg.address));
        EXPECT_EQ(lines.back().text.rfind(c.last.text, 0), 0u) << lines.back().text;
        EXPECT_EQ(lines.back().colour, c.last.colour) << lines.back().text;
        EXPECT_EQ(ProgramExitStatus(), c.exitStatus);
        // The window is gone: why the run failed stays on standard error, each red line of it once.
        if (c.exitStatus == kExitDone) {
            EXPECT_EQ(stderrText.find("cv_flasher: "), std::string::npos) << stderrText;
        } else {
            // The toolkit may write lines of its own there after the program's.
            const size_t lastOwn = stderrText.rfind("cv_flasher: ");
            ASSERT_NE(lastOwn, std::string::npos) << stderrText;
            EXPECT_EQ(stderrText.substr(lastOwn, stderrText.find('\n', lastOwn) - lastOwn),
                      "cv_flasher: " + lines.back().text);
            for (const Line& line : lines) {
                if (line.colour != kErrColour) continue;
                const std::string told = "cv_flasher: " + line.text + "\n";
                const size_t at = stderrText.find(told);
                EXPECT_NE(at, std::string::npos) << line.text;
                EXPECT_EQ(stderrText.find(told, at + 1), std::string::npos) << "twice: " << line.text;
            }
        }
        EXPECT_EQ(cam.resets(), c.exitStatus == kExitDone || c.resetIgnored || c.bootloaderAsked ? 1 : 0);
        if (c.flashErrorAt) {
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[lines.size() - 3], green("Writing bootloader to flash..."));
            EXPECT_EQ(lines[lines.size() - 2], red("Error occurred updating the flash!"));
        }
        if (c.resetIgnored) {
            // The camera still runs its old kernel, said before the run's last word on its flash.
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[lines.size() - 3].text.rfind("Camera is running version " + cfg.version, 0), 0u)
                << "the camera still runs its old kernel: " << lines[lines.size() - 3].text;
            EXPECT_EQ(lines[lines.size() - 2], red("The camera did not restart: the new firmware is not running, update "
                                                   "failed!"));
        }
        unloadAndWait(f);
    }
    SetProgramExitStatus(kExitDone);
    nvforms::setClock(nullptr);
    nvforms::RemoveEventLoopBridge();
}

// One way a run against the simulated camera ends early: the camera's knobs and scripted replies,
// and the lines the pane ends with. No reset follows any of them.
struct SimFailure {
    const char* name;
    std::function<void(camsim::CameraConfig&)> knobs;
    std::function<void(camsim::Camera&)> script;
    std::vector<Line> tail;
    bool bootloader = false;  // the bootloader file goes too
};
void PrintTo(const SimFailure& c, std::ostream* os) { *os << c.name; }
const Line kNothingWritten =
    red("Nothing was written to the flash. The camera stays off line until it is reset (or set on line by other means).");
const Line kKernelUnknown =
    red("Whether the kernel was written is not known: the camera did not tell how its flash update ended. The camera "
        "stays off line until it is reset (or set on line by other means).");

class FlashEndToEndFailures : public ::testing::TestWithParam<SimFailure> {};

TEST_P(FlashEndToEndFailures, EndWithTheirMessagesAndNoReset) {
    TEST_PRIVATE_NETWORK();
    MachineStateScope machine;
    const SimFailure& c = GetParam();
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    camsim::CameraConfig cfg;
    cfg.ftpPort = 21;
    cfg.reportPort = cfg.imagePort = -1;
    cfg.announceIntervalMs = 0;
    if (c.knobs) c.knobs(cfg);
    camsim::Camera cam(cfg);
    std::string err;
    ASSERT_TRUE(cam.start(&err)) << err;
    if (c.script) c.script(cam);
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("kernel.bin"), "SIMFW KERNEL 6.0.0.3\r\n0123456789");
    SaveFlasherSetting("KernelFile", dir.file("kernel.bin"));
    SaveFlasherSetting("LoadBootloader", "0");
    testsupport::writeFile(dir.file("btl.bin"), "SIMFW BOOT 6.0.0.3\r\n0123456789");
    SaveFlasherSetting("BootloaderFile", dir.file("btl.bin"));

    nvforms::InstallEventLoopBridge();
    RebootAwareClock clock(cam);
    nvforms::setClock(&clock);
    nvforms::ScriptedPrompter prompts;
    {
        QPointer<frmMain> f = nvforms::Forms::get<frmMain>(QString::fromLatin1(kMainFormName));
        ASSERT_TRUE(f);
        f->AddStaticEntry(QString::fromStdString(cfg.address));
        if (c.bootloader) {
            auto* box = f->control<nvforms::CheckBox>(QStringLiteral("chkLoadBootloader"));
            box->setValue(1);
            ASSERT_EQ(box->Value(), 1) << "the camera takes a bootloader";
        }
        prompts.expectMessage(nvforms::vbYes);
        f->control<nvforms::CommandButton>(QStringLiteral("btnUpdate"))->press();
        const std::vector<Line> lines = paneLines(f);
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<Line>(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
        EXPECT_EQ(cam.resets(), 0);
        EXPECT_TRUE(f->control<nvforms::Frame>(QStringLiteral("MainFrame"))->isEnabled());
        unloadAndWait(f);
    }
    nvforms::setClock(nullptr);
    nvforms::RemoveEventLoopBridge();
}

camsim::ScriptedReply replyWith(const std::string& status) {
    camsim::ScriptedReply r;
    r.status = status;
    return r;
}

const SimFailure kSimFailures[] = {
    {"ControlRefused", {}, [](camsim::Camera& cam) { cam.setScriptedReply("CONTROL", replyWith("ERROR")); },
     {red("Error sending command CONTROL to camera"), red("Cannot take control of the camera, update aborted!")}},
    {"OfflineAnsweredOkay", {}, [](camsim::Camera& cam) { cam.setScriptedReply("OFFLINE", replyWith("OKAY")); },
     {yellow("!OFFLINE OKAY"), red("Cannot take camera offline, update aborted!")}},
    {"StaysOnline", [](camsim::CameraConfig& c) { c.offlineIgnored = true; }, {},
     {red("Camera did not go offline, update aborted!")}},
    {"FlashError", [](camsim::CameraConfig& c) { c.flashErrorAt = "EFU_VXWTOMEM"; }, {},
     {green("Reading kernel file to memory..."), red("Error occurred updating the flash!"), kNothingWritten}},
    {"Stalls", [](camsim::CameraConfig& c) { c.flashStallAt = "EFU_VXWWRITING"; }, {},
     {green("Writing kernel to flash..."), red("No flash update result after 10 minutes, aborting!"), kKernelUnknown}},
    {"QueryRefused", {}, [](camsim::Camera& cam) { cam.setScriptedReply("FLASHUPDATE ?", replyWith("ERROR")); },
     {red("Error sending command FLASHUPDATE ? to camera"), red("Failed to read update status, aborting!"),
      kKernelUnknown}},
    // kernel and bootloader: the kernel is written, the bootloader's writing fails
    {"BootloaderFlashError", [](camsim::CameraConfig& c) { c.flashErrorAt = "EFU_BTLWRITING"; }, {},
     {green("Writing bootloader to flash..."), red("Error occurred updating the flash!"),
      red("The kernel was written to the flash but is not running yet; the bootloader was not written. The camera "
          "stays off line until it is reset (or set on line by other means). Reset the camera to start what was "
          "written, then update it with the bootloader again.")},
     true},
};

INSTANTIATE_TEST_SUITE_P(Table, FlashEndToEndFailures, ::testing::ValuesIn(kSimFailures),
                         [](const ::testing::TestParamInfo<SimFailure>& info) { return info.param.name; });

const UnattendedCase kUnattended[] = {
    {"Done", false, false, false, kExitDone, green("Done.")},
    {"ControlRefused", true, false, false, kExitFailed, red("Cannot take control of the camera, update aborted!")},
    {"UnusableKernelFile", false, true, false, kExitFailed, red("Kernel file is not a usable firmware file: ")},
    {"ResetWithoutRestart", false, false, true, kExitFailed,
     red("The kernel was written to the flash but is not running yet. The camera stays off line until it is reset (or "
         "set on line by other means). Reset the camera to start what was written.")},
    // the kernel goes, the bootloader asked for does not: said, and the run did not do all it was asked
    {"BootloaderNotSent", false, false, false, kExitFailed,
     red("The bootloader was asked for but not sent: -DOBTL keeps the bootloader on only when"), true},
    // the kernel is written, the bootloader's writing fails: both named, and the camera off line
    {"BootloaderFlashError", false, false, false, kExitFailed,
     red("The kernel was written to the flash but is not running yet; the bootloader was not written. The camera "
         "stays off line until it is reset (or set on line by other means). Reset the camera to start what was "
         "written, then update it with the bootloader again."),
     false, "EFU_BTLWRITING"},
};

INSTANTIATE_TEST_SUITE_P(Table, FlashUnattended, ::testing::ValuesIn(kUnattended),
                         [](const ::testing::TestParamInfo<UnattendedCase>& info) { return info.param.name; });

// The transfer windows made while a test runs: each one a hidden state, counted.
int g_transferWindowsMade = 0;
std::unique_ptr<CFtpProgressState> CountedTransferWindow() {
    ++g_transferWindowsMade;
    return std::make_unique<CFtpProgressState>();
}

// A serial camera on a pseudo-terminal: each file by XMODEM after its data report, each flashed on
// its own, one progress dialog for the whole run and no transfer window beside it (none is made);
// unattended from the command line.
TEST(FlashEndToEnd, SerialCameraFromTheCommandLine) {
    MachineStateScope machine;
    // No network of its own: the coordinator's discovery listener keeps off the machine's own port.
    testsupport::useFreeDiscoveryPort();
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    testsupport::TempDir dir;
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.1";
    cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
    cfg.udp = false;
    cfg.announceIntervalMs = 0;
    cfg.rebootMs = 300;
    cfg.serialPath = dir.file("ttyCAM");
    cfg.serialCreatePty = true;
    camsim::Camera cam(cfg);
    std::string err;
    ASSERT_TRUE(cam.start(&err)) << err;
    constexpr int kPort = 47;
    ASSERT_TRUE(nvserial::RegisterPort(cam.serialDevice(), kPort));
    machine.unregisterPortAtEnd(cam.serialDevice());

    std::string reg = "SIMFW REG 6.0.0.2\r\n", kernel = "SIMFW KERNEL 6.0.0.2\r\n";
    for (int i = 0; i < 3000; ++i) reg.push_back(char(i * 13));
    for (int i = 0; i < 9000; ++i) kernel.push_back(char(i * 7 + (i >> 8)));
    testsupport::writeFile(dir.file("reg.bin"), reg);
    testsupport::writeFile(dir.file("kernel.bin"), kernel);
    SaveFlasherSetting("RegistryFile", dir.file("reg.bin"));
    SaveFlasherSetting("KernelFile", dir.file("kernel.bin"));

    nvforms::InstallEventLoopBridge();
    RebootAwareClock clock(cam);
    nvforms::setClock(&clock);
    nvforms::ScriptedPrompter prompts;  // an unattended run asks nothing
    SetProgramCommandLine("-doreg -dokernel -nobtl -cam com47:");
    g_transferWindowsMade = 0;
    const CFtpProgressDlgFactory windows = FtpProgressDlgFactory();
    SetFtpProgressDlgFactory(&CountedTransferWindow);
    {
        QPointer<frmMain> f = nvforms::Forms::get<frmMain>(QString::fromLatin1(kMainFormName));
        ASSERT_TRUE(f);
        f->ProcessCommandLine();
        SetProgramCommandLine("");
        const std::vector<Line> lines = paneLines(f);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), green("Update camera COM47:"));
        EXPECT_EQ(lines.back(), green("Done.")) << lines.back().text;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), green("Flash update complete")), 2);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), green("Camera is running version 6.0.0.2")), 1);
        const std::vector<std::string> commands = runCommands(cam);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "FLASHUPDATE"), 2);
        EXPECT_EQ(cam.resets(), 1);
        EXPECT_EQ(clock.progressDialogs.size(), 1u);
        EXPECT_EQ(g_transferWindowsMade, 0) << "a second progress window stood beside the run's";
        // Each file's transfer reported its progress up to the end before its flash step.
        EXPECT_NE(std::find(clock.progressSeen.begin(), clock.progressSeen.end(), 100), clock.progressSeen.end());
        EXPECT_TRUE(bytesOf(clock.received, "/bind0/reg.bin") == reg);
        EXPECT_TRUE(bytesOf(clock.received, "/bind0/kernel.bin") == kernel);
        EXPECT_EQ(nvforms::Forms::find(QString::fromLatin1(kProgressFormName)), nullptr);
        unloadAndWait(f);
    }
    SetFtpProgressDlgFactory(windows);
    nvforms::setClock(nullptr);
    nvforms::RemoveEventLoopBridge();
}

// A close during an upload. The close box is refused as the window's rule says, at once, and the
// run goes on to its end. A request to end the program from outside (SIGTERM, as a logout sends
// it) is told the same; the program ends after the run. One that insists stops a transfer still
// under way: the camera is set on line again and released before the program ends, or the user is
// told that it stays off line. The camera keeps silent in the middle of the upload for the signal
// cases (FTP after the first file, serial before the second block), so the transfer stops only
// when the run stops it. A camera paused while ONLINE waits and going on after the program ended
// takes that ONLINE late: the program never said it stays off line.
struct EndDuringUpload {
    const char* name;
    bool serial;
    bool bySignal;     // else the close box
    int onlineLateMs;  // from the stop on, the camera answers each command this late
};
void PrintTo(const EndDuringUpload& c, std::ostream* os) { *os << c.name; }

class FlashEndDuringUpload : public ::testing::TestWithParam<EndDuringUpload> {};

TEST_P(FlashEndDuringUpload, NeverLeavesTheCameraOffLineUntold) {
    const EndDuringUpload& c = GetParam();
    if (!c.serial) TEST_PRIVATE_NETWORK();
    MachineStateScope machine;
    testsupport::TempDir dir;
    camsim::CameraConfig cfg;
    cfg.announceIntervalMs = 0;
    cfg.rebootMs = 300;
    cfg.reportPort = cfg.imagePort = -1;
    if (c.serial) {
        testsupport::useFreeDiscoveryPort();
        cfg.address = "127.0.0.1";
        cfg.commandPort = -1;
        cfg.udp = false;
        cfg.serialPath = dir.file("ttyCAM");
        cfg.serialCreatePty = true;
        if (c.bySignal) {
            cfg.receiveStallAtBlock = 2;
            cfg.receiveStallMs = 600000;
        }
    } else {
        cfg.ftpPort = 21;
    }
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    camsim::Camera cam(cfg);
    std::string err;
    ASSERT_TRUE(cam.start(&err)) << err;
    if (!c.serial && c.bySignal) {
        camsim::Fault silent;
        silent.kind = camsim::FaultKind::Silence;
        silent.afterRecords = 1;
        cam.setFault(camsim::Link::Ftp, silent);
    }
    constexpr int kPort = 48;
    if (c.serial) {
        ASSERT_TRUE(nvserial::RegisterPort(cam.serialDevice(), kPort));
        machine.unregisterPortAtEnd(cam.serialDevice());
    }
    std::string reg = "SIMFW REG 6.0.0.3\r\n", kernel = "SIMFW KERNEL 6.0.0.3\r\n";
    for (int i = 0; i < 3000; ++i) reg.push_back(char(i * 13));
    for (int i = 0; i < 20000; ++i) kernel.push_back(char(i * 7 + (i >> 8)));
    testsupport::writeFile(dir.file("reg.bin"), reg);
    testsupport::writeFile(dir.file("kernel.bin"), kernel);
    SaveFlasherSetting("RegistryFile", dir.file("reg.bin"));
    SaveFlasherSetting("KernelFile", dir.file("kernel.bin"));
    SaveFlasherSetting("LoadBootloader", "0");

    nvforms::ProgramSession session;
    RebootAwareClock clock(cam);
    nvforms::setClock(&clock);
    nvforms::ScriptedPrompter prompts;
    QPointer<frmMain> f = nvforms::Forms::get<frmMain>(QString::fromLatin1(kMainFormName));
    ASSERT_TRUE(f);
    session.SetMainForm(f);
    // Once the files go: the close box once, or SIGTERM again and again until the program ends.
    QTimer closer;
    int closes = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        const bool sending = c.serial ? nvforms::Forms::find(QString::fromLatin1(kProgressFormName)) != nullptr
                                      : !cam.receivedFiles().empty();
        if (!f || !sending) return;
        ++closes;
        if (closes == 2 && c.onlineLateMs) cam.setReplyDelay(c.onlineLateMs);
        if (!c.bySignal) {
            nvforms::testing::QueueClose(f);
            closer.stop();
        } else {
            ::kill(::getpid(), SIGTERM);
            closer.setInterval(300);
        }
    });
    closer.start(5);
    ::testing::internal::CaptureStderr();
    if (c.serial) {
        SetProgramCommandLine("-doreg -dokernel -nobtl -cam com48:");
        f->ProcessCommandLine();
        SetProgramCommandLine("");
    } else {
        f->control<nvforms::CheckBox>(QStringLiteral("chkLoadRegistry"))->setValue(1);
        f->AddStaticEntry(QString::fromStdString(cfg.address));
        prompts.expectMessage(nvforms::vbYes);
        f->control<nvforms::CommandButton>(QStringLiteral("btnUpdate"))->press();
    }
    closer.stop();
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    ASSERT_GT(closes, 0) << "the upload was never seen";
    const std::vector<Line> lines = f ? paneLines(f) : std::vector<Line>{};
    const std::vector<std::string> commands = runCommands(cam);
    auto said = [&lines](const Line& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(said(yellow("Update running, please wait for it to finish.")));
    if (!c.bySignal) {
        // Refused, and the run was not cut: it went to its end, and the window stays.
        ASSERT_TRUE(f) << "the close box ended the program during the run";
        EXPECT_FALSE(lines.empty() || lines.back() != green("Done.")) << (lines.empty() ? "" : lines.back().text);
        EXPECT_EQ(cam.resets(), 1);
        unloadAndWait(f);
    } else {
        EXPECT_TRUE(said(yellow("The program is being ended: the transfer stops.")));
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "FLASHUPDATE"), 0);
        const auto offline = std::find(commands.begin(), commands.end(), "OFFLINE");
        const bool backOnLine = std::find(offline, commands.end(), "ONLINE") != commands.end() &&
                                std::find(offline, commands.end(), "RELEASE") != commands.end();
        const std::string stopped = "The update was stopped as the program ends: ";
        const Line onLine = green(stopped + "the camera is on line again, with its firmware unchanged.");
        const Line unanswered = red(stopped + "the camera did not answer ONLINE. Unless it still takes it, the camera "
                                              "stays off line until it is reset or set on line by other means.");
        std::string seen;
        for (const Line& l : lines) seen += l.text + "\n";
        for (const std::string& command : commands) seen += "> " + command + "\n";
        // The last word, in the pane and on standard error, is what came of ONLINE.
        ASSERT_FALSE(lines.empty()) << seen;
        const Line& last = lines.back();
        EXPECT_EQ(last.text.rfind(stopped, 0), 0u) << seen;
        EXPECT_EQ(flashertest::lastLineOf(stderrText), "cv_flasher: " + last.text);
        if (c.onlineLateMs) EXPECT_EQ(last, unanswered) << seen;
        if (last == onLine) {
            EXPECT_TRUE(backOnLine) << seen;
            EXPECT_EQ(cam.onlineStatus(), 1);
        }
        // The program ends after the run, from its own event loop.
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !f; }, kCameraBudgetMs)) << "the program did not end";
        if (c.onlineLateMs) {
            // The camera goes on: it takes ONLINE, which the last word allowed for.
            EXPECT_TRUE(cam.waitFor([&] { return cam.onlineStatus() == 1; }, kCameraBudgetMs));
            cam.setReplyDelay(0);
        }
    }
    nvforms::setClock(nullptr);
}

// A tool tip that was up when the update began closes while the files go, as the toolkit closes
// it: no one asked the update to stop, so it runs to its end and the camera is reset once.
TEST(FlashEndToEnd, APopUpClosedDuringTheUploadStopsNothing) {
    TEST_PRIVATE_NETWORK();
    MachineStateScope machine;
    testsupport::TempDir dir;
    camsim::CameraConfig cfg;
    cfg.announceIntervalMs = 0;
    cfg.rebootMs = 300;
    cfg.reportPort = cfg.imagePort = -1;
    cfg.ftpPort = 21;
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    camsim::Camera cam(cfg);
    std::string err;
    ASSERT_TRUE(cam.start(&err)) << err;
    std::string reg = "SIMFW REG 6.0.0.3\r\n", kernel = "SIMFW KERNEL 6.0.0.3\r\n";
    for (int i = 0; i < 3000; ++i) reg.push_back(char(i * 13));
    for (int i = 0; i < 20000; ++i) kernel.push_back(char(i * 7 + (i >> 8)));
    testsupport::writeFile(dir.file("reg.bin"), reg);
    testsupport::writeFile(dir.file("kernel.bin"), kernel);
    SaveFlasherSetting("RegistryFile", dir.file("reg.bin"));
    SaveFlasherSetting("KernelFile", dir.file("kernel.bin"));
    SaveFlasherSetting("LoadBootloader", "0");

    nvforms::ProgramSession session;
    RebootAwareClock clock(cam);
    nvforms::setClock(&clock);
    nvforms::ScriptedPrompter prompts;
    QPointer<frmMain> f = nvforms::Forms::get<frmMain>(QString::fromLatin1(kMainFormName));
    ASSERT_TRUE(f);
    session.SetMainForm(f);
    // Owned by no window, as the toolkit's tool tip is.
    QPointer<QWidget> tip = new QLabel(QStringLiteral("Update"), nullptr, Qt::ToolTip);
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->show();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return tip && tip->isVisible(); }, kCameraBudgetMs));
    bool closedDuring = false;
    bool stopAsked = false;
    QTimer toolkit;
    QObject::connect(&toolkit, &QTimer::timeout, [&] {
        stopAsked = stopAsked || WaitStopRequested();
        if (closedDuring || !tip || cam.receivedFiles().empty()) return;
        tip->close();
        closedDuring = true;
    });
    toolkit.start(5);
    f->control<nvforms::CheckBox>(QStringLiteral("chkLoadRegistry"))->setValue(1);
    f->AddStaticEntry(QString::fromStdString(cfg.address));
    prompts.expectMessage(nvforms::vbYes);
    f->control<nvforms::CommandButton>(QStringLiteral("btnUpdate"))->press();
    toolkit.stop();
    EXPECT_TRUE(closedDuring) << "the upload was never seen";
    EXPECT_FALSE(stopAsked);
    EXPECT_TRUE(tip.isNull()) << "it closed";
    ASSERT_TRUE(f);
    const std::vector<Line> lines = paneLines(f);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), green("Done.")) << lines.back().text;
    EXPECT_EQ(cam.resets(), 1);
    unloadAndWait(f);
    delete tip.data();
    nvforms::setClock(nullptr);
}

const EndDuringUpload kEndDuringUpload[] = {
    {"NetworkCloseBox", false, false, 0},
    {"NetworkSignal", false, true, 0},
    {"NetworkSignalOnlineAnsweredAfterTheEnd", false, true, 10500},
    {"SerialCloseBox", true, false, 0},
    {"SerialSignal", true, true, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, FlashEndDuringUpload, ::testing::ValuesIn(kEndDuringUpload),
                         [](const ::testing::TestParamInfo<EndDuringUpload>& info) { return info.param.name; });

}  // namespace
