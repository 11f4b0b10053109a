// The communications configuration dialog offscreen against simulated cameras: a network camera
// on a loopback address (in a network of the test's own) and a camera behind a pseudo-terminal
// offered as COM1. The lines the camera received are read from its command log; boxes are
// answered by a scripted prompter; the PC ports' values are read from the machine-wide registry.
#include <gtest/gtest.h>

#include <QPointer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "forms/app.h"
#include "forms/controls.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "kit/tests/access_testing.h"
#include "platform/serial/portnames.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/regdword.h"
#include "programs/zelkova/setup/dlgcommsetup.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "programs/zelkova/tests/zelkova_windows_testing.h"
#include "testsupport/privatenet.h"

namespace {

using accesstest::EventLog;
using nvforms::ComboBox;
using nvforms::TextBox;

// Also the switch in connect(): this exact string selects the device by IP address, and another
// string is taken as a port name such as "COM1:".
constexpr const char* kAddress = "127.0.0.2";
// The line OK sends for a camera whose serial settings were left alone. It goes out even when
// nothing was edited.
constexpr const char* kTty = "TTY 115200 N 8 1 N";
// The key under HKEY_LOCAL_MACHINE that holds the PC's settings for COM1. Tests seed BaudRate here
// and read the values back after OK.
constexpr const char* kPortKey = "SOFTWARE\\Norvale\\Device\\COM1:\\ConnectionParameters\\Serial";

// Holds one simulated camera, the device that talks to it and the prompter that answers message
// boxes. A test starts a camera, calls connect(), then open(), edits controls, calls mark() and
// presses a button; sent() then gives the lines the camera got because of that press. Expected
// boxes must be queued before the step that raises them. Tests that loop over cases take the
// connection down themselves at the end of a pass, in the order TearDown uses.
class CommSetup : public zelkovatest::WindowsTest {
protected:
    void SetUp() override { tamsyntest::registerServer(); }
    // The command connection is let go before the device disconnects, and the event log is
    // unadvised before the device pointer is dropped. The null checks cover tests that never
    // connected or have already cleaned up. The prompter is asked last, so a box that was expected
    // but never came up fails the test.
    void TearDown() override {
        if (m_ascii) m_ascii = nullptr;
        if (m_device) m_device->DisconnectAll();
        m_deviceEvents.unadvise();
        m_device = nullptr;
        WindowsTest::TearDown();
        m_prompts.checkAllAsked();
    }

