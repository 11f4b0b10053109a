// Posts between processes: a second process is this test program started again, running one of
// the disabled helper tests below with the same runtime folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testsupport/process.h"
#include "win_testing.h"
#include "platform/win/messages.h"
#include "platform/win/msgstate.h"
#include "platform/win/runtime.h"

using wintest::kBye;
using wintest::RecordingWindow;

namespace {

constexpr int kCrossBudgetMs = 20000;
constexpr UINT kNumber = WM_USER + 1;
constexpr UINT kText = WM_USER + 2;
constexpr UINT kDone = WM_USER + 3;
constexpr int kNumbers = 100;

// Texts that cross: plain, the longest an atom holds, 8-bit camera text, and two spellings.
std::vector<std::string> crossingTexts() {
    std::string latin;
    for (int i = 0; i < 255; ++i) latin.push_back(static_cast<char>(0x20 + i % 0xE0));
    // Two texts that differ only in case, in flight at once: each keeps its spelling.
    return {"Camera 127.0.0.2 announced", std::string(255, 'L'), latin, "Hello World", "HELLO WORLD"};
}

LPARAM numberParam(int i) { return -static_cast<LPARAM>(i) * 0x100000001LL; }

// The message socket of this process, and of the process of a handle.
std::string ownSocket() { return nvrt::detail::SocketPath(::getpid(), nvrt::CurrentProcessGeneration()); }
std::string ownSocketOf(HWND h) { return nvrt::detail::SocketPath(nvrt::HandlePid(h), nvrt::HandleGeneration(h)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers run in the second process

TEST(CrossProcessHelper, DISABLED_PostToPeer) {
    const HWND peer = wintest::EnvHandle("NORVALE_TEST_PEER");
    ASSERT_NE(peer, 0u);
    ASSERT_TRUE(IsWindow(peer));
    for (int i = 0; i < kNumbers; ++i) ASSERT_TRUE(PostMessage(peer, kNumber, i, numberParam(i))) << i;
    for (const std::string& text : crossingTexts()) ASSERT_TRUE(PostAtomMessage(peer, kText, text.size(), text));
    EXPECT_FALSE(PostAtomMessage(peer, kText, 0, std::string(256, 'x')));
    EXPECT_FALSE(PostAtomMessage(peer, kText, 0, ""));
    ASSERT_TRUE(PostMessage(peer, kDone, 0, 0));
    // The texts went in the datagrams: nothing stays behind here.
    for (const std::string& text : crossingTexts()) {
        ATOM a = GlobalAddAtom(text.c_str());
        EXPECT_EQ(GlobalAtomRefCount(a), 1);
        GlobalDeleteAtom(a);
    }
}

TEST(CrossProcessHelper, DISABLED_OwnWindowUntilTold) {
    RecordingWindow w;
    ASSERT_NE(w.hwnd, 0u);
    {
        std::ofstream f(wintest::HelperWindowFile() + ".tmp");
        f << w.hwnd;
    }
    ASSERT_EQ(std::rename((wintest::HelperWindowFile() + ".tmp").c_str(), wintest::HelperWindowFile().c_str()), 0);
    MSG got{};
    ASSERT_TRUE(wintest::TakeUntil(kCrossBudgetMs, [&] { return got.message == kBye; }, [&](const MSG& m) { got = m; }));
    EXPECT_EQ(got.hwnd, w.hwnd);
    EXPECT_EQ(got.wParam, 5u);
    EXPECT_EQ(wintest::AtomText(static_cast<ATOM>(got.lParam)), "bye");
    EXPECT_EQ(GlobalAtomRefCount(static_cast<ATOM>(got.lParam)), 1);
    if (std::string(std::getenv("NORVALE_TEST_EXIT") ? std::getenv("NORVALE_TEST_EXIT") : "") == "abrupt")
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);  // no clean-up at all, as in a crash
}

// ---------------------------------------------------------------------------------------------

TEST(CrossProcess, NumbersAndAtomTextsReachAWindowOfAnotherProcess) {
    RecordingWindow w;
    const pid_t child = testsupport::spawnHelperTest("CrossProcessHelper.DISABLED_PostToPeer",
                                                     {{"NORVALE_TEST_PEER", std::to_string(w.hwnd)}});
    ASSERT_GT(child, 0);
    std::vector<MSG> numbers, texts;
    bool done = false;
    const bool ended = wintest::TakeUntil(kCrossBudgetMs, [&] { return done; }, [&](const MSG& m) {
        if (m.message == kNumber) numbers.push_back(m);
        if (m.message == kText) texts.push_back(m);
        if (m.message == kDone) done = true;
    });
    EXPECT_EQ(testsupport::waitChild(child, kCrossBudgetMs), 0);
    ASSERT_TRUE(ended);

    ASSERT_EQ(numbers.size(), static_cast<size_t>(kNumbers));
    for (int i = 0; i < kNumbers; ++i) {
        EXPECT_EQ(numbers[i].hwnd, w.hwnd);
        EXPECT_EQ(numbers[i].wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(numbers[i].lParam, numberParam(i));
    }
    const auto expected = crossingTexts();
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto atom = static_cast<ATOM>(texts[i].lParam);
        EXPECT_EQ(texts[i].wParam, expected[i].size());
        EXPECT_EQ(wintest::AtomText(atom), expected[i]);
        EXPECT_EQ(GlobalAtomRefCount(atom), 1);  // the receiver's one reference
        EXPECT_EQ(GlobalDeleteAtom(atom), 0);
        EXPECT_EQ(GlobalAtomRefCount(atom), 0);
    }
}

class EndedProcess : public ::testing::TestWithParam<const char*> {};

TEST_P(EndedProcess, HasNoWindowsAndLeavesNoSocket) {
    const pid_t child = testsupport::spawnHelperTest("CrossProcessHelper.DISABLED_OwnWindowUntilTold",
                                                     {{"NORVALE_TEST_EXIT", GetParam()}});
    ASSERT_GT(child, 0);
    const HWND h = wintest::WaitForHelperWindow(kCrossBudgetMs);
    ASSERT_EQ(nvrt::HandlePid(h), child);
    const std::string socket = ownSocketOf(h);
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(wintest::PathExists(socket));

    EXPECT_TRUE(PostAtomMessage(h, kBye, 5, "bye"));  // to the other process this time
    ASSERT_EQ(testsupport::waitChild(child, kCrossBudgetMs), 0);
    const ATOM probe = GlobalAddAtom("bye");  // the text went in the datagram, no atom here
    EXPECT_EQ(GlobalAtomRefCount(probe), 1);
    GlobalDeleteAtom(probe);

    if (std::string(GetParam()) == "clean") {
        EXPECT_FALSE(wintest::PathExists(socket));  // removed at exit
    }
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(wintest::PathExists(socket));  // a crash's leftover goes when it is found
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_FALSE(PostAtomMessage(h, WM_USER, 0, "bye"));
}

INSTANTIATE_TEST_SUITE_P(CrossProcess, EndedProcess, ::testing::Values("clean", "abrupt"));

TEST(CrossProcess, ProcessWithoutSocketOrAliveHasNoWindows) {
    // A living process of ours without a message socket (our parent, the test runner), and a pid
    // that names nobody.
    const HWND parentWindow = nvrt::MakeWindowHandle(::getppid(), nvrt::ProcessGeneration(::getppid()), 1);
    EXPECT_FALSE(IsWindow(parentWindow));
    EXPECT_FALSE(PostMessage(parentWindow, WM_USER, 0, 0));
    const HWND nobody = nvrt::MakeWindowHandle(wintest::EndedPid(), 1, 1);
    EXPECT_FALSE(IsWindow(nobody));
    EXPECT_FALSE(PostMessage(nobody, WM_USER, 0, 0));
    EXPECT_FALSE(PostAtomMessage(nobody, WM_USER, 0, "text"));
}

TEST(CrossProcess, SocketLivesWithTheWindowsAndStaleOnesAreRemoved) {
    const std::string dir = nvrt::RuntimeSubdir("msg");
    const pid_t dead = wintest::EndedPid();
    const std::string stale = nvrt::detail::SocketPath(dead, 77);
    {
        // What a crashed process leaves: a socket file nobody is bound to.
        int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr;
        ASSERT_TRUE(nvrt::detail::SocketAddress(stale, &addr));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    ASSERT_TRUE(wintest::PathExists(stale));

    const std::string own = ownSocket();
    HWND first = CreateHiddenWindow(DefWindowProc);
    EXPECT_FALSE(wintest::PathExists(stale));
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    HWND second = CreateHiddenWindow(DefWindowProc);
    DestroyWindow(first);
    EXPECT_TRUE(wintest::PathExists(own));
    DestroyWindow(second);
    EXPECT_FALSE(wintest::PathExists(own));  // gone with the last window
    HWND third = CreateHiddenWindow(DefWindowProc);
    EXPECT_TRUE(wintest::PathExists(own));
    DestroyWindow(third);
}

namespace {
struct BadCase {
    const char* what;
    std::string bytes;
};
}  // namespace

TEST(CrossProcess, MalformedDatagramsAreDropped) {
    RecordingWindow w;
    const auto number = nvrt::HandleWindowNumber(w.hwnd);
    using nvrt::detail::Datagram;
    auto encode = [](Datagram d) { return nvrt::detail::EncodeDatagram(d); };
    const Datagram good{nvrt::detail::kNumbers, number, WM_USER + 5, 1, 2, {}};
    const Datagram text{nvrt::detail::kAtomText, number, WM_USER + 5, 1, 0, "bad text"};
    auto patchBytes = [](std::string b, size_t at, const std::string& with) { return b.replace(at, with.size(), with); };
    auto patched = [&](const Datagram& d, size_t at, const std::string& with) { return patchBytes(encode(d), at, with); };
    std::vector<BadCase> cases = {
        {"empty", ""},
        {"header cut short", encode(good).substr(0, nvrt::detail::kHeaderSize - 1)},
        {"wrong magic", patched(good, 0, "XXXX")},
        {"wrong version", patched(good, 4, std::string("\x02\x00", 2))},
        {"unknown kind", patched(good, 6, std::string("\x03\x00", 2))},
        {"reserved not zero", patched(good, 36, "\x01")},
        {"numbers with text", patchBytes(encode(good) + "x", 32, std::string("\x01\x00", 2))},
        {"text shorter than its length", patched(text, 32, std::string("\x0A\x00", 2)).substr(0, 45)},
        {"text longer than its length", encode(text) + "tail"},
        {"text of 256 bytes", encode(Datagram{nvrt::detail::kAtomText, number, WM_USER + 5, 1, 0, std::string(256, 'b')})},
        {"empty text", encode(Datagram{nvrt::detail::kAtomText, number, WM_USER + 5, 1, 0, ""})},
        {"zero byte in text", encode(Datagram{nvrt::detail::kAtomText, number, WM_USER + 5, 1, 0, std::string("bad\0text", 8)})},
        {"unknown window", encode(Datagram{nvrt::detail::kAtomText, number + 1000, WM_USER + 5, 1, 0, "orphan text"})},
        {"window zero", encode(Datagram{nvrt::detail::kNumbers, 0, WM_USER + 5, 1, 2, {}})},
        {"far too long", std::string(4096, 'z')},
    };

    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr;
    ASSERT_TRUE(nvrt::detail::SocketAddress(ownSocket(), &addr));
    auto send = [&](const std::string& b) {
        // The receiver drains the socket while we send; a full socket only makes us wait.
        return ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == static_cast<ssize_t>(b.size());
    };
    for (const BadCase& c : cases) EXPECT_TRUE(send(c.bytes)) << c.what;
    Datagram marker = good;
    marker.wParam = 99;
    ASSERT_TRUE(send(encode(marker)));
    ::close(fd);

    // The one datagram after the bad ones arrives, and it alone.
    ASSERT_TRUE(wintest::TakeUntil(kCrossBudgetMs, [&] { return !w.got.empty(); }));
    MSG m;
    EXPECT_FALSE(GetMessageTimeout(&m, 0, 100));
    ASSERT_EQ(w.got.size(), 1u);
    EXPECT_EQ(w.got[0].message, WM_USER + 5u);
    EXPECT_EQ(w.got[0].wParam, 99u);
    EXPECT_EQ(w.got[0].lParam, 2);
    for (const char* t : {"bad text", "orphan text", "bad"}) {
        ATOM a = GlobalAddAtom(t);
        EXPECT_EQ(GlobalAtomRefCount(a), 1) << t;  // no atom was made for a dropped datagram
        GlobalDeleteAtom(a);
    }
}

TEST(CrossProcess, PostForAFullQueueWaitsInTheSocketUntilThereIsRoom) {
    RecordingWindow full;
    for (WPARAM i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessage(full.hwnd, WM_USER, i, 0));
    // A window of another thread, whose post comes behind the one that finds no room.
    std::atomic<HWND> other{0};
    std::atomic<bool> marked{false};
    std::thread owner([&] {
        RecordingWindow w;
        other = w.hwnd;
        wintest::TakeUntil(kCrossBudgetMs, [&] { return !w.got.empty(); });
        marked = !w.got.empty();
    });
    for (int i = 0; i < 2000 && other == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(other.load(), 0u);

    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr;
    ASSERT_TRUE(nvrt::detail::SocketAddress(ownSocket(), &addr));
    auto send = [&](const nvrt::detail::Datagram& d) {
        const std::string b = nvrt::detail::EncodeDatagram(d);
        return ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == static_cast<ssize_t>(b.size());
    };
    const std::string text = "Text That Waits For Room";
    EXPECT_TRUE(send({nvrt::detail::kAtomText, nvrt::HandleWindowNumber(full.hwnd), WM_USER, 10000, 0, text}));
    EXPECT_TRUE(send({nvrt::detail::kNumbers, nvrt::HandleWindowNumber(other.load()), WM_USER, 2, 0, {}}));
    ::close(fd);

    // Taking one message makes room: the waiting post goes in, and the one behind it follows.
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 0u);
    owner.join();
    ASSERT_TRUE(marked);
    for (WPARAM i = 1; i <= 10000; ++i) {
        ASSERT_TRUE(PeekMessage(&m, 0, PM_REMOVE)) << i;
        ASSERT_EQ(m.wParam, i);
    }
    EXPECT_EQ(wintest::AtomText(static_cast<ATOM>(m.lParam)), text);
    EXPECT_EQ(GlobalAtomRefCount(static_cast<ATOM>(m.lParam)), 1);
    GlobalDeleteAtom(static_cast<ATOM>(m.lParam));
}

// A forked child of this multi-threaded program must not run the leak checker of a sanitizer build
// at its exit: the checker waits for allocator locks that the parent's other threads may have
// held at the fork, and would hang the child.
static bool g_inForkedChild = false;
extern "C" __attribute__((visibility("default"), used)) int __lsan_is_turned_off() { return g_inForkedChild ? 1 : 0; }

TEST(CrossProcess, ForkedChildReachesItsParentAndLeavesItsSocketAlone) {
    RecordingWindow w;
    const std::string own = ownSocket();
    ASSERT_TRUE(wintest::PathExists(own));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        g_inForkedChild = true;
        // In the child the parent's window is another process's window; its normal exit (static
        // destructors included) must not take the parent's socket.
        const bool ok = IsWindow(w.hwnd) && PostMessage(w.hwnd, WM_USER, 42, 0) && PostAtomMessage(w.hwnd, WM_USER, 43, "from the child");
        std::exit(ok ? 0 : 3);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(testsupport::waitChild(child, kCrossBudgetMs), 0);
    EXPECT_TRUE(wintest::PathExists(own));
    ASSERT_TRUE(wintest::TakeUntil(kCrossBudgetMs, [&] { return w.got.size() >= 2; }));
    EXPECT_EQ(w.got[0].wParam, 42u);
    EXPECT_EQ(w.got[1].wParam, 43u);
    EXPECT_EQ(wintest::AtomText(static_cast<ATOM>(w.got[1].lParam)), "from the child");
    GlobalDeleteAtom(static_cast<ATOM>(w.got[1].lParam));
}
