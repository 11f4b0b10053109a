// What the photometry window's tests share: a simulated camera of a firmware level, on the network
// of the test's own or behind a pseudo-terminal offered as a serial port, the coordinator's focus
// on it, control taken through a command
// connection of the test's (whose broadcasts the test sees), the window opened as the program's
// one instance, a stepped clock and scripted prompts.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/core/manualclock.h"
#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/slider.h"
#include "forms/tests/registry_snapshot.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/window_testing.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/serial/portnames.h"
#include "programs/zelkova/mainwindow/appstate.h"
#include "programs/zelkova/setup/basicphotometry.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"

namespace photometrytest {

inline constexpr const char* kCameraAddress = "127.0.0.2";
inline constexpr int kSerialPort = 4;
inline constexpr const char* kSerialPortName = "COM4:";
using Lines = std::vector<std::string>;

inline bool flag(HRESULT (_CommandConnection::*get)(VARIANT_BOOL*), _CommandConnection* conn) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return conn && SUCCEEDED((conn->*get)(&v)) && v != VARIANT_FALSE;
}

class PhotometryTest : public ::testing::Test {
public:
    void SetUp() override {
        nvforms::InstallEventLoopBridge();
        nvforms::setClock(&m_clock);
        m_oldPrompter = nvforms::setPrompter(&m_prompts);
    }
    void TearDown() override {
        m_probe.unadvise();
        QObject::disconnect(&m_probe, nullptr, nullptr, nullptr);
        m_records.unadvise();
        QObject::disconnect(&m_records, nullptr, nullptr, nullptr);
        m_broadcasts.clear();
        for (nvforms::Form* f : nvforms::Forms::loaded()) f->Unload();
        windowtest::qtPumpUntil([] { return nvforms::Forms::Count() == 0; }, zelkovatest::kBudgetMs);
        m_command = nullptr;
        if (m_coordinator) m_coordinator->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
        m_coordinator = nullptr;
        m_cam.reset();
        zelkova::ReleaseProgramState();
        zelkova::g_UsingImageFiles = false;
        zelkova::g_VerifyType = 0;
        zelkova::g_VerificationOn = false;
        zelkova::g_Calibrated = false;
        nvforms::setPrompter(m_oldPrompter);
        nvforms::setClock(nullptr);
        nvforms::RemoveEventLoopBridge();
    }

    // The network camera at that level with those settings changed, in focus; control taken when
    // asked.
    void startCamera(int level, const std::map<std::string, std::string>& settings, bool control) {
        camsim::CameraConfig cfg;
        cfg.address = kCameraAddress;
        cfg.name = "PHOTOCAM";
        cfg.announceIntervalMs = 0;
        startAndFocus(cfg, kCameraAddress, level, settings, control);
    }
    // The same camera behind a pseudo-terminal offered as a serial port.
    void startSerialCamera(int level, const std::map<std::string, std::string>& settings, bool control) {
        camsim::CameraConfig cfg;
        cfg.name = "PHOTOSERIAL";
        cfg.udp = false;
        cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
        cfg.serialPath = m_dir.file("ttyPHOTO");
        cfg.serialCreatePty = true;
        startAndFocus(cfg, kSerialPortName, level, settings, control);
    }
    void startAndFocus(camsim::CameraConfig cfg, const char* focusName, int level,
                       const std::map<std::string, std::string>& settings, bool control) {
        ASSERT_TRUE(zelkovatest::registerServers());
        cfg.level = level;
        m_cam = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        ASSERT_TRUE(m_cam->start(&error)) << error;
        if (!cfg.serialPath.empty()) ASSERT_TRUE(nvserial::RegisterPort(m_cam->serialDevice(), kSerialPort));
        for (const auto& [word, params] : settings) m_cam->setSetting(word, params);
        zelkova::g_FirmwareLevel = static_cast<int16_t>(level);
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &m_coordinator), S_OK);
        ASSERT_EQ(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_command.putVoid()),
                  S_OK);
        ASSERT_EQ(m_coordinator->DeviceFocusSet(nvcom::Bstr(focusName), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
        QObject::connect(&m_probe, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& args) {
            if (id == zelkit::DISPID_OnBroadcastMessage && args.size() >= 2 &&
                args.at(0).toString() == "BasicPhotometry")
                m_broadcasts.push_back(args.at(1).toString().toStdString());
        });
        ASSERT_EQ(m_probe.advise(m_command.get(), IID___CommandConnection), S_OK);
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] { return flag(&_CommandConnection::get_IsConnected, m_command.get()); }, zelkovatest::kBudgetMs));
        if (control) {
            ASSERT_EQ(m_command->CommandSend(nvcom::Bstr("CONTROL"), 500), S_OK);
            ASSERT_TRUE(windowtest::qtPumpUntil(
                [&] { return flag(&_CommandConnection::get_HaveControl, m_command.get()); }, zelkovatest::kBudgetMs));
        }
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

    // The commands the camera received after the first `from` lines of its log (the serial line's
    // empty lines are its framing, no commands).
    std::vector<std::string> sentSince(size_t from) const {
        const std::vector<std::string> log = m_cam->commandLog();
        std::vector<std::string> out;
        for (size_t i = from; i < log.size(); ++i)
            if (!log[i].empty()) out.push_back(log[i]);
        return out;
    }
    size_t logSize() const { return m_cam->commandLog().size(); }
    // Waits until the camera has received `lines` more commands than the first `from` lines.
    bool waitForLines(size_t from, size_t lines) {
        return windowtest::qtPumpUntil([&] { return sentSince(from).size() >= lines; }, zelkovatest::kBudgetMs);
    }

    template <class T>
    T* child(const char* name) const {
        T* c = m_window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    void click(const char* name) { child<nvforms::Control>(name)->findChild<QAbstractButton*>()->click(); }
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
    // Keys typed into a text box, as the user types them.
    void type(const char* box, const std::string& keys) {
        QWidget* edit = child<nvforms::TextBox>(box)->inner();
        for (char c : keys) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
            QCoreApplication::sendEvent(edit, &press);
        }
    }
    // The focus leaves a text box: its validation runs; true when it kept the focus.
    bool leave(const char* box) {
        bool cancel = false;
        emit child<nvforms::TextBox>(box)->Validate(cancel);
        return cancel;
    }
    void shot(const char* file) const {
        if (const char* dir = std::getenv("NORVALE_TEST_SHOTS"))
            m_window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(file));
    }
    void broadcast(const char* message) {
        ASSERT_EQ(m_command->BroadcastMessage(nvcom::Bstr("Test"), nvcom::Bstr(message), nvcom::Bstr("")), S_OK);
    }

    testsupport::TempDir m_dir;
    formstest::RegistrySnapshot m_ports{HKEY_LOCAL_MACHINE, nvserial::kPortMapKey};
    nvforms::ManualClock m_clock;
    nvforms::ScriptedPrompter m_prompts;
    nvforms::Prompter* m_oldPrompter = nullptr;
    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<IDvCoordinator> m_coordinator;
    nvcom::ComPtr<_CommandConnection> m_command;
    zelkit::EventAdaptor m_probe;
    zelkit::EventAdaptor m_records;
    int m_delivered = 0;
    std::vector<std::string> m_broadcasts;
    zelkova::BasicPhotometry* m_window = nullptr;
};

}  // namespace photometrytest