    // A network camera at level `level`, the program's level set to it.
    void startNetworkCamera(int level) {
        camsim::CameraConfig cfg = accesstest::cameraAt(kAddress, "SIMCAM");
        cfg.level = level;
        // The level is program-wide state, apart from the camera's own configuration. Both must be
        // set to the same value, since the tests expect the dialog's queries to depend on it.
        zelkova::g_FirmwareLevel = static_cast<int16_t>(level);
        m_cam = std::make_unique<camsim::Camera>(cfg);
        ASSERT_TRUE(m_cam->start());
    }
    // The camera behind a pseudo-terminal offered as COM1.
    void startSerialCamera() {
        m_cam = std::make_unique<camsim::Camera>(accesstest::serialCamera("SERIALCAM", 1, m_dir));
        ASSERT_TRUE(m_cam->start());
        ASSERT_TRUE(accesstest::offerAsPort(*m_cam, 1));
    }
    // The device of the camera (by address, or by port name), its command link open, control taken
    // when asked; the device follows its control while this test listens to it.
    void connect(const std::string& name, bool control) {
        // A fatal assertion in this helper returns from the helper alone; the calling test goes on
        // to its next line.
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvDevice, &m_device), S_OK);
        if (name == kAddress) {
            // By address the device is given the IP and must then refresh its information; by port
            // name, setting the name is enough before connecting.
            ASSERT_EQ(m_device->put_IPAddress(nvcom::Bstr(name)), S_OK);
            ASSERT_EQ(m_device->RefreshInfo(), S_OK);
        } else {
            ASSERT_EQ(m_device->put_Name(nvcom::Bstr(name)), S_OK);
        }
        // Listening starts before the link opens and before CONTROL is sent, because the device
        // follows its control state while it is listened to. Advised later, haveControl() could
        // miss the change.
        ASSERT_EQ(m_deviceEvents.advise(m_device.get()), S_OK);
        ASSERT_EQ(m_device->ConnectASCII(nullptr, nullptr), S_OK);
        ASSERT_EQ(m_device->get_ASCIIConnection(m_ascii.put()), S_OK);
        if (control) {
            ASSERT_EQ(m_ascii->CommandSend(nvcom::Bstr("CONTROL"), 5000), S_OK);
            ASSERT_TRUE(haveControl());
        }
    }
    // Also false when there is no device or the call fails, so a false result alone does not prove
    // that a connected device lost control.
    bool haveControl() {
        VARIANT_BOOL have = VARIANT_FALSE;
        return m_device && SUCCEEDED(m_device->get_HaveControl(&have)) && have != VARIANT_FALSE;
    }
    zelkova::dlgCommSetup* open(IDvDevice* device) {
        auto* dialog = nvforms::Forms::LoadNew<zelkova::dlgCommSetup>(QStringLiteral("dlgCommSetup"));
        // The mark is set after loading and before DeviceSet, so sent() right after open() shows
        // the queries made for the device. It is 0 when no camera was started, as with a serial
        // test that opens the dialog on no device.
        m_mark = m_cam ? m_cam->commandLog().size() : 0;
        dialog->DeviceSet(device);
        return dialog;
    }
    // The lines the camera received since the mark.
    std::vector<std::string> sent() const {
        // Works on the returned copy of the log. With 9 lines logged and a mark of 7 the last two
        // remain. If the log is shorter than the mark, as it can be after a camera is replaced,
        // min() keeps the erase inside the vector and the result is empty.
        std::vector<std::string> log = m_cam->commandLog();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(m_mark, log.size())));
        return log;
    }
    // Needs a started camera, unlike open(), which accepts none. Call it directly before the
    // press, so that load queries and the test's own commands stay out of sent().
    void mark() { m_mark = m_cam->commandLog().size(); }
    template <class T>
    static T& ctl(QWidget* dialog, const char* name) {
        // The lookup matches both type and object name, so a control that changes its class is not
        // found under its old name.
        T* c = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return *c;
    }
    static std::string text(QWidget* dialog, const char* name) {
        return ctl<TextBox>(dialog, name).Text().toStdString();
    }
    static void press(QWidget* dialog, const char* name) { ctl<nvforms::CommandButton>(dialog, name).press(); }

    zelkovatest::CleanRegistry m_registry;
    formstest::RegistrySnapshot m_ports{HKEY_LOCAL_MACHINE, nvserial::kPortMapKey};
    // Declared before m_cam and so destroyed after it: a serial camera is configured with this
    // folder and must be gone before the folder is.
    testsupport::TempDir m_dir;
    nvforms::ScriptedPrompter m_prompts;
    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<IDvDevice> m_device;
    nvcom::ComPtr<IDvASCIIConnection> m_ascii;
    EventLog m_deviceEvents{IID__IDvDeviceEvents};
    size_t m_mark = 0;
};

// Levels 0 and 3 ask for EIPENABLE as a last query and enable its check box; level 2 does neither.
// The other five queries and the values shown are the same at these three levels.
TEST_F(CommSetup, LoadReadsTheSettingsOfTheCamerasLevel) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        int level;
        bool eip;
    };
    for (const Case c : {Case{0, true}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.level);
        startNetworkCamera(c.level);
        connect(kAddress, true);
        // A QPointer turns null when the dialog object is deleted, so the tests can look at it
        // after a button closed the dialog.
        QPointer<zelkova::dlgCommSetup> dialog = open(m_device.get());
        std::vector<std::string> queries{"DHCP ?", "IP ?", "MACADDR ?", "DOMAIN ?", "TTY ?"};
        if (c.eip) queries.push_back("EIPENABLE ?");
        EXPECT_EQ(sent(), queries);
        EXPECT_EQ(ctl<nvforms::CheckBox>(dialog, "chkEIPEnable").isEnabled(), c.eip);
        EXPECT_EQ(text(dialog, "txtCamName"), "SIMCAM");
        EXPECT_EQ(text(dialog, "txtIP"), "127.0.0.2");
        EXPECT_EQ(text(dialog, "txtSubnet"), "255.0.0.0");
        EXPECT_EQ(text(dialog, "txtGateway"), "0.0.0.0");
        EXPECT_FALSE(text(dialog, "txtMAC").empty());
        EXPECT_TRUE(ctl<nvforms::OptionButton>(dialog, "optUseStaticIP").Value());
        EXPECT_EQ(ctl<ComboBox>(dialog, "cmbBaudRateCAM").Text(), "115200");
        EXPECT_EQ(ctl<ComboBox>(dialog, "cmbParityCAM").Text(), "None");
        EXPECT_EQ(ctl<ComboBox>(dialog, "cmbDataBitsCAM").Text(), "8");
        EXPECT_TRUE(ctl<nvforms::Frame>(dialog, "frameTCP").isEnabled());
        formstest::shot(dialog, ("zelkova_dlgCommSetup_level" + std::to_string(c.level) + ".png").c_str());
        dialog->Unload();
        // The next pass connects a new device to a new camera at the same address, so the links
        // are dropped first and the camera goes last.
        m_ascii = nullptr;
        m_device->DisconnectAll();
        m_deviceEvents.unadvise();
        m_device = nullptr;
        m_cam.reset();
    }
}

