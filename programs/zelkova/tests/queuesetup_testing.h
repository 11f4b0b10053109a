// What the tests of the part queue dialog, the stored parameter set copy window and the camera
// settings listing share: a simulated network camera on a loopback address (in a network of the
// test's own) made the coordinator's focus, followed by a wrapper of the test's own (which takes
// control when asked and hears the process's broadcasts), the lines the camera received since a
// mark, and the window's controls by name.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "forms/controls.h"
#include "forms/testing/scriptedprompter.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "kit/tests/access_testing.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/setup/dlgpartqueuesetup.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "programs/zelkova/tests/zelkova_windows_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"

namespace queuetest {

inline constexpr const char* kAddress = "127.0.0.2";

using Broadcast = std::tuple<std::string, std::string, std::string>;  // sender, message, parameter

class CameraWindowTest : public zelkovatest::WindowsTest {
protected:
    CameraWindowTest() {
        QObject::connect(&m_events, &zelkit::EventAdaptor::event, [this](int dispid, const QVariantList& args) {
            if (dispid != zelkit::DISPID_OnBroadcastMessage || args.size() != 3) return;
            m_broadcasts.emplace_back(args[0].toString().toStdString(), args[1].toString().toStdString(),
                                      args[2].toString().toStdString());
        });
    }
    void SetUp() override { ASSERT_TRUE(zelkovatest::registerServers()); }
    void TearDown() override {
        leave();
        WindowsTest::TearDown();
        m_prompts.checkAllAsked();
    }
    // No camera in focus, the test's wrapper gone.
    void leave() {
        m_events.unadvise();
        m_probe = nullptr;
        focus("");
    }

    // The camera at `level`, the program's level set to it.
    void startCamera(int level) {
        camsim::CameraConfig cfg = accesstest::cameraAt(kAddress, "SIMCAM");
        cfg.level = level;
        zelkova::g_FirmwareLevel = static_cast<int16_t>(level);
        m_cam = std::make_unique<camsim::Camera>(cfg);
        ASSERT_TRUE(m_cam->start());
    }
    static void focus(const std::string& name) {
        nvcom::ComPtr<IDvCoordinator> coord;
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &coord), S_OK);
        coord->DeviceFocusSet(nvcom::Bstr(name), nvcom::Bstr(""), nvcom::Bstr(""));
    }
    // The camera in focus and the test's wrapper connected to it; control taken when asked.
    void follow(bool control) {
        ASSERT_EQ(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_probe.putVoid()),
                  S_OK);
        ASSERT_EQ(m_events.advise(m_probe.get(), IID___CommandConnection), S_OK);
        focus(kAddress);
        ASSERT_TRUE(windowtest::qtPumpUntil([this] { return flag(&_CommandConnection::get_IsConnected); },
                                            zelkovatest::kBudgetMs));
        if (control) takeControl();
    }
    bool flag(HRESULT (_CommandConnection::*get)(VARIANT_BOOL*)) const {
        VARIANT_BOOL v = VARIANT_FALSE;
        return m_probe && SUCCEEDED((m_probe.get()->*get)(&v)) && v != VARIANT_FALSE;
    }
    void takeControl() {
        ASSERT_EQ(m_probe->CommandSend(nvcom::Bstr("CONTROL"), 5000), S_OK);
        ASSERT_TRUE(windowtest::qtPumpUntil([this] { return flag(&_CommandConnection::get_HaveControl); },
                                            zelkovatest::kBudgetMs));
    }
    // The focused camera's device (its command link open).
    nvcom::ComPtr<IDvDevice> device() const {
        nvcom::ComPtr<IDvDevice> d;
        if (m_probe) m_probe->get_Device(d.put());
        return d;
    }

    // The lines the camera received since the mark.
    void mark() { m_mark = m_cam->commandLog().size(); }
    std::vector<std::string> sent() const {
        std::vector<std::string> log = m_cam->commandLog();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(m_mark, log.size())));
        return log;
    }

    template <class T>
    static T& ctl(QWidget* window, const char* name) {
        T* c = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return *c;
    }
    static void press(QWidget* window, const char* name) { ctl<nvforms::CommandButton>(window, name).press(); }

    zelkovatest::CleanRegistry m_registry;
    nvforms::ScriptedPrompter m_prompts;
    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<_CommandConnection> m_probe;
    zelkit::EventAdaptor m_events;
    std::vector<Broadcast> m_broadcasts;
    size_t m_mark = 0;
};

// The part queue dialog, made as the main window makes it and handed the focused camera.
class PartQueueTest : public CameraWindowTest {
protected:
    zelkova::dlgPartQueueSetup* open() {
        auto* d = nvforms::Forms::LoadNew<zelkova::dlgPartQueueSetup>(QStringLiteral("dlgPartQueueSetup"));
        EXPECT_NE(d, nullptr);
        QObject::connect(&ctl<nvforms::ComboBox>(d, "cmbSaveImg"), &nvforms::ComboBox::Click, [this] { ++m_imageChoices; });
        m_imageChoices = 0;
        if (m_cam) mark();
        d->DeviceSet(device().get());
        return d;
    }
    // A fresh camera at `level`, in focus; control taken when asked.
    void restart(int level, bool control) {
        leave();
        m_cam.reset();
        startCamera(level);
        follow(control);
    }
    static std::string text(QWidget* d, const char* name) {
        if (auto* box = d->findChild<nvforms::TextBox*>(QString::fromLatin1(name))) return box->Text().toStdString();
        if (auto* list = d->findChild<nvforms::ComboBox*>(QString::fromLatin1(name))) return list->Text().toStdString();
        return ctl<nvforms::Label>(d, name).Caption().toStdString();
    }
    static bool enabled(QWidget* d, const char* name) { return ctl<nvforms::Control>(d, name).isEnabled(); }
    // The lines sent since the mark that are not "PARTQCAPACITY ?", and how many were.
    std::vector<std::string> sentBesidesCapacity(int* capacityQueries) const {
        std::vector<std::string> out;
        *capacityQueries = 0;
        for (const std::string& line : sent()) {
            if (line == "PARTQCAPACITY ?") ++*capacityQueries;
            else out.push_back(line);
        }
        return out;
    }

    int m_imageChoices = 0;  // choices of the save images list (by the load or the test)
};

}  // namespace queuetest
