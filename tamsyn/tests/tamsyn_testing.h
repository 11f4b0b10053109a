// Helpers of the object model's tests: the registered server, the error information a call
// left, a catcher of the debug channel, a recorder of an object's events, loopback addresses of
// the test's own and waits on the apartment thread's messages.
#pragma once
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cyclereport/xfer_report.h"
#include "local/debugmsg.h"
#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/win/messages.h"
#include "sim/camera.h"
#include "tamsyn/notifyrecord.h"
#include "testsupport/pump.h"
#include "testsupport/testsupport.h"

namespace tamsyntest {

// How long a test waits for the camera or the object model, in milliseconds.
constexpr int kWait = 10000;

// A simulated camera at the address that announces itself only when a test asks and has no report
// or image port.
inline camsim::CameraConfig cameraAt(const std::string& address, const std::string& name) {
    camsim::CameraConfig cfg;
    cfg.address = address;
    cfg.name = name;
    cfg.announceIntervalMs = 0;
    cfg.reportPort = cfg.imagePort = -1;
    return cfg;
}

// ---- the registered server ----

inline std::string modulePath() { return testsupport::binDir() + "/libtamsyn.so"; }

inline HRESULT registerTamsyn() { return nvcom::callModuleEntry(modulePath(), "DllRegisterServer"); }

inline void registerServer() { ASSERT_EQ(registerTamsyn(), S_OK); }

// A fixture for tests whose objects make their inner objects by class identifier through the
// registry.
class Registered : public ::testing::Test {
protected:
    void SetUp() override { registerServer(); }
};

template <class I>
nvcom::ComPtr<I> create(REFCLSID clsid) {
    nvcom::ComPtr<I> p;
    EXPECT_EQ(nvcom::createByClsid(clsid, &p), S_OK);
    return p;
}

// ---- error information ----

// What a failing call left on this thread (description "<none>" when nothing).
inline nvcom::ErrorDetails takeError() {
    nvcom::ErrorDetails d;
    if (!nvcom::takeErrorInfo(&d)) d.description = "<none>";
    return d;
}

// Its description, and where given its source and interface ("<none>" when nothing).
inline std::string lastError(std::string* source = nullptr, GUID* guid = nullptr) {
    const nvcom::ErrorDetails d = takeError();
    if (source) *source = d.source;
    if (guid) *guid = d.guid;
    return d.description;
}

// Its description ("" when nothing).
inline std::string errorText() {
    nvcom::ErrorDetails d;
    return nvcom::takeErrorInfo(&d) ? d.description : std::string();
}

// ---- the debug channel ----

// Makes a window of this thread the user's debug window and keeps every text sent to it (they
// arrive while the thread's messages are run).
class DebugCatcher {
public:
    DebugCatcher() {
        m_hwnd = CreateHiddenWindow(&DebugCatcher::proc, this);
        SetDebugMsgWnd(m_hwnd);
    }
    ~DebugCatcher() {
        SetDebugMsgWnd(0);
        DestroyWindow(m_hwnd);
    }
    DebugCatcher(const DebugCatcher&) = delete;
    DebugCatcher& operator=(const DebugCatcher&) = delete;

    const std::vector<std::string>& texts() const { return m_texts; }
    // Whether any text holds text.
    bool contains(const std::string& text) const { return count(text) > 0; }
    // How many texts hold text.
    int count(const std::string& text) const {
        int n = 0;
        for (const std::string& t : m_texts) n += t.find(text) != std::string::npos;
        return n;
    }

private:
    static LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg != WM_DEBUGWNDMSG) return DefWindowProc(hwnd, msg, wParam, lParam);
        char text[256] = {};
        GlobalGetAtomName(static_cast<ATOM>(lParam), text, sizeof text);
        GlobalDeleteAtom(static_cast<ATOM>(lParam));
        if (auto* self = static_cast<DebugCatcher*>(GetWindowUserData(hwnd))) self->m_texts.push_back(text);
        return 0;
    }
    HWND m_hwnd = 0;
    std::vector<std::string> m_texts;
};

// ---- events ----

struct Event {
    DISPID id;
    std::vector<nvcom::Variant> args;  // natural order

    std::string text(size_t i) const {
        std::string s;
        if (i < args.size() && args[i].vt == VT_BSTR) s = nvcom::toString(args[i].bstrVal);
        return s;
    }
    LONG number(size_t i) const {
        LONG v = 0;
        if (i < args.size()) nvcom::variantToLong(args[i], &v);
        return v;
    }
    IDispatch* object(size_t i) const {
        return i < args.size() && args[i].vt == VT_DISPATCH ? args[i].pdispVal : nullptr;
    }
};