// One running camera serves both passes, which gives sent() a log to read even when the dialog has
// no device. The pass without a device comes first because connect() leaves m_device set for the
// rest of the test.
TEST_F(CommSetup, WithoutCameraOrControlTheCameraFramesAreDisabledAndOkSendsNothing) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(3);
    for (const bool withCamera : {false, true}) {
        SCOPED_TRACE(withCamera ? "camera without control" : "no camera");
        if (withCamera) connect(kAddress, false);
        QPointer<zelkova::dlgCommSetup> dialog = open(withCamera ? m_device.get() : nullptr);
        for (const char* frame : {"frameTCP", "frameCamSerial", "frameMisc"})
            EXPECT_FALSE(ctl<nvforms::Frame>(dialog, frame).isEnabled()) << frame;
        EXPECT_FALSE(ctl<TextBox>(dialog, "txtCamName").isEnabled());
        // The PC's own port settings need no camera, so their frame stays usable in both passes.
        EXPECT_TRUE(ctl<nvforms::Frame>(dialog, "framePCSerial").isEnabled());
        if (!withCamera) {
            for (const char* box : {"txtCamName", "txtMAC", "txtDomain", "txtIP", "txtSubnet", "txtGateway"})
                EXPECT_EQ(text(dialog, box), "") << box;
            EXPECT_FALSE(ctl<nvforms::OptionButton>(dialog, "optUseDHCP").Value());
            EXPECT_FALSE(ctl<nvforms::OptionButton>(dialog, "optUseStaticIP").Value());
            // An index of -1 means that no baud rate is selected, rather than a default that could
            // be taken for the camera's.
            EXPECT_EQ(ctl<ComboBox>(dialog, "cmbBaudRateCAM").ListIndex(), -1);
        }
        mark();
        press(dialog, "btnOK");
        // Closed can mean two things: the object is already deleted, or it still exists but is
        // unloaded. Either is accepted here and in the later tests.
        EXPECT_TRUE(dialog.isNull() || !dialog->IsLoaded());
        EXPECT_EQ(sent(), std::vector<std::string>{});
        EXPECT_TRUE(m_prompts.asked().empty());
    }
}

// The PC's serial devices are listed on a fresh registry, before anything opened one: here the
// simulated camera's line, linked into the user's folder of serial links.
TEST_F(CommSetup, TheMachinesSerialDevicesAreListedBeforeAnyIsOpened) {
    TEST_PRIVATE_NETWORK();
    // The folder must exist before the camera starts, since the camera's serial path is placed in
    // it.
    std::filesystem::create_directories(nvserial::SerialLinkFolder());
    camsim::CameraConfig cfg = accesstest::serialCamera("LINKCAM", 1, m_dir);
    cfg.serialPath = nvserial::SerialLinkFolder() + "/camsim";
    camsim::Camera linked(cfg);
    ASSERT_TRUE(linked.start());
    QPointer<zelkova::dlgCommSetup> dialog = open(nullptr);
    auto& ports = ctl<nvforms::ListBox>(dialog, "listPorts");
    EXPECT_TRUE(ports.isEnabled());
    ASSERT_EQ(ports.ListCount(), 1);
    EXPECT_EQ(ports.List(0), QStringLiteral("COM1:"));
    // The listed name must also resolve to the very path the camera was given, not just appear in
    // the list.
    EXPECT_EQ(nvserial::DeviceForPortName("COM1:"), cfg.serialPath);
    press(dialog, "btnCancel");
}

