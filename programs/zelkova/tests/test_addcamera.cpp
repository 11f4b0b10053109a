// The add-camera dialog as the main window uses it, in a network of the test's own: simulated
// cameras announce themselves to the process's coordinator, and a pseudo-terminal stands in the
// machine's list of serial ports as COM1. Entries are clicked and double-clicked with the mouse,
// the address box is typed into, and the name handed back by the AddCamera event is checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "forms/eventloop.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "sim/camsim.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/privatenet.h"
#include "testsupport/pseudoterminal.h"
#include "testsupport/testsupport.h"
#include "programs/zelkova/mainwindow/addcamera.h"
#include "programs/zelkova/tests/zelkova_windows_testing.h"

namespace {

using zelkova::AddCameraDialog;
using Entries = std::vector<std::string>;

constexpr int kBudgetMs = 20000;
constexpr const char* kStaticEntry = "<Static IP Address>";
constexpr const char* kSerialPortList = "Hardware\\DEVICEMAP\\SERIALCOMM";

using Pty = testsupport::PseudoTerminal;

camsim::CameraConfig cameraAt(const std::string& address, const std::string& name) {
    camsim::CameraConfig cfg;
    cfg.address = address;
    cfg.name = name;
    cfg.announceIntervalMs = 0;  // announced when the test says
    cfg.reportPort = cfg.imagePort = -1;
    return cfg;
}

QListWidget* rowsOf(nvforms::ListBox& list) { return qobject_cast<QListWidget*>(list.inner()); }

// The user's click, or double click, on entry row of the list.
void clickEntry(nvforms::ListBox& list, int row, bool twice = false) {
    QListWidget* rows = rowsOf(list);
    ASSERT_NE(rows, nullptr);
    ASSERT_LT(row, rows->count());
    QWidget* viewport = rows->viewport();
    const QPoint at = rows->visualItemRect(rows->item(row)).center();
    formstest::click(viewport, at);
    if (!twice) return;
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dbl);
    formstest::release(viewport, at, Qt::LeftButton);
}

// A key pressed while the list has the focus.
void pressKey(nvforms::ListBox& list, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(rowsOf(list), &press);
}

template <class T>
T& control(nvforms::Form& form, const char* name) {
    T* found = form.control<T>(QString::fromLatin1(name));
    if (!found) throw std::runtime_error(std::string("no control ") + name);
    return *found;
}

Entries entriesOf(nvforms::Form& dialog) {
    auto& list = control<nvforms::ListBox>(dialog, "CameraList");
    Entries out;
    for (int i = 0; i < list.ListCount(); ++i) out.push_back(list.List(i).toStdString());
    return out;
}

class AddCameraTest : public zelkovatest::WindowsTest {
protected:
    void SetUp() override {
        // The standard port, in a network of the test's own only.
        if (testsupport::inPrivateNetwork()) ::unsetenv("NORVALE_DISCOVERY_PORT");
        // No serial port unless the case registers one (the cases of a process share its machine).
        RegDeleteTree(HKEY_LOCAL_MACHINE, kSerialPortList);
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
        nvforms::InstallEventLoopBridge();
    }
    void TearDown() override {
        m_coord = nullptr;
        WindowsTest::TearDown();
        nvforms::clearModalHandlers();
        nvforms::RemoveEventLoopBridge();
    }

    // COM1 in the machine's list of serial ports, before the coordinator looks at it.
    void registerSerialPort() {
        ASSERT_FALSE(m_pty.path().empty());
        ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, kSerialPortList, m_pty.path().c_str(), "COM1"),
                  ERROR_SUCCESS);
    }

    // The process's coordinator, held by the test from here on.
    IDvCoordinator* coordinator() {
        if (!m_coord) {
            EXPECT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &m_coord), S_OK);
        }
        return m_coord.get();
    }

    LONG deviceCount() {
        nvcom::ComPtr<IDvDeviceCollection> devices;
        LONG n = 0;
        if (SUCCEEDED(coordinator()->get_Devices(devices.put())) && devices) devices->get_Count(&n);
        return n;
    }

    // The camera announces itself until the coordinator lists `count` cameras (its listener may
    // still be starting when the first datagram goes; repeats of a known camera are silent).
    bool announceUntilListed(camsim::Camera& cam, LONG count) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            cam.announceNow();
            if (windowtest::qtPumpUntil([&] { return deviceCount() >= count; }, 200)) return deviceCount() == count;
        }
        return false;
    }

    // Shows a new dialog modally as the main window does, runs `inside` while it is up, and gives
    // the names its AddCamera event raised.
    std::vector<std::string> showDialog(const std::function<void(nvforms::Form&)>& inside) {
        AddCameraDialog* dialog = zelkova::LoadAddCamera();
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return {};
        std::vector<std::string> raised;
        QObject::connect(dialog, &AddCameraDialog::AddCamera,
                         [&raised](const QString& name) { raised.push_back(name.toStdString()); });
        bool ran = false;
        nvforms::onModal(
            QStringLiteral("AddCamera"),
            [&](nvforms::Form& form) {
                ran = true;
                inside(form);
            },
            kBudgetMs, [](const QString& name) { ADD_FAILURE() << name.toStdString() << " still open"; });
        dialog->Show(nvforms::vbModal);
        EXPECT_TRUE(ran);
        return raised;
    }

    nvforms::ScriptedPrompter prompts;

