// The main window's camera buttons with the program started as the user starts it: the stored
// list, adding and removing buttons, the right-button pop-up, reachability, selecting cameras of
// the simulator on loopback addresses, programming control and the refresh of the toolbars and
// captions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointF>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/form.h"
#include "forms/labels.h"
#include "forms/menus.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "kit/terminal.h"
#include "kit/userbtnsform.h"
#include "platform/com/bstr.h"
#include "platform/serial/portnames.h"
#include "platform/version/fileversion.h"
#include "platform/serial/serialport.h"
#include "programs/zelkova/controls/zkstatusbar.h"
#include "programs/zelkova/mainwindow/addcamera.h"
#include "programs/zelkova/tests/camerabuttons_testing.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "sim/tests/sim_testing.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

struct ButtonLook {
    std::string caption;
    std::string picture;
    bool enabled;
    std::string tag;
    bool operator==(const ButtonLook&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ButtonLook& b) {
    return os << b.caption << "/" << b.picture << "/" << (b.enabled ? "on" : "off") << "/" << b.tag;
}

// Every button of the camera toolbar in order, the fixed ones included.
std::vector<ButtonLook> looks() {
    std::vector<ButtonLook> out;
    nvforms::Toolbar& bar = camToolbar();
    for (int i = 1; i <= bar.Buttons().Count(); ++i) {
        nvforms::Button* b = bar.Buttons(i);
        out.push_back({b->Caption().toStdString(), b->Image().key().toStdString(), b->Enabled(), b->Tag().toStdString()});
    }
    return out;
}

std::vector<std::string> captions() {
    std::vector<std::string> out;
    for (const ButtonLook& b : looks()) out.push_back(b.caption);
    return out;
}

// The right (or another) mouse button pressed at a point of the toolbar, in twips.
void mouseDown(int button, double x, double y) { emit camToolbar().MouseDown(button, 0, x, y); }

std::vector<std::pair<std::string, std::string>> storedList(int upTo) {
    std::vector<std::pair<std::string, std::string>> out{{"NumCameras", storedValue("Cameras", "NumCameras")}};
    for (int i = 1; i <= upTo; ++i) out.emplace_back(std::to_string(i), storedValue("Cameras", std::to_string(i)));
    return out;
}

const ButtonLook kAdd{"Add Camera", "addcamera", true, ""};
const ButtonLook kControl{"Take Control", "control", false, ""};

TEST(CameraButtons, BuiltFromTheStoredListInItsOrder) {
    ASSERT_TRUE(registerServers());
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;
        std::vector<ButtonLook> buttons;
    };
    const Case cases[] = {
        {"nothing stored", {}, {kAdd, kControl}},
        {"addresses and a device name",
         {{"NumCameras", "3"}, {"1", "10.0.0.5"}, {"2", "CAM-07"}, {"3", "192.168.1.300"}},
         {{"10.0.0.5", "netdisconnected", true, ""},
          {"CAM-07", "netdisconnected", false, ""},
          {"192.168.1.300", "netdisconnected", false, ""},
          kAdd,
          kControl}},
        {"empty names skipped, values above the count not read",
         {{"NumCameras", "3"}, {"1", "10.0.0.1"}, {"3", "10.0.0.3"}, {"4", "10.0.0.4"}},
         {{"10.0.0.1", "netdisconnected", true, ""}, {"10.0.0.3", "netdisconnected", true, ""}, kAdd, kControl}},
        {"a port the machine does not have",
         {{"NumCameras", "1"}, {"1", "COM77:"}},
         {{"COM77:", "serialdisconnected", false, ""}, kAdd, kControl}},
        {"a count past the longest list: the names above it are not read",
         {{"NumCameras", "40000"}, {"2", "10.0.0.2"}, {"32768", "10.0.0.9"}},
         {{"10.0.0.2", "netdisconnected", true, ""}, kAdd, kControl}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanRegistry registry;
        setMachineValue("ZkSplashEnabled", "0");
        for (const auto& [name, value] : c.stored) storeValues("Cameras", {{name, value}});
        Program program;
        program.start();
        EXPECT_EQ(looks(), c.buttons);
        for (const ButtonLook& b : c.buttons) {
            if (b.caption == kAdd.caption || b.caption == kControl.caption) continue;
            EXPECT_EQ(buttonCaptioned(b.caption)->ToolTipText().toStdString(), b.caption);
        }
    }
}

// An older installation's list file goes into the store, which is written, and the file goes. The
// list is stored as far as the file names cameras: a count no list can have (the 43-byte file asks
// for 9999999 cameras) stores the one camera it names.
TEST(CameraButtons, AnOlderInstallationsListIsTakenOverBounded) {
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    Program program;
    program.start();
    testsupport::TempDir dir;
    const std::string path = dir.file("Zelkova.INI");
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> stored;
    };
    const Case cases[] = {
        {"[Cameras]\r\nNumCameras=2\r\n1=COM1:\r\n2=CAM-07\r\n",
         {{"NumCameras", "2"}, {"1", "COM1:"}, {"2", "CAM-07"}}},
        {"[Cameras]\r\nNumCameras=9999999\r\n1=10.0.0.5\r\n", {{"NumCameras", "1"}, {"1", "10.0.0.5"}}},
        {"[Cameras]\r\nNumCameras=3\r\n2=CAM-07\r\n", {{"NumCameras", "2"}, {"1", ""}, {"2", "CAM-07"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        zelkova::TakeOverLegacyCameraList(path);
        EXPECT_FALSE(std::filesystem::exists(path));
        for (const auto& [name, value] : c.stored) EXPECT_EQ(storedValue("Cameras", name), value) << name;
    }
}

TEST(CameraButtons, AddRemoveAndGuestsKeepTheStoredList) {
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    storeValues("Cameras", {{"NumCameras", "2"}, {"1", "10.0.0.1"}, {"2", "10.0.0.5"}});
    Program program;
    program.start();
    zelkova::BasicInterface& main = program.main();

    // A name already on a button: the message, nothing else.
    program.prompts().expectMessage(nvforms::vbOK).text("Camera Button Already Exists");
    main.AddCameraDialog_AddCamera(QStringLiteral("10.0.0.5"));
    program.prompts().checkAllAsked();
    EXPECT_EQ(captions(), (std::vector<std::string>{"10.0.0.1", "10.0.0.5", "Add Camera", "Take Control"}));

    main.AddCameraDialog_AddCamera(QStringLiteral("10.0.0.9"));
    EXPECT_EQ(captions(), (std::vector<std::string>{"10.0.0.1", "10.0.0.5", "10.0.0.9", "Add Camera", "Take Control"}));
    zelkova::g_RegHelper->FlushAllValues();
    EXPECT_EQ(storedList(3), (std::vector<std::pair<std::string, std::string>>{
                                 {"NumCameras", "3"}, {"1", "10.0.0.1"}, {"2", "10.0.0.5"}, {"3", "10.0.0.9"}}));

    // The right button alone over the second, unpressed button opens its pop-up; its entry removes it.
    nvforms::Button* second = buttonCaptioned("10.0.0.5");
    program.prompts().expectPopup("RemoveCamButton(0)").text("Popup");
    mouseDown(2, second->Left() + second->Width(), second->Top());  // the rectangle's bounds count
    program.prompts().checkAllAsked();
    EXPECT_EQ(captions(), (std::vector<std::string>{"10.0.0.1", "10.0.0.9", "Add Camera", "Take Control"}));
    zelkova::g_RegHelper->FlushAllValues();
    EXPECT_EQ(storedList(3), (std::vector<std::pair<std::string, std::string>>{
                                 {"NumCameras", "2"}, {"1", "10.0.0.1"}, {"2", "10.0.0.9"}, {"3", "10.0.0.9"}}));
}

// The pop-up opens only for the right button alone over an unpressed camera button; its entry
// removes that button.
TEST(CameraButtons, PopupOnlyForTheRightButtonOverAnUnpressedCameraButton) {
    ASSERT_TRUE(registerServers());
    struct Case {
        const char* name;
        int mouseButton;
        const char* over;  // a button's caption, or nullptr for empty space right of the buttons
        bool pressFirst;
        std::vector<std::string> after;  // the camera buttons after the pop-up's entry
    };
    const Case cases[] = {
        {"right button over the first", 2, "10.0.0.1", false, {"10.0.0.2", "10.0.0.3"}},
        {"left button", 1, "10.0.0.1", false, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {"right with left", 3, "10.0.0.1", false, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {"over the pressed button", 2, "10.0.0.1", true, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {"over addcamera", 2, "Add Camera", false, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {"over empty space", 2, nullptr, false, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanRegistry registry;
        setMachineValue("ZkSplashEnabled", "0");
        storeValues("Cameras", {{"NumCameras", "3"}, {"1", "10.0.0.1"}, {"2", "10.0.0.2"}, {"3", "10.0.0.3"}});
        Program program;
        program.start();
        if (c.pressFirst) buttonCaptioned(c.over)->setValue(nvforms::tbrPressed);
        double x = 0, y = 0;
        if (c.over) {
            nvforms::Button* b = buttonCaptioned(c.over);
            x = b->Left() + b->Width() / 2.0;
            y = b->Top() + b->Height() / 2.0;
        } else {
            nvforms::Button* last = camToolbar().Buttons(camToolbar().Buttons().Count());
            x = last->Left() + last->Width() + 300;
            y = last->Top() + 1;
        }
        const bool opens = c.after.size() == 2;
        if (opens) program.prompts().expectPopup("RemoveCamButton(0)").text("Popup");
        mouseDown(c.mouseButton, x, y);
        program.prompts().checkAllAsked();
        EXPECT_EQ(program.prompts().asked().size(), opens ? 1u : 0u);
        std::vector<std::string> cams = captions();
        cams.resize(cams.size() - 2);
        EXPECT_EQ(cams, c.after);
    }
}

// A pseudo-terminal registered as a COM port; open while the object lives.
class PtyPort {
public:
    explicit PtyPort(int number) : m_fd(::posix_openpt(O_RDWR | O_NOCTTY)) {
        if (m_fd >= 0 && ::grantpt(m_fd) == 0 && ::unlockpt(m_fd) == 0)
            if (const char* name = ::ptsname(m_fd)) m_path = name;
        m_registered = !m_path.empty() && nvserial::RegisterPort(m_path, number);
    }
    ~PtyPort() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_registered; }

private:
    int m_fd;
    std::string m_path;
    bool m_registered = false;
};

TEST(CameraButtons, ATimerTickEnablesAPortThatCameFreeButNeverADeviceName) {
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    PtyPort pty(3);
    ASSERT_TRUE(pty.ok());
    storeValues("Cameras", {{"NumCameras", "2"}, {"1", "COM3:"}, {"2", "CAM-07"}});
    nvserial::SerialPort holder;  // another program holding the port
    ASSERT_EQ(holder.Open("COM3:"), 0);
    Program program;
    program.start();
    EXPECT_FALSE(buttonCaptioned("COM3:")->Enabled());
    EXPECT_EQ(buttonCaptioned("COM3:")->Image().key().toStdString(), "serialdisconnected");
    program.clock().advance(2000);
    EXPECT_FALSE(buttonCaptioned("COM3:")->Enabled());
    holder.Close();
    program.clock().advance(1999);
    EXPECT_FALSE(buttonCaptioned("COM3:")->Enabled());
    program.clock().advance(1);
    EXPECT_TRUE(buttonCaptioned("COM3:")->Enabled());
    program.clock().advance(20000);
    EXPECT_FALSE(buttonCaptioned("CAM-07")->Enabled());
}

TEST(CameraButtons, DiscoveryEnablesTheButtonOfThatExactName) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    storeValues("Cameras", {{"NumCameras", "2"}, {"1", "cam-07"}, {"2", "CAM-07"}});
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.2";
    cfg.name = "CAM-07";
    cfg.announceIntervalMs = 0;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    Program program;
    program.start();
    EXPECT_FALSE(buttonCaptioned("CAM-07")->Enabled());
    // The coordinator's listener may still be starting when the first announcement goes.
    bool enabled = false;
    for (int attempt = 0; attempt < 100 && !enabled; ++attempt) {
        cam.announceNow();
        enabled = windowtest::qtPumpUntil([] { return buttonCaptioned("CAM-07")->Enabled(); }, 200);
    }
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(buttonCaptioned("cam-07")->Enabled());
}

bool logHolds(const camsim::Camera& cam, const std::string& line) {
    const std::vector<std::string> log = cam.commandLog();
    return std::find(log.begin(), log.end(), line) != log.end();
}

TEST(ConnectingCameras, AnotherCameraTakesTheFocusAfterControlOfTheFirstIsGivenUp) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::Camera a(simulated("127.0.0.2", "CAM-A"));
    camsim::Camera b(simulated("127.0.0.3", "CAM-B"));
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    storeValues("Cameras", {{"NumCameras", "2"}, {"1", "CAM-A"}, {"2", "CAM-B"}});
    Program program;
    program.start();
    ASSERT_TRUE(discovered(a, "CAM-A"));
    ASSERT_TRUE(discovered(b, "CAM-B"));

    click(buttonCaptioned("CAM-A"));
    EXPECT_EQ(focusName(), "CAM-A");
    ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_IsConnected); }, kBudgetMs));
    program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    click(camToolbar().Buttons(QStringLiteral("control")));
    program.prompts().checkAllAsked();
    ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }, kBudgetMs));
    EXPECT_TRUE(logHolds(a, "CONTROL"));
    EXPECT_FALSE(logHolds(a, "RELEASE"));
    // The refresh shows control as ours.
    program.clock().advance(500);
    nvforms::Button* control = camToolbar().Buttons(QStringLiteral("control"));
    EXPECT_EQ(buttonCaptioned("CAM-A")->Image().key().toStdString(), "netcontrol");
    EXPECT_EQ(buttonCaptioned("CAM-B")->Image().key().toStdString(), "netconnected");
    EXPECT_EQ(control->Image().key().toStdString(), "havecontrol");
    EXPECT_EQ(control->Caption().toStdString(), "Release");
    EXPECT_EQ(control->Value(), nvforms::tbrPressed);
    EXPECT_EQ(program.main().Caption().toStdString(), "CAM-A [CTRL] - Zelkova\u2122");
    if (const char* shots = std::getenv("NORVALE_TEST_SHOTS"))
        program.main().grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/zelkova_cameras_control.png"));

    click(buttonCaptioned("CAM-B"));
    EXPECT_TRUE(logHolds(a, "RELEASE"));
    EXPECT_EQ(focusName(), "CAM-B");
    EXPECT_EQ(buttonCaptioned("CAM-A")->Value(), nvforms::tbrUnpressed);
    EXPECT_EQ(buttonCaptioned("CAM-B")->Value(), nvforms::tbrPressed);
    EXPECT_FALSE(logHolds(b, "RELEASE"));

    // The pressed button again: the focus is cleared and the button stays released.
    click(buttonCaptioned("CAM-B"));
    EXPECT_EQ(focusName(), "");
    EXPECT_EQ(buttonCaptioned("CAM-B")->Value(), nvforms::tbrUnpressed);
    EXPECT_EQ(captions(), (std::vector<std::string>{"CAM-A", "CAM-B", "Add Camera", "Take Control"}));
}