TEST_F(CommSetup, AFailedQueryIsToldAndTheDialogIsNeverShown) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(3);
    // The reply has status OK but no value line, so the command itself succeeds and it is the
    // missing value that makes the query fail.
    m_cam->setScriptedReply("MACADDR ?", camsim::ScriptedReply{{}, "OK", 0});
    connect(kAddress, true);
    // Queued before open(), because the queries run inside DeviceSet and the box comes up there.
    m_prompts.expectMessage(nvforms::vbOK)
        .title("Communication Error")
        .style(nvforms::vbCritical)
        .text("Error reading TCP and serial settings from device! 1Query Failed MACADDR");
    bool shown = false;
    // Were the dialog shown, this handler would record it and unload it at once, so that the modal
    // Show below could not hold up the test.
    nvforms::onModal(QStringLiteral("dlgCommSetup"), [&](nvforms::Form& f) { shown = true; f.Unload(); },
                     zelkovatest::kBudgetMs);
    QPointer<zelkova::dlgCommSetup> dialog = open(m_device.get());
    // Loading stops at the query that failed: DOMAIN, TTY and EIPENABLE are not asked.
    EXPECT_EQ(sent(), (std::vector<std::string>{"DHCP ?", "IP ?", "MACADDR ?"}));
    if (dialog) dialog->Show(nvforms::vbModal);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(dialog.isNull() || !dialog->IsLoaded());
    // The handler captures the local variable "shown" by reference and must not outlive this test.
    nvforms::clearModalHandlers();
}

// Each case edits one box in a freshly loaded dialog, so the other boxes hold the camera's valid
// values and the error can come from the edited box alone. The title tells the name check from the
// address check.
TEST_F(CommSetup, ARefusedValueIsToldAndNothingIsSent) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(3);
    connect(kAddress, true);
    struct Case {
        const char* box;
        const char* typed;
        const char* title;
    };
    // Refused names begin with a digit or an underscore, contain a hyphen or are empty; an
    // underscore further in is fine, as "cam_1" in the next test shows. Refused addresses have a
    // part above 255, three parts instead of four, or letters.
    const Case cases[] = {
        {"txtCamName", "1cam", "Name Error"},       {"txtCamName", "_cam", "Name Error"},
        {"txtCamName", "cam-1", "Name Error"},      {"txtCamName", "", "Name Error"},
        {"txtDomain", "3plant", "Name Error"},      {"txtIP", "256.1.1.1", "IP Error"},
        {"txtIP", "1.2.3", "IP Error"},             {"txtIP", "a.b.c.d", "IP Error"},
        {"txtSubnet", "255.0.0", "IP Error"},       {"txtGateway", "10.0.0", "IP Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        QPointer<zelkova::dlgCommSetup> dialog = open(m_device.get());
        ctl<TextBox>(dialog, c.box).setText(QString::fromLatin1(c.typed));
        m_prompts.expectMessage(nvforms::vbOK).title(c.title).style(nvforms::vbCritical);
        mark();
        press(dialog, "btnOK");
        // The check comes before any sending, so a refused value leaves the camera with none of
        // the settings, not with some of them.
        EXPECT_EQ(sent(), std::vector<std::string>{});
        ASSERT_FALSE(dialog.isNull());
        EXPECT_TRUE(dialog->IsLoaded());
        // A refused OK leaves the dialog open, so it is closed by hand before the next case loads
        // its own.
        dialog->Unload();
    }
}

