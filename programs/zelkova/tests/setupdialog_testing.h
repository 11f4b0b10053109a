// What the setup windows' tests share: a simulated camera of a firmware level (on the network of the
// test's own, or behind a pseudo-terminal offered as a serial port), the coordinator's focus on it,
// control taken through a command connection of the test's (whose broadcasts the test sees), the
// camera's command lines read since a mark, the window's controls found by name and worked as the
// user works them, a stepped clock and scripted prompts.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/core/manualclock.h"
#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/window_testing.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/serial/portnames.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/tamsyn_ids.h"

namespace zelkovatest {

// A connection's yes/no property (false when there is no connection or the question fails).
template <class Conn>
bool flag(HRESULT (Conn::*get)(VARIANT_BOOL*), Conn* conn) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return conn && SUCCEEDED((conn->*get)(&v)) && v != VARIANT_FALSE;
}

// Once the connection is up, this computer takes control of the camera through it.
inline void takeControlThrough(_CommandConnection* conn) {
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return flag(&_CommandConnection::get_IsConnected, conn); }, kBudgetMs));
    ASSERT_EQ(conn->CommandSend(nvcom::Bstr("CONTROL"), 500), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return flag(&_CommandConnection::get_HaveControl, conn); }, kBudgetMs));
}

// The user picks the entry of a drop-down list that reads `entry`.
inline void chooseEntry(nvforms::ComboBox& combo, const std::string& entry) {
    for (int i = 0; i < combo.ListCount(); ++i)
        if (combo.List(i).toStdString() == entry) return combo.setListIndex(i);
    ADD_FAILURE() << "no entry " << entry;
}

// A setup window's test: the window found as the program's one instance of `Window`.
template <class Window>
class SetupDialogTest : public ::testing::Test {
public:
    // cameraName: what the network camera calls itself; broadcastsFrom: whose broadcasts are kept
    // (their message only), or nullptr to keep every broadcast as "sender:message".
    SetupDialogTest(const char* cameraName, const char* broadcastsFrom)
        : m_cameraName(cameraName), m_broadcastsFrom(broadcastsFrom) {}

    void SetUp() override {
        nvforms::InstallEventLoopBridge();
        nvforms::setClock(&m_clock);
        m_oldPrompter = nvforms::setPrompter(&m_prompts);
    }
    void TearDown() override {
        closeAll();
        zelkova::ReleaseProgramState();
        nvforms::setPrompter(m_oldPrompter);
        nvforms::setClock(nullptr);
        nvforms::RemoveEventLoopBridge();
    }
    // Every window unloaded, the test's connection and the focus released, the camera stopped.
    void closeAll() {
        m_probe.unadvise();
        QObject::disconnect(&m_probe, nullptr, nullptr, nullptr);
        m_broadcasts.clear();
        for (nvforms::Form* f : nvforms::Forms::loaded()) f->Unload();
        windowtest::qtPumpUntil([] { return nvforms::Forms::Count() == 0; }, kBudgetMs);
        m_window = nullptr;
        m_command = nullptr;
        if (m_coordinator) m_coordinator->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
        m_coordinator = nullptr;
        m_cam.reset();
    }

    // The network camera at that level with those settings changed, in focus; control taken when
    // asked.
    void startCamera(int level, const std::map<std::string, std::string>& settings, bool control) {
        camsim::CameraConfig cfg;
        cfg.address = kCameraAddress;
        cfg.name = m_cameraName;
        cfg.announceIntervalMs = 0;
        startAndFocus(cfg, kCameraAddress, level, settings, control);
    }
    // The camera of that configuration (offered as serial port `serialPort` when it has a serial
    // line) at that level with those settings changed, focused by `focusName`.
    void startAndFocus(camsim::CameraConfig cfg, const char* focusName, int level,
                       const std::map<std::string, std::string>& settings, bool control, int serialPort = 0) {
        ASSERT_TRUE(registerServers());
        cfg.level = level;
        m_cam = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        ASSERT_TRUE(m_cam->start(&error)) << error;
        if (!cfg.serialPath.empty()) {
            ASSERT_TRUE(nvserial::RegisterPort(m_cam->serialDevice(), serialPort));
        }
        for (const auto& [word, params] : settings) m_cam->setSetting(word, params);
        zelkova::g_FirmwareLevel = static_cast<int16_t>(level);
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &m_coordinator), S_OK);
        ASSERT_EQ(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_command.putVoid()),
                  S_OK);
        ASSERT_EQ(m_coordinator->DeviceFocusSet(nvcom::Bstr(focusName), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
        QObject::connect(&m_probe, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& args) {
            if (id != zelkit::DISPID_OnBroadcastMessage || args.size() < 2) return;
            const std::string sender = args.at(0).toString().toStdString();
            const std::string message = args.at(1).toString().toStdString();
            if (!m_broadcastsFrom)
                m_broadcasts.push_back(sender + ":" + message);
            else if (sender == m_broadcastsFrom)
                m_broadcasts.push_back(message);
        });
        ASSERT_EQ(m_probe.advise(m_command.get(), IID___CommandConnection), S_OK);
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] { return flag(&_CommandConnection::get_IsConnected, m_command.get()); }, kBudgetMs));
        if (control) takeControl();
    }
    void takeControl() { takeControlThrough(m_command.get()); }

    // The camera's command lines after its first `from` (the serial line's empty framing lines
    // left out when the test says so).
    std::vector<std::string> sentSince(size_t from) const {
        if (!m_skipEmptyLines) return linesFrom(m_cam->commandLog(), from);
        return linesFrom(m_cam->commandLog(), from, [](const std::string& l) { return !l.empty(); });
    }
    size_t logSize() const { return m_cam->commandLog().size(); }

    template <class T>
    T* child(const char* name) const {
        T* c = m_window->template findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    void click(const char* name) { child<nvforms::Control>(name)->template findChild<QAbstractButton*>()->click(); }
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
    // The window as it looks, when the run asks for pictures.
    void shot(const char* file) const {
        if (const char* dir = std::getenv("NORVALE_TEST_SHOTS"))
            m_window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(file));
    }

    static constexpr const char* kCameraAddress = "127.0.0.2";

    nvforms::ManualClock m_clock;
    nvforms::ScriptedPrompter m_prompts;
    nvforms::Prompter* m_oldPrompter = nullptr;
    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<IDvCoordinator> m_coordinator;
    nvcom::ComPtr<_CommandConnection> m_command;
    zelkit::EventAdaptor m_probe;
    std::vector<std::string> m_broadcasts;
    Window* m_window = nullptr;
    bool m_skipEmptyLines = false;

private:
    const char* m_cameraName;
    const char* m_broadcastsFrom;
};

}  // namespace zelkovatest