// A camera that refuses control is told in a box with its own words; one that says nothing within
// the wait is not told anything (its late answer would decide). Either way the "control" button is
// not left drawn pressed and a settings entry opens nothing. After no status at all, the next try
// comes once the link gave that answer up.
TEST(ConnectingCameras, ACameraThatRefusesControlIsToldAndNothingLooksControlled) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::Camera a(simulated("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-A"}});
    Program program;
    program.start();
    ASSERT_TRUE(discovered(a, "CAM-A"));
    click(buttonCaptioned("CAM-A"));
    ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_IsConnected); }, kBudgetMs));
    program.clock().advance(500);
    nvforms::Button* control = camToolbar().Buttons(QStringLiteral("control"));
    const std::string lead = "The camera did not give programming control:\r\n";
    struct Case {
        const char* status;  // "": the camera says nothing
        std::string told;
    };
    const Case cases[] = {{"ERROR controlled by PC-LAB3", "!CONTROL ERROR controlled by PC-LAB3"},
                          {"BUSY", "!CONTROL BUSY"},
                          {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        a.setScriptedReply("CONTROL", camsim::ScriptedReply{.lines = {}, .status = c.status});
        program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
        if (*c.status != '\0')
            program.prompts()
                .expectMessage(nvforms::vbOK)
                .text(lead + c.told)
                .title("TakeControl")
                .style(nvforms::vbOKOnly | nvforms::vbExclamation);
        click(control);
        program.prompts().checkAllAsked();
        EXPECT_EQ(control->Value(), nvforms::tbrUnpressed);
        program.clock().advance(500);
        EXPECT_EQ(control->Value(), nvforms::tbrUnpressed);
        EXPECT_EQ(control->Image().key().toStdString(), "control");
        EXPECT_EQ(control->Caption().toStdString(), "Take Control");
        EXPECT_FALSE(connectionFlag(&_ImageConnection::get_HaveControl));
        if (*c.status == '\0') {
            zelkovatest::waitUntilTheLinkGivesUpItsAnswer();
        }
    }
    if (const char* shots = std::getenv("NORVALE_TEST_SHOTS"))
        program.main().grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/zelkova_control_refused.png"));
    // A settings entry asks for control first and, refused, opens nothing.
    program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    program.prompts().expectMessage(nvforms::vbOK).text(lead + "!CONTROL BUSY").title("TakeControl");
    a.setScriptedReply("CONTROL", camsim::ScriptedReply{.lines = {}, .status = "BUSY"});
    program.main().menu("menuMatchMode")->Click();
    program.prompts().checkAllAsked();
    EXPECT_EQ(nvforms::Forms::find(QStringLiteral("frmMatch")), nullptr);
    // Given control, the button shows it.
    a.clearScriptedReply("CONTROL");
    program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    click(control);
    program.prompts().checkAllAsked();
    ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }, kBudgetMs));
    program.clock().advance(500);
    EXPECT_EQ(control->Value(), nvforms::tbrPressed);
    EXPECT_EQ(control->Image().key().toStdString(), "havecontrol");
}

