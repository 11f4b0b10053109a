// What the photometry window's tests share: a simulated camera of a firmware level, on the network
// of the test's own or behind a pseudo-terminal offered as a serial port, the coordinator's focus
// on it, control taken through a command
// connection of the test's (whose broadcasts the test sees), the window opened as the program's
// one instance, a stepped clock and scripted prompts.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>

#include <map>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/form.h"
#include "forms/slider.h"
#include "forms/tests/registry_snapshot.h"
#include "forms/tests/window_testing.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "platform/serial/portnames.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/setup/basicphotometry.h"
#include "programs/zelkova/tests/setupdialog_testing.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvReportConnection.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"

namespace photometrytest {

inline constexpr int kSerialPort = 4;
inline constexpr const char* kSerialPortName = "COM4:";
using Lines = std::vector<std::string>;

class PhotometryTest : public zelkovatest::SetupDialogTest<zelkova::BasicPhotometry> {
public:
    // The serial line frames its commands with empty lines, which are no commands.
    PhotometryTest() : SetupDialogTest("PHOTOCAM", "BasicPhotometry") { m_skipEmptyLines = true; }

    void TearDown() override {
        m_records.unadvise();
        QObject::disconnect(&m_records, nullptr, nullptr, nullptr);
        SetupDialogTest::TearDown();
        zelkova::g_UsingImageFiles = false;
        zelkova::g_VerifyType = 0;
        zelkova::g_VerificationOn = false;
        zelkova::g_Calibrated = false;
    }

    // The same camera behind a pseudo-terminal offered as a serial port.
    void startSerialCamera(int level, const std::map<std::string, std::string>& settings, bool control) {
        camsim::CameraConfig cfg;
        cfg.name = "PHOTOSERIAL";
        cfg.udp = false;
        cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
        cfg.serialPath = m_dir.file("ttyPHOTO");
        cfg.serialCreatePty = true;
        startAndFocus(cfg, kSerialPortName, level, settings, control, kSerialPort);
    }

    // The window as the program shows it, once its wrapper has found the camera and read it.
    zelkova::BasicPhotometry& open() {
        m_window = nvforms::Forms::get<zelkova::BasicPhotometry>(QStringLiteral("BasicPhotometry"));
        EXPECT_NE(m_window, nullptr);
        m_window->Show();
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return m_window->settingsRead(); }, zelkovatest::kBudgetMs))
            << ::testing::PrintToString(m_cam->commandLog());
        return *m_window;
    }

    // The window's image link sends every record pushed; each delivery is counted.
    void followImages() {
        nvcom::ComPtr<IDvImageConnection> images;
        ASSERT_EQ(m_window->connection()->get_ImageConnection(images.put()), S_OK);
        ASSERT_TRUE(images);
        ASSERT_EQ(images->put_MaxRate(0), S_OK);
        QObject::connect(&m_records, &zelkit::EventAdaptor::event, [this](int id, const QVariantList&) {
            if (id == zelkit::DISPID_OnNewRecord) ++m_delivered;
        });
        ASSERT_EQ(m_records.advise(m_window->connection(), IID___ImageConnection), S_OK);
    }
    bool push(const camsim::CycleRecord& rec) {
        const int before = m_delivered;
        m_cam->pushRecord(rec);
        return windowtest::qtPumpUntil([&] { return m_delivered > before; }, zelkovatest::kBudgetMs);
    }

    // Waits until the camera has received `lines` more commands than the first `from` lines.
    bool waitForLines(size_t from, size_t lines) {
        return windowtest::qtPumpUntil([&] { return sentSince(from).size() >= lines; }, zelkovatest::kBudgetMs);
    }

    nvforms::Slider* slider(const char* name) const { return child<nvforms::Slider>(name); }
    // The user picks entry i of a drop-down list.
    void pick(const char* name, int i) {
        QComboBox* combo = child<nvforms::ComboBox>(name)->findChild<QComboBox*>();
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }
    std::string text(const char* box) const { return child<nvforms::TextBox>(box)->Text().toStdString(); }
    void setText(const char* box, const std::string& t) {
        child<nvforms::TextBox>(box)->setText(QString::fromStdString(t));
    }
    void broadcast(const char* message) {
        ASSERT_EQ(m_command->BroadcastMessage(nvcom::Bstr("Test"), nvcom::Bstr(message), nvcom::Bstr("")), S_OK);
    }

    testsupport::TempDir m_dir;
    formstest::RegistrySnapshot m_ports{HKEY_LOCAL_MACHINE, nvserial::kPortMapKey};
    zelkit::EventAdaptor m_records;
    int m_delivered = 0;
};

}  // namespace photometrytest