// A sink advised on one source at a time; it hands each event, with its arguments, to a store.
class EventRecorder {
public:
    EventRecorder(const IID& eventIid, std::function<void(Event)> store) : m_iid(eventIid) {
        m_sink = nvcom::makeDispatchSink(eventIid, [store = std::move(store)](DISPID id, DISPPARAMS* p) {
            Event e{id, {}};
            for (UINT i = 0; p && i < p->cArgs; ++i) e.args.emplace_back(*nvcom::eventArg(p, i));
            store(std::move(e));
        });
    }
    ~EventRecorder() { unadvise(); }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    HRESULT advise(IUnknown* source) {
        unadvise();
        m_source = source;
        return nvcom::adviseSink(source, m_iid, m_sink.get(), &m_cookie);
    }
    void unadvise() {
        if (m_source && m_cookie) nvcom::unadviseSink(m_source.get(), m_iid, m_cookie);
        m_source = nullptr;
        m_cookie = 0;
    }

private:
    IID m_iid;
    nvcom::ComPtr<IDispatch> m_sink;
    nvcom::ComPtr<IUnknown> m_source;
    DWORD m_cookie = 0;
};

// Records every event a source fires, in order, while advised.
class EventLog : public EventRecorder {
public:
    explicit EventLog(const IID& eventIid) : EventLog(eventIid, std::make_shared<std::vector<Event>>()) {}

    const std::vector<Event>& events() const { return *m_events; }
    std::vector<DISPID> ids() const {
        std::vector<DISPID> out;
        for (const Event& e : *m_events) out.push_back(e.id);
        return out;
    }
    size_t count(DISPID id) const {
        size_t n = 0;
        for (const Event& e : *m_events) n += e.id == id;
        return n;
    }
    const Event* last(DISPID id) const {
        for (auto it = m_events->rbegin(); it != m_events->rend(); ++it)
            if (it->id == id) return &*it;
        return nullptr;
    }
    void clear() { m_events->clear(); }

private:
    EventLog(const IID& eventIid, std::shared_ptr<std::vector<Event>> events)
        : EventRecorder(eventIid, [events](Event e) { events->push_back(std::move(e)); }), m_events(std::move(events)) {}

    std::shared_ptr<std::vector<Event>> m_events;
};

// ---- addresses and messages ----

// A loopback address no other test process uses at the same time (127.77.x.y from the pid), so
// tests that need the standard command port run in parallel.
inline std::string ownLoopbackAddress() {
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127.77." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + (pid & 0xFF) % 254);
}

// Runs the thread's messages until no notification record of this program is left (every one
// handled or discarded).
inline bool drainNotifications(int budgetMs = 5000) {
    return testsupport::pumpUntil([] { return tamsyn::NotifyRecord::Outstanding() == 0; }, budgetMs);
}

// Runs the thread's messages until none waits.
inline bool drainMessages(int budgetMs = 5000) {
    return testsupport::pumpUntil([] {
        MSG m;
        return !PeekMessage(&m, 0, PM_NOREMOVE);
    }, budgetMs);
}

// Waits until a WM_COMMAND with the routing code (a worker's notification) is the first message
// waiting for this thread, and leaves it there unhandled. Messages queued ahead of it (a line or
// a timer of the link's earlier life) are run, so a busy queue never hides it. The bound is
// generous: on a loaded machine the worker may take seconds to see its link go.
inline bool waitPosted(UINT code, int budgetMs = 20000) {
    const auto start = testsupport::Clock::now();
    for (;;) {
        MSG m;
        if (PeekMessage(&m, 0, PM_NOREMOVE)) {
            if (m.message == WM_COMMAND && m.wParam == code) return true;
            if (PeekMessage(&m, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            continue;
        }
        if (testsupport::msSince(start) > budgetMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Lowers the report time-out of this program for a test and puts the default back after it.
class ShortReportTimeout {
public:
    explicit ShortReportTimeout(DWORD ms) { set(ms); }
    ~ShortReportTimeout() { set(64000); }
    ShortReportTimeout(const ShortReportTimeout&) = delete;
    ShortReportTimeout& operator=(const ShortReportTimeout&) = delete;

private:
    static void set(DWORD ms) {
        nvreg::setDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "CV_ReportTimeoutDefault", ms);
        LoadReportTimeout();
    }
};

}  // namespace tamsyntest