// Connected to CAM-A at 127.0.0.2 and asked once whether to take control; the camera is discovered.
bool connectToCamA(Program& program, camsim::Camera& a) {
    if (!discovered(a, "CAM-A")) return false;
    click(buttonCaptioned("CAM-A"));
    if (!windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_IsConnected); }, kBudgetMs))
        return false;
    program.clock().advance(500);
    return true;
}

// A camera slower than Take Control's 500 ms wait (600 ms, 1.2 s): no box and nothing withdrawn;
// the camera's late acknowledgement gives control, and the window shows it as this program's,
// never as another controller's.
TEST(ConnectingCameras, ACameraSlowerThanTheControlWaitGivesControlWithItsLateAnswer) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::Camera a(simulated("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-A"}});
    Program program;
    program.start();
    ASSERT_TRUE(connectToCamA(program, a));
    nvforms::Button* control = camToolbar().Buttons(QStringLiteral("control"));
    for (const int delayMs : {600, 1200}) {
        SCOPED_TRACE(delayMs);
        a.setReplyDelay(delayMs);
        const auto releases = [&a] {
            const std::vector<std::string> log = a.commandLog();
            return std::count(log.begin(), log.end(), "RELEASE");
        };
        const auto releasesBefore = releases();
        program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
        click(control);
        program.prompts().checkAllAsked();
        ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }, kBudgetMs));
        program.clock().advance(500);
        EXPECT_EQ(a.controller(), "127.0.0.1") << "the camera gave this link control";
        EXPECT_EQ(releases(), releasesBefore) << "nothing withdrew it";
        EXPECT_EQ(control->Image().key().toStdString(), "havecontrol");
        EXPECT_EQ(control->Value(), nvforms::tbrPressed);
        EXPECT_EQ(program.main().Caption().toStdString(), "CAM-A [CTRL] - Zelkova\u2122");
        const QString info = program.main().findChild<nvforms::Label*>(QStringLiteral("Info3"))->Caption();
        EXPECT_EQ(info.indexOf(QStringLiteral("being programmed")), -1) << info.toStdString();
        a.setReplyDelay(0);
        click(control);
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return a.controller().empty(); }, kBudgetMs));
    }
}

