// Helpers of the device, coordinator and report link tests: registering the server, a private
// network for tests that need the cameras' standard ports, an event recorder, a message loop for
// the apartment thread, and a catcher of the debug channel.
#pragma once
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "local/debugmsg.h"
#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "platform/win/messages.h"
#include "testsupport/testsupport.h"

namespace dvtest {

using Clock = std::chrono::steady_clock;

inline long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

inline HRESULT registerTamsyn() {
    return nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer");
}

// Runs the calling thread's messages until pred() holds or budgetMs passed.
inline bool pumpUntil(const std::function<bool()>& pred, int budgetMs) {
    const auto start = Clock::now();
    for (;;) {
        PumpWaitingMessages();
        if (pred()) return true;
        if (msSince(start) > budgetMs) return false;
        MSG m;
        if (GetMessageTimeout(&m, 0, 5)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
}
inline void pumpFor(int ms) { pumpUntil([] { return false; }, ms); }

// ---- a network of the test's own ----
//
// Tests that need the standard ports (UDP 49093/49094, TCP 49095-49097 on 127.0.0.2 ...) run in
// a network namespace of their own, so they never meet another test or a real camera. The test
// process starts itself again, for the current test only, in a new user and network namespace
// with its loopback interface up; the parent passes on the child's verdict.
constexpr int kNoNamespaceExit = 77;

inline bool inPrivateNetwork() { return std::getenv("NORVALE_PRIVATE_NETWORK") != nullptr; }

namespace detail {

inline bool writeFile(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// In the forked child: a user namespace mapping only this user, a network namespace owned by it,
// and the loopback interface up. Only system calls here (the parent may have threads).
inline bool enterNamespaces(const std::string& uidMap, const std::string& gidMap) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    writeFile("/proc/self/setgroups", "deny");
    if (!writeFile("/proc/self/uid_map", uidMap) || !writeFile("/proc/self/gid_map", gidMap)) return false;
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    ::close(s);
    return ok;
}

}  // namespace detail

// Starts this program in a private network with extra environment and gtest arguments; returns
// the child's pid (or -1). The child inherits this test's machine (runtime and registry folders).
inline pid_t spawnInPrivateNetwork(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                                   bool newNamespace) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back("NORVALE_TEST_INHERIT=1");
    env.emplace_back("NORVALE_PRIVATE_NETWORK=1");
    for (const std::string& e : extraEnv) env.push_back(e);
    std::string exe = "/proc/self/exe";
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) exe.assign(self, static_cast<size_t>(n));
    std::vector<std::string> argStore{exe};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string uidMap = std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1";
    const std::string gidMap = std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1";

    pid_t pid = ::fork();
    if (pid == 0) {
        if (newNamespace && !detail::enterNamespaces(uidMap, gidMap)) ::_exit(kNoNamespaceExit);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Waits up to budgetMs for a child; its exit status, or -1 (it was then stopped: it is ours).
inline int waitChild(pid_t pid, int budgetMs) {
    const auto start = Clock::now();
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (msSince(start) > budgetMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(20000);
    }
}

enum class Where { Parent, Child, NoNamespace };

// The parent starts the current test again in a network of its own and reports its result; the
// child (already in its own network) runs the test. Use DVTEST_PRIVATE_NETWORK() at the top of a
// test body.
inline Where startInPrivateNetwork() {
    if (inPrivateNetwork()) return Where::Child;
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
    pid_t pid = spawnInPrivateNetwork({filter, "--gtest_also_run_disabled_tests"}, {}, true);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start the test in a network of its own";
        return Where::Parent;
    }
    int rc = waitChild(pid, 100000);
    if (rc == kNoNamespaceExit) return Where::NoNamespace;
    EXPECT_EQ(rc, 0) << "the test failed in its private network (its output is above)";
    return Where::Parent;
}

#define DVTEST_PRIVATE_NETWORK()                                                         \
    do {                                                                                 \
        const ::dvtest::Where where_ = ::dvtest::startInPrivateNetwork();                \
        if (where_ == ::dvtest::Where::NoNamespace)                                      \
            GTEST_SKIP() << "user and network namespaces are not available here";       \
        if (where_ == ::dvtest::Where::Parent) return;                                   \
    } while (0)

// Moves the coordinator's listener (read when a coordinator is created) to a free port of
// 127.0.0.1, for tests that run outside a private network; returns the port.
inline int useFreeDiscoveryPort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    const int port = ntohs(a.sin_port);
    ::setenv("NORVALE_DISCOVERY_PORT", std::to_string(port).c_str(), 1);
    ::setenv("NORVALE_DISCOVERY_ADDRESS", "127.0.0.1", 1);
    return port;
}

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

// Records every event a source fires, in order, while advised.
class EventLog {
public:
    explicit EventLog(const IID& eventIid) : iid_(eventIid), events_(std::make_shared<std::vector<Event>>()) {
        auto store = events_;
        sink_ = nvcom::makeDispatchSink(eventIid, [store](DISPID id, DISPPARAMS* p) {
            Event e{id, {}};
            for (UINT i = 0; p && i < p->cArgs; ++i) e.args.emplace_back(*nvcom::eventArg(p, i));
            store->push_back(std::move(e));
        });
    }
    ~EventLog() { unadvise(); }

