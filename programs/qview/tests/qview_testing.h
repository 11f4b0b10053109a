// What the viewer's window tests share: a simulated network camera on the standard ports, the
// viewer opened as the program opens it (servers registered, the object model's queue watched
// from Qt, a clock, scripted prompts) and the camera's part-queue commands as it logged them.
#pragma once

#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/comptr.h"
#include "forms/eventloop.h"
#include "forms/qtclock.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/window_testing.h"
#include "forms/toolbar.h"
#include "sim/camera_profiles.h"
#include "settingsstore/zktalreghelper.h"
#include "settingsstore/zktalreghelper_ids.h"
#include "sim/camsim.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/testsupport.h"
#include "programs/qview/frmmain.h"
#include "programs/qview/qviewcamera.h"

namespace qviewtest {

inline constexpr const char* kCameraAddress = "127.0.0.2";
inline constexpr int kBudgetMs = 20000;

inline bool registerServers() {
    return nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer") == S_OK &&
           nvcom::callModuleEntry(testsupport::binDir() + "/libzktalreghelper.so", "DllRegisterServer") == S_OK;
}

// Stores the image format as the "tif" and "bmp" buttons leave it. A test that names the files it
// saves sets it first: the store outlives a test, and an earlier test of the same process may have
// pressed "bmp".
inline bool storeSaveAsTif(bool tif) {
    nvcom::ComPtr<_CRegHelper> store;
    if (CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, _CRegHelper::IID_, store.putVoid()) != S_OK)
        return false;
    store->Create(nvcom::Bstr(cvqview::ViewerSettings::kAppName));
    store->SetAppSetting(nvcom::Bstr("SaveAsTif"), nvcom::Bstr(tif ? "1" : "0"), nvcom::Bstr(""));
    return store->FlushAllValues() == S_OK;
}

// The settings of the camera's profile with its part queue on, as on a camera whose queue is used.
inline void switchPartQueueOn(camsim::CameraConfig& cfg) {
    cfg.settings = camsim::profileSettings(cfg.level >= 0 ? cfg.level : camsim::firmwareLevelOf(cfg.version));
    cfg.settings["PARTQ"] = "Y 0 100";
}

// A network camera on 127.0.0.2 with the standard command port, no streams, no announcements, its
// part queue on.
inline camsim::CameraConfig networkCamera() {
    camsim::CameraConfig cfg;
    cfg.address = kCameraAddress;
    cfg.reportPort = cfg.imagePort = -1;
    cfg.announceIntervalMs = 0;
    switchPartQueueOn(cfg);
    return cfg;
}

// Two such cameras: "SIMCAM" on 127.0.0.2 and "CAMB" on 127.0.0.3.
inline constexpr const char* kOtherCameraAddress = "127.0.0.3";
inline camsim::CameraConfig otherNetworkCamera() {
    camsim::CameraConfig cfg = networkCamera();
    cfg.address = kOtherCameraAddress;
    cfg.name = "CAMB";
    return cfg;
}
struct TwoCameras {
    camsim::Camera first{networkCamera()};
    camsim::Camera second{otherNetworkCamera()};
    // Starts both, their queues holding these many records with pictures of width x height.
    bool start(int firstQueue, int secondQueue, int width, int height) {
        if (!first.start() || !second.start()) return false;
        first.setPartQueue(camsim::samplePartQueue(firstQueue, camsim::kVerifyNone, width, height));
        second.setPartQueue(camsim::samplePartQueue(secondQueue, camsim::kVerifyNone, width, height));
        return true;
    }
};

// The commands of the queue exchanges, in the order the camera received them.
inline std::vector<std::string> queueCommands(const camsim::Camera& cam) {
    std::vector<std::string> out;
    for (const std::string& c : cam.commandLog())
        if (c == "CONTROL" || c == "RELEASE" || c.rfind("PARTQ", 0) == 0) out.push_back(c);
    return out;
}