// A Release the link cannot send (another command still waits for its answer) keeps control with
// this program: the window goes on showing "[CTRL]", the user is told why in the link's words, and
// no box speaks of a dropped connection. Once that answer came, Release goes.
TEST(ConnectingCameras, AReleaseTheLinkDidNotSendIsToldAndControlStaysShown) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::Camera a(simulated("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-A"}});
    Program program;
    program.start();
    ASSERT_TRUE(connectToCamA(program, a));
    nvforms::Button* control = camToolbar().Buttons(QStringLiteral("control"));
    program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    click(control);
    program.prompts().checkAllAsked();
    ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }, kBudgetMs));
    program.clock().advance(500);
    // Another window's command that the camera answers late; the Release is clicked in its wait.
    a.setScriptedReply("BEEP", camsim::ScriptedReply{{}, "OK", 2500});
    program.prompts()
        .expectMessage(nvforms::vbOK)
        .text("The link to 127.0.0.2 is busy with BEEP Q, still unanswered; RELEASE was not sent")
        .style(nvforms::vbOKOnly | nvforms::vbExclamation);
    // The click belongs to this test: it never comes after it (the timer goes with its context).
    QObject during;
    QTimer::singleShot(100, &during, [&] { click(control); });
    EXPECT_EQ(program.main().imageConnection()->CommandSend(nvcom::Bstr("BEEP Q"), 5000), S_OK);
    program.prompts().checkAllAsked();
    EXPECT_FALSE(logHolds(a, "RELEASE"));
    EXPECT_TRUE(connectionFlag(&_ImageConnection::get_HaveControl));
    program.clock().advance(500);
    program.clock().advance(500);
    program.prompts().checkAllAsked();
    EXPECT_EQ(program.main().Caption().toStdString(), "CAM-A [CTRL] - Zelkova\u2122");
    EXPECT_EQ(control->Image().key().toStdString(), "havecontrol");
    click(control);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return a.controller().empty(); }, kBudgetMs));
    EXPECT_TRUE(logHolds(a, "RELEASE"));
    program.clock().advance(500);
    program.prompts().checkAllAsked();
    EXPECT_EQ(program.main().Caption().toStdString(), "CAM-A - Zelkova\u2122");
}

// "CONTROL X" typed in another window, which the camera refuses late; Take Control is clicked in
// the meantime, and its own "CONTROL" goes once that refusal came. The box tells only the button's
// own outcome: none when the camera gives control (the title shows "[CTRL]"), the camera's words
// when it refuses the button's command.
TEST(ConnectingCameras, TakeControlTellsOnlyItsOwnCommandsOutcome) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::Camera a(simulated("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-A"}});
    Program program;
    program.start();
    ASSERT_TRUE(connectToCamA(program, a));
    nvforms::Button* control = camToolbar().Buttons(QStringLiteral("control"));
    for (const bool buttonRefused : {true, false}) {
        SCOPED_TRACE(buttonRefused ? "the button's CONTROL refused" : "the button's CONTROL granted");
        // The camera answers "CONTROL X" only once the button's wait has begun (the first events
        // that wait runs): late for the other window, and no time decides it.
        a.setScriptedReply("CONTROL X", camsim::ScriptedReply{{}, "", 0});
        if (buttonRefused) a.setScriptedReply("CONTROL", camsim::ScriptedReply{{}, "ERROR controlled by PC-LAB3", 0});
        else a.clearScriptedReply("CONTROL");
        program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
        if (buttonRefused)
            program.prompts()
                .expectMessage(nvforms::vbOK)
                .text("The camera did not give programming control:\r\n!CONTROL ERROR controlled by PC-LAB3")
                .title("TakeControl");
        // The other window's wait runs out before the camera's refusal comes.
        EXPECT_EQ(program.main().imageConnection()->CommandSend(nvcom::Bstr("CONTROL X"), 50), S_OK);
        QTimer::singleShot(0, [&a] { a.sendUnsolicited("!CONTROL ERROR refused"); });
        click(control);
        program.prompts().checkAllAsked();
        EXPECT_TRUE(logHolds(a, "CONTROL"));
        if (buttonRefused) {
            EXPECT_FALSE(connectionFlag(&_ImageConnection::get_HaveControl));
            continue;
        }
        ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }, kBudgetMs));
        program.clock().advance(500);
        program.prompts().checkAllAsked();
        EXPECT_EQ(program.main().Caption().toStdString(), "CAM-A [CTRL] - Zelkova\u2122");
        EXPECT_EQ(control->Image().key().toStdString(), "havecontrol");
    }
}

// Take Control clicked while an earlier "CONTROL" to a slow camera is still owed its answer: the
// link cannot send the button's own until that answer came, and that answer gives control. No box
// says the camera did not give control (the title shows "[CTRL]"), and control is this program's.
TEST(ConnectingCameras, TakeControlWhileAnEarlierControlIsOwedEndsGrantedWithoutABox) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::Camera a(simulated("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-A"}});
    Program program;
    program.start();
    ASSERT_TRUE(connectToCamA(program, a));
    nvforms::Button* control = camToolbar().Buttons(QStringLiteral("control"));
    // Slower than the button's 500 ms wait twice over: the earlier command holds the link for the
    // whole of the button's first try.
    a.setReplyDelay(1500);
    EXPECT_EQ(program.main().imageConnection()->CommandSend(nvcom::Bstr("CONTROL"), 50), S_OK);
    program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    click(control);
    program.prompts().checkAllAsked();
    ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }, kBudgetMs));
    program.clock().advance(500);
    program.prompts().checkAllAsked();
    EXPECT_EQ(a.controller(), "127.0.0.1");
    EXPECT_EQ(program.main().Caption().toStdString(), "CAM-A [CTRL] - Zelkova\u2122");
    EXPECT_EQ(control->Image().key().toStdString(), "havecontrol");
    a.setReplyDelay(0);
}

// A camera reached by a typed address that never announced itself is focused without a version
// check; once connected it is known by its own name, which shows as a guest button until the
// user deselects it.
TEST(ConnectingCameras, AnAddressNeverDiscoveredIsFocusedAndItsGuestGoesWhenDeselected) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::Camera a(simulated("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "127.0.0.2"}});
    Program program;
    program.start();
    click(buttonCaptioned("127.0.0.2"));
    ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_IsConnected); }, kBudgetMs));
    program.clock().advance(500);
    EXPECT_TRUE(program.prompts().asked().empty());
    ASSERT_EQ(focusName(), "CAM-A");
    ASSERT_TRUE(buttonCaptioned("CAM-A"));
    EXPECT_EQ(buttonCaptioned("CAM-A")->Tag().toStdString(), "guest");
    program.clock().advance(500);
    EXPECT_EQ(buttonCaptioned("CAM-A")->Value(), nvforms::tbrPressed);
    EXPECT_EQ(program.main().Caption().toStdString(), "CAM-A - Zelkova\u2122");
    click(buttonCaptioned("CAM-A"));
    EXPECT_EQ(focusName(), "");
    EXPECT_EQ(buttonCaptioned("CAM-A"), nullptr);
    zelkova::g_RegHelper->FlushAllValues();
    EXPECT_EQ(storedList(1), (std::vector<std::pair<std::string, std::string>>{{"NumCameras", "1"}, {"1", "127.0.0.2"}}));
}

