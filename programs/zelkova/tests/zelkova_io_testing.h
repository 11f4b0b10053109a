// What the tests of the I/O settings dialog and the I/O assignment editor share: the simulated
// network camera of a given level as it ships, on a loopback address (in a network of the test's
// own), made the coordinator's focus, control taken through a wrapper of the test's own, and the
// lines the camera received since a mark.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/eventloop.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "kit/tests/access_testing.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/setup/iorules.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "programs/zelkova/tests/zelkova_windows_testing.h"
#include "sim/camera.h"

namespace iotest {

inline constexpr const char* kAddress = "127.0.0.2";
using Lines = std::vector<std::string>;

class IoCameraTest : public zelkovatest::WindowsTest {
protected:
    void SetUp() override {
        tamsyntest::registerServer();
        nvforms::InstallEventLoopBridge();
    }
    void TearDown() override {
        m_probeEvents.unadvise();
        m_probe = nullptr;
        WindowsTest::TearDown();
        unfocus();
        m_coord = nullptr;
        m_cam.reset();
        nvforms::RemoveEventLoopBridge();
        m_prompts.checkAllAsked();
    }

    // The simulated camera of that level as it ships (the program's level set to it).
    void startCamera(int level) {
        camsim::CameraConfig cfg = accesstest::cameraAt(kAddress, "IOCAM");
        cfg.level = level;
        zelkova::g_FirmwareLevel = static_cast<int16_t>(level);
        m_cam = std::make_unique<camsim::Camera>(cfg);
        ASSERT_TRUE(m_cam->start());
    }
    // The camera becomes the focus, followed by a wrapper of the test's own; control taken when asked.
    void focusCamera(bool control) {
        // The coordinator lives while something holds it: the test does, so the focus stays.
        if (!m_coord) m_coord = accesstest::coordinator();
        ASSERT_EQ(accesstest::focus(m_coord.get(), kAddress), S_OK);
        m_probe = accesstest::make<zelkit::CommandConnection, _CommandConnection>();
        ASSERT_TRUE(m_probe);
        QObject::connect(&m_probeEvents, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& args) {
            if (id == zelkit::DISPID_OnBroadcastMessage)
                m_broadcasts.push_back(args.value(0).toString().toStdString() + " " +
                                       args.value(1).toString().toStdString());
        });
        ASSERT_EQ(m_probeEvents.advise(m_probe.get(), IID___CommandConnection), S_OK);
        ASSERT_TRUE(windowtest::qtPumpUntil([this] { return flag(&_CommandConnection::get_IsConnected); },
                                            zelkovatest::kBudgetMs))
            << accesstest::focusName(m_coord.get());
        if (control) takeControl();
    }
    // No camera in focus any more (the windows follow); the test's wrapper lets go.
    void unfocus() {
        if (m_coord) accesstest::focus(m_coord.get(), "");
        m_probeEvents.unadvise();
        m_probe = nullptr;
    }
    void takeControl() {
        ASSERT_EQ(m_probe->CommandSend(nvcom::Bstr("CONTROL"), 5000), S_OK);
        ASSERT_TRUE(windowtest::qtPumpUntil([this] { return flag(&_CommandConnection::get_HaveControl); },
                                            zelkovatest::kBudgetMs));
    }
    bool flag(HRESULT (_CommandConnection::*getter)(VARIANT_BOOL*)) {
        VARIANT_BOOL v = VARIANT_FALSE;
        return m_probe && SUCCEEDED((m_probe.get()->*getter)(&v)) && v != VARIANT_FALSE;
    }
    // A broadcast from the test's wrapper, as another window of the program sends it.
    void broadcast(const std::string& sender, const std::string& message) {
        ASSERT_EQ(m_probe->BroadcastMessage(nvcom::Bstr(sender), nvcom::Bstr(message), nvcom::Bstr("")), S_OK);
    }

    void mark() { m_mark = m_cam ? m_cam->commandLog().size() : 0; }
    // The lines the camera received since the mark.
    Lines sent() const {
        Lines log = m_cam->commandLog();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(m_mark, log.size())));
        return log;
    }

    template <class T>
    static T& ctl(QWidget* form, const std::string& name) {
        T* c = form->findChild<T*>(QString::fromStdString(name));
        EXPECT_NE(c, nullptr) << name;
        return *c;
    }
    static std::string el(const char* name, int index) { return std::string(name) + "(" + std::to_string(index) + ")"; }
    static std::string text(QWidget* form, const std::string& name) {
        return ctl<nvforms::TextBox>(form, name).Text().toStdString();
    }
    static std::string listText(QWidget* form, const std::string& name) {
        return ctl<nvforms::ComboBox>(form, name).Text().toStdString();
    }
    static bool shown(QWidget* form, const std::string& name) {
        return ctl<nvforms::Control>(form, name).Visible();
    }
    static bool enabled(QWidget* form, const std::string& name) {
        return ctl<nvforms::Control>(form, name).isEnabled();
    }
    static void press(QWidget* form, const std::string& name) { ctl<nvforms::CommandButton>(form, name).press(); }
    // The focus leaves a text box after the user typed into it.
    static void typeAndLeave(QWidget* form, const std::string& name, const std::string& typed) {
        auto& box = ctl<nvforms::TextBox>(form, name);
        box.setText(QString::fromStdString(typed));
        bool cancel = false;
        emit box.Validate(cancel);
    }
    // The user picks the entry of that text.
    static void choose(QWidget* form, const std::string& name, const std::string& entry) {
        auto& box = ctl<nvforms::ComboBox>(form, name);
        for (int i = 0; i < box.ListCount(); ++i) {
            if (box.List(i).toStdString() == entry) {
                box.setListIndex(i);
                return;
            }
        }
        ADD_FAILURE() << name << " has no entry " << entry;
    }

    zelkovatest::CleanRegistry m_registry;
    nvforms::ScriptedPrompter m_prompts;
    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<IDvCoordinator> m_coord;
    nvcom::ComPtr<_CommandConnection> m_probe;
    zelkit::EventAdaptor m_probeEvents;
    std::vector<std::string> m_broadcasts;
    size_t m_mark = 0;
};

}  // namespace iotest
