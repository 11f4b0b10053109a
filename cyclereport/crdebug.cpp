/*
 * Passes debug messages and assertion reports to one replaceable observer first, then on to the
 * local debug routines. The observer is copied under the lock and called outside it, so it may
 * itself send a message or replace the observer without deadlocking.
 */
#include "cyclereport/crdebug.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "local/debugmsg.h"

namespace cyclereport {
namespace {

std::mutex g_observerLock;
MessageObserver g_observer;

void send(int flags, const std::string& text) {
    MessageObserver observer;
    {
        std::lock_guard<std::mutex> lk(g_observerLock);
        observer = g_observer;
    }
    if (observer) observer(flags, text);
    // The text goes through "%s" so that percent signs in it are not read as format specifiers.
    DebugWndMsg(flags, "%s", text.c_str());
}

}  // namespace

void DebugMsg(int flags, const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    // Longer messages are cut to 511 characters plus the NUL.
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    send(flags, buf);
}

void AssertReport(const char* file, int line, const char* text) {
    MessageObserver observer;
    {
        std::lock_guard<std::mutex> lk(g_observerLock);
        observer = g_observer;
    }
    if (observer) observer(kMsgSerious, talAssertReportText(file, line, text));
    handleAssert(file, line, text);
}

void SetMessageObserver(MessageObserver observer) {
    std::lock_guard<std::mutex> lk(g_observerLock);
    g_observer = std::move(observer);
}

}  // namespace cyclereport