TEST(ConnectingCameras, ASerialCameraWhosePortIsHeldIsNotSelected) {
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    PtyPort pty(2);
    ASSERT_TRUE(pty.ok());
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "COM2:"}});
    Program program;
    program.start();
    ASSERT_TRUE(buttonCaptioned("COM2:")->Enabled());
    nvserial::SerialPort holder;
    ASSERT_EQ(holder.Open("COM2:"), 0);
    program.prompts()
        .expectMessage(nvforms::vbOK)
        .text("COM2: is not available, likely in use by another application");
    click(buttonCaptioned("COM2:"));
    program.prompts().checkAllAsked();
    EXPECT_EQ(focusName(), "");
    EXPECT_EQ(buttonCaptioned("COM2:")->Value(), nvforms::tbrUnpressed);
}

// The user's left press and release on a toolbar button as the window system delivers them: a
// greyed button gets none of it (Qt hands the press on to the toolbar).
void userClick(nvforms::Button* b) {
    ASSERT_TRUE(b && b->widget());
    QToolButton* w = b->widget();
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, global, Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}

// A camera's button clicked before the camera announced itself is greyed: the click says why, and
// once the camera is heard the same click connects.
TEST(ConnectingCameras, AGreyedCameraButtonClickedSaysWhyAndConnectsOnceTheCameraIsHeard) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::Camera a(simulated("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-A"}});
    Program program;
    program.start();
    ASSERT_FALSE(buttonCaptioned("CAM-A")->Enabled());
    program.prompts()
        .expectMessage(nvforms::vbOK)
        .text("CAM-A has not been found yet: the camera has not announced itself on the network. Its button "
              "comes on when it does; click it then.");
    userClick(buttonCaptioned("CAM-A"));
    program.prompts().checkAllAsked();
    EXPECT_EQ(buttonCaptioned("CAM-A")->Value(), nvforms::tbrUnpressed);
    EXPECT_EQ(focusName(), "");

    ASSERT_TRUE(discovered(a, "CAM-A"));
    userClick(buttonCaptioned("CAM-A"));
    ASSERT_TRUE(windowtest::qtPumpUntil([] { return focusName() == "CAM-A"; }, kBudgetMs));
    EXPECT_TRUE(program.prompts().asked().size() == 1) << "no other box";
}

// A greyed serial camera's button says what a click on its held port says.
TEST(ConnectingCameras, AGreyedSerialCameraButtonClickedSaysItsPortIsInUse) {
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    PtyPort pty(3);
    ASSERT_TRUE(pty.ok());
    nvserial::SerialPort holder;
    ASSERT_EQ(holder.Open("COM3:"), 0);
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "COM3:"}});
    Program program;
    program.start();
    ASSERT_FALSE(buttonCaptioned("COM3:")->Enabled());
    program.prompts()
        .expectMessage(nvforms::vbOK)
        .text("COM3: is not available, likely in use by another application");
    userClick(buttonCaptioned("COM3:"));
    program.prompts().checkAllAsked();
    EXPECT_EQ(focusName(), "");
}

TEST(ProgrammingControl, TakeControlAsksAndSendsOnlyWhenAllowed) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    struct Case {
        const char* name;
        bool connect;
        bool heldBefore;
        const char* password;     // the machine's control password (a legacy plain text)
        int answer;               // to the question; 0: no question
        const char* typed;        // nullptr: the password box is not shown; "" with cancel
        bool cancel;
        const char* finalMessage;  // nullptr: none
        const char* finalTitle;
        bool result;
        bool sent;
    };
    const Case cases[] = {
        {"not connected", false, false, "", 0, nullptr, false, "No Connection To Camera", "TakeControl", false, false},
        {"already held", true, true, "", 0, nullptr, false, nullptr, nullptr, true, false},
        {"declined", true, false, "", nvforms::vbNo, nullptr, false, "Cannot change settings without control...",
         nullptr, false, false},
        {"no password", true, false, "", nvforms::vbYes, nullptr, false, nullptr, nullptr, true, true},
        {"right password", true, false, "Secret", nvforms::vbYes, "Secret", false, nullptr, nullptr, true, true},
        {"other case", true, false, "Secret", nvforms::vbYes, "secret", false, "Invalid Password", nullptr, false,
         false},
        {"cancelled", true, false, "Secret", nvforms::vbYes, "", true, "Invalid Password", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanRegistry registry;
        setMachineValue("ZkSplashEnabled", "0");
        if (*c.password) setMachineValue("ZelkovaPassword", c.password);
        camsim::Camera cam(simulated("127.0.0.2", "CAM-A"));
        ASSERT_TRUE(cam.start());
        Program program;
        program.start();
        zelkova::BasicInterface& main = program.main();
        if (c.connect) {
            ASSERT_EQ(main.coordinator()->DeviceFocusSet(nvcom::Bstr("127.0.0.2"), nvcom::Bstr(""), nvcom::Bstr("")),
                      S_OK);
            ASSERT_TRUE(
                windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_IsConnected); }, kBudgetMs));
        }
        if (c.heldBefore) {
            ASSERT_EQ(main.imageConnection()->CommandSend(nvcom::Bstr("CONTROL"), 500), S_OK);
            ASSERT_TRUE(
                windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }, kBudgetMs));
        }
        const std::size_t sentBefore = cam.commandLog().size();
        if (c.answer) program.prompts().expectMessage(c.answer).text("Do you wish to control the camera CAM-A?");
        if (c.typed && !c.cancel)
            program.prompts().expectInput(c.typed).title("ZelkovaPassword").text("Enter Password");
        if (c.cancel) program.prompts().expectCancel(nvforms::PromptKind::Input);
        if (c.finalMessage) {
            auto& last = program.prompts().expectMessage(nvforms::vbOK).text(c.finalMessage);
            if (c.finalTitle) last.title(c.finalTitle).style(nvforms::vbOKOnly | nvforms::vbExclamation);
        }
        EXPECT_EQ(main.TakeControl(), c.result);
        program.prompts().checkAllAsked();
        const std::vector<std::string> log = cam.commandLog();
        const bool sent = std::find(log.begin() + static_cast<long>(std::min(sentBefore, log.size())), log.end(),
                                    "CONTROL") != log.end();
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(ToolbarRefresh, WithoutAFocusEveryButtonIsReleasedAndCaptionsSayNoCamera) {
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    storeValues("Cameras", {{"NumCameras", "2"}, {"1", "10.0.0.1"}, {"2", "CAM-A-1"}});
    Program program;
    program.start();
    zelkova::BasicInterface& main = program.main();
    buttonCaptioned("10.0.0.1")->setValue(nvforms::tbrPressed);
    program.clock().advance(500);
    EXPECT_EQ(buttonCaptioned("10.0.0.1")->Value(), nvforms::tbrUnpressed);
    EXPECT_FALSE(camToolbar().Buttons(QStringLiteral("control"))->Enabled());
    EXPECT_EQ(main.Caption().toStdString(), "(no camera) - Zelkova\u2122");
    // The next ticks keep the form "camera part, ' -', own title".
    program.clock().advance(1000);
    EXPECT_EQ(main.Caption().toStdString(), "(no camera) - Zelkova\u2122");
    if (const char* shots = std::getenv("NORVALE_TEST_SHOTS"))
        main.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/zelkova_cameras.png"));
}

