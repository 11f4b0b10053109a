// Window messages: a per-thread message queue that any event loop can wait on (its eventfd),
// windows owned by the thread that creates them, posts within a process and to a window of
// another process of the same user, timers on the owning thread and global atoms.
//
// A window handle names one life of a process and a window in it: the pid, the generation of the
// process (folded from its start time, so a pid that the system hands out again names another
// life) and the window number (see nvrt::MakeWindowHandle). A post to a window of this process
// goes straight into the owner thread's queue. A post to another process goes as one datagram to
// that process's Unix-domain socket in RuntimeDir()/msg; a receiver thread of that process puts it
// into the owner thread's queue, and stops reading its socket while that queue is full, so the
// sender learns of a full queue as a failed post. Only plain numbers and texts cross a process:
// PostMessage carries wParam/lParam as numbers, PostAtomMessage carries text.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "platform/wintypes.h"

using HWND = uint64_t;
using ATOM = uint16_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    bool atomPost = false;  // lParam is the atom of PostAtomMessage, with a reference of its own
};

// Windows. A window belongs to the thread that created it; its procedure runs only there.
// userData is kept with the window (GetWindowUserData). When that thread ends, its windows go too.
NV_EXPORT HWND CreateHiddenWindow(WNDPROC proc, void* userData = nullptr);
// On the owner thread the procedure gets WM_DESTROY first. Messages still queued for the window
// are dropped (with the atom of an atom post), and its timers stop.
NV_EXPORT BOOL DestroyWindow(HWND hwnd);
// For a window of this process: it exists. For another process's window: that process of this
// user is alive, it is the same life of that pid (its generation matches) and its message socket
// exists. A handle of an earlier life of this process's own pid names no window.
NV_EXPORT BOOL IsWindow(HWND hwnd);
NV_EXPORT void* GetWindowUserData(HWND hwnd);
NV_EXPORT LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure directly on the calling thread (same process only).
NV_EXPORT LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Posts. False when the window does not exist, its process is gone or its queue is full (a queue
// holds 10000 posted messages). hwnd 0 posts a thread message to the calling thread. A post to
// another process is true once its datagram is in that process's socket, and then it is
// delivered unless the window goes away first. While the receiver's queue is full it leaves its
// socket unread, so the socket fills and posts to it fail: the first such post waits up to
// 250 ms for room, later ones fail at once until one gets through again.
NV_EXPORT BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts msg with lParam = a global atom that holds text (at most 255 characters) at the
// receiver: in this process the atom is added here (one more reference) and the post made;
// for another process the text travels in the datagram and the receiver adds the atom.
// The atom's name is the text exactly as posted: a text that differs from an existing atom only
// in case gets an atom of its own rather than the other's spelling.
// On failure no reference is left behind.
NV_EXPORT BOOL PostAtomMessage(HWND hwnd, UINT msg, WPARAM wParam, const std::string& text);
// Posts a thread message (hwnd 0) to the calling thread's own queue or to another thread of
// this process (by its thread id, GetCurrentThreadId()).
NV_EXPORT BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
NV_EXPORT void PostQuitMessage(int exitCode);
NV_EXPORT DWORD GetCurrentThreadId();

// The calling thread's queue. filter 0: any message of the thread; else only that window's.
// Posted messages come in the order they were posted; then WM_QUIT (filter 0 only); due timers
// appear as WM_TIMER only when no posted message matches. Never waits.
NV_EXPORT BOOL PeekMessage(MSG* msg, HWND filter, UINT removeFlags);
// Waits up to timeoutMs (-1 forever) for a message; false on time-out or WM_QUIT.
NV_EXPORT BOOL GetMessageTimeout(MSG* msg, HWND filter, int timeoutMs);
NV_EXPORT BOOL TranslateMessage(const MSG* msg);
NV_EXPORT LRESULT DispatchMessage(const MSG* msg);
// Within a window procedure called by DispatchMessage: whether the message came from
// PostAtomMessage, so that its lParam is an atom holding a reference for this message. A plain
// post's number may name any atom of the process, and must not be taken as one.
NV_EXPORT BOOL DispatchingAtomPost();
// A file descriptor that is readable while the calling thread's queue holds a message or a
// timer is due (for poll/QSocketNotifier). Owned by the queue. It is an epoll set over an eventfd
// and a timerfd: wait on it, never read it; taking the messages makes it quiet again.
NV_EXPORT int GetQueueEventFd();
// Milliseconds until the calling thread's next timer is due, or -1 when it has none.
NV_EXPORT int NextTimerDueMs();
// Dispatches every waiting message of the calling thread; returns how many.
NV_EXPORT int PumpWaitingMessages();

// Waits of blocking calls. A call that blocks on a thread that runs an event loop (the apartment
// thread of a program with windows) keeps that loop going while it waits, by calling
// PumpWhileWaiting in steps of at most kMaxWaitStepMs. Each thread may set the pump that does
// this (a toolkit's nested loop); without one the thread's own queue is run.
constexpr int kMaxWaitStepMs = 50;
// Runs events for at most ms milliseconds (0: only what waits now) and returns; it may return
// earlier once something has run, so that the caller looks at its condition again.
using WaitPump = void (*)(int ms);
// Sets the calling thread's pump (nullptr: the default); returns the one it replaces.
NV_EXPORT WaitPump SetWaitPump(WaitPump fn);
// The calling thread's pump, or nullptr while it has the default.
NV_EXPORT WaitPump GetWaitPump();
// With a pump set on this thread, calls it. Otherwise dispatches the messages waiting for this
// thread and, when none did, waits on its queue for at most ms for one to come and runs it.
NV_EXPORT void PumpWhileWaiting(int ms);
// Lets ms pass while events keep running: PumpWhileWaiting in steps of at most kMaxWaitStepMs
// until the time is up (a pump may come back early once something ran).
NV_EXPORT void PumpWhileWaitingFor(int ms);

// A user asked to end the program (a window's close, held while a wait ran): long work that
// can stop early looks at this between its steps and ends cleanly, so the close follows soon.
// Process-wide, so a worker thread of that work may look too. The toolkit's input layer sets it
// and clears it once the held close has been delivered.
NV_EXPORT void SetWaitStopRequested(bool requested);
NV_EXPORT bool WaitStopRequested();

// Timers on the thread that owns hwnd (hwnd 0: the calling thread). With a proc, the timer calls
// it when dispatched; without, the window procedure gets WM_TIMER with wParam = id. Periods below
// 10 ms count as 10 ms. With hwnd 0 an id that names no timer of the thread is replaced by a new
// one, which is returned. DispatchMessage calls a TIMERPROC only for a timer set with it, never
// for one named by a posted WM_TIMER.
NV_EXPORT UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
NV_EXPORT BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Global atoms: process-wide, reference-counted, texts of at most 255 characters, compared
// without regard to case. 0 means failure.
NV_EXPORT ATOM GlobalAddAtom(const char* text);
NV_EXPORT ATOM GlobalDeleteAtom(ATOM atom);  // returns 0 on success
NV_EXPORT UINT GlobalGetAtomName(ATOM atom, char* buffer, int size);
NV_EXPORT int GlobalAtomRefCount(ATOM atom);  // 0 when unknown (for tests and diagnostics)

namespace nvrt {

// The parts of a window handle: pid (22 bits, the kernel's limit), generation (20 bits, never 0)
// and window number (22 bits, never 0), from the top down.
constexpr int kHandleWindowBits = 22;
constexpr int kHandleGenerationBits = 20;
constexpr uint32_t kMaxWindowNumber = (1u << kHandleWindowBits) - 1;
constexpr uint32_t kMaxGeneration = (1u << kHandleGenerationBits) - 1;
constexpr pid_t kMaxHandlePid = (1 << 22) - 1;

constexpr HWND MakeWindowHandle(pid_t pid, uint32_t generation, uint32_t number) {
    return (static_cast<HWND>(static_cast<uint32_t>(pid)) << (kHandleWindowBits + kHandleGenerationBits)) |
           (static_cast<HWND>(generation & kMaxGeneration) << kHandleWindowBits) | (number & kMaxWindowNumber);
}
constexpr pid_t HandlePid(HWND h) { return static_cast<pid_t>(h >> (kHandleWindowBits + kHandleGenerationBits)); }
constexpr uint32_t HandleGeneration(HWND h) { return static_cast<uint32_t>(h >> kHandleWindowBits) & kMaxGeneration; }
constexpr uint32_t HandleWindowNumber(HWND h) { return static_cast<uint32_t>(h) & kMaxWindowNumber; }

// The generation of a living process (from its start time), or 0 when it cannot be read (no such
// process, or no /proc).
NV_EXPORT uint32_t ProcessGeneration(pid_t pid);
// The generation of this process's handles.
NV_EXPORT uint32_t CurrentProcessGeneration();
// True when the life of the process that hwnd names has ended: no such process of this user, or
// its pid now names another life (the generation differs). Such a handle never names a window
// again, so shared tables may drop it. A handle of a live process says false even when that
// window has gone (IsWindow tells).
NV_EXPORT bool WindowOwnerEnded(HWND hwnd);

}  // namespace nvrt