TEST_F(CommSetup, AGatewayFixedAfterItsErrorGoesOutWithTheNameInOneLine) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(3);
    connect(kAddress, true);
    QPointer<zelkova::dlgCommSetup> dialog = open(m_device.get());
    ctl<TextBox>(dialog, "txtCamName").setText("cam_1");
    // The last part is one above the highest allowed, 255. The name typed before it is valid, so
    // the gateway alone holds up the save.
    ctl<TextBox>(dialog, "txtGateway").setText("10.0.0.256");
    m_prompts.expectMessage(nvforms::vbOK)
        .title("IP Error")
        .text("Invalid Gateway address! (Use 0.0.0.0 to disable)")
        .style(nvforms::vbCritical);
    // One mark covers both presses: the list checked after the second press would also show
    // anything the first had let through.
    mark();
    press(dialog, "btnOK");
    EXPECT_EQ(sent(), std::vector<std::string>{});
    ASSERT_TRUE(dialog && dialog->IsLoaded());
    ctl<TextBox>(dialog, "txtGateway").setText("10.0.0.1");
    m_prompts.expectMessage(nvforms::vbOK).title("Configuration Changed").style(nvforms::vbInformation);
    press(dialog, "btnOK");
    // Name, address, subnet mask and gateway travel in a single IP line. Two of them were edited;
    // the address and mask are filled in from what the dialog had loaded. The TTY line follows it.
    EXPECT_EQ(sent(), (std::vector<std::string>{"IP cam_1 127.0.0.2 255.0.0.0 10.0.0.1", kTty}));
    EXPECT_TRUE(dialog.isNull() || !dialog->IsLoaded());
}

// The lines go out in a fixed order: DHCP, IP, TTY, EIPENABLE. TTY is sent in each case, the
// others when their value changed. The reboot box goes with DHCP, IP or EIPENABLE; a changed TTY
// line alone does not bring it up.
TEST_F(CommSetup, OkWritesWhatChangedAndAsksForARebootOnlyAfterANetworkChange) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(3);
    connect(kAddress, true);
    struct Case {
        const char* label;
        // A plain function pointer, so the lambdas in the table cannot capture anything and reach
        // the controls through the dialog they are given.
        void (*edit)(QWidget*);
        std::vector<std::string> lines;
        bool reboot;
    };
    const Case cases[] = {
        {"nothing changed", [](QWidget*) {}, {kTty}, false},
        {"Ethernet/IP switched on", [](QWidget* d) { ctl<nvforms::CheckBox>(d, "chkEIPEnable").setValue(1); },
         {kTty, "EIPENABLE Y"}, true},
        {"DHCP beside an edited address",
         [](QWidget* d) {
             ctl<nvforms::OptionButton>(d, "optUseDHCP").setValue(true);
             ctl<TextBox>(d, "txtIP").setText(" 10.0.0.5");
         },
         {"DHCP Y", "IP SIMCAM 10.0.0.5 255.0.0.0 0.0.0.0", kTty}, true},
        {"camera serial only", [](QWidget* d) { ctl<ComboBox>(d, "cmbBaudRateCAM").setText("9600"); },
         {"TTY 9600 N 8 1 N"}, false},
        {"camera parity odd takes 7 data bits", [](QWidget* d) { ctl<ComboBox>(d, "cmbParityCAM").setText("Odd"); },
         {"TTY 115200 O 7 1 N"}, false},
    };
    // A save changes the camera for good: after the DHCP case it would hold DHCP Y and 10.0.0.5.
    // Program state and camera settings are therefore put back before each dialog loads, or a case
    // would compare its edits with the values of the case before. The odd parity case edits parity
    // alone, yet its line goes from "N 8" to "O 7".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        zelkova::ReleaseProgramState();  // the program-wide mirror starts empty, as after a reset
        // The camera as the case found it.
        m_cam->setSetting("IP", "SIMCAM 127.0.0.2 255.0.0.0 0.0.0.0");
        m_cam->setSetting("DHCP", "N");
        m_cam->setSetting("EIPENABLE", "N");
        m_cam->setSetting("TTY", "115200 N 8 1 N");
        QPointer<zelkova::dlgCommSetup> dialog = open(m_device.get());
        c.edit(dialog);
        if (c.reboot)
            m_prompts.expectMessage(nvforms::vbOK)
                .title("Configuration Changed")
                .text("Please reboot the camera for the settings to take effect")
                .style(nvforms::vbInformation);
        mark();
        press(dialog, "btnOK");
        EXPECT_EQ(sent(), c.lines);
        EXPECT_TRUE(dialog.isNull() || !dialog->IsLoaded());
        // The mouse pointer must be back to its default once the save is over, with or without a
        // reboot box.
        EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
        // Checked in each pass, so that a missing reboot box is reported under its own case label
        // and not at teardown.
        m_prompts.checkAllAsked();
    }
}