nvcom::ComPtr<IDvDevice> focusDevice() {
    nvcom::ComPtr<IDvDevice> focus;
    zelkova::g_MainForm->coordinator()->DeviceFocusGet(focus.put());
    return focus;
}

std::string statusText() {
    auto* bar = zelkova::g_MainForm->findChild<zelkova::ZkStatusBar*>(QStringLiteral("ZkStatusBar1"));
    // The bar sets its messages off from the pane's edge with a blank.
    return bar ? bar->StatusMsgText().trimmed().toStdString() : std::string("(no status bar)");
}

// Another client programs the focused camera, then a client on its serial line; later this
// program holds control and the camera names nobody: the lost control is told once.
TEST(ToolbarRefresh, FollowsWhoControlsTheFocusedCamera) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::Camera a(simulated("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-A"}});
    Program program;
    program.start();
    ASSERT_TRUE(discovered(a, "CAM-A"));
    click(buttonCaptioned("CAM-A"));
    ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_IsConnected); }, kBudgetMs));
    program.clock().advance(500);
    nvforms::Button* cam = buttonCaptioned("CAM-A");
    nvforms::Button* control = camToolbar().Buttons(QStringLiteral("control"));
    EXPECT_EQ(cam->Image().key().toStdString(), "netconnected");
    EXPECT_TRUE(control->Enabled());

    struct Step {
        const char* controller;
        const char* shown;
    };
    for (const Step& step : {Step{"PC-LAB3", "PC-LAB3"}, Step{"COM1", "SERIAL"}}) {
        SCOPED_TRACE(step.controller);
        a.setController(step.controller);
        const std::string msg = std::string("Camera being programmed by ") + step.shown;
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] {
                a.announceNow();
                a.announceNow();
                focusDevice()->RefreshInfo();
                program.clock().advance(500);
                return statusText() == msg;
            },
            kBudgetMs))
            << "status " << statusText() << ", picture " << cam->Image().key().toStdString() << ", controller "
            << [] {
                   nvcom::Bstr n;
                   focusDevice()->get_NameOfController(n.put());
                   return n.str();
               }()
            << ", pressed " << cam->Value();
        EXPECT_EQ(cam->Image().key().toStdString(), "netcontrol");
        EXPECT_FALSE(control->Enabled());
    }
    // The tool tip was written when the picture changed, with the first controller.
    EXPECT_EQ(cam->ToolTipText().toStdString(), "Camera being programmed by PC-LAB3");

    // Nobody, then this program takes control.
    a.setController("");
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] {
            a.announceNow();
            focusDevice()->RefreshInfo();
            program.clock().advance(500);
            return control->Enabled();
        },
        kBudgetMs));
    ASSERT_EQ(program.main().imageConnection()->CommandSend(nvcom::Bstr("CONTROL"), 500), S_OK);
    // The control button follows the connection, the camera button the camera's own record of
    // who controls it; the two may land on different ticks.
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] {
            a.announceNow();
            focusDevice()->RefreshInfo();
            program.clock().advance(500);
            return control->Image().key() == QLatin1String("havecontrol") &&
                   cam->Image().key() == QLatin1String("netcontrol");
        },
        kBudgetMs))
        << "control " << control->Image().key().toStdString() << ", camera " << cam->Image().key().toStdString();

    // The camera announces that nobody controls it while the link stays: asked, it says so too, and
    // the box tells once that control was released elsewhere (no connection dropped); the buttons
    // are back to connected and free.
    program.prompts()
        .expectMessage(nvforms::vbOK)
        .title("Control Lost")
        .text("Control of the camera was released elsewhere\r\nTake Control again to change its settings")
        .style(nvforms::vbOKOnly | nvforms::vbExclamation);
    a.setController("");
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] {
            a.announceNow();
            program.clock().advance(500);
            return control->Image().key() == QLatin1String("control");
        },
        kBudgetMs));
    program.clock().advance(5000);
    program.prompts().checkAllAsked();
    EXPECT_EQ(control->Value(), nvforms::tbrUnpressed);
    EXPECT_EQ(control->Caption().toStdString(), "Take Control");
    EXPECT_EQ(cam->Image().key().toStdString(), "netconnected");
}

// This program selects CAM-A of the simulator as it ships and holds control of it, as the user
// takes it; false when a step did not come.
bool holdControlOf(Program& program, camsim::Camera& cam) {
    if (!discovered(cam, "CAM-A")) return false;
    click(buttonCaptioned("CAM-A"));
    if (!windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_IsConnected); }, kBudgetMs))
        return false;
    program.clock().advance(500);
    program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    if (!program.main().TakeControl()) return false;
    nvforms::Button* control = camToolbar().Buttons(QStringLiteral("control"));
    return windowtest::qtPumpUntil(
        [&] {
            cam.announceNow();
            program.clock().advance(500);
            return control->Image().key() == QLatin1String("havecontrol") &&
                   buttonCaptioned("CAM-A")->Image().key() == QLatin1String("netcontrol");
        },
        kBudgetMs);
}

// What the user sees of control after the camera's announcements and the refresh ticks of a few
// seconds: every status text shown meanwhile is kept.
struct ControlSeen {
    std::vector<std::string> statuses;
    void follow(Program& program, camsim::Camera& cam, const std::function<bool()>& until) {
        EXPECT_TRUE(windowtest::qtPumpUntil(
            [&] {
                cam.announceNow();
                program.clock().advance(500);
                statuses.push_back(statusText());
                return until();
            },
            kBudgetMs));
        for (int tick = 0; tick < 10; ++tick) {
            cam.announceNow();
            windowtest::qtPumpUntil([] { return false; }, 20);
            program.clock().advance(500);
            statuses.push_back(statusText());
        }
    }
    bool namedAController() const {
        return std::any_of(statuses.begin(), statuses.end(),
                           [](const std::string& s) { return s.find("Camera being programmed by") != std::string::npos; });
    }
};

// The program started with one camera, CAM-A on 127.0.0.2, focused and under its control.
struct ControlledCamera {
    CleanRegistry registry;
    std::unique_ptr<camsim::Camera> cam;
    std::unique_ptr<Program> program;
    nvforms::Button* control = nullptr;

    bool start() {
        setMachineValue("ZkSplashEnabled", "0");
        cam = std::make_unique<camsim::Camera>(simulated("127.0.0.2", "CAM-A"));
        if (!cam->start()) return false;
        storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-A"}});
        program = std::make_unique<Program>();
        program->start();
        if (!holdControlOf(*program, *cam)) return false;
        control = camToolbar().Buttons(QStringLiteral("control"));
        return control != nullptr;
    }
};