private:
    Pty m_pty;
    nvcom::ComPtr<IDvCoordinator> m_coord;
};

TEST_F(AddCameraTest, ListsTheStaticEntryThePortsAndTheCamerasThenAppendsEachNewDiscovery) {
    TEST_PRIVATE_NETWORK();
    registerSerialPort();
    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A")), b(cameraAt("127.0.0.3", "CAM-B")),
        c(cameraAt("127.0.0.4", "CAM-C")), d(cameraAt("127.0.0.5", "CAM-D"));
    ASSERT_TRUE(a.start() && b.start() && c.start() && d.start());
    ASSERT_TRUE(announceUntilListed(a, 1));
    ASSERT_TRUE(announceUntilListed(b, 2));

    AddCameraDialog* dialog = zelkova::LoadAddCamera();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Name(), "AddCamera");
    EXPECT_TRUE(dialog->separateInstance());
    EXPECT_EQ(entriesOf(*dialog), (Entries{kStaticEntry, "COM1:", "CAM-A", "CAM-B"}));
    // Nothing chosen yet: no address box, and OK waits for a click.
    EXPECT_EQ(control<nvforms::ListBox>(*dialog, "CameraList").ListIndex(), -1);
    EXPECT_FALSE(control<nvforms::CommandButton>(*dialog, "OK").Enabled());
    // The list takes the focus as the dialog comes up; that chooses nothing either.
    ASSERT_TRUE(windowtest::showActive(dialog));
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] { return QApplication::focusWidget() == control<nvforms::ListBox>(*dialog, "CameraList").inner(); },
        kBudgetMs));
    EXPECT_EQ(control<nvforms::ListBox>(*dialog, "CameraList").ListIndex(), -1);
    EXPECT_FALSE(control<nvforms::CommandButton>(*dialog, "OK").Enabled());
    EXPECT_FALSE(control<nvforms::TextBox>(*dialog, "txtIP").isVisible());
    EXPECT_FALSE(control<nvforms::Label>(*dialog, "lblIP").isVisible());

    // Discovered while open: at the end, in the order announced. A known camera announcing
    // itself again adds nothing.
    ASSERT_TRUE(announceUntilListed(c, 3));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return entriesOf(*dialog).size() == 5; }, kBudgetMs));
    a.announceNow();
    ASSERT_TRUE(announceUntilListed(d, 4));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return entriesOf(*dialog).size() >= 6; }, kBudgetMs));
    EXPECT_EQ(entriesOf(*dialog), (Entries{kStaticEntry, "COM1:", "CAM-A", "CAM-B", "CAM-C", "CAM-D"}));
    formstest::shot(dialog, "AddCamera_list.png");
}

TEST_F(AddCameraTest, WithNoPortAndNoCameraOnlyTheStaticEntryIsListed) {
    TEST_PRIVATE_NETWORK();
    AddCameraDialog* dialog = zelkova::LoadAddCamera();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(entriesOf(*dialog), (Entries{kStaticEntry}));
    EXPECT_EQ(dialog->Caption(), "Add Camera Button");
    struct Caption {
        const char* name;
        const char* text;
    } const captions[] = {{"OK", "OK"}, {"Cancel", "Cancel"}};
    for (const Caption& c : captions)
        EXPECT_EQ(control<nvforms::CommandButton>(*dialog, c.name).Caption(), c.text) << c.name;
    EXPECT_EQ(control<nvforms::Label>(*dialog, "Label1").Caption(), "Select a camera to add:");
    EXPECT_EQ(control<nvforms::Label>(*dialog, "lblIP").Caption(), "IP Address");
}

// A serial device of the machine is offered from the start: nothing registered it and nothing has
// opened it before the dialog lists the ports.
TEST_F(AddCameraTest, ASerialDeviceOfTheMachineIsListedOnAFreshRegistry) {
    TEST_PRIVATE_NETWORK();
    const char* devices = std::getenv("NORVALE_SERIAL_DEVICE_DIR");
    ASSERT_NE(devices, nullptr) << "the test's own folder of serial devices";
    Pty device;
    ASSERT_FALSE(device.path().empty());
    const std::string link = std::string(devices) + "/ttyUSB0";
    std::filesystem::create_symlink(device.path(), link);
    AddCameraDialog* dialog = zelkova::LoadAddCamera();
    EXPECT_NE(dialog, nullptr);
    if (dialog) EXPECT_EQ(entriesOf(*dialog), (Entries{kStaticEntry, "COM1:"}));
    // The device goes with the case: the next case run in this process finds none.
    std::filesystem::remove(link);
}

