// Csema: one class for a binary semaphore, a mutex or a counting semaphore. It counts the threads
// waiting in Take, so destroying it releases them (Take returns 1) instead of leaving them
// blocked.
//
// The mutex kinds are owned by a thread and recursive for it: the owner may take it again and
// must give it back as often. A mutex whose owner thread ends while holding it is abandoned: the
// next Take gets it and returns 1 although the caller then owns it.
#pragma once
#include <memory>

#include "platform/wintypes.h"

enum CsemaType : int {
    CSEMA_BINARY = 0,    // semaphore with maximum count 1; initial count 0 or 1
    CSEMA_MUTEX = 1,     // mutex, not initially owned; initial count ignored
    CSEMA_MUTEX_2 = 2,   // the same as CSEMA_MUTEX
    CSEMA_COUNTING = 3,  // semaphore with maximum count 1000
};

class NV_EXPORT Csema {
public:
    // A creation the system would refuse (an initial count above the maximum or below 0, a type
    // outside the table) leaves the object without a kernel object: Take returns 1 at once and
    // Give does nothing. A counting semaphore with an initial count of 1000 or more is reported
    // as the assertion "init_count < 1000".
    Csema(CsemaType type, int initCount);
    // Releases every waiter once (a mutex only when this thread owns it), waits about a second
    // for them to leave (the assertion "_num_pending == 0" when they do not) and closes; a thread
    // still waiting after that returns 1 then.
    ~Csema();
    Csema(const Csema&) = delete;
    Csema& operator=(const Csema&) = delete;

    // ms 0 or -1: without limit; other values: the time-out in milliseconds. 0 when obtained,
    // 1 otherwise (time-out, no kernel object, being destroyed, or an abandoned mutex).
    int Take(int ms);
    // Releases once; a release the kernel object refuses (a full semaphore, a mutex this thread
    // does not own) is ignored. Always 0.
    int Give();
    // The number of threads inside Take.
    int NumTasksPending();

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;  // waiters hold it too, so a late waiter never outlives it
};