// The command link that holds control drops and the connection opens it again: the camera has
// forgotten its controller with the link. The box says once that the connection dropped and
// control was lost, "Take Control" is offered again, the camera button shows a connected camera,
// and the status bar never says that this computer programs the camera.
TEST(ToolbarRefresh, ALinkDroppedAndMadeAgainLosesControlToldOnce) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ControlledCamera held;
    ASSERT_TRUE(held.start());
    camsim::Camera& a = *held.cam;
    Program& program = *held.program;
    nvforms::Button* control = held.control;

    program.prompts()
        .expectMessage(nvforms::vbOK)
        .title("Connection Error")
        .text("Connection Dropped Unexpectedly\r\nCamera was reconnected but control was lost")
        .style(nvforms::vbOKOnly | nvforms::vbCritical);
    const std::size_t opened = a.commandLog().size();
    a.dropConnections(camsim::Link::Command);
    ControlSeen seen;
    seen.follow(program, a, [&] {
        return control->Image().key() == QLatin1String("control") && control->Enabled() &&
               a.connections(camsim::Link::Command) == 1;
    });
    program.prompts().checkAllAsked();
    EXPECT_EQ(program.prompts().asked().size(), 2u) << "the question to take control, then the box once";
    EXPECT_TRUE(connectionFlag(&_ImageConnection::get_IsConnected));
    EXPECT_TRUE(control->Enabled());
    EXPECT_EQ(control->Value(), nvforms::tbrUnpressed);
    EXPECT_EQ(control->Caption().toStdString(), "Take Control");
    EXPECT_EQ(buttonCaptioned("CAM-A")->Image().key().toStdString(), "netconnected");
    EXPECT_FALSE(seen.namedAController()) << seen.statuses.back();
    EXPECT_EQ(a.controller(), "");
    if (const char* shots = std::getenv("NORVALE_TEST_SHOTS"))
        program.main().grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/zelkova_control_dropped.png"));

    // Take Control takes it again on the new link.
    program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    EXPECT_TRUE(program.main().TakeControl());
    const std::vector<std::string> log = a.commandLog();
    EXPECT_NE(std::find(log.begin() + static_cast<long>(opened), log.end(), "CONTROL"), log.end());
    EXPECT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }, kBudgetMs));
}

// Two programs of one computer: another one (its own command link, the same address) takes control
// of the camera this program holds, and releases it. The camera then names no controller while
// this program's link never dropped: the box says that control was released elsewhere, once, and
// "Take Control" is offered again. While the box is up, the titles and the toolbar already show
// the camera released.
TEST(ToolbarRefresh, ControlReleasedByAnotherProgramOfThisComputerIsNoDroppedConnection) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ControlledCamera held;
    ASSERT_TRUE(held.start());
    camsim::Camera& a = *held.cam;
    Program& program = *held.program;
    nvforms::Button* control = held.control;

    std::vector<std::string> titlesAtBox;
    std::string controlAtBox, cameraAtBox;
    program.prompts()
        .expectMessage(nvforms::vbOK)
        .title("Control Lost")
        .text("Control of the camera was released elsewhere\r\nTake Control again to change its settings")
        .style(nvforms::vbOKOnly | nvforms::vbExclamation)
        .whenAsked([&] {
            for (const nvforms::Form* f : nvforms::Forms::loaded()) titlesAtBox.push_back(f->Caption().toStdString());
            controlAtBox = control->Caption().toStdString();
            cameraAtBox = buttonCaptioned("CAM-A")->Image().key().toStdString();
        });
    ASSERT_TRUE(simtest::commandsAcknowledged("127.0.0.2", a.port(camsim::Link::Command), {"CONTROL", "RELEASE"}));
    ControlSeen seen;
    seen.follow(program, a, [&] { return control->Image().key() == QLatin1String("control"); });
    program.prompts().checkAllAsked();
    EXPECT_EQ(program.prompts().asked().size(), 2u) << "the question to take control, then the box once";
    EXPECT_TRUE(control->Enabled());
    EXPECT_EQ(control->Value(), nvforms::tbrUnpressed);
    EXPECT_EQ(control->Caption().toStdString(), "Take Control");
    EXPECT_FALSE(connectionFlag(&_ImageConnection::get_HaveControl));
    EXPECT_EQ(buttonCaptioned("CAM-A")->Image().key().toStdString(), "netconnected");
    EXPECT_FALSE(seen.namedAController()) << seen.statuses.back();
    ASSERT_FALSE(titlesAtBox.empty());
    for (const std::string& title : titlesAtBox) EXPECT_EQ(title.find("[CTRL]"), std::string::npos) << title;
    EXPECT_EQ(controlAtBox, "Take Control");
    EXPECT_EQ(cameraAtBox, "netconnected");
}

// This program's claim of control went stale: another client took control of the camera since,
// while the window still shows "Release". The user then gives control up each way there is: the
// Release button, the camera's own button (the focus leaves the camera), the program's end. The
// camera is asked first: naming another computer, it gets no "RELEASE"; naming this computer
// (another program here, on a link of its own) it may get one from the stale link, which changes
// nothing. Either way the other client keeps control.
TEST(ControlRelease, AStaleClaimGivesUpNobodysControl) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    enum class Way { ReleaseButton, CameraButton, ProgramEnd };
    const std::pair<Way, const char*> ways[] = {
        {Way::ReleaseButton, "the Release button"}, {Way::CameraButton, "the camera's button"},
        {Way::ProgramEnd, "the program's end"}};
    for (const auto& [way, wayName] : ways) {
        for (const bool here : {false, true}) {
            SCOPED_TRACE(std::string(wayName) + (here ? ", another program of this computer" : ", another computer"));
            ControlledCamera held;
            ASSERT_TRUE(held.start());
            camsim::Camera& a = *held.cam;
            int other = -1;
            if (here) {
                other = simtest::connectTcp("127.0.0.2", a.port(camsim::Link::Command));
                ASSERT_GE(other, 0);
                simtest::sendCommand(other, "CONTROL");
                ASSERT_EQ(simtest::readLine(other, 3000), "!CONTROL OK");
            } else {
                a.setController("192.168.7.7");
            }
            const std::string controller = a.controller();
            ASSERT_FALSE(controller.empty());
            const auto before = static_cast<long>(a.commandLog().size());
            switch (way) {
                case Way::ReleaseButton: click(held.control); break;
                case Way::CameraButton: click(buttonCaptioned("CAM-A")); break;
                case Way::ProgramEnd: held.program->close(); break;
            }
            const auto log = a.commandLog();
            if (!here) {
                EXPECT_EQ(std::count(log.begin() + before, log.end(), "RELEASE"), 0)
                    << "the camera names another computer: this program has nothing to give up";
            }
            EXPECT_EQ(a.controller(), controller) << "the other client keeps control";
            if (here) {
                simtest::sendCommand(other, "TRIG T");
                EXPECT_EQ(simtest::readLine(other, 3000), "!TRIG OK");
                ::close(other);
            }
        }
    }
}

