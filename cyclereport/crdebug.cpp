#include "cyclereport/crdebug.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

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
}

}  // namespace

void DebugMsg(int flags, const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    send(flags, buf);
}

void AssertReport(const char* file, int line, const char* text) {
    char buf[512];
    snprintf(buf, sizeof buf, "Assert Exception, file %s, line %d : %s", file, line, text);
    send(kMsgSerious, buf);
}

void SetMessageObserver(MessageObserver observer) {
    std::lock_guard<std::mutex> lk(g_observerLock);
    g_observer = std::move(observer);
}

}  // namespace cyclereport