TEST_F(CommSetup, ControlLostAfterTheDialogOpenedSendsNothingButSavesThePorts) {
    TEST_PRIVATE_NETWORK();
    // A second camera's pseudo-terminal stands for one of the PC's serial ports.
    camsim::Camera port(accesstest::serialCamera("PORTCAM", 1, m_dir));
    ASSERT_TRUE(port.start());
    ASSERT_TRUE(accesstest::offerAsPort(port, 1));
    startNetworkCamera(3);
    connect(kAddress, true);
    QPointer<zelkova::dlgCommSetup> dialog = open(m_device.get());
    // Control is given up after the dialog has loaded with it, so OK has to look at the control
    // state when pressed and cannot rely on what it was at load. The mark set later keeps RELEASE
    // itself out of sent().
    ASSERT_EQ(m_ascii->CommandSend(nvcom::Bstr("RELEASE"), 5000), S_OK);
    ASSERT_FALSE(haveControl());
    // This edit would produce an IP line if the camera settings were still sent, which gives the
    // empty list below its meaning.
    ctl<TextBox>(dialog, "txtCamName").setText("OTHER");
    EXPECT_EQ(ctl<nvforms::ListBox>(dialog, "listPorts").Text(), "COM1:");
    ctl<ComboBox>(dialog, "cmbFlow").setText("Hardware");
    mark();
    press(dialog, "btnOK");
    EXPECT_EQ(sent(), std::vector<std::string>{});
    EXPECT_TRUE(dialog.isNull() || !dialog->IsLoaded());
    // "Hardware" is stored as 2. The last argument, -1, is what the read gives when the value is
    // missing. BaudRate is written too, although the flow control box was the one edited.
    EXPECT_EQ(zelkova::ReadRegDword(HKEY_LOCAL_MACHINE, kPortKey, "FlowControl", -1), 2);
    EXPECT_EQ(zelkova::ReadRegDword(HKEY_LOCAL_MACHINE, kPortKey, "BaudRate", -1), 115200);
}

