// Helpers of the debug window's tests: the window made and unloaded as the program does, its
// stored placement, and bounded waits that run Qt and the platform queue.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <string>

#include "msgwnd/tests/msgwnd_testing.h"
#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "programs/debugwnd/debugform.h"

namespace debugwndtest {

inline constexpr const char* kAppKey = "SOFTWARE\\Norvale\\CVDebugWnd";

inline std::string storedPosWnd() {
    return nvreg::getString(HKEY_CURRENT_USER, kAppKey, debugwnd::kPlacementValue).value_or("");
}

inline void storePosWnd(const std::string& value) {
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kAppKey, debugwnd::kPlacementValue, value), ERROR_SUCCESS);
}

// The log goes to a folder of the test.
class StateHome {
public:
    StateHome() { qputenv("XDG_STATE_HOME", m_dir.path().toLocal8Bit()); }
    ~StateHome() { qunsetenv("XDG_STATE_HOME"); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Loads the window as the program does (not shown yet), with the settings store registered.
inline debugwnd::frmDebug* loadWindow() {
    EXPECT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libzktalreghelper.so", "DllRegisterServer"), S_OK);
    nvforms::InstallEventLoopBridge();
    return nvforms::Forms::get<debugwnd::frmDebug>(QString::fromLatin1(debugwnd::kFormName));
}

// Closes the window as the user does and waits until it is gone (its settings written).
inline bool closeWindow(debugwnd::frmDebug* w) {
    QPointer<debugwnd::frmDebug> alive(w);
    w->close();
    return msgwndtest::pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return alive.isNull();
    });
}

}  // namespace debugwndtest
