// What the utility's window tests share: the object model's server registered, the per-user
// settings of the program, a stepped clock whose waits also let the window's events run, and the
// main window loaded and unloaded by name.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <cstdlib>
#include <string>

#include "forms/core/clock.h"
#include "forms/core/manualclock.h"
#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/inputgate.h"
#include "forms/lists.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/testing/userinput.h"
#include "forms/tests/window_testing.h"
#include "forms/usersettings.h"
#include "kit/cameradropdown.h"
#include "platform/com/cocreate.h"
#include "programs/normalize/appstate.h"
#include "programs/normalize/dialogs.h"
#include "programs/normalize/frmmain.h"
#include "programs/normalize/normalizelogic.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"

namespace normtest {

// A stepped clock: each wait runs the thread's pending events briefly (lines and records that
// arrived meanwhile are handled, as inside a real wait) and then lets the time pass at once.
class PumpingClock final : public nvforms::Clock {
public:
    std::int64_t now() const override { return m_clock.now(); }
    TimerId startTimer(int intervalMs, bool singleShot, std::function<void()> fn) override {
        return m_clock.startTimer(intervalMs, singleShot, std::move(fn));
    }
    void stopTimer(TimerId id) override { m_clock.stopTimer(id); }
    void wait(int ms) override {
        if (beforeWait) beforeWait(ms);
        {
            // As in the program's own waits, the user's input waits for the work.
            const nvforms::BusyScope busy;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        m_clock.advance(ms);
    }
    // What the test does at each wait, before it passes.
    std::function<void(int ms)> beforeWait;
    nvforms::ManualClock& manual() { return m_clock; }

private:
    nvforms::ManualClock m_clock;
};

// The operator picks an entry of the camera list (added first when it is not listed, as a typed
// address is): the list clears the focus, makes the entry the focus device and then tells the
// window, as it does for a user.
inline void pickCamera(normalize::frmMain* f, const std::string& entry) {
    auto* list = f->findChild<zelkit::CameraDropdown*>(QStringLiteral("CameraDropdown1"));
    ASSERT_NE(list, nullptr);
    auto* box = list->findChild<nvforms::ComboBox*>(QStringLiteral("ctl"));
    ASSERT_NE(box, nullptr);
    const QString text = QString::fromStdString(entry);
    int index = -1;
    for (int i = 0; i < box->ListCount() && index < 0; ++i)
        if (box->List(i) == text) index = i;
    if (index < 0) {
        box->AddItem(text);
        index = box->ListCount() - 1;
    }
    box->setListIndex(index);
}

// The operator opens the camera list and clicks an entry with the mouse (added first when it is
// not listed); the click is queued as the window system queues it.
inline void clickCameraInOpenList(normalize::frmMain* f, const std::string& entry) {
    auto* list = f->findChild<zelkit::CameraDropdown*>(QStringLiteral("CameraDropdown1"));
    ASSERT_NE(list, nullptr);
    auto* box = list->findChild<nvforms::ComboBox*>(QStringLiteral("ctl"));
    ASSERT_NE(box, nullptr);
    auto* combo = qobject_cast<QComboBox*>(box->inner());
    ASSERT_NE(combo, nullptr);
    const QString text = QString::fromStdString(entry);
    int index = combo->findText(text);
    if (index < 0) {
        box->AddItem(text);
        index = combo->count() - 1;
    }
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    nvforms::testing::QueueClickAt(view->viewport(), view->visualRect(view->model()->index(index, 0)).center());
}

inline QString qname(std::string_view name) { return QString::fromUtf8(name.data(), static_cast<int>(name.size())); }

inline std::string setting(const std::string& section, const std::string& key) {
    return nvforms::GetSetting(normalize::kProgramName, section, key, "<none>");
}
inline void store(const std::string& section, const std::string& key, const std::string& value) {
    nvforms::SaveSetting(normalize::kProgramName, section, key, value);
}

class NormalizeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("NORVALE_DISCOVERY_PORT")) testsupport::useFreeDiscoveryPort();
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
        nvforms::InstallEventLoopBridge();
        nvforms::setClock(&m_clock);
        normalize::ResetModule();
        // Every case starts as the first start.
        for (const char* section : {normalize::kFormValueSection, normalize::kWindowStateSection})
            nvforms::DeleteSetting(normalize::kProgramName, section);
        normalize::RegisterNormalizeForms();
    }
    void TearDown() override {
        // A test's hook uses the test's locals, gone by now: the close sequence's waits run without it.
        m_clock.beforeWait = {};
        unload();
        nvforms::clearModalHandlers();
        nvforms::setClock(nullptr);
        nvforms::RemoveEventLoopBridge();
        normalize::SetReplyLimitMs(normalize::kCommandTimeoutMs);
    }
    normalize::frmMain* load() {
        auto* f = nvforms::Forms::get<normalize::frmMain>(QString::fromLatin1(normalize::kMainFormName));
        m_form = f;
        return f;
    }
    // Unloads the main window (the close sequence) and runs the events until every window is gone.
    void unload() {
        if (m_form) m_form->Unload();
        windowtest::qtPumpUntil([&] { return !m_form && nvforms::Forms::Count() == 0; }, 10000);
    }
    template <class T>
    T* ctl(nvforms::Form* f, const char* name) {
        T* c = f->control<T>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    PumpingClock m_clock;
    nvforms::ScriptedPrompter m_prompts;
    QPointer<normalize::frmMain> m_form;
};

}  // namespace normtest