TEST_F(CommSetup, ASerialCameraGoesOfflineForItsSettingsAndItsPortIsRewrittenOnlyAfterAnEdit) {
    TEST_PRIVATE_NETWORK();
    startSerialCamera();
    struct Case {
        const char* label;
        void (*edit)(QWidget*);
        // The order matches the list of value names read back at the end of each pass.
        std::vector<int32_t> stored;  // BaudRate, Parity, ByteSize, StopBits, FlowControl; -1 missing
    };
    // The seeded 14400 differs from the camera's 115200, so a rewritten baud rate would show.
    // Without an edit the other four values stay missing. One edit writes all five: odd parity
    // gives 1 and brings the byte size to 7, while two stop bits gives 2 and leaves parity 0 and
    // byte size 8.
    const Case cases[] = {
        {"no edit", [](QWidget*) {}, {14400, -1, -1, -1, -1}},
        {"odd parity", [](QWidget* d) { ctl<ComboBox>(d, "cmbParity").setText("Odd"); }, {14400, 1, 7, 0, 0}},
        {"two stop bits", [](QWidget* d) { ctl<ComboBox>(d, "cmbStopBits").setText("2"); }, {14400, 0, 8, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale\\Device");  // the case before left its values
        zelkova::WriteRegDword(HKEY_LOCAL_MACHINE, kPortKey, "BaudRate", 14400);
        zelkova::ReleaseProgramState();
        connect("COM1:", true);
        QPointer<zelkova::dlgCommSetup> dialog = open(m_device.get());
        auto& ports = ctl<nvforms::ListBox>(dialog, "listPorts");
        EXPECT_EQ(ports.Text(), "COM1:");
        // The camera's own port is selected and the list is locked, so no other port can be picked
        // while the dialog works over this one.
        EXPECT_FALSE(ports.isEnabled());
        c.edit(dialog);
        formstest::shot(dialog, "zelkova_dlgCommSetup_serial.png");
        mark();
        press(dialog, "btnOK");
        // The serial line's empty lines (its framing) are no commands.
        std::vector<std::string> commands;
        for (const std::string& line : sent())
            if (!line.empty()) commands.push_back(line);
        // The TTY line is sent while the camera is offline. CONTROL is then sent again, before
        // ONLINE.
        EXPECT_EQ(commands, (std::vector<std::string>{"OFFLINE", kTty, "CONTROL", "ONLINE"}));
        EXPECT_TRUE(dialog.isNull() || !dialog->IsLoaded());
        std::vector<int32_t> stored;
        for (const char* value : {"BaudRate", "Parity", "ByteSize", "StopBits", "FlowControl"})
            stored.push_back(zelkova::ReadRegDword(HKEY_LOCAL_MACHINE, kPortKey, value, -1));
        EXPECT_EQ(stored, c.stored);
        // The serial camera keeps running for all cases, but each pass makes a new device on COM1,
        // so the old one must have let go of the port first.
        m_ascii = nullptr;
        m_device->DisconnectAll();
        m_deviceEvents.unadvise();
        m_device = nullptr;
    }
}

// The serial camera answers "OFFLINE" only after the command's wait: the answer that comes late is
// followed, and as the camera took it the settings go as after a prompt answer. One it never
// answers may have taken it all the same: that is told, nothing else is sent but the "ONLINE" that
// puts the camera back, and the dialog stays open.
TEST_F(CommSetup, AnOfflineTheSerialCameraAnswersLateIsFollowed) {
    TEST_PRIVATE_NETWORK();
    startSerialCamera();
    struct Case {
        const char* label;
        const char* status;  // the camera's status for "OFFLINE"; "" sends nothing back at all
        // Used together with a status: the camera holds its answer back for this many
        // milliseconds.
        int delayMs;
        std::vector<std::string> commands;
        bool closes;
    };
    // The 11000 ms must stay longer than the dialog's wait for OFFLINE. With a shorter delay the
    // answer would be prompt and the same commands would follow, so the case would pass without
    // testing a late one. It also makes this test run for more than 11 seconds.
    const Case cases[] = {
        {"answered late", "OK", 11000, {"OFFLINE", kTty, "CONTROL", "ONLINE"}, true},
        {"never answered", "", 0, {"OFFLINE", "ONLINE"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale\\Device");
        zelkova::WriteRegDword(HKEY_LOCAL_MACHINE, kPortKey, "BaudRate", 14400);
        zelkova::ReleaseProgramState();
        connect("COM1:", true);
        QPointer<zelkova::dlgCommSetup> dialog = open(m_device.get());
        // Set after the dialog has loaded and before OK, the press that sends OFFLINE.
        m_cam->setScriptedReply("OFFLINE", camsim::ScriptedReply{{}, c.status, c.delayMs});
        // The late answer expects no box, as the save then goes through normally.
        if (!c.closes) m_prompts.expectMessage(nvforms::vbOK).title("Communication Error").style(nvforms::vbExclamation);
        mark();
        press(dialog, "btnOK");
        m_prompts.checkAllAsked();
        std::vector<std::string> commands;
        for (const std::string& line : sent())
            if (!line.empty()) commands.push_back(line);
        EXPECT_EQ(commands, c.commands);
        if (!c.closes) {
            // Fatal, because back() on an empty list is undefined.
            ASSERT_FALSE(m_prompts.asked().empty());
            const std::string told = m_prompts.asked().back().text;
            // rfind with position 0 tests for a prefix. The message goes on with text this test
            // does not pin down, so its beginning and its closing sentences are checked
            // separately.
            EXPECT_EQ(told.rfind("The camera did not answer OFFLINE within ", 0), 0u) << told;
            EXPECT_NE(told.find("It may still have taken it. The settings were not sent, and the camera is told ONLINE."),
                      std::string::npos)
                << told;
        }
        // One comparison covers both outcomes: closed after the late answer, still open when none
        // came.
        EXPECT_EQ(dialog.isNull() || !dialog->IsLoaded(), c.closes);
        if (dialog) dialog->Unload();
        // The camera is shared by both passes, so a scripted OFFLINE must not carry over into the
        // next one.
        m_cam->clearScriptedReplies();
        m_ascii = nullptr;
        m_device->DisconnectAll();
        m_deviceEvents.unadvise();
        m_device = nullptr;
    }
}

}  // namespace
