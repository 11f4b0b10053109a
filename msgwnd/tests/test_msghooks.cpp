// Hook modules and the trace level: the first control that allows hooks hands its callback to the
// loaded modules named in the registry, a hook's thread adds lines, a second control changes
// nothing, a named module that is not loaded stays unloaded; the trace switches follow the level
// while hooks are allowed and are reset when the control goes, as another process sees them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "local/trace.h"
#include "msgwnd/msghooks.h"
#include "msgwnd/tests/msgwnd_testing.h"
#include "platform/registry/registry.h"
#include "testsupport/process.h"
#include "testsupport/testsupport.h"

using msgwndtest::pumpUntil;
using msgwndtest::shownControl;
using zkmsgwnd::ZkMsgWnd;

namespace {

constexpr const char* kHookKey = "SOFTWARE\\Norvale\\TIMsgWnd\\MsgHooks";
constexpr const char* kProbe = "libzkmsghook_probe.so";
constexpr const char* kAbsent = "libzkmsghook_absent.so";

// The probe module, loaded by the test (the control never loads one).
class Probe {
public:
    Probe() {
        m_handle = ::dlopen((testsupport::binDir() + "/" + kProbe).c_str(), RTLD_NOW);
        if (!m_handle) return;
        calls = reinterpret_cast<int (*)()>(::dlsym(m_handle, "probeSetCalls"));
        hasCallback = reinterpret_cast<bool (*)()>(::dlsym(m_handle, "probeHasCallback"));
        sendFromThread = reinterpret_cast<void (*)(const char*, uint32_t, int)>(::dlsym(m_handle, "probeSendFromThread"));
    }
    ~Probe() {
        if (m_handle) ::dlclose(m_handle);
    }
    bool ok() const { return m_handle && calls && hasCallback && sendFromThread; }
    int (*calls)() = nullptr;
    bool (*hasCallback)() = nullptr;
    void (*sendFromThread)(const char*, uint32_t, int) = nullptr;

private:
    void* m_handle = nullptr;
};

void nameHookModules() {
    for (const char* m : {"not-a-module.so", kProbe, kAbsent}) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, (std::string(kHookKey) + "\\" + m).c_str(), KEY_ALL_ACCESS, &k,
                                 nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
}

bool loaded(const char* module) {
    void* h = ::dlopen((testsupport::binDir() + "/" + module).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
}

}  // namespace

TEST(MsgHooks, FirstAllowingControlOwnsAndAHookThreadAddsLines) {
    nameHookModules();
    Probe probe;
    ASSERT_TRUE(probe.ok());
    ASSERT_FALSE(loaded(kAbsent));

    auto first = shownControl();
    first->setAllowExternalMessageHooks(true);
    EXPECT_NE(zkmsgwnd::hookOwner(), nullptr);
    EXPECT_EQ(probe.calls(), 1);
    EXPECT_TRUE(probe.hasCallback());
    EXPECT_FALSE(loaded(kAbsent)) << "a named module that is not loaded stays unloaded";

    // Lines from another thread, many at once: every one stored, one repaint queued for the burst.
    probe.sendFromThread("from a hook thread", 0x0000FF, 50);
    EXPECT_EQ(first->MsgCount(), 50);
    EXPECT_EQ(first->entryAt(0), "000000FFfrom a hook thread");
    EXPECT_TRUE(pumpUntil([&] { return first->MsgCount() == 50; }));

    // A second control that allows hooks calls no module, and its release changes nothing.
    auto second = shownControl();
    second->setAllowExternalMessageHooks(true);
    EXPECT_EQ(probe.calls(), 1);
    second->setAllowExternalMessageHooks(false);
    second.reset();
    EXPECT_EQ(probe.calls(), 1);
    EXPECT_TRUE(probe.hasCallback());
    probe.sendFromThread("still the first", 0x00FF00, 1);
    EXPECT_EQ(first->MsgCount(), 51);

    // The owner lets go: the modules get null, and a late call of an old callback adds nothing.
    first->setAllowExternalMessageHooks(false);
    EXPECT_EQ(probe.calls(), 2);
    EXPECT_FALSE(probe.hasCallback());
    zkmsgwnd::zkMsgHookCallback("no owner", 0x00FF00);
    EXPECT_EQ(first->MsgCount(), 51);
    // Ownership taken again; the owner's destruction lets go.
    first->setAllowExternalMessageHooks(true);
    EXPECT_EQ(probe.calls(), 3);
    first.reset();
    EXPECT_EQ(probe.calls(), 4);
    EXPECT_FALSE(probe.hasCallback());
    EXPECT_EQ(zkmsgwnd::hookOwner(), nullptr);
}

// Reports the shared trace switches as this process sees them, against NORVALE_TEST_TRACE_ON and
// NORVALE_TEST_LEVEL.
TEST(MsgHooksChild, DISABLED_SeesTraceSwitches) {
    EXPECT_EQ(IsTraceOnInRegistry(), std::stoi(std::getenv("NORVALE_TEST_TRACE_ON")));
    EXPECT_EQ(GetTraceDebugLevel(), std::stoi(std::getenv("NORVALE_TEST_LEVEL")));
}

TEST(MsgHooks, TraceLevelReachesOtherProcessesOnlyWhileHooksAreAllowed) {
    auto seen = [](int on, int level) {
        return testsupport::runHelperTest("MsgHooksChild.DISABLED_SeesTraceSwitches",
                                          {{"NORVALE_TEST_TRACE_ON", std::to_string(on)},
                                           {"NORVALE_TEST_LEVEL", std::to_string(level)}}) == 0;
    };
    auto c = shownControl();
    c->setTalvikDebugLevel(3);
    EXPECT_TRUE(seen(0, 0)) << "hooks off: nothing outside the control changes";
    c->setAllowExternalMessageHooks(true);
    c->setTalvikDebugLevel(3);
    EXPECT_TRUE(seen(1, 3));
    c->setTalvikDebugLevel(0);
    EXPECT_TRUE(seen(0, 0));
    c->setTalvikDebugLevel(5);
    EXPECT_TRUE(seen(1, 5));
    c.reset();
    EXPECT_TRUE(seen(0, 0)) << "reset when the control goes";
}
