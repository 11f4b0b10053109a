// What the tests of the main window's camera buttons share: the camera toolbar and a button found
// by its caption, a user's click on one, the simulated network cameras they stand for (announced
// until the program has heard them), the main window's link flags and the camera in focus.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "forms/tests/window_testing.h"
#include "forms/toolbar.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "sim/camera.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"

namespace zelkovatest {

inline nvforms::Toolbar& camToolbar() {
    return *zelkova::g_MainForm->findChild<nvforms::Toolbar*>(QStringLiteral("CamToolbar"));
}

inline nvforms::Button* buttonCaptioned(const std::string& caption) {
    nvforms::Toolbar& bar = camToolbar();
    for (int i = 1; i <= bar.Buttons().Count(); ++i)
        if (bar.Buttons(i)->Caption().toStdString() == caption) return bar.Buttons(i);
    return nullptr;
}

// The user's click on a camera toolbar button.
inline void click(nvforms::Button* b) {
    ASSERT_TRUE(b);
    camToolbar().pressed(b);
}

inline bool connectionFlag(HRESULT (_ImageConnection::*get)(VARIANT_BOOL*)) {
    _ImageConnection* conn = zelkova::g_MainForm->imageConnection();
    VARIANT_BOOL v = VARIANT_FALSE;
    return conn && SUCCEEDED((conn->*get)(&v)) && v != VARIANT_FALSE;
}

inline std::string focusName() {
    nvcom::ComPtr<IDvDevice> focus;
    zelkova::g_MainForm->coordinator()->DeviceFocusGet(focus.put());
    nvcom::Bstr name;
    if (focus) focus->get_Name(name.put());
    return name.str();
}

// A network camera at that address, named so, announcing itself only when told.
inline camsim::CameraConfig simulated(const std::string& address, const std::string& name) {
    camsim::CameraConfig cfg;
    cfg.address = address;
    cfg.name = name;
    cfg.announceIntervalMs = 0;
    return cfg;
}

// The camera announces itself until its button is enabled (the coordinator's listener may still
// be starting when the first announcement goes).
inline bool discovered(camsim::Camera& cam, const std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        cam.announceNow();
        if (windowtest::qtPumpUntil([&] { return buttonCaptioned(name)->Enabled(); }, 200)) return true;
    }
    return false;
}

}  // namespace zelkovatest
