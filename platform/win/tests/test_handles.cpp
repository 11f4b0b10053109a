// A window handle names one life of a process: a handle with the right pid but another generation
// names nothing, whether the pid is ours or another process's.
#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/win/messages.h"
#include "platform/win/msgstate.h"
#include "testsupport/process.h"
#include "win_testing.h"

using wintest::kBye;
using wintest::RecordingWindow;

namespace {

constexpr int kHandleBudgetMs = 20000;

// The same handle in another life of its process.
HWND otherLife(HWND h) {
    const uint32_t generation = nvrt::HandleGeneration(h) % nvrt::kMaxGeneration + 1;
    return nvrt::MakeWindowHandle(nvrt::HandlePid(h), generation, nvrt::HandleWindowNumber(h));
}

// What a crashed life leaves: a socket file nobody is bound to.
bool leaveSocketFile(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr;
    if (fd < 0 || !nvrt::detail::SocketAddress(path, &addr)) return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

TEST(WindowHandles, PartsRoundTripAndTheGenerationIsThatOfTheProcess) {
    const uint32_t generation = nvrt::CurrentProcessGeneration();
    EXPECT_NE(generation, 0u);
    EXPECT_EQ(nvrt::ProcessGeneration(::getpid()), generation);
    // The parent's generation read from outside is stable and differs from ours (another life).
    const uint32_t parent = nvrt::ProcessGeneration(::getppid());
    EXPECT_NE(parent, 0u);
    EXPECT_EQ(nvrt::ProcessGeneration(::getppid()), parent);
    EXPECT_EQ(nvrt::ProcessGeneration(wintest::EndedPid()), 0u);

    const HWND h = nvrt::MakeWindowHandle(nvrt::kMaxHandlePid, nvrt::kMaxGeneration, nvrt::kMaxWindowNumber);
    EXPECT_EQ(h, ~static_cast<HWND>(0));
    EXPECT_EQ(nvrt::HandlePid(h), nvrt::kMaxHandlePid);
    EXPECT_EQ(nvrt::HandleGeneration(h), nvrt::kMaxGeneration);
    EXPECT_EQ(nvrt::HandleWindowNumber(h), nvrt::kMaxWindowNumber);
    const HWND small = nvrt::MakeWindowHandle(1234, 5, 6);
    EXPECT_EQ(nvrt::HandlePid(small), 1234);
    EXPECT_EQ(nvrt::HandleGeneration(small), 5u);
    EXPECT_EQ(nvrt::HandleWindowNumber(small), 6u);
}

TEST(WindowHandles, OwnPidInAnotherLifeNamesNoWindow) {
    RecordingWindow a;
    const HWND stale = otherLife(a.hwnd);
    ASSERT_NE(stale, a.hwnd);
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(PostMessage(stale, WM_USER, 1, 0));
    EXPECT_FALSE(PostAtomMessage(stale, WM_USER, 2, "for an earlier life"));
    EXPECT_EQ(SendMessage(stale, WM_USER, 3, 0), 0);
    EXPECT_EQ(GetWindowUserData(stale), nullptr);
    EXPECT_FALSE(DestroyWindow(stale));
    EXPECT_TRUE(a.got.empty());
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, 0, PM_REMOVE));
    EXPECT_TRUE(IsWindow(a.hwnd));  // the real one is untouched
}

TEST(WindowHandles, AnotherProcessesPidInAnotherLifeIsRefusedAndItsLeftoverRemoved) {
    const pid_t child = testsupport::spawnHelperTest("CrossProcessHelper.DISABLED_OwnWindowUntilTold", {});
    ASSERT_GT(child, 0);
    const HWND live = wintest::WaitForHelperWindow(kHandleBudgetMs);
    ASSERT_EQ(nvrt::HandlePid(live), child);
    ASSERT_EQ(nvrt::HandleGeneration(live), nvrt::ProcessGeneration(child));

    // As if the child had a pid that a crashed process had before it: that life's handle and its
    // leftover socket file.
    const HWND stale = otherLife(live);
    const std::string leftover = nvrt::detail::SocketPath(child, nvrt::HandleGeneration(stale));
    ASSERT_TRUE(leaveSocketFile(leftover));
    EXPECT_FALSE(PostMessage(stale, WM_USER, 1, 0));
    EXPECT_FALSE(PostAtomMessage(stale, WM_USER, 2, "for the crashed life"));
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(wintest::PathExists(leftover));

    EXPECT_TRUE(IsWindow(live));
    EXPECT_TRUE(PostAtomMessage(live, kBye, 5, "bye"));
    EXPECT_EQ(testsupport::waitChild(child, kHandleBudgetMs), 0);
}
