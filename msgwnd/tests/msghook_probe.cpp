// A message hook module for the tests: keeps the callback it is given and counts the calls of its
// entry point, and lets a test call that callback from a thread of its own.
#include <atomic>
#include <cstdint>
#include <thread>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
using Callback = void (*)(const char*, uint32_t);
std::atomic<Callback> g_callback{nullptr};
std::atomic<int> g_calls{0};
}  // namespace

PROBE_EXPORT void TISetMsgHook(Callback callback) {
    g_callback.store(callback);
    g_calls.fetch_add(1);
}

PROBE_EXPORT int probeSetCalls() { return g_calls.load(); }
PROBE_EXPORT bool probeHasCallback() { return g_callback.load() != nullptr; }

// Calls the kept callback count times from a new thread and waits for that thread.
PROBE_EXPORT void probeSendFromThread(const char* text, uint32_t colour, int count) {
    std::thread t([=] {
        for (int i = 0; i < count; ++i)
            if (Callback cb = g_callback.load()) cb(text, colour);
    });
    t.join();
}
