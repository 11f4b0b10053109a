// TalThread: owner of one worker thread, reporting its state through HRESULT-style codes.
//
// A thread is never killed here. Terminate() ends only a thread that has not begun its procedure;
// a running thread ends when its procedure returns, and its owner makes it return by waking what
// it is blocked on (closing its link), which the object model does before it calls Terminate().
#pragma once
#include <memory>

#include "platform/wintypes.h"

// Result codes.
constexpr long TALTHREAD_E_WAIT = static_cast<long>(0x80040D00);        // wait timed out or failed
constexpr long TALTHREAD_E_NOTHREAD = static_cast<long>(0x80040D01);    // no thread
constexpr long TALTHREAD_E_HAVETHREAD = static_cast<long>(0x80040D02);  // Create while holding one
constexpr long TALTHREAD_E_FAIL = static_cast<long>(0x80004005);        // the system refused

// Priority codes of Create and ChangePriority.
constexpr DWORD TALTHREAD_PRIORITY_NORMAL = 0x80000001;
constexpr DWORD TALTHREAD_PRIORITY_BELOW_NORMAL = 0x80000002;
constexpr DWORD TALTHREAD_PRIORITY_ABOVE_NORMAL = 0x80000003;
constexpr DWORD TALTHREAD_PRIORITY_LOWEST = 0x80000004;
constexpr DWORD TALTHREAD_PRIORITY_HIGHEST = 0x80000005;
constexpr DWORD TALTHREAD_PRIORITY_TIME_CRITICAL = 0x80000006;

// The worker procedure: one pointer argument, a 32-bit exit code.
using TalThreadProc = DWORD (*)(void* arg);

class NV_EXPORT TalThread {
public:
    TalThread();
    // Waits for the thread to end, then closes it. A thread still suspended before its procedure
    // ends without running it.
    virtual ~TalThread();
    TalThread(const TalThread&) = delete;
    TalThread& operator=(const TalThread&) = delete;

    // Starts proc(arg). The name (at most 15 characters are kept) is the thread's name as
    // `ps -L` and debuggers show it. stackSize 0: the default. 0, TALTHREAD_E_HAVETHREAD (a thread
    // is held; Close first) or TALTHREAD_E_FAIL.
    long Create(const char* name, TalThreadProc proc, void* arg, DWORD priority = TALTHREAD_PRIORITY_NORMAL,
                DWORD stackSize = 0, bool startSuspended = false);
    // A code of the table sets that priority (as far as the system lets this user); other codes
    // change nothing. 0, or TALTHREAD_E_NOTHREAD.
    long ChangePriority(DWORD priority);
    // Suspend and Resume count like the system's: a thread whose count is above zero does not
    // begin its procedure. A thread already inside its procedure is not stopped by Suspend.
    long Suspend();
    long Resume();
    // A thread still suspended before its procedure ends without running it; a running thread is
    // not stopped (see above) and a warning goes on the debug channel.
    void Terminate();
    // ms -1: without limit. 0 when the thread has ended, TALTHREAD_E_WAIT when it has not within
    // ms, TALTHREAD_E_NOTHREAD without a thread.
    long WaitForClose(int ms);
    // Forgets the thread; a thread still running goes on by itself (detached).
    void Close();

    struct Control;  // shared between the owner and the running thread

private:
    std::shared_ptr<Control> m_thread;
};