// A home folder of the test's own (without a pictures folder, so a new window saves its images
// there) for a scope; the environment is put back afterwards.
class OwnHome {
public:
    explicit OwnHome(const std::string& path) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* v = std::getenv(name)) m_before.emplace_back(name, v);
        ::setenv("HOME", path.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path + "/.config").c_str(), 1);
    }
    ~OwnHome() {
        ::unsetenv("HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : m_before) ::setenv(name.c_str(), value.c_str(), 1);
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> m_before;
};

// The viewer window for one test: loaded and shown as the program does; unloaded at the end.
class Viewer {
public:
    // clock: the clock the window's timers run on (the Qt clock when none is given).
    explicit Viewer(nvforms::Clock* clock = nullptr) {
        nvforms::InstallEventLoopBridge();
        if (!clock) {
            m_qtClock = std::make_unique<nvforms::QtClock>();
            clock = m_qtClock.get();
        }
        nvforms::setClock(clock);
        open();
    }
    ~Viewer() {
        close();
        nvforms::setClock(nullptr);
        nvforms::RemoveEventLoopBridge();
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    void open() {
        m_form = nvforms::Forms::get<cvqview::frmMain>(QString::fromLatin1(cvqview::kMainFormName));
        if (m_form) m_form->Show();
    }
    void close() {
        if (m_form) m_form->Unload();
        windowtest::qtPumpUntil([&] { return m_form.isNull(); }, kBudgetMs);
    }
    cvqview::frmMain* operator->() const { return m_form.data(); }
    // The window is gone (closed by the user, or unloaded).
    bool closed() const { return m_form.isNull(); }
    cvqview::frmMain& form() const { return *m_form; }
    nvforms::ScriptedPrompter& prompts() { return m_prompts; }

    // What the camera list does for a chosen entry: the coordinator's focus, then CameraSelected.
    void choose(const std::string& name) {
        focus(name);
        m_form->camList_CameraSelected(QString::fromStdString(name));
    }
    // The coordinator's focus alone, as another window of the process may set it.
    static void focus(const std::string& name) {
        nvcom::ComPtr<IDvCoordinator> coord;
        if (SUCCEEDED(nvcom::createByClsid(CLSID_DvCoordinator, &coord)))
            coord->DeviceFocusSet(nvcom::Bstr(name), nvcom::Bstr(""), nvcom::Bstr(""));
    }

    nvforms::Toolbar& toolbar(const char* name) const {
        return *m_form->findChild<nvforms::Toolbar*>(QString::fromLatin1(name));
    }
    // A button of the scroll toolbar, or "Refresh".
    nvforms::Button& button(const std::string& key) const {
        const QString k = QString::fromStdString(key);
        return *(key == "Refresh" ? toolbar("tbRefresh") : toolbar("tbScroll")).Buttons(k);
    }
    // The user's click on a button (nothing when it is disabled).
    void press(const std::string& key) { button(key).widget()->click(); }
    // The user's choice of a drop-down button's menu entry.
    void menu(const std::string& buttonKey, const std::string& entry) {
        button(buttonKey).ButtonMenus().Item(QString::fromStdString(entry))->action()->trigger();
    }
    // Enabled states in the order Refresh, Upload, Clear, Back, Forward, Save, Verify.
    std::vector<bool> enabled() const {
        std::vector<bool> out;
        for (const char* key : {"Refresh", "Upload", "Clear", "Back", "Forward", "Save"})
            out.push_back(button(key).Enabled());
        out.push_back(m_form->findChild<QWidget*>(QStringLiteral("VerifyButton"))->isEnabled());
        return out;
    }
    std::string gaugeTip() const {
        return m_form->findChild<QWidget*>(QStringLiteral("progQFill"))->toolTip().toStdString();
    }

private:
    std::unique_ptr<nvforms::QtClock> m_qtClock;
    nvforms::ScriptedPrompter m_prompts;
    QPointer<cvqview::frmMain> m_form;
};

}  // namespace qviewtest