// A serial camera always starts released: "RELEASE" goes to it right after it took the focus,
// and its version was read over its own line first.
TEST(ConnectingCameras, ASerialCameraIsReleasedRightAfterItTakesTheFocus) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    testsupport::TempDir dir;
    camsim::CameraConfig cfg = simulated("127.0.0.2", "CAM-S");
    cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
    cfg.udp = false;
    cfg.serialPath = dir.file("ttyCAM");
    cfg.serialCreatePty = true;
    camsim::Camera cam(cfg);
    std::string err;
    ASSERT_TRUE(cam.start(&err)) << err;
    ASSERT_TRUE(nvserial::RegisterPort(cam.serialDevice(), 4));
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "COM4:"}});
    Program program;
    program.start();
    ASSERT_TRUE(buttonCaptioned("COM4:")->Enabled());
    click(buttonCaptioned("COM4:"));
    EXPECT_TRUE(program.prompts().asked().empty());
    EXPECT_EQ(focusName(), "COM4:");
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return logHolds(cam, "RELEASE"); }, kBudgetMs));
    EXPECT_FALSE(logHolds(cam, "CONTROL"));
    program.clock().advance(500);
    EXPECT_EQ(buttonCaptioned("COM4:")->Value(), nvforms::tbrPressed);
    EXPECT_EQ(buttonCaptioned("COM4:")->Image().key().toStdString(), "serialconnected");
}

// The "addcamera" button shows a new add-camera dialog modally; its choice becomes a button.
TEST(CameraButtons, TheAddCameraButtonAddsTheDialogsChoice) {
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    Program program;
    program.start();
    bool shown = false;
    nvforms::onModal(
        QStringLiteral("AddCamera"),
        [&shown](nvforms::Form& dialog) {
            shown = true;
            emit static_cast<zelkova::AddCameraDialog&>(dialog).AddCamera(QStringLiteral("10.0.0.5"));
            dialog.Unload();
        },
        kBudgetMs);
    click(camToolbar().Buttons(QStringLiteral("addcamera")));
    EXPECT_TRUE(shown);
    EXPECT_EQ(captions(), (std::vector<std::string>{"10.0.0.5", "Add Camera", "Take Control"}));
    zelkova::g_RegHelper->FlushAllValues();
    EXPECT_EQ(storedList(1), (std::vector<std::pair<std::string, std::string>>{{"NumCameras", "1"}, {"1", "10.0.0.5"}}));
    EXPECT_EQ(nvforms::Forms::find(QStringLiteral("AddCamera")), nullptr);
}

// A discovered camera whose software the version check refuses does not get the focus, and
// nothing is sent to it.
TEST(ConnectingCameras, ACameraRefusedByTheVersionCheckIsNotFocused) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::CameraConfig cfg = simulated("127.0.0.2", "CAM-OLD");
    cfg.version = "0.9.0.1";  // older than any generation the program takes
    camsim::Camera old(cfg);
    ASSERT_TRUE(old.start());
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-OLD"}});
    Program program;
    program.start();
    ASSERT_TRUE(discovered(old, "CAM-OLD"));
    // The program's own version as its file carries it; a build without one takes every camera.
    std::string own, withBuild, type, subtype;
    nvversion::GetFileVersionString(QCoreApplication::applicationFilePath().toStdString(), own, withBuild, type,
                                    subtype);
    if (own == "0.0.0.0" || own == "1.0.0.0") GTEST_SKIP() << "this build's own version " << own << " takes every camera";
    program.prompts().expectMessage(nvforms::vbOK).title("Major Version Mismatch!");
    click(buttonCaptioned("CAM-OLD"));
    program.prompts().checkAllAsked();
    EXPECT_EQ(focusName(), "");
    program.clock().advance(500);
    EXPECT_EQ(buttonCaptioned("CAM-OLD")->Value(), nvforms::tbrUnpressed);
    EXPECT_FALSE(logHolds(old, "CONTROL"));
    EXPECT_FALSE(logHolds(old, "RELEASE"));
}

// The Terminal's user-button editor is the control's own, loaded while the Terminal lives: the
// setup dialogs closed when control was lost, when the user released it and when a camera button
// was clicked leave it, and "Program User Buttons" opens it after each.
TEST(ControlRelease, TheTerminalsUserButtonEditorOutlivesTheClosedDialogs) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ControlledCamera held;
    ASSERT_TRUE(held.start());
    camsim::Camera& a = *held.cam;
    Program& program = *held.program;
    nvforms::Button* control = held.control;
    program.main().menu("Terminal")->action()->trigger();
    nvforms::Form* window = nvforms::Forms::find(QStringLiteral("BasicTerminal"));
    ASSERT_TRUE(window);
    auto* terminal = window->findChild<zelkit::Terminal*>();
    ASSERT_TRUE(terminal);
    auto* bar = terminal->findChild<nvforms::Toolbar*>(QStringLiteral("Toolbar1"));
    ASSERT_TRUE(bar);
    const auto opensEditor = [&] {
        bar->pressed(bar->Buttons(QStringLiteral("user")));
        zelkit::UserBtnsForm* editor = terminal->userButtonsEditor();
        if (!editor || !editor->isVisible()) return false;
        editor->Hide();
        return true;
    };
    ASSERT_TRUE(opensEditor());

    // Control lost: the command link drops and opens again without it.
    program.prompts()
        .expectMessage(nvforms::vbOK)
        .title("Connection Error")
        .text("Connection Dropped Unexpectedly\r\nCamera was reconnected but control was lost");
    a.dropConnections(camsim::Link::Command);
    ControlSeen().follow(program, a, [&] {
        return control->Image().key() == QLatin1String("control") && a.connections(camsim::Link::Command) == 1;
    });
    program.prompts().checkAllAsked();
    EXPECT_TRUE(opensEditor()) << "after control was lost";

    // Control taken again and released with the "control" button.
    program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    ASSERT_TRUE(program.main().TakeControl());
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] {
            a.announceNow();
            program.clock().advance(500);
            return control->Image().key() == QLatin1String("havecontrol");
        },
        kBudgetMs));
    click(control);
    ASSERT_TRUE(windowtest::qtPumpUntil([] { return !connectionFlag(&_ImageConnection::get_HaveControl); }, kBudgetMs));
    EXPECT_TRUE(logHolds(a, "RELEASE"));
    EXPECT_TRUE(opensEditor()) << "after a release";

    // A camera button clicked: off the focused camera, and on it again.
    click(buttonCaptioned("CAM-A"));
    EXPECT_EQ(focusName(), "");
    click(buttonCaptioned("CAM-A"));
    EXPECT_EQ(focusName(), "CAM-A");
    EXPECT_TRUE(opensEditor()) << "after a camera click";
}

}  // namespace