    HRESULT advise(IUnknown* source) {
        unadvise();
        source_ = source;
        return nvcom::adviseSink(source, iid_, sink_.get(), &cookie_);
    }
    void unadvise() {
        if (source_ && cookie_) nvcom::unadviseSink(source_.get(), iid_, cookie_);
        source_ = nullptr;
        cookie_ = 0;
    }

    const std::vector<Event>& events() const { return *events_; }
    std::vector<DISPID> ids() const {
        std::vector<DISPID> out;
        for (const Event& e : *events_) out.push_back(e.id);
        return out;
    }
    size_t count(DISPID id) const {
        size_t n = 0;
        for (const Event& e : *events_) n += e.id == id;
        return n;
    }
    const Event* last(DISPID id) const {
        for (auto it = events_->rbegin(); it != events_->rend(); ++it)
            if (it->id == id) return &*it;
        return nullptr;
    }
    void clear() { events_->clear(); }

private:
    IID iid_;
    std::shared_ptr<std::vector<Event>> events_;
    nvcom::ComPtr<IDispatch> sink_;
    nvcom::ComPtr<IUnknown> source_;
    DWORD cookie_ = 0;
};

// The description of the calling thread's error information ("" when none).
inline std::string errorText() {
    nvcom::ErrorDetails d;
    return nvcom::takeErrorInfo(&d) ? d.description : std::string();
}

// ---- the debug channel ----

// Becomes this user's debug window and keeps every text sent on the channel.
class DebugCatcher {
public:
    DebugCatcher() {
        hwnd_ = CreateHiddenWindow(&proc, &texts_);
        SetDebugMsgWnd(hwnd_);
    }
    ~DebugCatcher() {
        SetDebugMsgWnd(0);
        DestroyWindow(hwnd_);
    }
    const std::vector<std::string>& texts() const { return texts_; }
    bool contains(const std::string& text) const {
        for (const std::string& t : texts_)
            if (t == text) return true;
        return false;
    }

private:
    static LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg != WM_DEBUGWNDMSG) return DefWindowProc(hwnd, msg, wParam, lParam);
        char text[256] = {};
        GlobalGetAtomName(static_cast<ATOM>(lParam), text, sizeof text);
        GlobalDeleteAtom(static_cast<ATOM>(lParam));
        static_cast<std::vector<std::string>*>(GetWindowUserData(hwnd))->push_back(text);
        return 0;
    }
    HWND hwnd_ = 0;
    std::vector<std::string> texts_;
};

}  // namespace dvtest
