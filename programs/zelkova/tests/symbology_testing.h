// What the Symbology window's tests share: a simulated network camera of a firmware level in a
// network of the test's own, the coordinator's focus on it, control taken through a command
// connection of the test's, the window opened as the program's one instance, the broadcasts of
// the process seen by a probe, a stepped clock and scripted prompts.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QListWidget>

#include <cstdlib>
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
#include "programs/zelkova/mainwindow/appstate.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "programs/zelkova/verification/selectlist.h"
#include "programs/zelkova/verification/symbology.h"
#include "sim/camera.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/privatenet.h"

namespace symbologytest {

inline constexpr const char* kCameraAddress = "127.0.0.2";

inline bool flag(HRESULT (_CommandConnection::*get)(VARIANT_BOOL*), _CommandConnection* conn) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return conn && SUCCEEDED((conn->*get)(&v)) && v != VARIANT_FALSE;
}

class SymbologyTest : public ::testing::Test {
public:
    void SetUp() override {
        nvforms::InstallEventLoopBridge();
        nvforms::setClock(&m_clock);
        m_oldPrompter = nvforms::setPrompter(&m_prompts);
    }
    void TearDown() override {
        m_probe.unadvise();
        QObject::disconnect(&m_probe, nullptr, nullptr, nullptr);
        m_broadcasts.clear();
        for (nvforms::Form* f : nvforms::Forms::loaded()) f->Unload();
        windowtest::qtPumpUntil([] { return nvforms::Forms::Count() == 0; }, zelkovatest::kBudgetMs);
        m_command = nullptr;
        if (m_coordinator) m_coordinator->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
        m_coordinator = nullptr;
        m_cam.reset();
        zelkova::ReleaseProgramState();
        nvforms::setPrompter(m_oldPrompter);
        nvforms::setClock(nullptr);
        nvforms::RemoveEventLoopBridge();
    }

    // The camera at that level with those settings changed, in focus; control taken when asked.
    void startCamera(int level, const std::map<std::string, std::string>& settings, bool control) {
        ASSERT_TRUE(zelkovatest::registerServers());
        camsim::CameraConfig cfg;
        cfg.address = kCameraAddress;
        cfg.name = "SYMCAM";
        cfg.announceIntervalMs = 0;
        cfg.level = level;
        m_cam = std::make_unique<camsim::Camera>(cfg);
        ASSERT_TRUE(m_cam->start());
        for (const auto& [word, params] : settings) m_cam->setSetting(word, params);
        zelkova::g_FirmwareLevel = static_cast<int16_t>(level);
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &m_coordinator), S_OK);
        ASSERT_EQ(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_command.putVoid()),
                  S_OK);
        ASSERT_EQ(m_coordinator->DeviceFocusSet(nvcom::Bstr(kCameraAddress), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
        QObject::connect(&m_probe, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& args) {
            if (id == zelkit::DISPID_OnBroadcastMessage && args.size() >= 2 && args.at(0).toString() == "Symbology")
                m_broadcasts.push_back(args.at(1).toString().toStdString());
        });
        ASSERT_EQ(m_probe.advise(m_command.get(), IID___CommandConnection), S_OK);
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] { return flag(&_CommandConnection::get_IsConnected, m_command.get()); }, zelkovatest::kBudgetMs));
        if (control) takeControl();
    }
    void takeControl() {
        ASSERT_EQ(m_command->CommandSend(nvcom::Bstr("CONTROL"), 500), S_OK);
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] { return flag(&_CommandConnection::get_HaveControl, m_command.get()); }, zelkovatest::kBudgetMs));
    }

    // The window as the program shows it, once its first read is over (its verification broadcast).
    zelkova::Symbology& open() {
        m_window = nvforms::Forms::get<zelkova::Symbology>(QStringLiteral("Symbology"));
        EXPECT_NE(m_window, nullptr);
        m_window->Show();
        EXPECT_TRUE(waitForRead(0));
        return *m_window;
    }
    // True once the window told the result of another read than the first `before`.
    bool waitForRead(size_t before) {
        return windowtest::qtPumpUntil([&] { return readsSeen() > before; }, zelkovatest::kBudgetMs);
    }
    size_t readsSeen() const {
        size_t n = 0;
        for (const std::string& b : m_broadcasts) n += b == "VERIFICATION_ON" || b == "VERIFICATION_OFF";
        return n;
    }
    // The camera's command lines since `from`.
    std::vector<std::string> sentSince(size_t from) const {
        std::vector<std::string> log = m_cam->commandLog();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())));
        return log;
    }
    size_t logSize() const { return m_cam->commandLog().size(); }

    template <class T>
    T* child(const char* name) const {
        T* c = m_window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    void click(const char* name) { child<nvforms::Control>(name)->findChild<QAbstractButton*>()->click(); }
    // The user selects (or clears) entry i of the symbology list.
    void pickBarcode(int i, bool on = true) {
        QListWidget* list = child<zelkova::SelectList>("Barcodes")->findChild<QListWidget*>();
        list->item(i)->setSelected(on);
    }
    // A key typed into a text box, as the user types it.
    void type(const char* box, const std::string& keys) {
        QWidget* edit = child<nvforms::TextBox>(box)->inner();
        for (char c : keys) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
            QCoreApplication::sendEvent(edit, &press);
        }
    }
    // The window as it looks, when the run asks for pictures.
    void shot(const char* file) const {
        if (const char* dir = std::getenv("NORVALE_TEST_SHOTS"))
            m_window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(file));
    }
    // The focus leaves a text box: its validation runs.
    void leave(const char* box) {
        bool cancel = false;
        emit child<nvforms::TextBox>(box)->Validate(cancel);
    }
    void pressApply() { child<nvforms::CommandButton>("Apply")->press(); }

    nvforms::ManualClock m_clock;
    nvforms::ScriptedPrompter m_prompts;
    nvforms::Prompter* m_oldPrompter = nullptr;
    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<IDvCoordinator> m_coordinator;
    nvcom::ComPtr<_CommandConnection> m_command;
    zelkit::EventAdaptor m_probe;
    std::vector<std::string> m_broadcasts;
    zelkova::Symbology* m_window = nullptr;
};

}  // namespace symbologytest
