#include "tamsyn/eventwindow.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win/runtime.h"
#include "platform/win/sync.h"

namespace tamsyn {

namespace {

constexpr const char* kTableName = "EVENTWND_MMFWNDARRAY";
constexpr const char* kTableMutexName = "EVENTWND_MMFMUTEX";

std::atomic<HWND> g_window{0};
std::atomic<EventWindow::Handler> g_handlers[EventWindow::RangeCount];

// The open table of this process. stateLock guards the two objects (open, close, use); the named
// mutex then orders the table operations of every process.
struct Table {
    std::mutex stateLock;
    std::unique_ptr<nvrt::NamedMutex> mutex;
    std::unique_ptr<nvrt::SharedMapping> mapping;
};
Table& table() {
    static auto* t = new Table;  // outlives every static destructor that might still post
    return *t;
}

LRESULT callHandler(EventWindow::Range range, UINT code, LPARAM param) {
    EventWindow::Handler h = g_handlers[range].load();
    return h ? h(code, param) : 0;
}

// Under the named mutex (held by the caller): drops the entries whose windows are gone, keeping
// the order of the others.
void reclaimDead(EventWindowArray* t) {
    uint32_t kept = 0;
    const uint32_t n = t->count > EVW_TABLE_ENTRIES ? EVW_TABLE_ENTRIES : t->count;
    for (uint32_t i = 0; i < n; ++i) {
        const HWND h = t->windows[i];
        if (h != 0 && IsWindow(h)) t->windows[kept++] = h;
    }
    for (uint32_t i = kept; i < n; ++i) t->windows[i] = 0;
    t->count = kept;
}

}  // namespace

EventWindow::Handler EventWindow::SetHandler(Range range, Handler handler) {
    if (range < 0 || range >= RangeCount) return nullptr;
    return g_handlers[range].exchange(handler);
}

HWND EventWindow::Handle() { return g_window.load(); }

void EventWindow::Create() {
    if (g_window.load() != 0) return;
    HWND hwnd = CreateHiddenWindow(&EventWindow::WindowProc);
    if (hwnd == 0) return;
    HWND expected = 0;
    if (!g_window.compare_exchange_strong(expected, hwnd)) {  // another thread was quicker
        DestroyWindow(hwnd);
        return;
    }
    if (OpenTable()) AddToTable(hwnd);
}

void EventWindow::Destroy() {
    HWND hwnd = g_window.load();
    if (hwnd == 0) return;
    if (TableIsOpen()) RemoveFromTable(hwnd);
    DestroyWindow(hwnd);
    g_window.store(0);
    CloseTable();
}

bool EventWindow::Post(UINT code, LPARAM param) {
    HWND hwnd = g_window.load();
    if (hwnd == 0) return false;
    return PostMessage(hwnd, WM_COMMAND, code, param) != FALSE;
}

void EventWindow::BroadcastText(UINT code, const char* text) {
    if (!TableIsOpen()) return;
    PostToAll(WM_COMMAND, code, text);
}

void EventWindow::PumpOne(bool allWindows) {
    HWND filter = 0;
    if (!allWindows) {
        filter = g_window.load();
        if (filter == 0) return;  // no event window: nothing of ours can be waiting
    }
    MSG msg;
    if (!PeekMessage(&msg, filter, PM_REMOVE)) return;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
}

void EventWindow::WaitStep(int ms, bool allWindows) {
    if (!GetWaitPump()) {
        PumpOne(allWindows);
        if (ms > 0) nvrt::Sleep(static_cast<DWORD>(ms));
        return;
    }
    // The pump may come back early once something ran; the step still lasts its time.
    if (ms > 0) PumpWhileWaitingFor(ms);
    else PumpWhileWaiting(0);
}

void EventWindow::WaitForEvent(int ms, bool allWindows) {
    if (!GetWaitPump()) return WaitStep(ms, allWindows);
    PumpWhileWaiting(std::min(ms, kMaxWaitStepMs));
}

int EventWindow::WaitSlice(int ms) { return GetWaitPump() ? std::min(ms, kMaxWaitStepMs) : ms; }

LRESULT EventWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_COMMAND) return DefWindowProc(hwnd, msg, wParam, lParam);
    const WPARAM code = wParam;
    if (code >= EVW_ASCII_BASE && code < EVW_ASCII_BASE + EVW_RANGE_SIZE)
        return callHandler(RangeAscii, static_cast<UINT>(code), lParam);
    if (code >= EVW_COORDINATOR_BASE && code < EVW_COORDINATOR_BASE + EVW_RANGE_SIZE) {
        if (code != EVW_COORDINATOR_BASE) return callHandler(RangeCoordinator, static_cast<UINT>(code), lParam);
        // Only an atom post carries an atom of its own; a plain post's number is nobody's to delete.
        if (lParam == 0 || !DispatchingAtomPost()) return 0;
        const auto atom = static_cast<ATOM>(lParam);
        char text[256] = {};
        GlobalGetAtomName(atom, text, sizeof text);
        LRESULT r = callHandler(RangeCoordinator, static_cast<UINT>(code), reinterpret_cast<LPARAM>(text));
        GlobalDeleteAtom(atom);
        return r;
    }
    if (code >= EVW_REPORT_BASE && code < EVW_REPORT_BASE + EVW_RANGE_SIZE)
        return callHandler(RangeReport, static_cast<UINT>(code), lParam);
    if (code >= EVW_IMAGE_BASE && code < EVW_IMAGE_BASE + EVW_RANGE_SIZE)
        return callHandler(RangeImage, static_cast<UINT>(code), lParam);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The shared table