// OK over typed addresses: an address is raised as its parts without blanks and closes the
// dialog; anything else is refused with the box and the dialog stays, its text as typed.
TEST_F(AddCameraTest, OkRaisesAValidAddressAndRefusesAnythingElseWithTheBox) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* typed;
        const char* raised;  // nullptr: refused
    } const cases[] = {
        {"10.0.0.1", "10.0.0.1"}, {" 10.0.0.1 ", "10.0.0.1"}, {"192.168.0.300", nullptr},
        {"10.0.0", nullptr},      {"10.0.0.1.5", nullptr},    {"10..0.1", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        if (!c.raised)
            prompts.expectMessage(nvforms::vbOK)
                .text("Invalid IP address!")
                .title("IP Error")
                .style(nvforms::vbOKOnly | nvforms::vbCritical);
        const std::vector<std::string> raised = showDialog([&](nvforms::Form& dialog) {
            auto& ok = control<nvforms::CommandButton>(dialog, "OK");
            auto& address = control<nvforms::TextBox>(dialog, "txtIP");
            clickEntry(control<nvforms::ListBox>(dialog, "CameraList"), 0);
            EXPECT_TRUE(ok.Enabled());
            EXPECT_TRUE(address.isVisible());
            EXPECT_TRUE(control<nvforms::Label>(dialog, "lblIP").isVisible());
            address.setText(QString::fromLatin1(c.typed));
            if (c.raised) formstest::shot(&dialog, "AddCamera_static.png");
            ok.press();
            if (c.raised) return;
            EXPECT_TRUE(dialog.IsLoaded());
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(address.Text(), QString::fromLatin1(c.typed));
            control<nvforms::CommandButton>(dialog, "Cancel").press();
        });
        EXPECT_EQ(raised, c.raised ? std::vector<std::string>{c.raised} : std::vector<std::string>{});
        prompts.checkAllAsked();
    }
}

TEST_F(AddCameraTest, DoubleClickChoosesAPortOrCameraButNotTheStaticEntryAndCancelChoosesNothing) {
    TEST_PRIVATE_NETWORK();
    registerSerialPort();
    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(announceUntilListed(a, 1));

    struct Case {
        const char* what;
        std::function<void(nvforms::Form&)> act;
        std::vector<std::string> raised;
    } const cases[] = {
        {"double click on COM1:",
         [](nvforms::Form& d) { clickEntry(control<nvforms::ListBox>(d, "CameraList"), 1, true); },
         {"COM1:"}},
        {"double click on a camera",
         [](nvforms::Form& d) { clickEntry(control<nvforms::ListBox>(d, "CameraList"), 2, true); },
         {"CAM-A"}},
        {"the static entry, then a camera, then OK",
         [](nvforms::Form& d) {
             clickEntry(control<nvforms::ListBox>(d, "CameraList"), 0);
             EXPECT_TRUE(control<nvforms::TextBox>(d, "txtIP").isVisible());
             clickEntry(control<nvforms::ListBox>(d, "CameraList"), 2);
             EXPECT_FALSE(control<nvforms::TextBox>(d, "txtIP").isVisible());
             EXPECT_FALSE(control<nvforms::Label>(d, "lblIP").isVisible());
             control<nvforms::CommandButton>(d, "OK").press();
         },
         {"CAM-A"}},
        {"a port chosen, then Enter",
         [](nvforms::Form& d) {
             clickEntry(control<nvforms::ListBox>(d, "CameraList"), 1);
             pressKey(control<nvforms::ListBox>(d, "CameraList"), Qt::Key_Return);
         },
         {"COM1:"}},
        {"Enter before any click, then Escape",
         [](nvforms::Form& d) {
             pressKey(control<nvforms::ListBox>(d, "CameraList"), Qt::Key_Return);
             EXPECT_TRUE(d.isVisible());
             pressKey(control<nvforms::ListBox>(d, "CameraList"), Qt::Key_Escape);
         },
         {}},
        {"double click on the static entry, then Cancel",
         [](nvforms::Form& d) {
             clickEntry(control<nvforms::ListBox>(d, "CameraList"), 0, true);
             EXPECT_TRUE(d.isVisible());
             EXPECT_TRUE(control<nvforms::TextBox>(d, "txtIP").isVisible());
             control<nvforms::CommandButton>(d, "Cancel").press();
         },
         {}},
        {"a camera chosen, then Cancel",
         [](nvforms::Form& d) {
             clickEntry(control<nvforms::ListBox>(d, "CameraList"), 1);
             control<nvforms::CommandButton>(d, "Cancel").press();
         },
         {}},
        {"OK before any click",
         [](nvforms::Form& d) {
             control<nvforms::CommandButton>(d, "OK").press();
             EXPECT_TRUE(d.isVisible());
             control<nvforms::CommandButton>(d, "Cancel").press();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<nvforms::Form> shown;
        const std::vector<std::string> raised = showDialog([&](nvforms::Form& d) {
            shown = &d;
            c.act(d);
        });
        EXPECT_EQ(raised, c.raised);
        // Closed by every way out; the unloaded dialog goes once its events run.
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return shown.isNull(); }, kBudgetMs));
    }
    EXPECT_TRUE(prompts.asked().empty());
}

}  // namespace