bool EventWindow::OpenTable() {
    Table& t = table();
    std::lock_guard<std::mutex> lk(t.stateLock);
    if (t.mutex && t.mapping) return true;
    auto mutex = std::make_unique<nvrt::NamedMutex>();
    if (!mutex->open(kTableMutexName)) return false;
    if (mutex->wait(INFINITE) != WAIT_OBJECT_0) return false;
    auto mapping = std::make_unique<nvrt::SharedMapping>();
    const bool mapped = mapping->open(kTableName, sizeof(EventWindowArray));
    mutex->release();
    if (!mapped) return false;
    t.mutex = std::move(mutex);
    t.mapping = std::move(mapping);
    return true;
}

void EventWindow::CloseTable() {
    Table& t = table();
    std::lock_guard<std::mutex> lk(t.stateLock);
    t.mapping.reset();
    t.mutex.reset();
}

bool EventWindow::TableIsOpen() {
    Table& t = table();
    std::lock_guard<std::mutex> lk(t.stateLock);
    return t.mutex && t.mapping;
}

EventWindowArray* EventWindow::LockTable() {
    Table& t = table();
    t.stateLock.lock();
    if (!t.mutex || !t.mapping || t.mapping->size() < sizeof(EventWindowArray)) {
        t.stateLock.unlock();
        return nullptr;
    }
    if (t.mutex->wait(INFINITE) != WAIT_OBJECT_0) {
        t.stateLock.unlock();
        return nullptr;
    }
    return static_cast<EventWindowArray*>(t.mapping->data());
}

void EventWindow::UnlockTable(EventWindowArray* view) {
    if (!view) return;
    Table& t = table();
    t.mutex->release();
    t.stateLock.unlock();
}

bool EventWindow::AddToTable(HWND hwnd) {
    EventWindowArray* t = LockTable();
    if (!t) return false;
    if (t->count >= EVW_TABLE_ENTRIES) reclaimDead(t);
    bool added = false;
    if (t->count < EVW_TABLE_ENTRIES) {
        t->windows[t->count] = hwnd;
        ++t->count;
        added = true;
    }
    UnlockTable(t);
    return added;
}

void EventWindow::RemoveFromTable(HWND hwnd) {
    EventWindowArray* t = LockTable();
    if (!t) return;
    const uint32_t n = t->count > EVW_TABLE_ENTRIES ? EVW_TABLE_ENTRIES : t->count;
    for (uint32_t i = 0; i < n; ++i) {
        if (t->windows[i] != hwnd) continue;
        std::memmove(&t->windows[i], &t->windows[i + 1], (n - i - 1) * sizeof(t->windows[0]));
        t->windows[n - 1] = 0;
        t->count = n - 1;
        break;
    }
    UnlockTable(t);
}

int EventWindow::PostToAll(UINT msg, WPARAM wParam, const char* text) {
    if (!text || !*text) return 0;
    EventWindowArray* t = LockTable();
    if (!t) return 0;
    const std::string s(text);
    int posted = 0;
    uint32_t kept = 0;
    const uint32_t n = t->count > EVW_TABLE_ENTRIES ? EVW_TABLE_ENTRIES : t->count;
    for (uint32_t i = 0; i < n; ++i) {
        const HWND h = t->windows[i];
        // An entry of a process that ended without removing it (or of a life of its pid that has
        // ended) never names a window again: it is cleared on the way, the others keep their order.
        if (h == 0 || nvrt::WindowOwnerEnded(h)) continue;
        t->windows[kept++] = h;
        if (!IsWindow(h)) continue;
        // One atom reference per post (added here for a window of this process, by the receiver
        // for another process's); a failed post leaves none behind.
        if (PostAtomMessage(h, msg, wParam, s)) ++posted;
    }
    for (uint32_t i = kept; i < n; ++i) t->windows[i] = 0;
    t->count = kept;
    UnlockTable(t);
    return posted;
}

std::vector<HWND> EventWindow::TableEntries() {
    std::vector<HWND> out;
    EventWindowArray* t = LockTable();
    if (!t) return out;
    const uint32_t n = t->count > EVW_TABLE_ENTRIES ? EVW_TABLE_ENTRIES : t->count;
    out.assign(t->windows, t->windows + n);
    UnlockTable(t);
    return out;
}

}  // namespace tamsyn
